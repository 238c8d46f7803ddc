/* Quenvar BIOS kernel: the device table. Each device is the console's 80-byte device block: name,
   flags, block size, description, then its functions. The kernel's own devices ("tty", "cdrom",
   "bu") are put in by InstallDevices (C0:12) and at reset; a program may add its own (B0:47 AddDrv)
   and take any out (B0:48 DelDrv). */
#include "bios.h"

#define K_DEVICES 10u
#define K_DEVICE_WORDS 20u
#define DEV_NAME 0
#define DEV_FLAGS 1
#define DEV_BLOCK 2
#define DEV_DESC 3
#define DEV_FLAG_CHAR 1u
#define DEV_FLAG_BLOCK 0x14u

u32 k_device_table[K_DEVICES][K_DEVICE_WORDS];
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
        void (*init)(void) = (void (*)(void))block[4];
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

static void k_device_put(const char* name, u32 flags, u32 block, const char* desc) {
    u32 d[K_DEVICE_WORDS];
    for (u32 w = 0; w < K_DEVICE_WORDS; ++w) d[w] = 0;
    d[DEV_NAME] = (u32)name;
    d[DEV_FLAGS] = flags;
    d[DEV_BLOCK] = block;
    d[DEV_DESC] = (u32)desc;
    k_add_device(d);
}

/* C0:12 InstallDevices: the table emptied, then the kernel's devices; the TTY flag is kept. */
void k_install_devices(u32 tty_flag) {
    for (u32 i = 0; i < K_DEVICES; ++i)
        for (u32 w = 0; w < K_DEVICE_WORDS; ++w) k_device_table[i][w] = 0;
    k_tty_flag = tty_flag;
    k_device_put(k_dev_tty, DEV_FLAG_CHAR, 1, k_desc_tty);
    k_device_put(k_dev_cdrom, DEV_FLAG_BLOCK, 2048, k_desc_cdrom);
    k_device_put(k_dev_bu, DEV_FLAG_BLOCK, 128, k_desc_bu);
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
extern const u32 k_table_a[0xC0];
void k_ioabort_raw(int code) {
    k_printf("quenvar bios: ioabort (%d)\n", code);
    k_program_leave();
}

/* C0:19 _ioabort: both texts on the TTY, then the abort with 1. */
void k_ioabort(const char* first, const char* second) {
    k_printf("%s\n%s\n", first ? first : "", second ? second : "");
    void (*raw)(int) = (void (*)(int))k_table_a[0xB2];
    raw(1);
}
