/* Quenvar BIOS kernel: the file services (open, read, write, lseek, close, firstfile/nextfile,
   rename, erase, format) over their devices: the disc's ISO9660 file system on "cdrom:" and the
   memory cards on "bu00:" and "bu10:" (k_bu.c). Numbers 0 and 1 are the TTY's; files get 2 on. */
#include "bios.h"

#define K_FILES 8u
#define K_FD_FIRST 2

u32 k_sector[512];         /* one sector, word aligned */
u32 k_sector_lba; /* the sector's LBA + 1; 0 when it holds none */

k_file k_files[K_FILES];
u32 k_last_error;

int k_set_error(u32 error) {
    k_last_error = error;
    return 0;
}

/* B0:54 GetLastError: the error of the last file or card call that failed. */
u32 k_get_last_error(void) { return k_last_error; }

/* "cd" (B0:40): the directory relative "cdrom:" paths start from; 0 while none was set. */
u32 k_cwd_lba, k_cwd_size;

/* firstfile/nextfile: the directory being listed and the pattern. */
u32 k_dir_lba, k_dir_size, k_dir_offset;
char k_dir_pattern[24];
u32 k_list_kind;

static const u8* k_sector_at(u32 lba) {
    if (k_sector_lba != lba + 1u) {
        k_sector_lba = 0;
        if (!k_cd_read_sectors(lba, 1, k_sector)) return 0;
        k_sector_lba = lba + 1u;
    }
    return (const u8*)k_sector;
}

static u32 k_le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

/* Compares a directory record's name with one path component, both up to their ";version". */
static int k_name_equals(const u8* name, u32 len, const char* comp, u32 comp_len) {
    for (u32 i = 0; i < len; ++i)
        if (name[i] == ';') len = i;
    for (u32 i = 0; i < comp_len; ++i)
        if (comp[i] == ';') comp_len = i;
    if (len && name[len - 1] == '.') --len; /* "NAME." for names without an extension */
    return len == comp_len && !k_strncasecmp((const char*)name, comp, len);
}

/* Directory record `off` bytes into a directory: 0 past its end, else a pointer into k_sector (valid
   until the next read) and `off` moved to the following record. */
static const u8* k_dir_record(u32 lba, u32 size, u32* off) {
    while (*off < size) {
        const u8* s = k_sector_at(lba + *off / 2048u);
        if (!s) return 0;
        const u8* r = s + *off % 2048u;
        if (r[0] == 0) { /* records never cross a sector: go to the next one */
            *off = (*off / 2048u + 1u) * 2048u;
            continue;
        }
        if (r[0] < 34u || *off % 2048u + r[0] > 2048u) return 0;
        *off += r[0];
        return r;
    }
    return 0;
}

static int k_iso_root(u32* lba, u32* size) {
    const u8* pvd = k_sector_at(16);
    if (!pvd || pvd[0] != 1 || k_strncasecmp((const char*)pvd + 1, "CD001", 5)) return 0;
    *lba = k_le32(pvd + 156 + 2);
    *size = k_le32(pvd + 156 + 10);
    return 1;
}

static int k_iso_lookup(u32 dir_lba, u32 dir_size, const char* comp, u32 len, u32* lba, u32* size, u32* is_dir) {
    u32 off = 0;
    const u8* r;
    while ((r = k_dir_record(dir_lba, dir_size, &off)) != 0) {
        if (r[32] == 1 && (r[33] == 0 || r[33] == 1)) continue; /* "." and ".." */
        if (!k_name_equals(r + 33, r[32], comp, len)) continue;
        *lba = k_le32(r + 2);
        *size = k_le32(r + 10);
        *is_dir = (r[25] & 2u) != 0;
        return 1;
    }
    return 0;
}

/* Walks `path` ("\\DIR\\FILE;1", either slash) from the root; the last component may be a file or
   (with want_dir) must be a directory. */
