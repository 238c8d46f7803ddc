/* Quenvar BIOS kernel: the device table. Each device is the console's 80-byte device block: name,
   flags, block size, description, then its functions, which the file calls go through. The
   kernel's own devices ("tty", "cdrom", "bu") are put in by InstallDevices (C0:12) and at reset; a
   program may add its own (B0:47 AddDrv) and take any out (B0:48 DelDrv). Also the TTY device's
   functions (A0:5B-5E) and the serial device's (C0:0E-11). */
#include "bios.h"

#pragma GCC optimize("Os", "no-tree-loop-distribute-patterns") /* called seldom: small before fast */

#define DEV_FLAG_CHAR 1u
#define DEV_FLAG_BLOCK 0x14u

u32 k_tty_flag;

static const char k_dev_tty[] = "tty", k_dev_cdrom[] = "cdrom", k_dev_bu[] = "bu";
static const char k_desc_tty[] = "CONSOLE", k_desc_cdrom[] = "CD-ROM", k_desc_bu[] = "MEMORY CARD";

static int k_device_find(const char* name) {
    for (u32 i = 0; i < K_DEVICES; ++i) {
        const char* n = (const char*)k_device_table[i][DEV_NAME];
        if (n && !k_strcmp(n, name)) return (int)i;
    }
    return -1;
}

/* B0:47 AddDrv: the block is copied into the table and its init function called; 1, or 0 when the
   name is taken, missing or the table is full. */
u32 k_add_device(const u32* block) {
    if (!block || (u32)block & 3u) return 0;
    const char* name = (const char*)block[DEV_NAME];
    if (!name || !*name || k_strlen(name) > 8u || k_device_find(name) >= 0) return 0;
    for (u32 i = 0; i < K_DEVICES; ++i) {
        if (k_device_table[i][DEV_NAME]) continue;
        for (u32 w = 0; w < K_DEVICE_WORDS; ++w) k_device_table[i][w] = block[w];
        void (*init)(void) = (void (*)(void))block[DEV_INIT];
        if (init) init();
        return 1;
    }
    return 0;
}

/* B0:48 DelDrv: 1 when the device was in the table. */
u32 k_del_device(const char* name) {
    if (!name) return 0;
    const int i = k_device_find(name);
    if (i < 0) return 0;
    for (u32 w = 0; w < K_DEVICE_WORDS; ++w) k_device_table[i][w] = 0;
    return 1;
}

/* ---- the TTY device's functions (A0:5B-5E): output to the host's TTY, no input ---- */

/* A0:5B dev_tty_init, A0:5C dev_tty_open: nothing to set up; 0, as for success. */
u32 k_dev_tty_init(void) { return 0; }
u32 k_dev_tty_open(u32* fcb, const char* path, u32 mode) {
    (void)fcb;
    (void)path;
    (void)mode;
    return 0;
}

/* A0:5D dev_tty_in_out: 2 writes the control block's transfer to the TTY (its length back), 1 reads
   (nothing comes: 0); -1 for any other command. */
int k_dev_tty_in_out(u32* fcb, u32 cmd) {
    k_file* f = k_fcb_take(fcb);
    if (!f) return k_fcb_fail(0, K_EINVAL) - 1;
    int r = -1;
    if (cmd == 1u) {
        r = 0;
    } else if (cmd == 2u && f->len <= 0x200000u) {
        const char* s = (const char*)f->addr;
        for (u32 i = 0; i < f->len; ++i) k_putchar(s[i]);
        f->pos += f->len;
        r = (int)f->len;
    } else {
        k_fcb_fail(f, K_EINVAL);
    }
    k_fcb_done(fcb, f);
    return r;
}

/* A0:5E dev_tty_ioctl: the TTY takes every control (there is no line to set up); 0. */
u32 k_dev_tty_ioctl(u32* fcb, u32 cmd, u32 arg) {
    (void)fcb;
    (void)cmd;
    (void)arg;
    return 0;
}

/* ---- the serial device (C0:0E-11): the console's serial TTY, behind a cable our console does
   not have; every call answers as with no device there ---- */
u32 k_dev_sio_init(void) { return 0; }

