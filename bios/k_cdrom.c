/* Quenvar BIOS kernel: the CD-ROM driver. It talks to the drive through the controller's registers
   the way the console's kernel does: the index register picks a bank, commands go with their
   parameters, each answer is an interrupt number (INT1 data ready, INT2 second answer, INT3 first
   answer, INT5 error) with its response bytes, acknowledged in the flag register; sector data comes
   from the data FIFO by DMA channel 3 (by port reads only into a destination that is not word
   aligned). Every wait is bounded, so a silent drive means "no disc", never a hang. */
#include "bios.h"

#define CD_INDEX REG8(0x1F801800u)
#define CD_REG1 REG8(0x1F801801u)
#define CD_REG2 REG8(0x1F801802u)
#define CD_REG3 REG8(0x1F801803u)
#define CD_STAT_RESPONSE 0x20u
#define CD_STAT_DATA 0x40u
#define CD_STAT_BUSY 0x80u

#define CD_CMD_GETSTAT 0x01u
#define CD_CMD_SETLOC 0x02u
#define CD_CMD_READN 0x06u
#define CD_CMD_PAUSE 0x09u
#define CD_CMD_SETMODE 0x0Eu
#define CD_CMD_GETID 0x1Au

#define DMA3_MADR REG32(0x1F8010B0u)
#define DMA3_BCR REG32(0x1F8010B4u)
#define DMA3_CHCR REG32(0x1F8010B8u)
#define DMA_DPCR REG32(0x1F8010F0u)
#define DMA_CHCR_BUSY 0x01000000u
#define DMA_CHCR_START 0x11000000u /* start and trigger; one block, device to RAM */
#define DMA3_ENABLE 0x8000u        /* the channel's enable bit in DPCR */
#define DMA3_PRIORITY 0x3000u
#define CD_SECTOR_WORDS 512u

#define CD_SPIN_SHORT 0x8000u   /* the first answer to a command */
#define CD_SPIN_LONG 0x400000u  /* seeks, reads and second answers */
#define CD_RETRIES 3u

u32 k_cd_ready;
u8 k_cd_response[16];

/* Waits for the next interrupt; returns its number (0 on time-out) with the response bytes read and
   the interrupt acknowledged. INT1 is left for the caller to acknowledge after the data. */
static u32 k_cd_wait(u32 spin_limit) {
    CD_INDEX = 1;
    u32 type = 0;
    for (u32 spin = 0; !(type = CD_REG3 & 7u); )
        if (++spin > spin_limit) return 0;
    for (u32 i = 0; i < sizeof(k_cd_response); ++i) k_cd_response[i] = 0;
    for (u32 i = 0; (CD_INDEX & CD_STAT_RESPONSE) && i < 16u; ++i) k_cd_response[i] = CD_REG1;
    if (type != 1u) {
        CD_INDEX = 1;
        CD_REG3 = 0x07u;
    }
    return type;
}

static u32 k_cd_command(u32 cmd, const u8* params, u32 n, u32 spin_limit) {
    for (u32 spin = 0; CD_INDEX & CD_STAT_BUSY; )
        if (++spin > spin_limit) return 0;
    CD_INDEX = 1;
    CD_REG3 = 0x1Fu; /* drop an answer nobody waited for */
    CD_REG3 = 0x40u; /* and clear the parameter FIFO */
    CD_INDEX = 0;
    for (u32 i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = (u8)cmd;
    return k_cd_wait(spin_limit);
}

/* A command with a second answer (INT2 when it completes). */
static u32 k_cd_command2(u32 cmd, const u8* params, u32 n) {
    const u32 first = k_cd_command(cmd, params, n, CD_SPIN_LONG);
    if (first != 3u) return first;
    return k_cd_wait(CD_SPIN_LONG);
}

int k_cd_probe(void) {
    k_cd_ready = 0;
    CD_INDEX = 1;
    CD_REG2 = 0x1Fu; /* interrupt enable: every answer */
    if (k_cd_command(CD_CMD_GETSTAT, 0, 0, CD_SPIN_SHORT) != 3u) return 0;
    const u32 id = k_cd_command2(CD_CMD_GETID, 0, 0);
    /* INT2: a data disc. INT5 with 0x40 in its second byte: no disc; other INT5 answers (an unlicensed
       or audio disc) still let the file system decide. */
    if (id != 2u && !(id == 5u && !(k_cd_response[1] & 0x40u) && !(k_cd_response[0] & 0x10u))) return 0;
    const u8 mode = 0x80u; /* double speed, 2048-byte data */
    if (k_cd_command(CD_CMD_SETMODE, &mode, 1, CD_SPIN_LONG) != 3u) return 0;
    k_cd_ready = 1;
    return 1;
}

/* One sector's data from the FIFO into `dst`: by DMA, which the drive's data request feeds. */
static int k_cd_take_sector(u8* dst) {
    if ((u32)dst & 3u) {
        for (u32 i = 0; i < 2048u; ++i) dst[i] = CD_REG2;
        return 1;
    }
    DMA_DPCR = (DMA_DPCR & ~0xF000u) | DMA3_ENABLE | DMA3_PRIORITY;
    DMA3_MADR = (u32)dst & 0x00FFFFFFu;
    DMA3_BCR = CD_SECTOR_WORDS;
    DMA3_CHCR = DMA_CHCR_START;
    for (u32 spin = 0; DMA3_CHCR & DMA_CHCR_BUSY; )
        if (++spin > CD_SPIN_SHORT) {
            DMA3_CHCR = 0; /* give the transfer up */
            return 0;
        }
    return 1;
}

static u8 k_bcd(u32 v) { return (u8)(((v / 10u) << 4) | (v % 10u)); }

static int k_cd_read_run(u32 lba, u32 count, u8* dst) {
    const u32 a = lba + 150u;
    const u8 loc[3] = {k_bcd(a / 4500u), k_bcd((a / 75u) % 60u), k_bcd(a % 75u)};
    if (k_cd_command(CD_CMD_SETLOC, loc, 3, CD_SPIN_LONG) != 3u) return 0;
    if (k_cd_command(CD_CMD_READN, 0, 0, CD_SPIN_LONG) != 3u) return 0;
    int ok = 1;
    for (u32 s = 0; s < count && ok; ++s) {
        if (k_cd_wait(CD_SPIN_LONG) != 1u) {
            ok = 0;
            break;
        }
        CD_INDEX = 0;
        CD_REG3 = 0x80u; /* want the sector's data */
        for (u32 spin = 0; !(CD_INDEX & CD_STAT_DATA); )
            if (++spin > CD_SPIN_SHORT) {
                ok = 0;
                break;
            }
        if (ok) ok = k_cd_take_sector(dst + 2048u * s);
        CD_INDEX = 0;
        CD_REG3 = 0x00u;
        CD_INDEX = 1;
        CD_REG3 = 0x07u; /* acknowledge INT1 */
    }
    k_cd_command2(CD_CMD_PAUSE, 0, 0);
    return ok;
}

int k_cd_read_sectors(u32 lba, u32 count, void* dst) {
    if (!k_cd_ready && !k_cd_probe()) return 0;
    for (u32 attempt = 0; attempt < CD_RETRIES; ++attempt)
        if (k_cd_read_run(lba, count, dst)) return 1;
    return 0;
}
