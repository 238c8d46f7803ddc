// Resampler with dynamic rate control.
#include "spu/resampler.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Converts mono or stereo 16-bit PCM between sample rates with a windowed-sinc filter, bending the
// ratio slightly to hold the ring's fill near a target. rab_init builds the filter table and the
// ring, rab_push writes frames at w, and rab_pull runs control once before filtering around the
// fractional read position r. Both positions keep counting up and are reduced modulo the capacity
// only to index the ring. Since rab_push also moves r when the ring is full, push and pull on one
// state must not overlap.
constexpr double kPi = 3.14159265358979323846;
constexpr double kCutoff = 0.92;
constexpr double kRingMarginMs = 40.0;
constexpr double kGainRampSeconds = 0.003;

void build_table(rab_state* st) {
  const rab_config& c = st->cfg;
  // Relative to half the input rate. Going down from 48000 to 44100 gives 0.92 * 0.91875 = 0.845,
  // so content the lower output rate cannot carry is filtered out first.
  const double fc = kCutoff * std::fmin(1.0, c.output_rate / c.input_rate);
  const double half = st->half;
  for (int p = 0; p < c.phases; ++p) {
    float* row = st->table + size_t(p) * size_t(c.taps);
    double sum = 0;
    for (int k = 0; k < c.taps; ++k) {
      // Distance of tap k from the read position. With 32 taps, phase 0 has x = 0 at k = 15, which
      // rab_pull lines up with frame i0; the window then spans i0 - 15 to i0 + 16.
      const double x = k - half + 1 - double(p) / c.phases;
      const double u = x / half;
      const double w = std::fabs(u) < 1 ? 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1)) : 0;
      const double a = kPi * x * fc;
      // The sinc's limit at 0 is 1; dividing there would give NaN.
      const double s = std::fabs(x * fc) < 1e-9 ? 1.0 : std::sin(a) / a;
      row[k] = float(w * s * fc);
      sum += row[k];
    }
    // Scaling each row to sum to 1 gives every phase the same gain for a constant signal;
    // otherwise the level would ripple as r moves through the phases.
    if (sum > 1e-12)
      for (int k = 0; k < c.taps; ++k) row[k] = float(row[k] / sum);
  }
}

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Controller update once per pull: filtered fill error -> rate trim, slewed.
void control(rab_state* st, int count) {
  const rab_config& c = st->cfg;
  const double fill = rab_fill_ms(st);
  st->last_fill_ms = fill;
  // Latches: output waits for the first fill to the target, but a later underrun does not demand a
  // new prefill.
  if (!st->started && fill >= c.target_ms) st->started = 1;
  const double dt = clampd(count * 1000.0 / c.output_rate, 0.1, 100.0);
  double err = (fill - c.target_ms) / c.target_ms;
  if (fill > c.target_ms - c.dead_band_ms && fill < c.target_ms + c.dead_band_ms) err = 0;
  // One-pole low-pass whose weight follows the pull's length: a 10 ms pull with 75 ms smoothing
  // moves 10/85 of the way.
  st->err_filtered += (err - st->err_filtered) * dt / (c.smoothing_ms + dt);
  const double e = st->err_filtered;
  const double u = c.kp * e + st->integral;
  const double m = c.max_correction;
  // The integral grows only while the output is within its limit or the error pulls it back, so it
  // does not wind up during a long saturation.
  if ((u >= -m && u <= m) || (u > m && e < 0) || (u < -m && e > 0))
    st->integral = clampd(st->integral + e * c.ki * dt / 1000.0, -m, m);
  const double wanted = clampd(u, -m, m);
  // The slew setting is in percent per second: 0.75 allows a change of 0.000075 in a 10 ms pull.
  const double slew = (c.slew / 100.0) * (dt / 1000.0);
  st->correction += clampd(wanted - st->correction, -slew, slew);
  // A fill above target gives a positive correction and a longer step, draining the ring faster:
  // +0.005 at equal rates reads 1.005 input frames per output frame.
  st->step = (1 + st->correction) * c.input_rate / c.output_rate;
  st->last_correction = st->correction;
}

}  // namespace