static int k_iso_walk(const char* path, u32* lba, u32* size, int want_dir) {
    u32 is_dir = 1;
    if (!k_iso_root(lba, size)) return 0;
    if (k_cwd_lba && *path != '\\' && *path != '/') {
        *lba = k_cwd_lba;
        *size = k_cwd_size;
    }
    while (*path) {
        while (*path == '\\' || *path == '/') ++path;
        if (!*path) break;
        u32 len = 0;
        while (path[len] && path[len] != '\\' && path[len] != '/') ++len;
        if (!is_dir || !k_iso_lookup(*lba, *size, path, len, lba, size, &is_dir)) return 0;
        path += len;
    }
    return want_dir ? (int)is_dir : !is_dir;
}

int k_iso_find(const char* path, u32* lba, u32* size) { return k_iso_walk(path, lba, size, 0); }

int k_iso_present(void) {
    u32 lba, size;
    return k_iso_root(&lba, &size);
}

/* "cdrom:", "cdrom0:", and the cards "bu00:" (first slot) and "bu10:" (second slot); returns the
   path after the colon with the device's kind and slot, or 0. */
static const char* k_device_path(const char* name, u32* kind, u32* slot) {
    *slot = 0;
    if (!name) return 0;
    if (!k_strncasecmp(name, "cdrom:", 6)) {
        *kind = K_FILE_CDROM;
        return name + 6;
    }
    if (!k_strncasecmp(name, "cdrom0:", 7)) {
        *kind = K_FILE_CDROM;
        return name + 7;
    }
    if (!k_strncasecmp(name, "bu", 2) && (name[2] == '0' || name[2] == '1') && name[3] == '0' && name[4] == ':') {
        *kind = K_FILE_CARD;
        *slot = (u32)(name[2] - '0');
        return name + 5;
    }
    return 0;
}

int k_file_open(const char* name, u32 mode) {
    u32 kind = 0, slot;
    const char* path = k_device_path(name, &kind, &slot);
    if (!path) return k_set_error(K_ENODEV) - 1;
    for (u32 i = 0; i < K_FILES; ++i) {
        k_file* f = &k_files[i];
        if (f->kind) continue;
        if (kind == K_FILE_CARD) {
            if (!k_bu_open(f, slot, path, mode)) return -1;
        } else {
            if (mode & 2u) return k_set_error(K_EACCES) - 1; /* the disc is read-only */
            if (!k_iso_find(path, &f->lba, &f->size)) return k_set_error(K_ENOENT) - 1;
            f->kind = kind;
            f->pos = 0;
        }
        f->error = 0;
        return K_FD_FIRST + (int)i;
    }
    return k_set_error(K_EMFILE) - 1;
}

static k_file* k_file_of(int fd) {
    const u32 i = (u32)(fd - K_FD_FIRST);
    if (fd >= K_FD_FIRST && i < K_FILES && k_files[i].kind) return &k_files[i];
    k_set_error(K_EBADF);
    return 0;
}

/* The outcome of a call on an open file: its error is the file's own too (B0:55). */
static int k_file_result(k_file* f, int r) {
    if (r < 0) f->error = k_last_error;
    return r;
}

/* B0:55 GetLastFileError: the last error of an open file's calls, or -1 for no such file. */
u32 k_get_last_file_error(int fd) {
    k_file* f = k_file_of(fd);
    return f ? f->error : 0xFFFFFFFFu;
}

/* Data moves only to and from RAM the program owns, never over the kernel or past the end. */
int k_user_buffer(const void* p, u32 n) {
    const u32 a = (u32)p, seg = a >> 29, phys = a & 0x1FFFFFFFu;
    return (seg == 0 || seg == 4 || seg == 5) && phys >= 0x10000u && phys <= 0x200000u && n <= 0x200000u - phys;
}

static int k_cd_file_read(k_file* f, u8* d, u32 n) {
    if (f->pos >= f->size) return 0;
    if (n > f->size - f->pos) n = f->size - f->pos;
    u32 done = 0;
    while (done < n) {
        const u32 in_sector = f->pos % 2048u, lba = f->lba + f->pos / 2048u;
        const u32 whole = (n - done) / 2048u;
        if (in_sector == 0 && whole && !((u32)(d + done) & 3u)) {
            if (!k_cd_read_sectors(lba, whole, d + done)) break;
            done += whole * 2048u;
            f->pos += whole * 2048u;
            continue;
        }
        const u8* s = k_sector_at(lba);
        if (!s) break;
        u32 take = 2048u - in_sector;
        if (take > n - done) take = n - done;
        k_memcpy(d + done, s + in_sector, take);
        done += take;
        f->pos += take;
    }
    return done ? (int)done : -1;
}

