/* A game's start-up as the console's libraries run it: the callback system reset (critical section,
   the library's interrupt element, the hooked exit), the pads, the card library, the counters, the
   events the libraries open, the drive, a data file from the disc and a save on the card; a save
   to the empty second slot fails and GetLastError says why. */
#include "kernel_guest.h"

STUB(k_enq_int, 0xC0, 0x02); STUB(k_deq_int, 0xC0, 0x03); STUB(k_change_clear_rcnt, 0xC0, 0x0A);
STUB(k_hook_entry_int, 0xB0, 0x19); STUB(k_reset_entry_int, 0xB0, 0x18);
STUB(k_init_pad, 0xB0, 0x12); STUB(k_start_pad, 0xB0, 0x13); STUB(k_change_clear_pad, 0xB0, 0x5B);
STUB(k_init_card, 0xB0, 0x4A); STUB(k_start_card, 0xB0, 0x4B); STUB(k_bu_init, 0xA0, 0x55);
STUB(k_open_event, 0xB0, 0x08); STUB(k_enable_event, 0xB0, 0x0C); STUB(k_test_event, 0xB0, 0x0B);
STUB(k_wait_event, 0xB0, 0x0A); STUB(k_cd_init, 0xA0, 0x54); STUB(k_open, 0xB0, 0x32); STUB(k_read, 0xB0, 0x34);
STUB(k_write, 0xB0, 0x35); STUB(k_close, 0xB0, 0x36); STUB(k_get_last_error, 0xB0, 0x54);
STUB(k_get_last_file_error, 0xB0, 0x55); STUB(k_set_rcnt, 0xB0, 0x02); STUB(k_start_rcnt, 0xB0, 0x04);
STUB(k_printf, 0xA0, 0x3F); STUB(k_enqueue_kernel_irqs, 0xC0, 0x00); STUB(k_enqueue_syscall, 0xC0, 0x01);
STUB(k_init_def_int, 0xC0, 0x0C); STUB(k_card_info, 0xA0, 0xAB); STUB(k_erase, 0xB0, 0x45);
STUB(k_set_irq_auto_ack, 0xC0, 0x0D);

u32 k_enq_int(u32, u32*); u32 k_deq_int(u32, u32*); u32 k_change_clear_rcnt(u32, u32); u32 k_hook_entry_int(u32*);
u32 k_reset_entry_int(void); u32 k_init_pad(u8*, u32, u8*, u32); u32 k_start_pad(void); u32 k_change_clear_pad(u32);
u32 k_init_card(u32); u32 k_start_card(void); u32 k_bu_init(void); u32 k_open_event(u32, u32, u32, void*);
u32 k_enable_event(u32); u32 k_test_event(u32); u32 k_wait_event(u32); u32 k_cd_init(void); int k_open(const char*, u32);
int k_read(int, void*, u32); int k_write(int, const void*, u32); int k_close(int); u32 k_get_last_error(void);
u32 k_get_last_file_error(int); u32 k_set_rcnt(u32, u32, u32); u32 k_start_rcnt(u32); int k_printf(const char*, ...);
u32 k_enqueue_kernel_irqs(u32); u32 k_enqueue_syscall(u32); u32 k_init_def_int(u32); u32 k_card_info(u32);
u32 k_erase(const char*); u32 k_set_irq_auto_ack(u32, u32);

static u32 critical_enter(void) {
    register u32 a0 __asm__("a0") = 1;
    register u32 v0 __asm__("v0");
    __asm__ volatile("syscall 0" : "=r"(v0) : "r"(a0) : "memory");
    return v0;
}
static void critical_exit(void) {
    register u32 a0 __asm__("a0") = 2;
    __asm__ volatile("syscall 0" : : "r"(a0) : "memory", "v0");
}

/* The library's interrupt element: it counts VBlanks and names the interrupt it saw. */
static volatile u32 vblanks_seen, rcnt_calls;
static u32 lib_first(void) { return REG32(0x1F801070u) & REG32(0x1F801074u) & 1u; }
static u32 lib_second(u32 pending) {
    vblanks_seen = vblanks_seen + pending;
    return 0;
}
static u32 lib_elem[4] = {0, (u32)lib_second, (u32)lib_first, 0};
static void on_rcnt(void) { rcnt_calls = rcnt_calls + 1; }

static u8 pad1[34] __attribute__((aligned(4))), pad2[34] __attribute__((aligned(4)));
static u8 data[3072] __attribute__((aligned(4)));
static u8 save[8192] __attribute__((aligned(4)));

#define SWCARD 0xF4000001u
#define HWCARD 0xF0000011u
#define FCREAT(blocks) (0x0200u | ((blocks) << 16))

