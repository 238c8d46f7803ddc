/* Quenvar BIOS kernel: the file services (open, read, write, lseek, close, firstfile/nextfile,
   rename, erase, format), each through the functions of the file's device in the device table
   (k_devices.c): the kernel's own "tty", "cdrom" (the disc's ISO9660 file system, here) and "bu"
   (memory cards, k_bu.c), or one the program added. Numbers 0 and 1 are the TTY's; files get 2 on. */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

#define K_FD_FIRST 2

u32 k_sector[512];         /* one sector, word aligned */
u32 k_sector_lba; /* the sector's LBA + 1; 0 when it holds none */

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

/* A0:A4 CdGetLbn: the first sector of a file ("\\DIR\\NAME;1", "cdrom:" allowed), or -1. */
u32 k_cd_get_lbn(const char* name) {
    u32 lba, size;
    if (!name) return 0xFFFFFFFFu;
    if (!k_strncasecmp(name, "cdrom:", 6)) name += 6;
    return k_iso_find(name, &lba, &size) ? lba : 0xFFFFFFFFu;
}

/* ---- the CD-ROM device's functions (its control block's entries; A0:5F-64) ---- */

/* A0:5F dev_cd_open: 0 when the file is there, else its error; the disc is read-only. */
u32 k_dev_cd_open(u32* fcb, const char* path, u32 mode) {
    k_file* f = k_fcb_take(fcb);
    if (!f) return k_fcb_fail(0, K_EINVAL) + K_EINVAL;
    u32 r = 0;
    if (mode & 2u) r = K_EACCES;
    else if (!path || !k_iso_find(path, &f->lba, &f->size)) r = K_ENOENT;
    if (r) k_fcb_fail(f, r);
    else {
        f->kind = K_FILE_CDROM;
        f->pos = 0;
    }
    k_fcb_done(fcb, f);
    return r;
}

static int k_cd_file_read(k_file* f, u8* d, u32 n);

/* A0:60 dev_cd_read: from the file's position into RAM the program owns; the count, or -1. */
int k_dev_cd_read(u32* fcb, void* dst, u32 n) {
    k_file* f = k_fcb_take(fcb);
    if (!f) return k_set_error(K_EINVAL) - 1;
    int r;
    if (!k_user_buffer(dst, n)) r = k_fcb_fail(f, K_EINVAL) - 1;
    else if ((r = k_cd_file_read(f, dst, n)) < 0) k_fcb_fail(f, K_EIO);
    k_fcb_done(fcb, f);
    return r;
}

/* A0:61 dev_cd_close: nothing to let go of. */
u32 k_dev_cd_close(u32* fcb) {
    (void)fcb;
    return 0;
}

static u32 k_list_next(k_dirent* out);
static u32 k_cd_first(const char* path, k_dirent* entry);

/* A0:62 / A0:63 dev_cd_firstfile, dev_cd_nextfile: the entry filled, or 0. */
u32 k_dev_cd_firstfile(u32* fcb, const char* path, k_dirent* entry) {
    (void)fcb;
    return path && entry ? k_cd_first(path, entry) : 0;
}
u32 k_dev_cd_nextfile(u32* fcb, k_dirent* entry) {
    (void)fcb;
    return entry ? k_list_next(entry) : 0;
}

/* A0:64 dev_cd_chdir: relative paths start from `path`; 1 when it is a directory. */
u32 k_dev_cd_chdir(u32* fcb, const char* path) {
    (void)fcb;
    u32 lba, size;
    if (!path || !k_iso_walk(path, &lba, &size, 1)) return (u32)k_set_error(K_ENOENT);
    k_cwd_lba = lba;
    k_cwd_size = size;
    return 1;
}

/* ---- the file calls, through the functions of the file's device ---- */

typedef u32 (*k_dev_open_fn)(u32*, const char*, u32);
typedef int (*k_dev_rw_fn)(u32*, void*, u32);
typedef int (*k_dev_inout_fn)(u32*, u32);
typedef u32 (*k_dev_close_fn)(u32*);
typedef u32 (*k_dev_ioctl_fn)(u32*, u32, u32);

int k_file_open(const char* name, u32 mode) {
    u32 unit;
    const char* path;
    const u32* dcb = k_device_of(name, &unit, &path);
    if (!dcb || !dcb[DEV_OPEN]) return k_set_error(K_ENODEV) - 1;
    for (u32 i = 0; i < K_FILES; ++i) {
        k_file* f = &k_files[i];
        if (f->kind) continue;
        k_memset(f, 0, sizeof(*f));
        f->status = mode;
        f->unit = unit;
        f->dcb = dcb;
        f->dev_flags = dcb[DEV_FLAGS];
        f->fd = K_FD_FIRST + i;
        if (((k_dev_open_fn)dcb[DEV_OPEN])((u32*)f, path, mode) != 0) {
            k_set_error(f->error ? f->error : K_EIO);
            f->kind = 0;
            return -1;
        }
        if (!f->kind) f->kind = K_FILE_DEVICE;
        f->error = 0;
        return (int)f->fd;
    }
    return k_set_error(K_EMFILE) - 1;
}

