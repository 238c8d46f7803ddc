/* Quenvar demo: the game's own CD-ROM reading. Commands go to the drive through the controller's
   registers (polled: the CD-ROM interrupt stays masked), sector data comes by DMA channel 3, and
   files are found in the disc's ISO9660 root directory. Every wait is bounded: a bad disc gives an
   error, never a hang. */
#include "demo.h"

#define CD_INDEX REG8(0x1F801800u)
#define CD_REG1 REG8(0x1F801801u)
#define CD_REG2 REG8(0x1F801802u)
#define CD_REG3 REG8(0x1F801803u)
#define CD_STAT_RESPONSE 0x20u
#define CD_STAT_BUSY 0x80u
#define CD_GETSTAT 0x01u
#define CD_SETLOC 0x02u
#define CD_PLAY 0x03u
#define CD_READN 0x06u
#define CD_PAUSE 0x09u
#define CD_DEMUTE 0x0Cu
#define CD_SETFILTER 0x0Du
#define CD_READS 0x1Bu
#define CD_SETMODE 0x0Eu
#define CD_STAT_PLAYING 0x80u
#define CD_STAT_READING 0x20u
#define CD_MODE_DOUBLE_SPEED 0x80u
#define CD_MODE_XA_ADPCM 0x40u
#define CD_MODE_XA_FILTER 0x08u
#define CD_MODE_AUTO_PAUSE 0x02u
#define CD_SPIN 0x400000u
#define CD_RETRIES 3u
#define CD_DIR_SECTORS 4u /* the root directory's largest size we read */

static u8 response[16];
static u32 sector[512]; /* one 2048-byte sector, word aligned for the DMA */

/* The next answer's interrupt number (0 on time-out), its bytes read; all but INT1 acknowledged. */
static u32 cd_wait(void) {
    CD_INDEX = 1;
    u32 type = 0;
    for (u32 spin = 0; !(type = CD_REG3 & 7u);)
        if (++spin > CD_SPIN) return 0;
    for (u32 i = 0; (CD_INDEX & CD_STAT_RESPONSE) && i < sizeof response; ++i) response[i] = CD_REG1;
    if (type != 1u) {
        CD_INDEX = 1;
        CD_REG3 = 0x07u;
    }
    return type;
}