int k_file_read(int fd, void* dst, u32 n) {
    if (fd == 0) return 0; /* the TTY: no input */
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    if (!k_user_buffer(dst, n)) return k_file_result(f, k_set_error(K_EINVAL) - 1);
    if (f->kind == K_FILE_CARD) return k_file_result(f, k_bu_read(f, dst, n));
    const int r = k_cd_file_read(f, dst, n);
    if (r < 0) k_set_error(K_EIO);
    return k_file_result(f, r);
}

int k_file_write(int fd, const void* src, u32 n) {
    if (fd == 1) { /* the TTY */
        const char* s = src;
        if (!s || n > 0x200000u) return k_set_error(K_EINVAL) - 1;
        for (u32 i = 0; i < n; ++i) k_putchar(s[i]);
        return (int)n;
    }
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    if (f->kind != K_FILE_CARD) return k_file_result(f, k_set_error(K_EACCES) - 1);
    if (!k_user_buffer(src, n)) return k_file_result(f, k_set_error(K_EINVAL) - 1);
    return k_file_result(f, k_bu_write(f, src, n));
}

int k_file_lseek(int fd, s32 off, u32 whence) {
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    const s32 base = whence == 0 ? 0 : whence == 1 ? (s32)f->pos : whence == 2 ? (s32)f->size : -1;
    if (base < 0 || base + off < 0) return k_file_result(f, k_set_error(K_EINVAL) - 1);
    f->pos = (u32)(base + off);
    return (int)f->pos;
}

int k_file_close(int fd) {
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    f->kind = 0;
    return fd;
}

/* B0:45: only card files can be erased. */
u32 k_file_erase(const char* name) {
    u32 kind = 0, slot;
    const char* path = k_device_path(name, &kind, &slot);
    if (!path) return (u32)k_set_error(K_ENODEV);
    return kind == K_FILE_CARD ? k_bu_erase(slot, path) : (u32)k_set_error(K_EACCES);
}

/* B0:46: only card files come back. */
u32 k_file_undelete(const char* name) {
    u32 kind = 0, slot;
    const char* path = k_device_path(name, &kind, &slot);
    if (!path) return (u32)k_set_error(K_ENODEV);
    return kind == K_FILE_CARD ? k_bu_undelete(slot, path) : (u32)k_set_error(K_EACCES);
}

/* B0:40 cd: "cdrom:\\DIR" becomes the directory relative paths start from; 1 when it exists. */
u32 k_file_cd(const char* name) {
    u32 kind = 0, slot, lba, size;
    const char* path = k_device_path(name, &kind, &slot);
    if (!path) return (u32)k_set_error(K_ENODEV);
    if (kind != K_FILE_CDROM) return (u32)k_set_error(K_EINVAL);
    if (!k_iso_walk(path, &lba, &size, 1)) return (u32)k_set_error(K_ENOENT);
    k_cwd_lba = lba;
    k_cwd_size = size;
    return 1;
}

/* A0:07 / B0:39 isatty: 1 for the TTY's numbers. */
u32 k_file_isatty(int fd) {
    if (fd == 0 || fd == 1) return 1;
    return k_file_of(fd) ? 0 : 0xFFFFFFFFu;
}

/* A0:05 / B0:37 ioctl: the devices here take no controls; 1 for an open file, -1 otherwise. */
u32 k_file_ioctl(int fd, u32 cmd, u32 arg) {
    (void)cmd;
    (void)arg;
    if (fd == 0 || fd == 1) return 1;
    return k_file_of(fd) ? 1u : 0xFFFFFFFFu;
}