static k_file* k_file_of(int fd) {
    const u32 i = (u32)(fd - K_FD_FIRST);
    if (fd >= K_FD_FIRST && i < K_FILES && k_files[i].kind) return &k_files[i];
    k_set_error(K_EBADF);
    return 0;
}

/* One transfer by the file's device: its read or write function, or in_out over the block's
   transfer. A failure's error (EIO when the device gave none) is the file's and the last one. */
static int k_file_io(k_file* f, void* buf, u32 n, int write) {
    const u32* dcb = f->dcb;
    const u32 old_error = f->error;
    f->error = 0;
    f->addr = (u32)buf;
    f->len = n;
    int r;
    if (f->dev_flags & DEV_FLAG_RW) {
        const u32 fn = dcb[write ? DEV_WRITE : DEV_READ];
        r = fn ? ((k_dev_rw_fn)fn)((u32*)f, buf, n) : k_fcb_fail(f, write ? K_EACCES : K_EINVAL) - 1;
    } else {
        const u32 fn = dcb[DEV_INOUT];
        r = fn ? ((k_dev_inout_fn)fn)((u32*)f, write ? 2u : 1u) : k_fcb_fail(f, K_EINVAL) - 1;
    }
    if (r >= 0) f->error = old_error;
    else k_fcb_fail(f, f->error ? f->error : K_EIO);
    return r;
}

/* B0:55 GetLastFileError: the last error of an open file's calls, or -1 for no such file. */
u32 k_get_last_file_error(int fd) {
    k_file* f = k_file_of(fd);
    return f ? f->error : 0xFFFFFFFFu;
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
    if (!k_user_buffer(dst, n)) return k_fcb_fail(f, K_EINVAL) - 1;
    return k_file_io(f, dst, n, 0);
}

int k_file_read_kernel(int fd, void* dst, u32 n) {
    k_file* f = k_file_of(fd);
    return f ? k_file_io(f, dst, n, 0) : -1;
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
    if (!k_user_buffer(src, n)) return k_fcb_fail(f, K_EINVAL) - 1;
    return k_file_io(f, (void*)src, n, 1);
}

int k_file_lseek(int fd, s32 off, u32 whence) {
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    const s32 base = whence == 0 ? 0 : whence == 1 ? (s32)f->pos : whence == 2 ? (s32)f->size : -1;
    if (base < 0 || base + off < 0) return k_fcb_fail(f, K_EINVAL) - 1;
    f->pos = (u32)(base + off);
    return (int)f->pos;
}

int k_file_close(int fd) {
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    const u32 fn = f->dcb[DEV_CLOSE];
    if (fn) ((k_dev_close_fn)fn)((u32*)f);
    f->kind = 0;
    return fd;
}

/* ---- calls by name (erase, undelete, format, cd, rename, firstfile): a control block of their
   own with the device and its unit, then the device's function ---- */
typedef u32 (*k_dev_name_fn)(u32*, const char*);

/* The device's function `fn` for `name`, or 0 with the error (no device: ENODEV; the device has no
   such function: `absent`). */
static u32 k_by_name(const char* name, u32 fn, u32 absent, const char** path, k_file* f) {
    u32 unit;
    const u32* dcb = k_device_of(name, &unit, path);
    if (!dcb) return (u32)k_set_error(K_ENODEV);
    if (!dcb[fn]) return (u32)k_set_error(absent);
    k_memset(f, 0, sizeof(*f));
    f->unit = unit;
    f->dcb = dcb;
    f->dev_flags = dcb[DEV_FLAGS];
    return dcb[fn];
}

/* B0:45 erase: only card files can be erased. */
u32 k_file_erase(const char* name) {
    const char* path;
    const u32 fn = k_by_name(name, DEV_ERASE, K_EACCES, &path, &k_name_fcb[0]);
    return fn ? ((k_dev_name_fn)fn)((u32*)&k_name_fcb[0], path) : 0;
}

/* B0:46 undelete: only card files come back. */
u32 k_file_undelete(const char* name) {
    const char* path;
    const u32 fn = k_by_name(name, DEV_UNDELETE, K_EACCES, &path, &k_name_fcb[0]);
    return fn ? ((k_dev_name_fn)fn)((u32*)&k_name_fcb[0], path) : 0;
}

