// The float shadow mix: while enabled, the SPU records per frame and voice what each voice plays
// (the shadow tap); after each block a Catmull-Rom float mix is built from it and checked against
// the integer mix by a verifier, and only while the two agree does it replace the block.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpuShadowVoice {
  int16_t y[4];  // the sample before the current one, the current one, the next two
  float frac;    // pitch counter / 4096
  uint16_t env;  // envelope level used for the frame
  int16_t vol_l_half, vol_r_half;
  uint8_t valid;
} SpuShadowVoice;

typedef struct SpuShadowFrame {
  SpuShadowVoice voices[48];
  int16_t main_l_half, main_r_half;
  uint32_t spu_enable;
} SpuShadowFrame;

typedef struct SpuShadowInfo {
  int32_t enabled, engaged;
  uint64_t reverts;
  float correlation, level_ratio, gain;
  char reason[160];
} SpuShadowInfo;

#define SPU_SHADOW_WINDOW 1024
#define SPU_SHADOW_REASON_LEN 160

typedef struct SpuShadowVerifier {
  float canon_l, canon_r, shadow_l, shadow_r;  // smoothed absolute levels
  int32_t frame;                               // 0-63
  float hist_canon[SPU_SHADOW_WINDOW][2];
  float hist_shadow[SPU_SHADOW_WINDOW][2];
  int32_t fill;
  float gain;
  uint8_t calibrated;
  float ratios[3];
  int32_t ratio_count;   // ratios entered into the ring
  int32_t ratio_offers;  // windows offered for calibration
  uint8_t engaged;
  int32_t passes, needed, misses;
  uint64_t reverts;
  char reason[SPU_SHADOW_REASON_LEN];
  float last_correlation, last_ratio;
  uint8_t shape_mismatch;
} SpuShadowVerifier;

int spu_shadow_set_enabled(int flag);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
SpuShadowFrame* spu_shadow_tap_buffer(void);
int spu_shadow_tap_count(void);
// Start of a rendered block: reads the enable; when on, zeroes the records of `frames` frames and
// returns the tap to fill, else null.
SpuShadowFrame* spu_shadow_tap_begin(uint32_t frames);
void spu_shadow_process(int16_t* block, int frames);
void shadow_verifier_init(SpuShadowVerifier* v);
int shadow_verifier_judge(SpuShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);
void spu_shadow_get_info(SpuShadowInfo* out);

#ifdef __cplusplus
}
#endif
