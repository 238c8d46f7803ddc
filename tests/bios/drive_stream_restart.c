/* An XA stream read with ReadS in 2048-byte mode and restarted from the CD callback, as console
   streaming code does. The program's own interrupt handler (B0:19) writes index 1 and reads the
   flags; on INT1 it sets the data request, then acknowledges every flag (0x1F) and resets the
   parameter FIFO (0x40) before it calls the callback, still inside the interrupt. The callback reads
   585 words by DMA channel 3 (the FIFO holds 512), and after ten data sectors sends Setloc and ReadS
   back to the stream's start, each after spinning while the status register's bit 7 is set, without
   waiting for an answer. The stream must restart three times and its audio sectors reach the SPU,
   whose CD capture buffer the main loop reads back by DMA after each restart. */
#include "drive_guest.h"

STUB(k_printf, 0xA0, 0x3F); STUB(k_cd_get_lbn, 0xA0, 0xA4); STUB(k_hook_entry_int, 0xB0, 0x19);
STUB(k_reset_entry_int, 0xB0, 0x18); STUB(k_return_from_exception, 0xB0, 0x17);
int k_printf(const char*, ...);
u32 k_cd_get_lbn(const char*);
u32 k_hook_entry_int(u32*);
u32 k_reset_entry_int(void);
void k_return_from_exception(void);

#define SPU16(off) (*(volatile u16*)(0x1F801C00u + (off)))
#define SPUCNT SPU16(0x1AA)
#define D4_MADR REG32(0x1F8010C0u)
#define D4_BCR REG32(0x1F8010C4u)
#define D4_CHCR REG32(0x1F8010C8u)

enum { kPassSectors = 10, kRestarts = 3 };

static void enter_critical(void) { __asm__ volatile("li $a0, 1\n syscall 0" ::: "a0", "v0", "memory"); }
static void exit_critical(void) { __asm__ volatile("li $a0, 2\n syscall 0" ::: "a0", "v0", "memory"); }

static u32 g_lba;
static u32 g_buf[585] __attribute__((aligned(4)));
static volatile u32 g_sectors, g_pass_sectors, g_restarts, g_bad_data, g_bad_padding, g_bad_start, g_busy_stuck,
    g_dma_stuck, g_ints[8], g_max_busy_spins;

/* Spins while the command transmission is busy, as the callback does; counts how long. */
static void spin_busy(void) {
    u32 spin = 0;
    while ((CD_INDEX & CD_STAT_BUSY) && spin < 100000u) ++spin;
    if (spin >= 100000u) g_busy_stuck = g_busy_stuck + 1;
    if (spin > g_max_busy_spins) g_max_busy_spins = spin;
}

static void restart_stream(void) {
    const u32 a = g_lba + 150u;
    spin_busy();
    CD_INDEX = 0;
    CD_REG2 = bcd(a / 4500u);
    CD_REG2 = bcd((a / 75u) % 60u);
    CD_REG2 = bcd(a % 75u);
    CD_REG1 = 0x02; /* Setloc */
    spin_busy();
    CD_INDEX = 0;
    CD_REG1 = 0x1B; /* ReadS */
}

/* The CD callback: the sector by DMA, 585 words, then a restart after each pass of ten. */
static void cd_callback(void) {
    D3_MADR = (u32)g_buf & 0x00FFFFFFu;
    D3_BCR = 585u;
    D3_CHCR = 0x11000000u;
    u32 spin = 0;
    while ((D3_CHCR & CHCR_BUSY) && spin < 200000u) ++spin;
    if (spin >= 200000u) {
        g_dma_stuck = g_dma_stuck + 1;
        D3_CHCR = 0;
    }
    CD_INDEX = 0;
    CD_REG3 = 0;
    const u8* b = (const u8*)g_buf;
    const u32 index = b[1];
    if (b[0] != 0x5A || b[2047] != (u8)(index * 7u + 1u)) g_bad_data = g_bad_data + 1;
    /* Past the sector's end the FIFO repeats its byte at 0x7F8. */
    const u32 pad = b[0x7F8] * 0x01010101u;
    for (u32 i = 512; i < 585u; ++i)
        if (g_buf[i] != pad) {
            g_bad_padding = g_bad_padding + 1;
            break;
        }
    if (g_pass_sectors == 0 && index != 1u) g_bad_start = g_bad_start + 1;
    g_sectors = g_sectors + 1;
    g_pass_sectors = g_pass_sectors + 1;
    if (g_pass_sectors >= kPassSectors && g_restarts < kRestarts) {
        restart_stream();
        g_pass_sectors = 0;
        g_restarts = g_restarts + 1;
    }
}

static u32 handler_stack[256];
static u32 hook_buf[12];

static void irq_handler(void) {
    if (I_STAT & I_MASK & IRQ_CDROM) {
        I_STAT = ~IRQ_CDROM;
        CD_INDEX = 1;
        const u32 flags = CD_REG3 & 7u;
        if (flags == 1u) {
            CD_INDEX = 0;
            CD_REG3 = 0x80u; /* data wanted */
        }
        CD_INDEX = 1;
        CD_REG3 = 0x1Fu; /* every flag */
        CD_REG3 = 0x40u; /* and the parameter FIFO */
        g_ints[flags] = g_ints[flags] + 1;
        if (flags == 1u) cd_callback();
    }
    k_return_from_exception();
}