static u32 cd_command(u32 cmd, const u8* params, u32 n) {
    for (u32 spin = 0; CD_INDEX & CD_STAT_BUSY;)
        if (++spin > CD_SPIN) return 0;
    CD_INDEX = 1;
    CD_REG3 = 0x1Fu; /* drop any answer left over */
    CD_REG3 = 0x40u; /* and the parameters */
    CD_INDEX = 0;
    for (u32 i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = (u8)cmd;
    return cd_wait();
}

static u8 bcd(u32 v) { return (u8)(((v / 10u) << 4) | (v % 10u)); }

static void dma3_sector(void* dst) {
    DMA_MADR(3) = (u32)dst;
    DMA_BCR(3) = (1u << 16) | 512u; /* one block of 512 words */
    DMA_CHCR(3) = 0x11000000u;      /* start, to RAM */
    dma_wait(3);
}

static u32 cd_seek_to(u32 lba) {
    const u32 a = lba + 150u;
    const u8 loc[3] = {bcd(a / 4500u), bcd((a / 75u) % 60u), bcd(a % 75u)};
    return cd_command(CD_SETLOC, loc, 3);
}

static int cd_read_run(u32 lba, u32 count, u8* dst) {
    if (cd_seek_to(lba) != 3u || cd_command(CD_READN, 0, 0) != 3u) return 0;
    int ok = 1;
    for (u32 s = 0; s < count && ok; ++s) {
        if (cd_wait() != 1u) {
            ok = 0;
            break;
        }
        CD_INDEX = 0;
        CD_REG3 = 0x80u; /* the sector's data into the FIFO */
        dma3_sector(dst + 2048u * s);
        CD_INDEX = 0;
        CD_REG3 = 0x00u;
        CD_INDEX = 1;
        CD_REG3 = 0x07u; /* acknowledge INT1 */
    }
    /* Pause; sectors that were already on their way may still announce themselves first. */
    cd_command(CD_PAUSE, 0, 0);
    for (u32 i = 0; i < 8u; ++i) {
        const u32 type = cd_wait();
        if (type != 1u) break;
        CD_INDEX = 1;
        CD_REG3 = 0x07u;
    }
    return ok;
}

int cd_setup(void) {
    I_MASK = I_MASK & ~0x004u; /* answers are polled */
    DMA_DPCR = DMA_DPCR | 0x00008000u; /* channel 3 on */
    /* CD audio straight through: left to left, right to right, at full volume. */
    CD_INDEX = 2;
    CD_REG2 = 0x80u;
    CD_REG3 = 0x00u;
    CD_INDEX = 3;
    CD_REG1 = 0x80u;
    CD_REG2 = 0x00u;
    CD_REG3 = 0x20u; /* apply the volumes */
    const u8 mode = CD_MODE_DOUBLE_SPEED; /* 2048-byte sectors */
    return cd_command(CD_SETMODE, &mode, 1) == 3u && cd_command(CD_DEMUTE, 0, 0) == 3u;
}

int cd_play_track(u32 track) {
    const u8 single_speed = 0; /* audio plays at its own rate */
    const u8 t = bcd(track);
    return cd_command(CD_SETMODE, &single_speed, 1) == 3u && cd_command(CD_PLAY, &t, 1) == 3u;
}

int cd_play_xa(u32 lba, u32 file, u32 channel) {
    /* Double speed with the ADPCM decoder on, only the chosen channel heard, a stop at the file's end. */
    const u8 mode = CD_MODE_DOUBLE_SPEED | CD_MODE_XA_ADPCM | CD_MODE_XA_FILTER | CD_MODE_AUTO_PAUSE;
    const u8 filter[2] = {(u8)file, (u8)channel};
    return cd_command(CD_SETMODE, &mode, 1) == 3u && cd_command(CD_SETFILTER, filter, 2) == 3u &&
           cd_seek_to(lba) == 3u && cd_command(CD_READS, 0, 0) == 3u;
}

int cd_playing(void) {
    return cd_command(CD_GETSTAT, 0, 0) == 3u && (response[0] & (CD_STAT_PLAYING | CD_STAT_READING));
}

void cd_pause(void) {
    if (cd_command(CD_PAUSE, 0, 0) == 3u) cd_wait(); /* and its second answer, once paused */
}

int cd_read(u32 lba, u32 count, void* dst) {
    for (u32 attempt = 0; attempt < CD_RETRIES; ++attempt)
        if (cd_read_run(lba, count, (u8*)dst)) return 1;
    return 0;
}

static u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24); }

int cd_find(const char* name, u32* lba, u32* size) {
    if (!cd_read(16, 1, sector)) return 0;
    const u8* pvd = (const u8*)sector;
    if (pvd[0] != 1u || pvd[1] != 'C' || pvd[2] != 'D') return 0;
    const u32 dir_lba = le32(pvd + 156 + 2), dir_size = le32(pvd + 156 + 10);
    for (u32 s = 0; s < CD_DIR_SECTORS && s * 2048u < dir_size; ++s) {
        if (!cd_read(dir_lba + s, 1, sector)) return 0;
        const u8* d = (const u8*)sector;
        for (u32 off = 0; off + 33u < 2048u && d[off] >= 34u;) {
            const u8* r = d + off;
            const u32 len = r[32];
            u32 i = 0;
            while (i < len && name[i] && r[33 + i] == (u8)name[i]) ++i;
            if (!name[i] && (i == len || r[33 + i] == ';')) {
                *lba = le32(r + 2);
                *size = le32(r + 10);
                return 1;
            }
            off += r[0];
        }
    }
    return 0;
}