static u32 k_dev_sio_absent(u32* fcb) {
    k_file* f = k_fcb_take(fcb);
    k_fcb_fail(f, K_ENXIO);
    k_fcb_done(fcb, f);
    return K_ENXIO;
}
u32 k_dev_sio_open(u32* fcb, const char* path, u32 mode) {
    (void)path;
    (void)mode;
    return k_dev_sio_absent(fcb);
}
int k_dev_sio_in_out(u32* fcb, u32 cmd) {
    (void)cmd;
    k_dev_sio_absent(fcb);
    return -1;
}
u32 k_dev_sio_ioctl(u32* fcb, u32 cmd, u32 arg) {
    (void)cmd;
    (void)arg;
    return k_dev_sio_absent(fcb);
}

/* ---- the kernel's own devices ---- */

/* The CD-ROM and the cards are set up by the kernel's own start: their init has nothing left to do,
   as the TTY's has not. */
#define F(fn) ((u32)(fn))
static const u32 k_dcb_tty[K_DEVICE_WORDS] = {
    [DEV_NAME] = F(k_dev_tty), [DEV_FLAGS] = DEV_FLAG_CHAR, [DEV_BLOCK] = 1, [DEV_DESC] = F(k_desc_tty),
    [DEV_INIT] = F(k_dev_tty_init), [DEV_OPEN] = F(k_dev_tty_open), [DEV_INOUT] = F(k_dev_tty_in_out),
    [DEV_IOCTL] = F(k_dev_tty_ioctl),
};
static const u32 k_dcb_cdrom[K_DEVICE_WORDS] = {
    [DEV_NAME] = F(k_dev_cdrom), [DEV_FLAGS] = DEV_FLAG_BLOCK, [DEV_BLOCK] = 2048, [DEV_DESC] = F(k_desc_cdrom),
    [DEV_INIT] = F(k_dev_tty_init), [DEV_OPEN] = F(k_dev_cd_open), [DEV_CLOSE] = F(k_dev_cd_close),
    [DEV_READ] = F(k_dev_cd_read), [DEV_FIRSTFILE] = F(k_dev_cd_firstfile), [DEV_NEXTFILE] = F(k_dev_cd_nextfile),
    [DEV_CHDIR] = F(k_dev_cd_chdir),
};
static const u32 k_dcb_bu[K_DEVICE_WORDS] = {
    [DEV_NAME] = F(k_dev_bu), [DEV_FLAGS] = DEV_FLAG_BLOCK, [DEV_BLOCK] = 128, [DEV_DESC] = F(k_desc_bu),
    [DEV_INIT] = F(k_dev_tty_init), [DEV_OPEN] = F(k_dev_card_open), [DEV_CLOSE] = F(k_dev_card_close),
    [DEV_READ] = F(k_dev_card_read), [DEV_WRITE] = F(k_dev_card_write), [DEV_ERASE] = F(k_dev_card_erase),
    [DEV_UNDELETE] = F(k_dev_card_undelete), [DEV_FIRSTFILE] = F(k_dev_card_firstfile),
    [DEV_NEXTFILE] = F(k_dev_card_nextfile), [DEV_FORMAT] = F(k_dev_card_format), [DEV_RENAME] = F(k_dev_card_rename),
    [DEV_TEST] = F(k_dev_card_clear_error),
};
#undef F

/* C0:12 InstallDevices: the table emptied, then the kernel's devices; the TTY flag is kept. The
   table's place and size go into the kernel's cell for it, as programs find it there. */
void k_install_devices(u32 tty_flag) {
    for (u32 i = 0; i < K_DEVICES; ++i)
        for (u32 w = 0; w < K_DEVICE_WORDS; ++w) k_device_table[i][w] = 0;
    k_tty_flag = tty_flag;
    REG32(K_CELL_DCB) = (u32)k_device_table;
    REG32(K_CELL_DCB + 4u) = sizeof(k_device_table);
    k_add_device(k_dcb_tty);
    k_add_device(k_dcb_cdrom);
    k_add_device(k_dcb_bu);
}

