/* Devices: a device the program adds (AddDrv) reached through the kernel's file calls, a block
   device by its read and write functions and a character device by in_out; the kernel's own
   devices' functions called straight through the A0 table with a control block of the program's
   (tty, cdrom, card), wild blocks refused; the serial device with no cable; a card frame that will
   not take a write retired to a spare; the kanji font's addresses and glyphs; at the end a B0
   number that leaves to address 0. */
#include "kernel_guest.h"

STUB(k_open, 0xB0, 0x32); STUB(k_lseek, 0xB0, 0x33); STUB(k_read, 0xB0, 0x34); STUB(k_write, 0xB0, 0x35);
STUB(k_close, 0xB0, 0x36); STUB(k_ioctl, 0xB0, 0x37); STUB(k_getc, 0xB0, 0x3A); STUB(k_putc, 0xB0, 0x3B);
STUB(k_erase, 0xB0, 0x45); STUB(k_firstfile, 0xB0, 0x42); STUB(k_nextfile, 0xB0, 0x43);
STUB(k_add_drv, 0xB0, 0x47); STUB(k_del_drv, 0xB0, 0x48); STUB(k_get_last_error, 0xB0, 0x54);
STUB(k_get_last_file_error, 0xB0, 0x55); STUB(k_card_read, 0xB0, 0x4F); STUB(k_krom2_raw_add, 0xB0, 0x51);
STUB(k_krom2_offset, 0xB0, 0x53); STUB(k_leave, 0xB0, 0x2C); STUB(k_printf, 0xA0, 0x3F);
STUB(k_isatty, 0xB0, 0x39);
STUB(tty_init, 0xA0, 0x5B); STUB(tty_open, 0xA0, 0x5C); STUB(tty_in_out, 0xA0, 0x5D); STUB(tty_ioctl, 0xA0, 0x5E);
STUB(cd_open, 0xA0, 0x5F); STUB(cd_read, 0xA0, 0x60); STUB(cd_close, 0xA0, 0x61); STUB(cd_firstfile, 0xA0, 0x62);
STUB(cd_nextfile, 0xA0, 0x63); STUB(cd_chdir, 0xA0, 0x64); STUB(bu_open, 0xA0, 0x65); STUB(bu_read, 0xA0, 0x66);
STUB(bu_write, 0xA0, 0x67); STUB(bu_close, 0xA0, 0x68); STUB(bu_firstfile, 0xA0, 0x69);
STUB(bu_nextfile, 0xA0, 0x6A); STUB(bu_erase, 0xA0, 0x6B); STUB(bu_undelete, 0xA0, 0x6C);
STUB(bu_format, 0xA0, 0x6D); STUB(bu_rename, 0xA0, 0x6E); STUB(bu_clear_error, 0xA0, 0x6F);
STUB(sio_init, 0xC0, 0x0E); STUB(sio_open, 0xC0, 0x0F); STUB(sio_in_out, 0xC0, 0x10); STUB(sio_ioctl, 0xC0, 0x11);
STUB(k_load, 0xA0, 0x42); STUB(k_flush_cache, 0xA0, 0x44);
STUB(k_open_event, 0xB0, 0x08); STUB(k_enable_event, 0xB0, 0x0C); STUB(k_test_event, 0xB0, 0x0B);

