/* Quenvar demo: sound through the SPU. The sound bank (SOUNDS.BNK) goes into SPU RAM by DMA channel
   4 and voices 0-2 play its effects; every voice feeds the reverb. The music comes from the drive
   into the SPU's CD input: the disc's CD-DA track on the title, an XA-ADPCM file in play. */
#include "demo.h"

#define SPU16(off) REG16(0x1F801C00u + (off))
#define VOICE(v, reg) SPU16((v) * 16u + (reg))
#define SPU_MAIN_VOL_L SPU16(0x180)
#define SPU_MAIN_VOL_R SPU16(0x182)
#define SPU_REVERB_VOL_L SPU16(0x184)
#define SPU_REVERB_VOL_R SPU16(0x186)
#define SPU_KEY_ON SPU16(0x188)
#define SPU_KEY_OFF SPU16(0x18C)
#define SPU_REVERB_ON SPU16(0x198)
#define SPU_CD_VOL_L SPU16(0x1B0)
#define SPU_CD_VOL_R SPU16(0x1B2)
#define SPU_REVERB_AREA SPU16(0x1A2)
#define SPU_TRANSFER_ADDR SPU16(0x1A6)
#define SPU_CONTROL SPU16(0x1AA)
#define SPU_TRANSFER_CONTROL SPU16(0x1AC)
#define SPU_REVERB(i) SPU16(0x1C0 + 2u * (i))

#define SPU_ON 0xC000u       /* enabled, unmuted */
#define SPU_REVERB_MASTER 0x0080u
#define SPU_CD_AUDIO 0x0001u
#define MUSIC_TRACK 2u
#define SPU_DMA_WRITE 0x0020u
#define BANK_BASE 0x1000u    /* SPU RAM bytes below hold the capture buffers */
#define REVERB_BASE 0x70000u /* the reverb's work area, to the end of SPU RAM */

static u32 sample_start[SOUND_COUNT]; /* SPU RAM address / 8 */

/* A small hall of our own tuning: delays in 8-byte steps, gains signed 1.15. */
static const u16 reverb_preset[32] = {
    0x00E0, 0x0090, 0x6000, 0x5000, 0xC000, 0x3000, 0xD000, 0xB000, 0x5000, 0x4800, 0x0C00, 0x0A00,
    0x0BE0, 0x09E0, 0x0800, 0x0700, 0x0B00, 0x0900, 0x0000, 0x0000, 0x0600, 0x0500, 0x0400, 0x0300,
    0x0000, 0x0000, 0x0400, 0x0380, 0x0200, 0x0180, 0x7000, 0x7000};

static void dma4_upload(const u32* words, u32 count) {
    SPU_TRANSFER_CONTROL = 0x0004u;
    SPU_TRANSFER_ADDR = (u16)(BANK_BASE / 8u);
    SPU_CONTROL = SPU_ON | SPU_DMA_WRITE;
    DMA_DPCR = DMA_DPCR | 0x00080000u; /* channel 4 on */
    DMA_MADR(4) = (u32)words;
    DMA_BCR(4) = ((count / 16u) << 16) | 16u; /* blocks of 16 words */
    DMA_CHCR(4) = 0x01000201u;                /* start, from RAM, in blocks */
    dma_wait(4);
}

int sound_setup(const u32* bank, u32 words) {
    /* The bank: sample count, then each sample's offset into the ADPCM data, then the data. */
    const u32 count = bank[0];
    if (count != SOUND_COUNT || words < 1u + count) return 0;
    const u32 data_words = words - 1u - count;
    SPU_CONTROL = 0;
    for (u32 i = 0; i < count; ++i) {
        if (bank[1 + i] >= data_words * 4u) return 0;
        sample_start[i] = (BANK_BASE + bank[1 + i]) / 8u;
    }
    dma4_upload(bank + 1 + count, data_words & ~15u);
    SPU_MAIN_VOL_L = 0x3FFF;
    SPU_MAIN_VOL_R = 0x3FFF;
    SPU_REVERB_AREA = (u16)(REVERB_BASE / 8u);
    for (u32 i = 0; i < 32u; ++i) SPU_REVERB(i) = reverb_preset[i];
    SPU_REVERB_VOL_L = 0x2800;
    SPU_REVERB_VOL_R = 0x2800;
    SPU_REVERB_ON = 0x0007;
    SPU_CD_VOL_L = 0x6000;
    SPU_CD_VOL_R = 0x6000;
    SPU_CONTROL = SPU_ON | SPU_REVERB_MASTER | SPU_CD_AUDIO;
    return 1;
}

static u32 music_xa_lba, music_now;

int music_setup(void) {
    u32 size;
    return cd_find("MUSIC.XA", &music_xa_lba, &size) && size > 0;
}

void music_start(u32 which) {
    music_now = which;
    if (which == MUSIC_TITLE) cd_play_track(MUSIC_TRACK);
    else cd_play_xa(music_xa_lba, 1, 0);
}

void music_keep_playing(void) {
    if (!cd_playing()) music_start(music_now);
}

void music_stop(void) { cd_pause(); }

void sound_play(u32 voice, u32 sound, u32 volume) {
    VOICE(voice, 0x0) = (u16)volume;
    VOICE(voice, 0x2) = (u16)volume;
    VOICE(voice, 0x4) = 0x0800; /* the bank's 22,050 Hz */
    VOICE(voice, 0x6) = (u16)sample_start[sound];
    VOICE(voice, 0x8) = 0x000F; /* instant attack, full sustain */
    VOICE(voice, 0xA) = 0x1FC6; /* sustain held, short release */
    SPU_KEY_ON = (u16)(1u << voice);
}

void sound_stop(u32 voice) { SPU_KEY_OFF = (u16)(1u << voice); }