static void install_handler(void) {
    u32 gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    for (u32 i = 0; i < 12; ++i) hook_buf[i] = 0;
    hook_buf[0] = (u32)irq_handler;
    hook_buf[1] = (u32)&handler_stack[252];
    hook_buf[11] = gp;
    k_hook_entry_int(hook_buf);
}

/* The loudest sample of the SPU's CD-left capture buffer (SPU RAM 0-0x3FF), read back by DMA. */
static u32 capture_peak(void) {
    static u32 cap[256] __attribute__((aligned(4)));
    for (u32 i = 0; i < 256u; ++i) cap[i] = 0;
    SPU16(0x1AC) = 0x0004;              /* transfer: normal */
    SPU16(0x1A6) = 0;                   /* from address 0 */
    SPUCNT = (u16)((SPUCNT & ~0x30u) | 0x30u); /* DMA read */
    D4_MADR = (u32)cap & 0x00FFFFFFu;
    D4_BCR = (16u << 16) | 16u;
    D4_CHCR = 0x01000200u;              /* to RAM, in blocks */
    for (u32 spin = 0; (D4_CHCR & CHCR_BUSY) && spin < 200000u; ++spin) {
    }
    SPUCNT = (u16)(SPUCNT & ~0x30u);
    u32 peak = 0;
    const short* s = (const short*)cap;
    for (u32 i = 0; i < 512u; ++i) {
        const u32 v = s[i] < 0 ? (u32)(-s[i]) : (u32)s[i];
        if (v > peak) peak = v;
    }
    return peak;
}

/* Root counter 2 at a system-clock eighth: 524,288 cycles a wrap. */
static u32 g_last_t2, g_wraps;
static void tick(void) {
    const u32 t = T2_COUNT & 0xFFFFu;
    if (t < g_last_t2) g_wraps = g_wraps + 1;
    g_last_t2 = t;
}

void guest_main(void) {
    begin();
    g_lba = k_cd_get_lbn("\\STREAM.STR;1");
    check(1, g_lba >= 16u && g_lba < 2000u, 1);
    I_MASK = I_MASK & ~IRQ_CDROM;
    DPCR = DPCR | 0x8000u | 0x80000u; /* channels 3 and 4 on */
    COM_DELAY = COM_DELAY_BIOS;
    CD_DELAY = CD_DELAY_BIOS;
    T2_MODE = 0x0200u;

    /* The SPU on with the CD input heard; the drive's CD volume at unity. */
    SPUCNT = 0xC001u;
    SPU16(0x180) = 0x3FFF;
    SPU16(0x182) = 0x3FFF;
    SPU16(0x1B0) = 0x7FFF;
    SPU16(0x1B2) = 0x7FFF;
    const u8 mode = 0xC8u;  /* double speed, XA-ADPCM, XA filter; 2048-byte data */
    const u8 filter[2] = {1, 1};
    check(2, command(0x0C, 0, 0), 3);    /* Demute */
    check(3, command(0x0E, &mode, 1), 3);
    check(4, command(0x0D, filter, 2), 3);
    check(5, setloc(g_lba), 3);
    check(6, command(0x1B, 0, 0), 3);    /* ReadS */

    enter_critical();
    install_handler();
    I_MASK = I_MASK | IRQ_CDROM;
    exit_critical();

    u32 peaks[kRestarts + 1] = {0, 0, 0, 0};
    for (u32 pass = 0; pass <= kRestarts; ++pass) {
        while (g_wraps < 400u && (g_restarts < pass || g_pass_sectors < 5u)) tick();
        peaks[pass] = capture_peak();
        note(pass, peaks[pass]);
    }
    while (g_wraps < 400u && g_sectors < (kRestarts + 1u) * kPassSectors - 4u) tick();

    enter_critical();
    I_MASK = I_MASK & ~IRQ_CDROM;
    k_reset_entry_int();
    exit_critical();

    check(10, g_restarts, kRestarts);
    check(11, g_sectors >= kRestarts * kPassSectors + 5u, 1);
    check(12, g_bad_data, 0);
    check(13, g_bad_padding, 0);
    check(14, g_bad_start, 0);
    check(15, g_busy_stuck, 0);
    check(16, g_dma_stuck, 0);
    check(17, g_ints[5], 0);
    for (u32 pass = 0; pass <= kRestarts; ++pass) check(20 + pass, peaks[pass] > 2000u, 1);
    k_printf("drive_stream_restart: %u sectors, %u restarts, peaks %u %u %u %u, busy spins %u\n", g_sectors,
             g_restarts, peaks[0], peaks[1], peaks[2], peaks[3], g_max_busy_spins);
    k_printf("drive_stream_restart: %u checks, %u failed\n", g_checks, g_fails);
    finish();
    for (;;) {
    }
}