void guest_main(void) {
    begin();
    /* ResetCallback: the kernel's handlers queued, the library's element in */
    critical_enter();
    check(2, k_enqueue_kernel_irqs(1), 1);
    check(3, k_enqueue_syscall(0), 1);
    check(4, k_init_def_int(3), 1);
    check(5, k_enq_int(0, lib_elem), 1);
    check(6, k_set_irq_auto_ack(3, 1), 0);                  /* DMA: not acknowledged by the kernel before */
    check(7, k_set_irq_auto_ack(3, 1), 1);
    /* PadInit / StartPad */
    check(8, k_init_pad(pad1, sizeof(pad1), pad2, sizeof(pad2)), 2);
    check(9, k_start_pad(), 1);
    k_change_clear_pad(1);
    /* InitCARD(1) / StartCARD / _bu_init */
    check(10, k_init_card(1), 1);
    check(11, k_start_card(), 1);
    k_bu_init();
    k_change_clear_pad(0);
    k_change_clear_rcnt(3, 0);
    /* the events the card library and the game open */
    static const u32 specs[4] = {0x0004u, 0x8000u, 0x0100u, 0x2000u};
    u32 sw[4], hw[4];
    for (u32 i = 0; i < 4; ++i) {
        sw[i] = k_open_event(SWCARD, specs[i], 0x2000u, 0);
        hw[i] = k_open_event(HWCARD, specs[i], 0x2000u, 0);
        check(12 + i, sw[i] >> 24, 0xF1);
        k_enable_event(sw[i]);
        k_enable_event(hw[i]);
    }
    const u32 vb = k_open_event(0xF2000003u, 0x0002u, 0x2000u, 0);
    k_enable_event(vb);
    const u32 rc = k_open_event(0xF2000001u, 0x0002u, 0x1000u, on_rcnt);
    k_enable_event(rc);
    check(16, k_set_rcnt(0xF2000001u, 0x2000u, 0x1000u), 1);
    check(17, k_start_rcnt(0xF2000001u), 1);
    check(18, k_start_rcnt(0xF2000003u), 1);
    critical_exit();

    /* CdInit, then a data file */
    check(20, k_cd_init(), 1);
    const int fd = k_open("cdrom:\\DATA\\FILE.BIN;1", 1);
    check(21, fd >= 2, 1);
    check(22, (u32)k_read(fd, data, sizeof(data)), 3000);
    u32 same = 1;
    for (u32 i = 0; i < 3000; ++i) same &= data[i] == (u8)(i * 7u + 3u);
    check(23, same, 1);
    check(24, (u32)k_close(fd), (u32)fd);
    check(25, (u32)k_open("cdrom:\\DATA\\MISSING.BIN;1", 1), 0xFFFFFFFFu);
    check(26, k_get_last_error(), 2);                       /* ENOENT */

    /* the card in the first slot, as the card library asks first */
    check(29, k_card_info(0x00), 1);
    u32 which = 0;
    for (u32 spin = 0; !which && spin < 0x400000u; ++spin) /* the request ends at a later interrupt */
        for (u32 i = 0; i < 4; ++i)
            if (k_test_event(sw[i])) which |= 1u << i;
    check(30, which == 1u || which == 8u, 1);               /* done, or a card fresh in the slot */

    /* a save: created with one block, written, read back */
    k_erase("bu00:BASLUS-00001START");
    int sfd = k_open("bu00:BASLUS-00001START", FCREAT(1));
    check(31, sfd >= 2, 1);
    k_close(sfd);
    sfd = k_open("bu00:BASLUS-00001START", 2);
    for (u32 i = 0; i < sizeof(save); ++i) save[i] = (u8)(i ^ (i >> 7));
    check(32, (u32)k_write(sfd, save, sizeof(save)), sizeof(save));
    k_close(sfd);
    sfd = k_open("bu00:BASLUS-00001START", 1);
    for (u32 i = 0; i < sizeof(save); ++i) save[i] = 0;
    check(33, (u32)k_read(sfd, save, 256), 256);
    check(34, save[200] == (u8)(200u ^ 1u), 1);
    check(35, (u32)k_write(sfd, save, 100), 0xFFFFFFFFu);   /* whole frames only */
    check(36, k_get_last_error(), 22);                      /* EINVAL */
    check(37, k_get_last_file_error(sfd), 22);
    k_close(sfd);
    /* the same save on the empty second slot fails; GetLastError says why */
    check(38, (u32)k_open("bu10:BASLUS-00001START", FCREAT(1)), 0xFFFFFFFFu);
    check(39, k_get_last_error(), 6);                       /* ENXIO: no card */
    check(40, (u32)k_open("bu00:BASLUS-00001START", FCREAT(1)), 0xFFFFFFFFu);
    check(41, k_get_last_error(), 17);                      /* EEXIST */

    /* the interrupts go on: VBlanks waited for through the event, the library's element and the
       counter's handler ran, the pad buffer holds the pad's answer */
    u32 waits = 0;
    k_wait_event(vb);
    const u32 before = vblanks_seen;
    for (u32 i = 0; i < 10; ++i) waits += k_wait_event(vb);
    check(50, waits, 10);
    check(51, vblanks_seen - before, 10);
    check(52, rcnt_calls > 0, 1);
    check(53, pad1[0], 0x00);
    check(54, (pad1[1] >> 4) == 4u || (pad1[1] >> 4) == 7u, 1); /* a digital or an analog pad's id */
    check(55, pad2[0], 0xFF);
    note(0, vblanks_seen);
    note(1, rcnt_calls);
    k_printf("startup: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