int k_open(const char*, u32); int k_lseek(int, s32, u32); int k_read(int, void*, u32); int k_write(int, const void*, u32);
int k_close(int); u32 k_ioctl(int, u32, u32); int k_getc(int); int k_putc(int, int); u32 k_erase(const char*);
u32 k_firstfile(const char*, void*); u32 k_nextfile(void*); u32 k_add_drv(const u32*); u32 k_del_drv(const char*);
u32 k_get_last_error(void); u32 k_get_last_file_error(int); u32 k_card_read(u32, u32, void*);
u32 k_krom2_raw_add(u32); u32 k_krom2_offset(u32); void k_leave(void); int k_printf(const char*, ...);
u32 k_isatty(int);
u32 tty_init(void); u32 tty_open(u32*, const char*, u32); int tty_in_out(u32*, u32); u32 tty_ioctl(u32*, u32, u32);
u32 cd_open(u32*, const char*, u32); int cd_read(u32*, void*, u32); u32 cd_close(u32*);
u32 cd_firstfile(u32*, const char*, void*); u32 cd_nextfile(u32*, void*); u32 cd_chdir(u32*, const char*);
u32 bu_open(u32*, const char*, u32); int bu_read(u32*, void*, u32); int bu_write(u32*, const void*, u32);
u32 bu_close(u32*); u32 bu_firstfile(u32*, const char*, void*); u32 bu_nextfile(u32*, void*);
u32 bu_erase(u32*, const char*); u32 bu_undelete(u32*, const char*); u32 bu_format(u32*);
u32 bu_rename(u32*, const char*, u32*, const char*); u32 bu_clear_error(u32*);
u32 sio_init(void); u32 sio_open(u32*, const char*, u32); int sio_in_out(u32*, u32); u32 sio_ioctl(u32*, u32, u32);
u32 k_load(const char*, u32*); void k_flush_cache(void);
u32 k_open_event(u32, u32, u32, void*); u32 k_enable_event(u32); u32 k_test_event(u32);

#define ENOENT 2u
#define EIO 5u
#define ENXIO 6u
#define EACCES 13u
#define ENODEV 19u
#define EINVAL 22u
#define ENOSPC 28u

/* The console's file control block, by word. */
enum { FCB_STATUS, FCB_UNIT, FCB_ADDR, FCB_LEN, FCB_POS, FCB_FLAGS, FCB_ERROR, FCB_DCB, FCB_SIZE, FCB_LBA, FCB_FD };

/* ---- a block device of the program's own: 16 bytes of "storage" per unit, its calls recorded ---- */
static volatile u32 blk_inits, blk_opens, blk_closes, blk_last_unit, blk_last_mode, blk_ioctl_cmd;
static u32* volatile blk_fcb;
static const char* volatile blk_path;
static u8 blk_store[16];

static void blk_init(void) { blk_inits = blk_inits + 1; }
static u32 blk_open(u32* fcb, const char* path, u32 mode) {
    blk_opens = blk_opens + 1;
    blk_fcb = fcb;
    blk_path = path;
    blk_last_unit = fcb[FCB_UNIT];
    blk_last_mode = mode;
    if (path[0] == 'X') { /* no such file: the device says why in the block */
        fcb[FCB_ERROR] = ENOENT;
        return ENOENT;
    }
    fcb[FCB_SIZE] = sizeof(blk_store);
    return 0;
}
static int blk_read(u32* fcb, u8* dst, u32 n) {
    if (fcb != blk_fcb) return -1;
    u32 done = 0;
    for (; done < n && fcb[FCB_POS] < sizeof(blk_store); ++done) dst[done] = blk_store[fcb[FCB_POS]++];
    return (int)done;
}
static int blk_write(u32* fcb, const u8* src, u32 n) {
    if (n > sizeof(blk_store) - fcb[FCB_POS]) {
        fcb[FCB_ERROR] = ENOSPC;
        return -1;
    }
    for (u32 i = 0; i < n; ++i) blk_store[fcb[FCB_POS]++] = src[i];
    return (int)n;
}
static u32 blk_close(u32* fcb) {
    (void)fcb;
    blk_closes = blk_closes + 1;
    return 0;
}
static u32 blk_ioctl(u32* fcb, u32 cmd, u32 arg) {
    (void)fcb;
    (void)arg;
    blk_ioctl_cmd = cmd;
    return cmd == 7u ? 0u : EINVAL;
}
static u32 blk_erase(u32* fcb, const char* path) {
    blk_last_unit = fcb[FCB_UNIT];
    blk_path = path;
    return 1;
}
static const char blk_name[] = "qvblk", blk_desc[] = "QUENVAR BLOCK DEVICE";
static u32 blk_dev[20] = {(u32)blk_name, 0x14u, 16u, (u32)blk_desc, (u32)blk_init, (u32)blk_open, 0, (u32)blk_close,
                          (u32)blk_ioctl, (u32)blk_read, (u32)blk_write, (u32)blk_erase};

