/* Quenvar BIOS kernel: the disc's ISO9660 file system and the file services on "cdrom:" (open, read,
   lseek, close, firstfile/nextfile). Memory cards ("bu00:", "bu10:") are not served yet: their
   requests fail with a message on the TTY. */
#include "bios.h"

#define K_FILES 4u
#define K_FILE_CDROM 1u

u32 k_sector[512];         /* one sector, word aligned */
u32 k_sector_lba; /* the sector's LBA + 1; 0 when it holds none */

typedef struct {
    u32 kind, lba, size, pos;
} k_file;
k_file k_files[K_FILES];

/* firstfile/nextfile: the directory being listed and the pattern. */
u32 k_dir_lba, k_dir_size, k_dir_offset;
char k_dir_pattern[24];
u32 k_card_reported;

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

/* "cdrom:", "cdrom0:" and the card devices; returns the path after the colon, or 0. */
static const char* k_device_path(const char* name, u32* kind) {
    if (!name) return 0;
    if (!k_strncasecmp(name, "cdrom:", 6)) {
        *kind = K_FILE_CDROM;
        return name + 6;
    }
    if (!k_strncasecmp(name, "cdrom0:", 7)) {
        *kind = K_FILE_CDROM;
        return name + 7;
    }
    if (!k_strncasecmp(name, "bu", 2)) {
        if (!k_card_reported) {
            k_card_reported = 1;
            k_printf("quenvar bios: memory cards are not available yet (%s)\n", name);
        }
    }
    return 0;
}

int k_file_open(const char* name, u32 mode) {
    u32 kind = 0;
    const char* path = k_device_path(name, &kind);
    if (!path || (mode & 2u)) return -1; /* the disc is read-only */
    for (u32 fd = 0; fd < K_FILES; ++fd) {
        k_file* f = &k_files[fd];
        if (f->kind) continue;
        if (!k_iso_find(path, &f->lba, &f->size)) return -1;
        f->kind = kind;
        f->pos = 0;
        return (int)fd;
    }
    return -1;
}

static k_file* k_file_of(int fd) { return fd >= 0 && (u32)fd < K_FILES && k_files[fd].kind ? &k_files[fd] : 0; }

int k_file_read(int fd, void* dst, u32 n) {
    k_file* f = k_file_of(fd);
    if (!f || !dst) return -1;
    if (f->pos >= f->size) return 0;
    if (n > f->size - f->pos) n = f->size - f->pos;
    u8* d = dst;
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

int k_file_write(int fd, const void* src, u32 n) {
    (void)src;
    (void)n;
    if (fd == 1) return 0; /* the TTY's number: nothing written here */
    return -1;
}

int k_file_lseek(int fd, s32 off, u32 whence) {
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    const s32 base = whence == 0 ? 0 : whence == 1 ? (s32)f->pos : whence == 2 ? (s32)f->size : -1;
    if (base < 0 || base + off < 0) return -1;
    f->pos = (u32)(base + off);
    return (int)f->pos;
}

int k_file_close(int fd) {
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    f->kind = 0;
    return fd;
}

u32 k_file_erase(const char* name) {
    u32 kind;
    k_device_path(name, &kind);
    return 0;
}

u32 k_file_rename(const char* from, const char* to) {
    (void)to;
    u32 kind;
    k_device_path(from, &kind);
    return 0;
}

/* '?' matches one character, '*' any run; names compare without their ";version" and case. */
static int k_match(const char* p, const u8* name, u32 len) {
    for (; *p && *p != ';'; ++p) {
        if (*p == '*') {
            for (u32 skip = 0; skip <= len; ++skip)
                if (k_match(p + 1, name + skip, len - skip)) return 1;
            return 0;
        }
        if (!len || (*p != '?' && k_toupper((u8)*p) != k_toupper(*name))) return 0;
        ++name;
        --len;
    }
    return len == 0;
}

/* The directory entry the program gets: name, attributes, size, next, first sector, system. */
typedef struct {
    char name[20];
    u32 attr, size, next, head;
    char system[4];
} k_dirent;

static u32 k_list_next(k_dirent* out) {
    const u8* r;
    while ((r = k_dir_record(k_dir_lba, k_dir_size, &k_dir_offset)) != 0) {
        if (r[32] == 1 && (r[33] == 0 || r[33] == 1)) continue;
        u32 len = r[32];
        for (u32 i = 0; i < r[32]; ++i)
            if (r[33 + i] == ';') len = i;
        if (!k_match(k_dir_pattern, r + 33, len)) continue;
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
    u32 kind = 0;
    const char* path = k_device_path(name, &kind);
    if (!path || !entry) return 0;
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

u32 k_nextfile(u32* entry) { return entry ? k_list_next((k_dirent*)entry) : 0; }