extern "C" {

void rab_config_defaults(rab_config* cfg) {
  if (!cfg) return;
  std::memset(cfg, 0, sizeof *cfg);
  cfg->channels = 2;
  cfg->input_rate = 48000.0;
  cfg->output_rate = 48000.0;
  cfg->taps = 32;
  cfg->phases = 32;
  cfg->target_ms = 180.0;
  cfg->ring_ceiling_ms = 280.0;
  cfg->kp = 0.02;
  cfg->ki = 0.0;
  cfg->max_correction = 0.005;
  cfg->smoothing_ms = 75.0;
  cfg->slew = 0.75;
  cfg->dead_band_ms = 1.0;
}

int rab_init(rab_state* st, const rab_config* cfg) {
  if (!st || !cfg) return RAB_ERR_NULL;
  if (cfg->channels != 1 && cfg->channels != 2) return RAB_ERR_CHANNELS;
  if (cfg->taps < 4 || cfg->taps % 2) return RAB_ERR_TAPS;
  if (cfg->phases < 16) return RAB_ERR_PHASES;
  if (!(cfg->input_rate > 0) || !(cfg->output_rate > 0)) return RAB_ERR_RATE;  // NaN refused too
  // Wipes the old pointers without freeing them, so a state already in use must go through
  // rab_free first.
  std::memset(st, 0, sizeof *st);
  st->cfg = *cfg;
  st->half = cfg->taps / 2;
  st->table = static_cast<float*>(std::calloc(size_t(cfg->taps) * size_t(cfg->phases), sizeof(float)));
  if (!st->table) return RAB_ERR_TABLE_ALLOC;
  build_table(st);
  const double span_ms = std::fmax(cfg->target_ms + kRingMarginMs, cfg->ring_ceiling_ms);
  // The defaults give max(220, 280) ms at 48000 Hz: 13440 + 32 + 2 = 13474 frames.
  st->capacity = uint64_t(std::floor(span_ms * cfg->input_rate / 1000.0)) + uint64_t(cfg->taps) + 2;
  st->ring = static_cast<float*>(std::calloc(size_t(st->capacity) * size_t(cfg->channels), sizeof(float)));
  if (!st->ring) {
    std::free(st->table);
    st->table = nullptr;
    return RAB_ERR_RING_ALLOC;
  }
  st->w = 0;
  // Puts the first filter window's start exactly at frame 0.
  st->r = st->half - 1;
  st->step = cfg->input_rate / cfg->output_rate;
  return RAB_OK;
}

void rab_free(rab_state* st) {
  if (!st) return;
  std::free(st->table);
  std::free(st->ring);
  st->table = nullptr;
  st->ring = nullptr;
}

int rab_push(rab_state* st, const int16_t* frames, int count) {
  if (!st || !st->ring || !frames || count <= 0) return count > 0 ? count : 0;
  const int ch = st->cfg.channels;
  for (int i = 0; i < count; ++i) {
    if (double(st->capacity - 1) <= double(st->w) - st->r) {  // full: give up the oldest frame
      st->r += 1;
      st->overflows++;
    }
    float* slot = st->ring + size_t(st->w % st->capacity) * size_t(ch);
    for (int c = 0; c < ch; ++c) slot[c] = frames[i * ch + c] / 32768.0f;
    st->w++;
  }
  st->pushed += uint64_t(count);
  return count;
}

void rab_pull(rab_state* st, int16_t* out, int count) {
  if (!st || !out || count <= 0) return;
  const int ch = st->cfg.channels;
  if (!st->ring) {
    std::memset(out, 0, size_t(count) * size_t(ch) * sizeof(int16_t));
    return;
  }
  control(st, count);
  const int taps = st->cfg.taps, phases = st->cfg.phases, half = st->half;
  const double ramp = 1.0 / (kGainRampSeconds * st->cfg.output_rate);
  for (int n = 0; n < count; ++n) {
    const double fl = std::floor(st->r);
    const int64_t i0 = int64_t(fl);
    double target;
    // Silent while prefilling, or when the window reaches past the last pushed frame or before
    // frame 0. r stays put meanwhile, so reading resumes where it stopped.
    if (!st->started || int64_t(st->w) <= i0 + half || i0 - half < -1) {
      if (st->started && int64_t(st->w) <= i0 + half) st->underruns++;
      target = 0;
    } else {
      int p = int(phases * (st->r - fl));
      if (p > phases - 1) p = phases - 1;
      const float* row = st->table + size_t(p) * size_t(taps);
      const uint64_t idx = uint64_t(i0 - half + 1) % st->capacity;
      // With capacity 13474 and idx 13460, 14 taps come before the wrap and the other 18 from the
      // ring's start.
      const int first = st->capacity - idx < uint64_t(taps) ? int(st->capacity - idx) : taps;  // before the wrap
      float acc[2] = {0, 0};
      const float* f = st->ring + size_t(idx) * size_t(ch);
      if (ch == 2 && first == taps && taps % 4 == 0) {
        // The common case, no wrap: four partial sums per channel keep the adds independent.
        float l[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0};
        for (int k = 0; k < taps; k += 4)
          for (int j = 0; j < 4; ++j) {
            l[j] += row[k + j] * f[2 * (k + j)];
            r[j] += row[k + j] * f[2 * (k + j) + 1];
          }
        acc[0] = (l[0] + l[1]) + (l[2] + l[3]);
        acc[1] = (r[0] + r[1]) + (r[2] + r[3]);
      } else if (ch == 2) {
        for (int k = 0; k < first; ++k) {
          acc[0] += row[k] * f[2 * k];
          acc[1] += row[k] * f[2 * k + 1];
        }
        for (int k = first; k < taps; ++k) {
          acc[0] += row[k] * st->ring[2 * (k - first)];
          acc[1] += row[k] * st->ring[2 * (k - first) + 1];
        }
      } else {
        for (int k = 0; k < first; ++k) acc[0] += row[k] * f[k];
        for (int k = first; k < taps; ++k) acc[0] += row[k] * st->ring[k - first];
      }
      // Kept across pulls so that a gap fades out from the last filtered frame instead of cutting
      // to zero.
      st->last[0] = acc[0];
      st->last[1] = acc[1];
      st->r += st->step;
      target = 1;
    }
    if (st->gain < target)
      st->gain = std::fmin(target, st->gain + ramp);
    else if (st->gain > target)
      st->gain = std::fmax(target, st->gain - ramp);
    for (int c = 0; c < ch; ++c) {
      // The filter can overshoot full scale, and converting such a value to int16_t unclamped
      // would wrap into a loud click.
      const double v = clampd(double(st->last[c]) * st->gain * 32768.0, -32768.0, 32767.0);
      out[n * ch + c] = int16_t(v >= 0 ? int32_t(v + 0.5) : -int32_t(-v + 0.5));  // nearest, halves away from 0
    }
  }
  st->pulled += uint64_t(count);
}

double rab_fill_ms(const rab_state* st) {
  if (!st) return 0;
  const double fill = double(st->w) - st->r;
  return (fill > 0 ? fill : 0) * 1000.0 / st->cfg.input_rate;
}

void rab_get_stats(const rab_state* st, rab_stats* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  if (!st) return;
  out->pushed = st->pushed;
  out->pulled = st->pulled;
  out->underruns = st->underruns;
  out->overflows = st->overflows;
  // Fill and correction are those of the latest pull, not measured now.
  out->fill_ms = st->last_fill_ms;
  out->correction = st->last_correction;
}

}  // extern "C"