/* B0:49 PrintInstalledDevices: one TTY line for each device. */
void k_print_devices(void) {
    for (u32 i = 0; i < K_DEVICES; ++i) {
        const u32* d = k_device_table[i];
        if (!d[DEV_NAME]) continue;
        k_printf("\t%s:\t%x\t%s\n", (const char*)d[DEV_NAME], d[DEV_FLAGS], d[DEV_DESC] ? (const char*)d[DEV_DESC] : "");
    }
}

/* B0:59 testdevice: 1 when a device of that name is in the table. */
u32 k_test_device(const char* name) { return name && k_device_find(name) >= 0; }

/* C0:1B KernelRedirect: the TTY flag InstallDevices keeps (the TTY goes to the host either way). */
u32 k_kernel_redirect(u32 tty_flag) {
    const u32 old = k_tty_flag;
    k_tty_flag = tty_flag;
    return old;
}

/* ---- the TTY device's circular input buffer (C0:15-18) ----
   The buffer's control block: words of the number of bytes held, the read and write positions, then
   the first byte of its storage and the byte past its end (the storage is the caller's). */
#define CIRC_COUNT 0
#define CIRC_GET 1
#define CIRC_PUT 2
#define CIRC_START 3
#define CIRC_END 4

/* A block the program owns whose positions lie inside storage the program owns. */
static int k_circ_valid(const u32* c) {
    if (!k_user_buffer(c, 20u) || ((u32)c & 3u)) return 0;
    return c[CIRC_START] < c[CIRC_END] && k_user_buffer((const void*)c[CIRC_START], c[CIRC_END] - c[CIRC_START]) &&
           c[CIRC_GET] >= c[CIRC_START] &&
           c[CIRC_GET] < c[CIRC_END] && c[CIRC_PUT] >= c[CIRC_START] && c[CIRC_PUT] < c[CIRC_END] &&
           c[CIRC_COUNT] <= c[CIRC_END] - c[CIRC_START];
}

/* C0:18 _circputc: the byte at the write position; the byte, or -1 when the buffer is full (or its
   block is not one) and nothing was stored. */
int k_circ_putc(int ch, u32* circ) {
    if (!k_circ_valid(circ) || circ[CIRC_COUNT] == circ[CIRC_END] - circ[CIRC_START]) return -1;
    *(u8*)circ[CIRC_PUT] = (u8)ch;
    circ[CIRC_PUT] = circ[CIRC_PUT] + 1u == circ[CIRC_END] ? circ[CIRC_START] : circ[CIRC_PUT] + 1u;
    circ[CIRC_COUNT] = circ[CIRC_COUNT] + 1u;
    return ch & 0xFF;
}

/* C0:17 _circgetc: the oldest byte, or -1 when none is held. */
int k_circ_getc(u32* circ) {
    if (!k_circ_valid(circ) || !circ[CIRC_COUNT]) return -1;
    const int ch = *(const u8*)circ[CIRC_GET];
    circ[CIRC_GET] = circ[CIRC_GET] + 1u == circ[CIRC_END] ? circ[CIRC_START] : circ[CIRC_GET] + 1u;
    circ[CIRC_COUNT] = circ[CIRC_COUNT] - 1u;
    return ch;
}

/* C0:15 _cdevinput: a byte the device received goes into its buffer; a full buffer drops it, as a
   receiver that nobody reads does. */
void k_cdev_input(u32* circ, int ch) { (void)k_circ_putc(ch, circ); }

/* C0:16 _cdevscan: gathers what the console devices received. Our TTY is output only (its input
   reads as empty), so there is nothing to gather. */
void k_cdev_scan(void) {}

/* ---- ioabort ----
   A0:B2 ioabort_raw hands control back through the kernel's I/O abort point. Our kernel sets no such
   point inside its calls, so the abort ends the program as exit does: the console goes back to the
   kernel's boot, named on the TTY, rather than jumping through a buffer that was never set. */
void k_program_leave(void);
void k_ioabort_raw(int code) {
    k_printf("quenvar bios: ioabort (%d)\n", code);
    k_program_leave();
}

/* C0:19 _ioabort: both texts on the TTY, then the abort with 1. */
void k_ioabort(const char* first, const char* second) {
    k_printf("%s\n%s\n", first ? first : "", second ? second : "");
    void (*raw)(int) = (void (*)(int))K_A0_TABLE[0xB2];
    raw(1);
}
