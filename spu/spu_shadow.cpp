// The float shadow mix and its verifier. The shadow is a Catmull-Rom float mix of the voices built
// from the tap the SPU fills while rendering; the verifier compares its level envelope with the
// integer mix over 65,536-frame windows and lets it replace the block only while the two agree.
#include "spu/spu_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "spu/spu.h"

namespace {

// Mixes the per-frame voice records in s_shadow_tap to float stereo and decides, window by window,
// whether that mix may stand in for the integer one. spu_shadow_tap_begin opens each block,
// because spu_shadow_process takes its frame count from the tap; it then mixes with the verifier's
// gain, judges every frame and only afterwards overwrites the block. The verifier stores smoothed
// levels until a window is full, then evaluate either calibrates the gain or updates the engaged
// state.
constexpr int kEntryEvery = 64;  // frames per history entry
// At 64 frames per entry, the shadow may run up to 3,584 frames ahead of the integer mix and still
// match.
constexpr int kMaxShift = 56;    // history entries compared at each lag
constexpr int kNeededMax = 16;
constexpr float kSmooth = 0.0075f;

bool s_cfg = false;
int s_enabled = -1;
SpuShadowFrame s_shadow_tap[SPU_BLOCK_FRAMES];
int s_shadow_tap_frame = 0;
bool s_shadow_tap_on = false;
float s_float_l[SPU_BLOCK_FRAMES], s_float_r[SPU_BLOCK_FRAMES];
SpuShadowVerifier s_verifier;
SpuShadowInfo s_info;

bool decide() {
  // The variable, when set, overrides the configured flag. The e[0] test matters because strchr
  // also finds the terminating null, so an empty value would count as on.
  if (const char* e = std::getenv("PSX_AUDIO_SHADOW")) return e[0] && std::strchr("OTYoty1", e[0]);
  return s_cfg;
}

float catmull_rom(const SpuShadowVoice& e) {
  const float y0 = e.y[0] / 32768.0f, y1 = e.y[1] / 32768.0f, y2 = e.y[2] / 32768.0f, y3 = e.y[3] / 32768.0f;
  const float t = e.frac;
  return y1 + t * (0.5f * (y2 - y0) +
                   t * ((y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3) + t * (1.5f * y1 - 0.5f * y0 - 1.5f * y2 + 0.5f * y3)));
}

void float_mix(const SpuShadowFrame& f, float gain, float* out_l, float* out_r) {
  float l = 0, r = 0;
  if (f.spu_enable) {
    for (const SpuShadowVoice& e : f.voices) {
      if (!e.valid) continue;
      const float v = catmull_rom(e) * float(e.env) / 32768.0f;
      // Volumes are stored halved, so 16384 is full scale: a vol_l_half of 8192 scales the voice
      // by 0.5. Sums are not clamped until spu_shadow_process writes them out.
      l += v * float(e.vol_l_half) / 16384.0f;
      r += v * float(e.vol_r_half) / 16384.0f;
    }
    l *= float(f.main_l_half) / 16384.0f * gain;
    r *= float(f.main_r_half) / 16384.0f * gain;
  }
  *out_l = l;
  *out_r = r;
}

// Pearson correlation of canon entries [kMaxShift, N) with shadow entries shifted back by `shift`,
// for one channel; false when either side has no variance.
bool pearson(const SpuShadowVerifier& v, int shift, int ch, double* out) {
  const int n = SPU_SHADOW_WINDOW - kMaxShift;
  double ma = 0, mb = 0;
  // Starting at kMaxShift keeps i - shift at zero or above and gives every lag the same 968
  // entries.
  for (int i = kMaxShift; i < SPU_SHADOW_WINDOW; ++i) {
    ma += v.hist_canon[i][ch];
    mb += v.hist_shadow[i - shift][ch];
  }
  ma /= n;
  mb /= n;
  double va = 0, vb = 0, cov = 0;
  for (int i = kMaxShift; i < SPU_SHADOW_WINDOW; ++i) {
    const double a = v.hist_canon[i][ch] - ma, b = v.hist_shadow[i - shift][ch] - mb;
    va += a * a;
    vb += b * b;
    cov += a * b;
  }
  va /= n;
  vb /= n;
  if (va <= 1e-12 || vb <= 1e-12) return false;
  *out = (cov / n) / std::sqrt(va * vb);
  return true;
}

double correlation(const SpuShadowVerifier& v) {
  double mean = 0;
  for (int i = 0; i < SPU_SHADOW_WINDOW; ++i) mean += v.hist_canon[i][0] + v.hist_canon[i][1];
  mean /= 2.0 * SPU_SHADOW_WINDOW;
  double var = 0;
  for (int i = 0; i < SPU_SHADOW_WINDOW; ++i)
    for (int ch = 0; ch < 2; ++ch) var += (v.hist_canon[i][ch] - mean) * (v.hist_canon[i][ch] - mean);
  var /= SPU_SHADOW_WINDOW;
  // An envelope this flat has no shape to correlate, so it counts as a full match and only the
  // level ratio can fail the window.
  if (var <= 1e-10) return 1.0;
  double best = 0;
  bool any = false;
  for (int shift = 0; shift <= kMaxShift; shift += 2) {
    double sum = 0;
    int usable = 0;
    for (int ch = 0; ch < 2; ++ch) {
      double c;
      if (pearson(v, shift, ch, &c)) {
        sum += c;
        usable++;
      }
    }
    if (!usable) continue;
    const double c = sum / usable;
    // The first usable lag is taken even when negative; comparing it with the initial 0 would hide
    // an anticorrelated shadow.
    if (!any || c > best) best = c;
    any = true;
  }
  return any ? best : 0.0;
}

bool within(double x, double lo, double hi) { return x >= lo && x <= hi; }

// Returns 0 for no verdict, 1 for a pass and 2 for a fail. A quiet window leaves the pass and miss
// counts alone, so silence neither engages nor reverts the shadow.
int evaluate(SpuShadowVerifier* v) {
  double canon = 0, shadow = 0;
  for (int i = 0; i < SPU_SHADOW_WINDOW; ++i) {
    canon += v->hist_canon[i][0] + v->hist_canon[i][1];
    shadow += v->hist_shadow[i][0] + v->hist_shadow[i][1];
  }
  const double a = canon / (2.0 * SPU_SHADOW_WINDOW);
  if (a < 0.002) return 0;  // too quiet to judge
  const double b = shadow / (2.0 * SPU_SHADOW_WINDOW) / a;
  const double c = correlation(*v);
  v->last_correlation = float(c);
  v->last_ratio = float(b);

  // A shadow with the right shape but the wrong level is used for calibration instead of being
  // judged, for at most six windows.
  if (!v->calibrated && c >= 0.7 && within(b, 0.2, 5.0) && !within(b, 0.85, 1.15) && v->ratio_offers < 6) {
    v->ratio_offers++;
    v->ratios[v->ratio_count % 3] = float(b);
    v->ratio_count++;
    if (v->ratio_count >= 3) {
      const double f = (double(v->ratios[0]) + v->ratios[1] + v->ratios[2]) / 3.0;
      bool steady = true;
      // Each ratio must lie within 10% of the mean: 0.48, 0.50, 0.52 are steady, 0.40, 0.50, 0.60
      // are not.
      for (float r : v->ratios) steady = steady && std::fabs(r - f) <= 0.1 * f;
      if (steady) {
        // The measured levels already include the present gain, so it is divided by the mean
        // ratio: 1.0 with a ratio of 0.5 becomes 2.0.
        double g = v->gain / f;
        v->gain = float(g < 0.25 ? 0.25 : g > 4.0 ? 4.0 : g);
        v->calibrated = 1;
        v->misses = 0;
      }
    }
    return 0;
  }

  const bool in_level = within(b, 0.55, 1.6);
  const bool pass = c >= 0.5 && in_level;
  if (!v->engaged) {
    if (pass) {
      if (++v->passes >= v->needed) {
        v->engaged = 1;
        v->misses = 0;
      }
    } else {
      v->passes = 0;
    }
  } else if (!pass) {
    // A passing window takes one miss back, so miss, miss, pass, miss, miss counts 1, 2, 1, 2, 3
    // and reverts on the last.
    if (++v->misses >= 3) {
      std::snprintf(v->reason, sizeof v->reason,
                    "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", c, b);
      v->engaged = 0;
      v->passes = 0;
      v->misses = 0;
      // Each revert doubles the consecutive passes needed to engage again, from 1 up to 16; only
      // shadow_verifier_init lowers it.
      v->needed = v->needed * 2 > kNeededMax ? kNeededMax : v->needed * 2;
      v->reverts++;
    }
  } else if (v->misses > 0) {
    v->misses--;
  }
  v->shape_mismatch = c < 0.5 && in_level;
  return pass ? 1 : 2;
}

}  // namespace