/* B0:40 cd: "cdrom:\\DIR" becomes the directory relative paths start from; 1 when it exists. */
u32 k_file_cd(const char* name) {
    const char* path;
    const u32 fn = k_by_name(name, DEV_CHDIR, K_EINVAL, &path, &k_name_fcb[0]);
    return fn ? ((k_dev_name_fn)fn)((u32*)&k_name_fcb[0], path) : 0;
}

/* B0:41 format: a card ("bu00:" or "bu10:"). */
u32 k_file_format(const char* name) {
    const char* path;
    const u32 fn = k_by_name(name, DEV_FORMAT, K_EACCES, &path, &k_name_fcb[0]);
    return fn ? ((u32(*)(u32*))fn)((u32*)&k_name_fcb[0]) : 0;
}

/* B0:44 rename: a new name on the same device and unit. */
u32 k_file_rename(const char* from, const char* to) {
    const char *a, *b;
    const u32 fn = k_by_name(from, DEV_RENAME, K_EACCES, &a, &k_name_fcb[0]);
    if (!fn || !k_by_name(to, DEV_RENAME, K_EACCES, &b, &k_name_fcb[1])) return 0;
    if (k_name_fcb[0].dcb != k_name_fcb[1].dcb || k_name_fcb[0].unit != k_name_fcb[1].unit)
        return (u32)k_set_error(K_EXDEV);
    return ((u32(*)(u32*, const char*, u32*, const char*))fn)((u32*)&k_name_fcb[0], a, (u32*)&k_name_fcb[1], b);
}

/* A0:07 / B0:39 isatty: 1 for the TTY's numbers. */
u32 k_file_isatty(int fd) {
    if (fd == 0 || fd == 1) return 1;
    k_file* f = k_file_of(fd);
    return f ? !(f->dev_flags & DEV_FLAG_RW) && f->dcb[DEV_NAME] && !k_strcmp((const char*)f->dcb[DEV_NAME], "tty")
             : 0xFFFFFFFFu;
}

/* A0:05 / B0:37 ioctl: the device's own controls; 1 when it took the control (a device without
   any takes every one), -1 otherwise. */
u32 k_file_ioctl(int fd, u32 cmd, u32 arg) {
    if (fd == 0 || fd == 1) return 1;
    k_file* f = k_file_of(fd);
    if (!f) return 0xFFFFFFFFu;
    const u32 fn = f->dcb[DEV_IOCTL];
    if (!fn) return 1;
    const u32 old_error = f->error;
    f->error = 0;
    const u32 r = ((k_dev_ioctl_fn)fn)((u32*)f, cmd, arg);
    if (r) return (u32)k_fcb_fail(f, f->error ? f->error : r) - 1u;
    f->error = old_error;
    return 1;
}

/* A0:08 / B0:3A getc: one byte of a file; -1 at its end or on an error (the TTY has no input).
   Card files move whole frames only, so a byte is refused there. */
int k_file_getc(int fd) {
    u8 c;
    if (fd == 0) return -1;
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    if (f->kind == K_FILE_CDROM) return k_cd_file_read(f, &c, 1) == 1 ? (int)c : -1;
    return k_file_io(f, &c, 1, 0) == 1 ? (int)c : -1;
}

/* A0:09 / B0:3B putc: one byte through the file's device; the byte or -1. */
int k_file_putc(int c, int fd) {
    if (fd == 1) {
        k_putchar(c);
        return c & 0xFF;
    }
    k_file* f = k_file_of(fd);
    if (!f) return -1;
    u8 b = (u8)c;
    return k_file_io(f, &b, 1, 1) == 1 ? (int)b : -1;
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

/* The cdrom: part of firstfile: the directory of `path` and the pattern after its last slash. */
static u32 k_cd_first(const char* path, k_dirent* entry) {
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
    return k_list_next(entry);
}

/* B0:42 / B0:43 firstfile, nextfile: through the device firstfile named. */
typedef u32 (*k_dev_first_fn)(u32*, const char*, u32*);
u32 k_firstfile(const char* name, u32* entry) {
    const char* path;
    k_list_kind = 0;
    const u32 fn = k_by_name(name, DEV_FIRSTFILE, K_EACCES, &path, &k_name_fcb[2]);
    if (!fn || !entry) return 0;
    k_list_kind = 1;
    return ((k_dev_first_fn)fn)((u32*)&k_name_fcb[2], path, entry);
}

u32 k_nextfile(u32* entry) {
    const u32 fn = k_list_kind ? k_name_fcb[2].dcb[DEV_NEXTFILE] : 0;
    return fn && entry ? ((u32(*)(u32*, u32*))fn)((u32*)&k_name_fcb[2], entry) : 0;
}
