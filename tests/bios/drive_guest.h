/* Shared by the guest programs that drive the CD-ROM drive's registers themselves, as a console
   program's own CD library does: the drive's ports, DMA channel 3, root counter 2 as a cycle clock,
   and the plain command steps (busy wait, parameters, command byte, answer polled in the flag
   register). Builds on kernel_guest.h (the record and the verdict). */
#ifndef DRIVE_GUEST_H
#define DRIVE_GUEST_H

#include "kernel_guest.h"

#define REG8(a) (*(volatile u8*)(a))
#define CD_INDEX REG8(0x1F801800u)
#define CD_REG1 REG8(0x1F801801u)
#define CD_REG2 REG8(0x1F801802u)
#define CD_REG3 REG8(0x1F801803u)
#define CD_STAT_RESPONSE 0x20u
#define CD_STAT_BUSY 0x80u

#define I_STAT REG32(0x1F801070u)
#define I_MASK REG32(0x1F801074u)
#define IRQ_CDROM 0x04u
#define DPCR REG32(0x1F8010F0u)
#define D3_MADR REG32(0x1F8010B0u)
#define D3_BCR REG32(0x1F8010B4u)
#define D3_CHCR REG32(0x1F8010B8u)
#define CHCR_BUSY 0x01000000u
#define CD_DELAY REG32(0x1F801018u)
#define COM_DELAY REG32(0x1F801020u)
#define T2_COUNT REG32(0x1F801120u)
#define T2_MODE REG32(0x1F801124u)

/* The console's BIOS leaves COM_DELAY at this value; programs rely on it. */
#define COM_DELAY_BIOS 0x00031125u
#define CD_DELAY_BIOS 0x00020843u

static u8 g_reply[16];
static u32 g_reply_len;

static __attribute__((unused)) u8 bcd(u32 v) { return (u8)(((v / 10u) << 4) | (v % 10u)); }

/* Root counter 2 on the system clock, free running: a cycle count modulo 65536. */
static __attribute__((unused)) void clock_start(void) { T2_MODE = 0; }
static __attribute__((unused)) u32 clock_now(void) { return T2_COUNT & 0xFFFFu; }

/* Waits (bounded) for the busy bit to drop; 0 when it never does. */
static __attribute__((unused)) u32 wait_not_busy(void) {
    for (u32 spin = 0; CD_INDEX & CD_STAT_BUSY;)
        if (++spin > 200000u) return 0;
    return 1;
}

/* Parameters, then the command byte, once the busy bit is clear. */
static __attribute__((unused)) void send(u8 cmd, const u8* p, u32 n) {
    wait_not_busy();
    CD_INDEX = 0;
    for (u32 i = 0; i < n; ++i) CD_REG2 = p[i];
    CD_REG1 = cmd;
}

/* The next answer: its interrupt number (0 when none came within the bound), its bytes in g_reply,
   acknowledged. */
static __attribute__((unused)) u32 answer(void) {
    u32 type = 0;
    CD_INDEX = 1;
    for (u32 spin = 0; !(type = CD_REG3 & 7u);)
        if (++spin > 3000000u) return 0;
    g_reply_len = 0;
    for (u32 i = 0; i < 16u; ++i) g_reply[i] = 0;
    while ((CD_INDEX & CD_STAT_RESPONSE) && g_reply_len < 16u) g_reply[g_reply_len++] = CD_REG1;
    CD_INDEX = 1;
    CD_REG3 = 0x1Fu;
    I_STAT = ~IRQ_CDROM;
    return type;
}

/* A command and its first answer. */
static __attribute__((unused)) u32 command(u8 cmd, const u8* p, u32 n) {
    send(cmd, p, n);
    return answer();
}

static __attribute__((unused)) u32 setloc(u32 lba) {
    const u32 a = lba + 150u;
    const u8 loc[3] = {bcd(a / 4500u), bcd((a / 75u) % 60u), bcd(a % 75u)};
    return command(0x02, loc, 3);
}

/* Bounded wait for channel 3 to end; 0 when it never does. */
static __attribute__((unused)) u32 wait_dma3(void) {
    for (u32 spin = 0; D3_CHCR & CHCR_BUSY;)
        if (++spin > 2000000u) return 0;
    return 1;
}

#endif
