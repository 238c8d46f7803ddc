// CD audio into the SPU: the CD-ROM controller pushes decoded CD-DA and XA audio (44,100 Hz,
// interleaved stereo, signed 16-bit) into an 8-second ring that the SPU mix drains one frame per
// output frame.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_CD_RING_FRAMES 352800u

// Catches the SPU up first, so the frames are heard from the current guest cycle on. A null pointer
// or a count below 1 is ignored; a full ring drops its oldest frames (counted as overflow).
void spu_cd_audio_push(const int16_t* frames, int32_t count);
// Empties the ring and zeroes its counters.
void spu_cd_audio_reset(void);

// The ring as its own snapshot section: frame count N, then N frames oldest first (4 + 4N bytes).
uint32_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(uint8_t* buffer);
int spu_cd_snapshot_read(const uint8_t* bytes, uint32_t length);

typedef struct SpuCdRingStats {
  uint32_t queued;
  uint64_t pushed, overflow, underflow;
} SpuCdRingStats;
void spu_cd_ring_stats(SpuCdRingStats* out);

#ifdef __cplusplus
}
#endif