/* ---- a character device of the program's own: in_out moves the block's transfer ---- */
static u8 chr_seen[8];
static volatile u32 chr_cmds;
static u32 chr_open(u32* fcb, const char* path, u32 mode) {
    (void)fcb;
    (void)path;
    (void)mode;
    return 0;
}
static int chr_in_out(u32* fcb, u32 cmd) {
    chr_cmds = chr_cmds * 16u + cmd;
    u8* p = (u8*)fcb[FCB_ADDR];
    const u32 n = fcb[FCB_LEN];
    for (u32 i = 0; i < n && i < sizeof(chr_seen); ++i) {
        if (cmd == 1u) p[i] = (u8)('a' + i);
        else chr_seen[i] = p[i];
    }
    return (int)n;
}
static const char chr_name[] = "qvchr";
static u32 chr_dev[20] = {(u32)chr_name, 0x1u, 1u, 0, 0, (u32)chr_open, (u32)chr_in_out};

/* ---- a device holding one executable, made here: a header, then three instructions ---- */
static u8 exe_image[2048 + 16] __attribute__((aligned(4)));
static u32 loaded_code[4] __attribute__((aligned(16)));
static u32 exe_open(u32* fcb, const char* path, u32 mode) {
    (void)mode;
    if (path[0] != 'G') {
        fcb[FCB_ERROR] = ENOENT;
        return ENOENT;
    }
    fcb[FCB_SIZE] = sizeof(exe_image);
    return 0;
}
static int exe_read(u32* fcb, u8* dst, u32 n) {
    u32 done = 0;
    for (; done < n && fcb[FCB_POS] < sizeof(exe_image); ++done) dst[done] = exe_image[fcb[FCB_POS]++];
    return (int)done;
}
static const char exe_name[] = "qvexe";
static u32 exe_dev[20] = {(u32)exe_name, 0x14u, 2048u, 0, 0, (u32)exe_open, 0, 0, 0, (u32)exe_read};

static void put_word(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = (u8)(v >> (8u * i));
}

static u8 buf[1024] __attribute__((aligned(4)));
static u8 frame[128] __attribute__((aligned(4)));
static u32 fcb[11], fcb2[11];
static u32 dirent[10];

static void fcb_reset(u32* f, u32 unit) {
    for (u32 i = 0; i < 11; ++i) f[i] = 0;
    f[FCB_UNIT] = unit;
}

static u32 same(const void* a, const void* b, u32 n) {
    const u8 *p = a, *q = b;
    for (u32 i = 0; i < n; ++i)
        if (p[i] != q[i]) return 0;
    return 1;
}

