/* What the guest programs that read the disc share: the CD-ROM controller's and DMA channel 3's
   registers, the parameter and result words, and the plain register-level driver steps. The
   programs poll the interrupt status register; interrupts stay disabled. */
#pragma once

typedef unsigned int u32;
typedef unsigned char u8;

#define REG8(a) (*(volatile u8*)(a))
#define REG32(a) (*(volatile u32*)(a))
#define CD_INDEX REG8(0xBF801800)
#define CD_REG1 REG8(0xBF801801)
#define CD_REG2 REG8(0xBF801802)
#define CD_REG3 REG8(0xBF801803)
#define I_STAT REG32(0xBF801070)
#define DPCR REG32(0xBF8010F0)
#define CD_MADR REG32(0xBF8010B0)
#define CD_BCR REG32(0xBF8010B4)
#define CD_CHCR REG32(0xBF8010B8)

#define IRQ_CDROM 0x04u

static volatile u32* const params = (volatile u32*)0x80100000;
static volatile u32* const results = (volatile u32*)0x80100040;

static inline u8 bcd(u32 v) { return (u8)((v / 10) * 16 + v % 10); }

/* Waits for the drive's interrupt; returns its code (1-5). */
static inline u32 wait_irq(void) {
    while (!(I_STAT & IRQ_CDROM)) {
    }
    CD_INDEX = 1;
    return CD_REG3 & 7;
}

static inline void ack(void) {
    CD_INDEX = 1;
    CD_REG3 = 0x1F;
    I_STAT = ~IRQ_CDROM;
}

/* Writes the parameters, then the command byte. */
static inline void command(u8 cmd, const u8* p, int n) {
    int i;
    CD_INDEX = 0;
    for (i = 0; i < n; ++i) CD_REG2 = p[i];
    CD_INDEX = 0;
    CD_REG1 = cmd;
}

/* Asks for the sector's data and moves it into RAM at dest by DMA channel 3. */
static inline void dma_sector(u32 dest, u32 words) {
    CD_INDEX = 0;
    CD_REG3 = 0x80; /* data wanted */
    CD_MADR = dest;
    CD_BCR = words | (1u << 16);
    CD_CHCR = 0x11000000u;
    while (CD_CHCR & 0x01000000u) {
    }
    CD_INDEX = 0;
    CD_REG3 = 0x00;
}