/* A0:08 / B0:3A getc: one byte of a file; -1 at its end or on an error (the TTY has no input). */
int k_file_getc(int fd) {
    u8 c;
    if (fd == 0) return -1;
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    if (f->kind == K_FILE_CARD) return k_file_result(f, k_set_error(K_EINVAL) - 1); /* whole frames only */
    return k_cd_file_read(f, &c, 1) == 1 ? (int)c : -1;
}

/* A0:09 / B0:3B putc: one byte to the TTY (card files take whole frames only); the byte or -1. */
int k_file_putc(int c, int fd) {
    if (fd == 1) {
        k_putchar(c);
        return c & 0xFF;
    }
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    return k_file_result(f, k_set_error(f->kind == K_FILE_CARD ? K_EINVAL : K_EACCES) - 1);
}

/* B0:44: a card file gets a new name on the same card. */
u32 k_file_rename(const char* from, const char* to) {
    u32 kind = 0, kind_to = 0, slot, slot_to;
    const char* a = k_device_path(from, &kind, &slot);
    const char* b = k_device_path(to, &kind_to, &slot_to);
    if (!a || !b) return (u32)k_set_error(K_ENODEV);
    if (kind != K_FILE_CARD || kind_to != K_FILE_CARD) return (u32)k_set_error(K_EACCES);
    if (slot != slot_to) return (u32)k_set_error(K_EXDEV);
    return k_bu_rename(slot, a, b);
}

/* B0:41: formats a card ("bu00:" or "bu10:"). */
u32 k_file_format(const char* name) {
    u32 kind = 0, slot;
    const char* path = k_device_path(name, &kind, &slot);
    if (!path) return (u32)k_set_error(K_ENODEV);
    return kind == K_FILE_CARD ? k_bu_format(slot) : (u32)k_set_error(K_EACCES);
}

int k_name_match(const char* p, const u8* name, u32 len) {
    for (; *p && *p != ';'; ++p) {
        if (*p == '*') {
            for (u32 skip = 0; skip <= len; ++skip)
                if (k_name_match(p + 1, name + skip, len - skip)) return 1;
            return 0;
        }
        if (!len || (*p != '?' && k_toupper((u8)*p) != k_toupper(*name))) return 0;
        ++name;
        --len;
    }
    return len == 0;
}

static u32 k_list_next(k_dirent* out) {
    const u8* r;
    while ((r = k_dir_record(k_dir_lba, k_dir_size, &k_dir_offset)) != 0) {
        if (r[32] == 1 && (r[33] == 0 || r[33] == 1)) continue;
        u32 len = r[32];
        for (u32 i = 0; i < r[32]; ++i)
            if (r[33 + i] == ';') len = i;
        if (!k_name_match(k_dir_pattern, r + 33, len)) continue;
        u32 i = 0;
        for (; i < r[32] && i < 19u; ++i) out->name[i] = (char)r[33 + i];
        out->name[i] = 0;
        out->attr = r[25];
        out->size = k_le32(r + 10);
        out->next = 0;
        out->head = k_le32(r + 2);
        out->system[0] = 0;
        return (u32)out;
    }
    return 0;
}

u32 k_firstfile(const char* name, u32* entry) {
    u32 kind = 0, slot;
    const char* path = k_device_path(name, &kind, &slot);
    if (!path || !entry) return 0;
    k_list_kind = kind;
    if (kind == K_FILE_CARD) return k_bu_first(slot, path, (k_dirent*)entry);
    /* split into the directory and the pattern after the last slash */
    const char* slash = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') slash = p + 1;
    char dir[64];
    const u32 dir_len = (u32)(slash - path);
    if (dir_len >= sizeof(dir) || k_strlen(slash) >= sizeof(k_dir_pattern)) return 0;
    k_memcpy(dir, path, dir_len);
    dir[dir_len] = 0;
    k_strcpy(k_dir_pattern, slash);
    if (!k_iso_walk(dir, &k_dir_lba, &k_dir_size, 1)) return 0;
    k_dir_offset = 0;
    return k_list_next((k_dirent*)entry);
}

u32 k_nextfile(u32* entry) {
    if (!entry) return 0;
    return k_list_kind == K_FILE_CARD ? k_bu_next((k_dirent*)entry) : k_list_next((k_dirent*)entry);
}
