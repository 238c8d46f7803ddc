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

/* ---- the CD calls of the A0 table ---- */
#define CD_CMD_SEEKL 0x15u
#define EV_SPEC_CD_ACK 0x0010u
#define EV_SPEC_CD_DONE 0x0020u
#define EV_SPEC_CD_DATA 0x0040u
#define DMA_DICR REG32(0x1F8010F4u)
#define DICR_CH3_FLAG 0x08000000u

u32 k_cd_async_lba;
u8 k_cd_int5[2];   /* the first two bytes of the last error answer */
u32 k_cd_last_int; /* the last interrupt type the chain's handler saw */
u32 k_cd_auto_abort[2];

/* Every CD answer goes through here, so that A0:94 can report the last error. */
static u32 k_cd_note(u32 type) {
    if (type == 5u) {
        k_cd_int5[0] = k_cd_response[0];
        k_cd_int5[1] = k_cd_response[1];
    }
    return type;
}

/* A0:54 / A0:71 CdInit and A0:95: the drive probed and set up; 1 with a readable disc. */
u32 k_cd_init(void) { return (u32)k_cd_probe(); }

/* A0:56 / A0:72 CdRemove: the driver forgets the disc until the next call probes it again. */
u32 k_cd_remove(void) {
    k_cd_ready = 0;
    return 1;
}

/* A destination for `bytes` of sector data: RAM the program owns (any segment). */
static int k_cd_dest_ok(const void* dst, u32 bytes) { return k_user_buffer(dst, bytes); }

/* A0:A5 CdReadSector: `count` sectors of 2048 bytes from `lba`; the count, or -1. */
u32 k_cd_read_sector(u32 count, u32 lba, void* dst) {
    if (count == 0 || count > 1024u || lba >= 450000u || !k_cd_dest_ok(dst, count * 2048u)) return 0xFFFFFFFFu;
    return k_cd_read_sectors(lba, count, dst) ? count : 0xFFFFFFFFu;
}

/* A0:A6 CdGetStatus and A0:7C CdAsyncGetStatus: the drive's status byte. */
u32 k_cd_get_status(void) {
    if (k_cd_note(k_cd_command(CD_CMD_GETSTAT, 0, 0, CD_SPIN_SHORT)) != 3u) return 0xFFFFFFFFu;
    return k_cd_response[0];
}

u32 k_cd_async_get_status(u8* dst) {
    const u32 s = k_cd_get_status();
    if (s == 0xFFFFFFFFu || !dst) return 0;
    *dst = (u8)s;
    k_deliver_event(EV_CLASS_CDROM, EV_SPEC_CD_ACK);
    return 1;
}

static u32 k_from_bcd(u8 v) { return (v >> 4) * 10u + (v & 15u); }

/* A0:78 CdAsyncSeekL: seek to a minute/second/sector position (BCD); 1, and the done event. */
u32 k_cd_async_seek(const u8* msf) {
    if (!msf) return 0;
    const u32 a = k_from_bcd(msf[0]) * 4500u + k_from_bcd(msf[1]) * 75u + k_from_bcd(msf[2]);
    if (a < 150u) return 0;
    if (k_cd_note(k_cd_command(CD_CMD_SETLOC, msf, 3, CD_SPIN_LONG)) != 3u) return 0;
    if (k_cd_note(k_cd_command2(CD_CMD_SEEKL, 0, 0)) != 2u) {
        k_deliver_event(EV_CLASS_CDROM, EV_SPEC_ERROR);
        return 0;
    }
    k_cd_async_lba = a - 150u;
    k_deliver_event(EV_CLASS_CDROM, EV_SPEC_CD_DONE);
    return 1;
}

/* A0:7E CdAsyncReadSector: `count` sectors from where the last seek went; 1, then the data event. */
u32 k_cd_async_read(u32 count, void* dst, u32 mode) {
    (void)mode; /* the sector size is the data form's: 2048 bytes */
    if (k_cd_read_sector(count, k_cd_async_lba, dst) != count) {
        k_deliver_event(EV_CLASS_CDROM, EV_SPEC_ERROR);
        return 0;
    }
    k_cd_async_lba += count;
    k_deliver_event(EV_CLASS_CDROM, EV_SPEC_CD_DATA);
    return 1;
}

/* A0:81 CdAsyncSetMode: the drive's mode byte; 1 when the drive took it. */
u32 k_cd_async_set_mode(u32 mode) {
    const u8 m = (u8)mode;
    return k_cd_note(k_cd_command(CD_CMD_SETMODE, &m, 1, CD_SPIN_LONG)) == 3u;
}

/* A0:90-93: the chain element the kernel queues for the drive (A0:A2). The first functions say
   whether the drive's (or its DMA channel's) interrupt is pending; the second ones take note of it
   and deliver the drive's event. The drive's answers stay for the driver that waits for them. */
u32 k_cd_io_irq_first(void) { return I_STAT & I_MASK & IRQ_CDROM; }
u32 k_cd_dma_irq_first(void) { return DMA_DICR & DICR_CH3_FLAG; }

u32 k_cd_io_irq_second(u32 pending) {
    (void)pending;
    CD_INDEX = 1;
    k_cd_last_int = CD_REG3 & 7u;
    const u32 event_spec = k_cd_last_int == 1u ? EV_SPEC_CD_DATA : k_cd_last_int == 2u ? EV_SPEC_CD_DONE
                   : k_cd_last_int == 5u ? EV_SPEC_ERROR : EV_SPEC_CD_ACK;
    k_deliver_event(EV_CLASS_CDROM, event_spec);
    return 0;
}

u32 k_cd_dma_irq_second(u32 pending) {
    (void)pending;
    DMA_DICR = (DMA_DICR & 0x00FFFFFFu) | DICR_CH3_FLAG; /* writing the flag clears it */
    return 0;
}

/* A0:94: the first two bytes of the last error answer. */
u32 k_cd_int5_code(u32* first, u32* second) {
    if (first) *first = k_cd_int5[0];
    if (second) *second = k_cd_int5[1];
    return 1;
}

/* A0:9E SetCdromIrqAutoAbort. */
u32 k_cd_set_auto_abort(u32 which, u32 on) {
    if (which > 1u) return 0;
    k_cd_auto_abort[which] = on;
    return 1;
}

/* A0:A2 / A0:A3: the drive's element in the interrupt chain (priority 0). */
typedef struct {
    u32 next, second, first, unused;
} k_cd_elem_t;
k_cd_elem_t k_cd_elem;
u32 k_enq_int(u32, void*), k_deq_int(u32, void*);
u32 k_enqueue_cd_intr(void) {
    k_cd_elem.first = (u32)k_cd_io_irq_first;
    k_cd_elem.second = (u32)k_cd_io_irq_second;
    k_deq_int(0, &k_cd_elem);
    return k_enq_int(0, &k_cd_elem);
}
u32 k_dequeue_cd_intr(void) { return k_deq_int(0, &k_cd_elem); }