extern "C" {

int spu_shadow_set_enabled(int flag) {
  s_cfg = flag != 0;
  s_enabled = -1;
  return s_cfg ? 1 : 0;
}

int spu_shadow_enabled(void) {
  // The choice is cached until spu_shadow_set_enabled puts back -1, so later changes to the
  // environment go unseen until then.
  if (s_enabled < 0) s_enabled = decide() ? 1 : 0;
  return s_enabled;
}

void spu_shadow_reset(void) {
  shadow_verifier_init(&s_verifier);
  std::memset(&s_info, 0, sizeof s_info);
  s_info.enabled = spu_shadow_enabled();
  s_info.gain = s_verifier.gain;
  s_shadow_tap_on = false;
  s_shadow_tap_frame = 0;
}

SpuShadowFrame* spu_shadow_tap_buffer(void) { return s_shadow_tap; }
int spu_shadow_tap_count(void) { return s_shadow_tap_frame; }

SpuShadowFrame* spu_shadow_tap_begin(uint32_t frames) {
  s_shadow_tap_on = spu_shadow_enabled() != 0;
  if (!s_shadow_tap_on) {
    s_shadow_tap_frame = 0;
    return nullptr;
  }
  if (frames > SPU_BLOCK_FRAMES) frames = SPU_BLOCK_FRAMES;
  // Cleared records have valid at 0, so float_mix skips voices that are not filled in.
  std::memset(s_shadow_tap, 0, sizeof(SpuShadowFrame) * frames);
  s_shadow_tap_frame = int(frames);
  return s_shadow_tap;
}

void shadow_verifier_init(SpuShadowVerifier* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->gain = 1.0f;
  v->needed = 1;
}

int shadow_verifier_judge(SpuShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r) {
  v->canon_l += (std::fabs(canon_l) - v->canon_l) * kSmooth;
  v->canon_r += (std::fabs(canon_r) - v->canon_r) * kSmooth;
  v->shadow_l += (std::fabs(shadow_l) - v->shadow_l) * kSmooth;
  v->shadow_r += (std::fabs(shadow_r) - v->shadow_r) * kSmooth;
  if (++v->frame < kEntryEvery) return 0;
  v->frame = 0;
  v->hist_canon[v->fill][0] = v->canon_l;
  v->hist_canon[v->fill][1] = v->canon_r;
  v->hist_shadow[v->fill][0] = v->shadow_l;
  v->hist_shadow[v->fill][1] = v->shadow_r;
  if (++v->fill < SPU_SHADOW_WINDOW) return 0;
  v->fill = 0;
  return evaluate(v);
}

void spu_shadow_process(int16_t* block, int frames) {
  if (!spu_shadow_enabled() || frames <= 0 || s_shadow_tap_frame <= 0 || !block) return;
  const int n = frames < s_shadow_tap_frame ? frames : s_shadow_tap_frame;
  const bool was_engaged = s_verifier.engaged;
  // The whole block uses one gain; a calibration reached while judging it applies from the next
  // block.
  for (int i = 0; i < n; ++i) float_mix(s_shadow_tap[i], s_verifier.gain, &s_float_l[i], &s_float_r[i]);
  // This must precede the copy below, which overwrites the integer samples being judged.
  for (int i = 0; i < n; ++i)
    shadow_verifier_judge(&s_verifier, block[2 * i] / 32768.0f, block[2 * i + 1] / 32768.0f, s_float_l[i], s_float_r[i]);
  s_info.engaged = s_verifier.engaged;
  s_info.reverts = s_verifier.reverts;
  s_info.correlation = s_verifier.last_correlation;
  s_info.level_ratio = s_verifier.last_ratio;
  s_info.gain = s_verifier.gain;
  if (was_engaged && !s_verifier.engaged && s_verifier.reason[0]) {
    std::memcpy(s_info.reason, s_verifier.reason, sizeof s_info.reason);
    std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 %s\n", s_verifier.reason);
    s_verifier.reason[0] = 0;
  }
  if (!s_verifier.engaged) return;
  for (int i = 0; i < n; ++i) {
    const float l = s_float_l[i] * 32768.0f, r = s_float_r[i] * 32768.0f;
    // Clamping comes first because casting an out-of-range float to int16_t is undefined.
    block[2 * i] = int16_t(l < -32768.0f ? -32768.0f : l > 32767.0f ? 32767.0f : l);
    block[2 * i + 1] = int16_t(r < -32768.0f ? -32768.0f : r > 32767.0f ? 32767.0f : r);
  }
}

void spu_shadow_get_info(SpuShadowInfo* out) {
  if (out) *out = s_info;
}

}  // extern "C"