static u32 word_at(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

/* B0:4F, waited for through its HwCARD event. */
static u32 raw_card_read(u32 frame_no, void* dst, u32 ev) {
    if (!k_card_read(0x00, frame_no, dst)) return 0;
    for (u32 spins = 0; spins < 2000000u; ++spins)
        if (k_test_event(ev)) return 1;
    return 0;
}

static void added_devices(void) {
    /* the block device: open, read, write, lseek, ioctl, close through its own functions */
    check(1, k_add_drv(blk_dev), 1);
    check(2, blk_inits, 1);
    const int fd = k_open("qvblk3:DATA", 3);
    check(3, fd >= 2, 1);
    check(4, blk_opens, 1);
    check(5, blk_last_unit, 3);
    check(6, blk_last_mode, 3);
    check(7, same(blk_path, "DATA", 5), 1);
    check(8, blk_fcb[FCB_DCB] != 0 && ((u32*)blk_fcb[FCB_DCB])[0] == (u32)blk_name, 1); /* the table's copy */
    check(9, blk_fcb[FCB_FLAGS], 0x14);
    check(10, (u32)k_write(fd, "0123456789", 10), 10);
    check(11, (u32)k_write(fd, "ABCDEFGHIJ", 10), 0xFFFFFFFFu);  /* past the device's storage */
    check(12, k_get_last_error(), ENOSPC);
    check(13, k_get_last_file_error(fd), ENOSPC);
    check(14, (u32)k_lseek(fd, 2, 0), 2);
    check(15, (u32)k_read(fd, buf, 4), 4);
    check(16, same(buf, "2345", 4), 1);
    check(17, (u32)k_getc(fd), '6');
    check(18, (u32)k_read(fd, (void*)0x80000100u, 4), 0xFFFFFFFFu); /* the kernel's RAM: refused */
    check(19, k_get_last_error(), EINVAL);
    check(20, k_ioctl(fd, 7, 0), 1);
    check(21, k_ioctl(fd, 9, 0), 0xFFFFFFFFu);
    check(22, k_get_last_error(), EINVAL);
    check(23, blk_ioctl_cmd, 9);
    check(24, k_isatty(fd), 0);
    check(25, (u32)k_close(fd), (u32)fd);
    check(26, blk_closes, 1);
    /* the device's own error from open */
    check(27, (u32)k_open("qvblk:XFILE", 1), 0xFFFFFFFFu);
    check(28, k_get_last_error(), ENOENT);
    check(29, blk_opens, 2);
    /* by name: erase; a device without the function: EACCES */
    check(30, k_erase("qvblk12:OLD"), 1);
    check(31, blk_last_unit, 0x12);
    check(32, same(blk_path, "OLD", 4), 1);
    check(33, k_firstfile("qvblk:*", dirent), 0);
    check(34, k_get_last_error(), EACCES);
    /* the table where programs find it: its place and size in the kernel's cell, the kernel's own
       devices first, then the added one (80 bytes, 20 words, each) */
    const u32* table = (const u32*)REG32(0x80000150u);
    check(35, REG32(0x80000154u), 10u * 80u);
    check(36, same((const char*)table[0], "tty", 4), 1);
    check(37, table[20 + 1], 0x14);
    check(38, same((const char*)table[40], "bu", 3), 1);
    check(39, table[60], (u32)blk_name);

    /* the character device: read and write by in_out over the block's transfer */
    check(40, k_add_drv(chr_dev), 1);
    const int cfd = k_open("qvchr:", 1);
    check(41, cfd >= 2, 1);
    check(42, (u32)k_read(cfd, buf, 3), 3);
    check(43, same(buf, "abc", 3), 1);
    check(44, (u32)k_write(cfd, "xyz", 3), 3);
    check(45, same(chr_seen, "xyz", 3), 1);
    check(46, (u32)k_putc('!', cfd), '!');
    check(47, chr_seen[0], '!');
    check(48, chr_cmds, 0x122u);
    check(49, k_isatty(cfd), 0);
    k_close(cfd);

    /* taken out: the name is gone */
    check(50, k_del_drv("qvblk"), 1);
    check(51, (u32)k_open("qvblk3:DATA", 1), 0xFFFFFFFFu);
    check(52, k_get_last_error(), ENODEV);
    check(53, k_del_drv("qvchr"), 1);
    check(54, (u32)k_open("nodevice", 1), 0xFFFFFFFFu);  /* no device part at all */
    check(55, k_get_last_error(), ENODEV);
    /* the kernel's tty by name: writes reach the TTY */
    const int tfd = k_open("tty00:", 2);
    check(56, tfd >= 2, 1);
    check(57, (u32)k_write(tfd, "devices: tty file\n", 18), 18);
    check(58, k_isatty(tfd), 1);
    check(59, (u32)k_read(tfd, buf, 4), 0);
    k_close(tfd);
}

/* Load (A0:42) from a device the program added: through its functions, then the code runs. */
static void load_from_device(void) {
    static const char magic[] = "PS-X EXE";
    for (u32 i = 0; i < 8; ++i) exe_image[i] = (u8)magic[i];
    put_word(exe_image + 0x10, (u32)loaded_code);       /* pc0 */
    put_word(exe_image + 0x18, (u32)loaded_code);       /* t_addr */
    put_word(exe_image + 0x1C, 16);                     /* t_size */
    put_word(exe_image + 2048, 0x24021234u);            /* li v0, 0x1234 */
    put_word(exe_image + 2052, 0x03E00008u);            /* jr ra */
    put_word(exe_image + 2056, 0);
    put_word(exe_image + 2060, 0);
    static u32 header[15];
    check(210, k_add_drv(exe_dev), 1);
    check(211, k_load("qvexe:GAME.EXE", header), 1);
    check(212, header[0], (u32)loaded_code);
    check(213, loaded_code[0], 0x24021234u);
    k_flush_cache();
    check(214, ((u32(*)(void))loaded_code)(), 0x1234u);
    check(215, k_load("qvexe:NONE.EXE", header), 0);
    put_word(exe_image + 0x1C, 64);                     /* a text longer than the file */
    check(216, k_load("qvexe:GAME.EXE", header), 0);
    check(217, k_del_drv("qvexe"), 1);
}

static void kernel_device_functions(void) {
    /* tty (A0:5B-5E) */
    check(60, tty_init(), 0);
    fcb_reset(fcb, 0);
    check(61, tty_open(fcb, "", 2), 0);
    fcb[FCB_ADDR] = (u32)"devices: tty in_out\n";
    fcb[FCB_LEN] = 20;
    check(62, (u32)tty_in_out(fcb, 2), 20);
    check(63, (u32)tty_in_out(fcb, 1), 0);
    check(64, (u32)tty_in_out(fcb, 9), 0xFFFFFFFFu);
    check(65, fcb[FCB_ERROR], EINVAL);
    check(66, tty_ioctl(fcb, 1, 0), 0);

    /* cdrom (A0:5F-64) */
    fcb_reset(fcb, 0);
    check(70, cd_open(fcb, "\\DATA\\FILE.BIN;1", 1), 0);
    check(71, fcb[FCB_SIZE], 3000);
    check(72, (u32)cd_read(fcb, buf, 16), 16);
    check(73, buf[15], (u8)(15u * 7u + 3u));
    check(74, fcb[FCB_POS], 16);
    check(75, (u32)cd_read(fcb, (void*)0x80000200u, 16), 0xFFFFFFFFu);
    check(76, fcb[FCB_ERROR], EINVAL);
    check(77, cd_close(fcb), 0);
    fcb_reset(fcb, 0);
    check(78, cd_open(fcb, "\\DATA\\NONE.BIN;1", 1), ENOENT);
    check(79, fcb[FCB_ERROR], ENOENT);
    check(80, cd_open(fcb, "\\DATA\\FILE.BIN;1", 2), EACCES);
    check(81, cd_firstfile(fcb, "\\DATA\\*", dirent), (u32)dirent);
    check(82, same(dirent, "FILE.BIN", 8), 1);
    check(83, cd_nextfile(fcb, dirent), (u32)dirent);
    check(84, same(dirent, "SECTORS.BIN", 11), 1);
    check(85, cd_nextfile(fcb, dirent), 0);
    check(86, cd_chdir(fcb, "\\DATA"), 1);
    const int rel = k_open("cdrom:SECTORS.BIN;1", 1);
    check(87, (u32)k_getc(rel), 0x40);
    k_close(rel);
    check(88, cd_chdir(fcb, "\\"), 1);
    check(89, cd_chdir(fcb, "\\NOWHERE"), 0);

    /* card (A0:65-6F), the first slot */
    fcb_reset(fcb, 0x00);
    check(90, bu_open(fcb, "BASLUS-00002DEV", 0x200u | (1u << 16) | 3u), 0);
    check(91, fcb[FCB_SIZE], 8192);
    for (u32 i = 0; i < 128; ++i) frame[i] = (u8)(i ^ 0x5A);
    check(92, (u32)bu_write(fcb, frame, 128), 128);
    check(93, fcb[FCB_POS], 128);
    fcb[FCB_POS] = 0;
    check(94, (u32)bu_read(fcb, buf, 128), 128);
    check(95, same(buf, frame, 128), 1);
    check(96, (u32)bu_read(fcb, buf, 100), 0xFFFFFFFFu);        /* whole frames only */
    check(97, fcb[FCB_ERROR], EINVAL);
    check(98, bu_clear_error(fcb), 0);
    check(99, fcb[FCB_ERROR], 0);
    check(100, bu_close(fcb), 0);
    /* a block the program made and never opened: found again from its first block */
    fcb_reset(fcb2, 0x00);
    fcb2[FCB_LBA] = fcb[FCB_LBA];
    fcb2[FCB_SIZE] = 8192;
    check(101, (u32)bu_read(fcb2, buf, 128), 128);
    check(102, same(buf, frame, 128), 1);
    check(103, bu_firstfile(fcb, "BASLUS-00002*", dirent), (u32)dirent);
    check(104, same(dirent, "BASLUS-00002DEV", 16), 1);
    check(105, bu_nextfile(fcb, dirent), 0);
    fcb_reset(fcb2, 0x00);
    check(106, bu_rename(fcb, "BASLUS-00002DEV", fcb2, "BASLUS-00002DEW"), 1);
    fcb2[FCB_UNIT] = 0x10;
    check(107, bu_rename(fcb, "BASLUS-00002DEW", fcb2, "BASLUS-00002DEX"), 0); /* another card */
    check(108, bu_erase(fcb, "BASLUS-00002DEW"), 1);
    check(109, bu_erase(fcb, "BASLUS-00002DEW"), 0);
    check(110, k_get_last_error(), ENOENT);
    check(111, bu_undelete(fcb, "BASLUS-00002DEW"), 1);
    check(112, bu_erase(fcb, "BASLUS-00002DEW"), 1);
    fcb_reset(fcb, 0x01);                                        /* no such port */
    check(113, bu_open(fcb, "BASLUS-00002DEV", 1), ENXIO);
    check(114, fcb[FCB_ERROR], ENXIO);
    fcb_reset(fcb, 0x10);                                        /* the second slot: no card */
    check(115, bu_format(fcb), 0);
    check(116, k_get_last_error(), ENXIO);
    /* control blocks that are not the program's: refused, nothing written */
    check(117, (u32)cd_read((u32*)0x80000100u, buf, 16), 0xFFFFFFFFu);
    check(118, k_get_last_error(), EINVAL);
    check(119, bu_open((u32*)0x1F801800u, "X", 1), EINVAL);
    check(120, (u32)bu_write((u32*)0x801FFFF0u, frame, 128), 0xFFFFFFFFu); /* runs past the end of RAM */

    /* the serial device: no cable */
    check(121, sio_init(), 0);
    fcb_reset(fcb, 0);
    check(122, sio_open(fcb, "", 3), ENXIO);
    check(123, fcb[FCB_ERROR], ENXIO);
    check(124, (u32)sio_in_out(fcb, 2), 0xFFFFFFFFu);
    check(125, sio_ioctl(fcb, 1, 0), ENXIO);
    check(126, k_get_last_error(), ENXIO);
}

/* A card frame the card will not program (the host may wear one: frame 65, the first block's
   second frame) is written to the first spare frame and named on the broken-frame list; the
   file reads back what was written either way. */
static void worn_frame(void) {
    const u32 ev = k_open_event(0xF0000011u, 0x0004u, 0x2000u, 0);
    k_enable_event(ev);
    const int fd = k_open("bu00:BASLUS-00002WORN", 0x200u | (1u << 16) | 3u);
    check(130, fd >= 2, 1);
    for (u32 i = 0; i < 256; ++i) buf[i] = (u8)(i * 3u + 1u);
    check(131, (u32)k_write(fd, buf, 256), 256);
    k_lseek(fd, 0, 0);
    for (u32 i = 0; i < 256; ++i) buf[512 + i] = 0;
    check(132, (u32)k_read(fd, buf + 512, 256), 256);
    check(133, same(buf, buf + 512, 256), 1);
    k_close(fd);
    check(134, raw_card_read(16, frame, ev), 1);
    const u32 listed = word_at(frame);
    note(1, listed);
    if (listed == 65u) {
        check(135, raw_card_read(36, frame, ev), 1);
        check(136, same(frame, buf + 128, 128), 1);
    } else {
        check(137, listed, 0xFFFFFFFFu);
    }
    /* opened again: the remapped frame is read from its spare */
    const int again = k_open("bu00:BASLUS-00002WORN", 1);
    k_lseek(again, 128, 0);
    check(138, (u32)k_read(again, buf + 512, 128), 128);
    check(139, same(buf + 128, buf + 512, 128), 1);
    k_close(again);
}

/* B0:51 / B0:53: the font's addresses, worked out here from the JIS rows (94 cells each; rows 1-8,
   then 16-47) and the glyph rules: the ideographic space blank, a wide 'A' the block font's 'A' at
   three pixels a cell from column 3, a kanji a box. */
static void kanji(void) {
    const u32 base = 0xBFC64000u;
    static const u32 cases[][2] = {
        {0x8140u, 0u},                     /* row 1 cell 1 */
        {0x8141u, 1u},
        {0x817Eu, 62u},                    /* the last before the unused 0x7F */
        {0x8180u, 63u},
        {0x819Fu, 94u},                    /* row 2 */
        {0x824Fu, 2u * 94u + 15u},         /* wide '0': row 3 cell 16 */
        {0x8260u, 2u * 94u + 32u},         /* wide 'A': row 3 cell 33 */
        {0x84BEu, 7u * 94u + 31u},         /* the last symbol: row 8 cell 32 */
        {0x889Fu, 8u * 94u},               /* the first kanji: row 16 */
        {0x8940u, 9u * 94u},               /* row 17 */
        {0x9872u, 39u * 94u + 50u},        /* the last: row 47 cell 51 */
    };
    for (u32 i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        check(140 + i, k_krom2_offset(cases[i][0]), cases[i][1] * 30u);
        check(160 + i, k_krom2_raw_add(cases[i][0]), base + cases[i][1] * 30u);
    }
    static const u32 outside[] = {0x0000u, 0x0041u, 0x813Fu, 0x817Fu, 0x84BFu, 0x889Eu, 0x9873u, 0xE040u, 0x81FDu};
    for (u32 i = 0; i < sizeof(outside) / sizeof(outside[0]); ++i) {
        check(180 + i, k_krom2_raw_add(outside[i]), 0xFFFFFFFFu);
        check(190 + i, k_krom2_offset(outside[i]), 0xFFFFFFFFu);
    }
    const u8* space = (const u8*)k_krom2_raw_add(0x8140u);
    u32 ink = 0;
    for (u32 i = 0; i < 30; ++i) ink |= space[i];
    check(200, ink, 0);
    const u8* a = (const u8*)k_krom2_raw_add(0x8260u);
    /* 'A': .X. / X.X / XXX / X.X / X.X */
    check(201, (a[0] << 8) | a[1], 0x0380u);
    check(202, (a[4] << 8) | a[5], 0x0380u);
    check(203, (a[6] << 8) | a[7], 0x1C70u);
    check(204, (a[12] << 8) | a[13], 0x1FF0u);
    check(205, (a[28] << 8) | a[29], 0x1C70u);
    const u8* kan = (const u8*)k_krom2_raw_add(0x889Fu);
    check(206, (kan[0] << 8) | kan[1], 0xFFFEu);
    check(207, (kan[2] << 8) | kan[3], 0x8002u);
    check(208, (kan[28] << 8) | kan[29], 0xFFFEu);
    check(209, (kan[4] << 8) | kan[5], 0x8002u | 0x0E00u | 0x00E0u); /* "88": the digit 8's top rows */
}

void guest_main(void) {
    begin();
    added_devices();
    load_from_device();
    kernel_device_functions();
    worn_frame();
    kanji();
    k_printf("devices: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    k_leave();
    note(0, 0xBAD); /* never reached */
    for (;;) {
    }
}
