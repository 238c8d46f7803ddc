// SPU voices: ADPCM block fetch and decode, Gaussian interpolation, ADSR envelopes, volume sweeps,
// key-on and key-off.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "spu/spu_internal.h"

namespace spu_detail {

namespace {

constexpr int32_t kFilterPos[5] = {0, 60, 115, 98, 122};
constexpr int32_t kFilterNeg[5] = {0, 0, -52, -55, -60};
constexpr uint8_t kSilentBlock[16] = {0x00, 0x01};  // shift 0, filter 0, end flag
constexpr uint8_t kFlagEnd = 1, kFlagRepeat = 2, kFlagLoopStart = 4;
constexpr int32_t kLevelMax = 0x7FFF;

struct Rate {
  int32_t step, inc;
};

// Step and counter increment of an envelope or sweep rate (0-127) at the given level.
Rate rate_rule(uint32_t r, bool decreasing, bool exponential, int32_t level) {
  const int32_t shift = int32_t(r >> 2);
  int32_t step = decreasing ? int32_t(r & 3) - 8 : 7 - int32_t(r & 3);
  if (r < 0x2C) step *= 1 << (11 - shift);
  int32_t inc = r >= 0x30 ? (0x8000 >> (shift - 11)) : 0x8000;
  if (inc == 0 && r != 0x7F) inc = 1;
  if (exponential) {
    if (decreasing) {
      step = step * level >> 15;
    } else if (level >= 0x6000) {
      if (r < 0x28) {
        step /= 4;
      } else if (r < 0x2C) {
        step /= 2;
        inc = 0x4000;
      } else {
        inc /= 4;
        if (inc == 0 && r != 0x7F) inc = 1;
      }
    }
  }
  return {step, inc};
}

// rate_rule of one rate at any level, worked out once: the level enters only as the scale of an
// exponential fall's step and as the 0x6000 mark where an exponential rise slows.
struct RateCurve {
  Rate lo, hi;   // below the mark (or linear), from the mark on
  uint8_t kind;  // 0 linear, 1 exponential rise, 2 exponential fall
  Rate at(int32_t level) const {
    if (kind == 2) return {lo.step * level >> 15, lo.inc};
    return kind == 1 && level >= 0x6000 ? hi : lo;
  }
};

RateCurve rate_curve(uint32_t r, bool decreasing, bool exponential) {
  RateCurve c;
  c.lo = rate_rule(r, decreasing, false, 0);
  c.hi = exponential && !decreasing ? rate_rule(r, false, true, 0x6000) : c.lo;
  c.kind = !exponential ? 0 : decreasing ? 2 : 1;
  return c;
}

// The counter fires when bit 15 becomes set.
bool tick(int32_t& counter, int32_t inc) {
  counter += inc;
  if (!(counter & 0x8000)) return false;
  counter = 0;
  return true;
}

int32_t clamp_level(int32_t v) { return v < 0 ? 0 : v > kLevelMax ? kLevelMax : v; }

// rate_rule through the voice's one-entry memo: the envelope asks for the same rate on every frame
// until its level or phase moves. The key holds every input the rule reads (the level only where
// the exponential curves use it); bit 31 marks a filled entry, so a cleared voice never hits.
Rate voice_rate(Voice& vc, uint32_t r, bool decreasing, bool exponential, int32_t level) {
  const uint32_t lvl = !exponential ? 0u : decreasing ? uint32_t(level) & 0xFFFF : level >= 0x6000 ? 1u : 0u;
  const uint32_t key = 0x80000000u | lvl << 9 | uint32_t(exponential) << 8 | uint32_t(decreasing) << 7 | (r & 0x7F);
  if (vc.rate_key != key) {
    const Rate rt = rate_rule(r, decreasing, exponential, level);
    vc.rate_key = key;
    vc.rate_step = rt.step;
    vc.rate_inc = rt.inc;
  }
  return {vc.rate_step, vc.rate_inc};
}

void envelope_step(Voice& vc, const uint16_t* regs) {
  const uint16_t a1 = regs[kAdsr1], a2 = regs[kAdsr2];
  int32_t level = vc.env_level;
  switch (vc.env_phase) {
    case kAttack: {
      if (level != kLevelMax) {
        const Rate rt = voice_rate(vc, (a1 >> 8) & 0x7F, false, a1 & 0x8000, level);
        if (tick(vc.env_counter, rt.inc)) vc.env_level = uint16_t(clamp_level(level + rt.step));
        return;
      }
      vc.env_phase = kDecay;  // the decay step is taken in this same frame
    }
      [[fallthrough]];
    case kDecay: {
      const Rate rt = voice_rate(vc, 4 * ((a1 >> 4) & 0xF), true, true, level);
      if (tick(vc.env_counter, rt.inc)) {
        level = clamp_level(level + rt.step);
        vc.env_level = uint16_t(level);
        if (level < ((a1 & 0xF) + 1) * 0x800) vc.env_phase = kSustain;
      }
      return;
    }
    case kSustain: {
      const bool dec = a2 & 0x4000;
      const Rate rt = voice_rate(vc, (a2 >> 6) & 0x7F, dec, a2 & 0x8000, level);
      if (tick(vc.env_counter, rt.inc)) {
        level += rt.step;
        if (level < 0 || level > kLevelMax) level = dec ? 0 : kLevelMax;
        vc.env_level = uint16_t(level);
      }
      return;
    }
    default: {  // release
      const uint32_t rv = a2 & 0x1F;
      if (rv == 31) return;
      const Rate rt = voice_rate(vc, 4 * rv, true, a2 & 0x20, level);
      if (tick(vc.env_counter, rt.inc)) vc.env_level = uint16_t(clamp_level(level + rt.step));
      return;
    }
  }
}

void decode_block(Voice& vc, const uint8_t* blk) {
  int32_t shift = blk[0] & 0xF;
  if (shift > 11) shift = 12;
  const int32_t filter = blk[0] > 0x4F ? 0 : blk[0] >> 4;
  const int32_t f0 = kFilterPos[filter], f1 = kFilterNeg[filter];
  // The 28 nibbles at once, low nibble first, as the top of a 16-bit lane shifted down by `shift`.
  alignas(16) int16_t raw[32];
  {
    const __m128i bytes = _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blk)), 2);
    const __m128i low = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(bytes, low), hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
    const __m128i n0 = _mm_unpacklo_epi8(lo, hi), n1 = _mm_unpackhi_epi8(lo, hi);  // nibbles 0-15, 16-31
    const __m128i zero = _mm_setzero_si128(), by = _mm_cvtsi32_si128(shift);
    auto lanes = [&](__m128i n) { return _mm_sra_epi16(_mm_slli_epi16(n, 12), by); };
    _mm_store_si128(reinterpret_cast<__m128i*>(raw), lanes(_mm_unpacklo_epi8(n0, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(raw + 8), lanes(_mm_unpackhi_epi8(n0, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(raw + 16), lanes(_mm_unpacklo_epi8(n1, zero)));
    _mm_store_si128(reinterpret_cast<__m128i*>(raw + 24), lanes(_mm_unpackhi_epi8(n1, zero)));
  }
  if (filter == 0) {  // no prediction: the samples are the shifted nibbles
    std::memcpy(&vc.samples[Voice::kHist], raw, kBlockSamples * sizeof raw[0]);
    vc.s1 = raw[27];
    vc.s2 = raw[26];
    return;
  }
  int32_t s1 = vc.s1, s2 = vc.s2;
  for (uint32_t i = 0; i < kBlockSamples; ++i) {
    const int32_t v = clamp16(raw[i] + ((f0 * s1 + f1 * s2 + 32) >> 6));
    s2 = s1;
    s1 = v;
    vc.samples[Voice::kHist + i] = int16_t(v);
  }
  vc.s1 = int16_t(s1);
  vc.s2 = int16_t(s2);
}

// Block-end events of voices rendered one after another, kept back with their frame.
struct HeldEvent {
  uint32_t frame;
  uint8_t kind, voice;
  uint32_t addr;
};
std::vector<HeldEvent> s_held;
bool s_holding;
uint32_t s_hold_frame;  // the frame of the block the held voice is at

void block_event(uint8_t kind, uint32_t v, uint32_t addr) {
  if (s_holding)
    s_held.push_back({s_hold_frame, kind, uint8_t(v), addr});
  else
    record_voice_event(kind, v, addr);
}

// Irq: whether the fetch can raise the IRQ (the staged mix runs only where it cannot).
template <bool Irq>
void fetch_block(uint32_t v) {
  Voice& vc = s.voices[v];
  const bool hw = v < SPU_HW_VOICES;
  if (vc.flags & kFlagEnd) {
    vc.cur_addr = vc.repeat_addr & kRamMask;
    if (!(vc.flags & kFlagRepeat)) {
      block_event(SPU_EV_END_STOP, v, vc.cur_addr);
      vc.env_phase = kRelease;
      vc.env_level = 0;
      vc.env_counter = 0;
    } else {
      block_event(SPU_EV_END_LOOP, v, vc.repeat_addr);
    }
  }
  uint32_t addr = vc.cur_addr;
  if (addr > 0x7FFF0) addr = 0;
  const uint8_t* blk = kSilentBlock;
  if (vc.bank == 0) {
    if (Irq) irq_test_range(addr, 16);
    blk = &s.ram[addr];
  } else if (const std::vector<uint8_t>* b = bank(vc.bank); b && uint64_t(addr) + 16 <= b->size()) {
    blk = b->data() + addr;
  }
  std::memcpy(vc.samples, &vc.samples[kBlockSamples], Voice::kHist * sizeof vc.samples[0]);
  decode_block(vc, blk);
  const uint8_t flags = blk[1];
  if (flags & kFlagLoopStart) {
    vc.repeat_addr = addr;
    if (hw) s.regs[v * 8 + kRepeat] = uint16_t(addr / 8);
  }
  vc.flags = flags;
  vc.pos = 0;
  vc.cur_addr = (addr + 16) & kRamMask;
  if ((flags & kFlagEnd) && hw) s.endx_latch |= 1u << v;
}

int32_t gauss(const Voice& vc) {
  const uint32_t i = (vc.pitch_counter >> 4) & 0xFF;
  const int16_t* s = &vc.samples[vc.pos];  // samples p-3 .. p
  const int16_t* g = kGaussTable;
  const int32_t sum = g[0xFF - i] * s[0] + g[0x1FF - i] * s[1] + g[0x100 + i] * s[2] + g[i] * s[3];
  return int16_t(sum >> 15);
}

void fill_tap(const Voice& vc, SpuShadowVoice* tap) {
  const int32_t p = int32_t(vc.pos);
  auto at = [&](int32_t k) { return vc.samples[Voice::kHist + (k < 0 ? 0 : k > 27 ? 27 : k)]; };
  tap->y[0] = at(p - 1);
  tap->y[1] = at(p);
  tap->y[2] = at(p + 1);
  tap->y[3] = at(p + 2);
  tap->frac = float(vc.pitch_counter) / 4096.0f;
  tap->env = vc.env_level;
  tap->valid = 1;
}

// The Gaussian weights of each fraction in the order of the four samples they weigh.
struct Gauss4 {
  alignas(8) int16_t w[256][4];
};
const Gauss4 kGauss4 = [] {
  Gauss4 t{};
  for (uint32_t i = 0; i < 256; ++i) {
    t.w[i][0] = kGaussTable[0xFF - i];
    t.w[i][1] = kGaussTable[0x1FF - i];
    t.w[i][2] = kGaussTable[0x100 + i];
    t.w[i][3] = kGaussTable[i];
  }
  return t;
}();

// gauss() with the four products in one multiply-add (each pair sum and the total fit 32 bits).
__attribute__((always_inline)) inline int32_t gauss4(const int16_t* samples, uint32_t pos, uint32_t counter) {
  const __m128i s4 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + pos));
  const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kGauss4.w[(counter >> 4) & 0xFF]));
  const __m128i p = _mm_madd_epi16(s4, g);
  return int16_t((_mm_cvtsi128_si32(p) + _mm_cvtsi128_si32(_mm_srli_si128(p, 4))) >> 15);
}

// The rates envelope_step takes in a phase; a held release (shift 31) never ticks (fire bit 0).
struct PhaseCurve {
  RateCurve curve;
  int32_t fire_bit;
};
PhaseCurve phase_curve(uint8_t phase, uint16_t a1, uint16_t a2) {
  switch (phase) {
    case kAttack: return {rate_curve((a1 >> 8) & 0x7F, false, a1 & 0x8000), 0x8000};
    case kDecay: return {rate_curve(4 * ((a1 >> 4) & 0xF), true, true), 0x8000};
    case kSustain: return {rate_curve((a2 >> 6) & 0x7F, a2 & 0x4000, a2 & 0x8000), 0x8000};
    default:
      if ((a2 & 0x1F) == 31) return {{{0, 0}, {0, 0}, 0}, 0};
      return {rate_curve(4 * (a2 & 0x1F), true, a2 & 0x20), 0x8000};
  }
}

// A volume sweep stepped frame after frame as sweep_env_step does, its rate worked out again only
// when its level moves (nothing else the rate reads changes).
struct SweepStepper {
  Sweep& sw;
  const uint16_t reg;
  const RateCurve curve;
  int32_t level;
  Rate rt;
  SweepStepper(Sweep& sweep, uint16_t r) : sw(sweep), reg(r), curve(rate_curve(r & 0x7F, r & 0x2000, r & 0x4000)) {
    load();
  }
  void load() {
    level = clamp_level((reg & 0x1000) ? -int32_t(sw.level) : sw.level);
    rt = curve.at(level);
  }
  // Whether the level moved.
  bool step() {
    if (!tick(sw.counter, rt.inc)) return false;
    const int32_t next = clamp_level(level + rt.step);
    sw.level = int16_t((reg & 0x1000) ? -next : next);
    load();
    return true;
  }
};

bool noise_on(uint32_t v) {
  if (v >= SPU_HW_VOICES) return s.private_modes[v - SPU_HW_VOICES] & 1;
  return ((uint32_t(s.regs[kRegNonLo]) | uint32_t(s.regs[kRegNonHi]) << 16) >> v) & 1;
}

}  // namespace

int32_t voice_sample(uint32_t v, SpuShadowVoice* tap) {
  Voice& vc = s.voices[v];
  const uint16_t* regs = voice_regs(v);
  if (vc.pos >= kBlockSamples) fetch_block<true>(v);
  const int32_t raw = noise_on(v) ? int16_t(s.noise_lfsr) : gauss(vc);
  if (tap) fill_tap(vc, tap);
  const int32_t out = clamp16(raw * int32_t(vc.env_level) >> 15);
  envelope_step(vc, regs);
  if (vc.env_phase == kRelease && vc.env_level == 0) vc.active = 0;
  // Whole samples step the position, which stops at the block end until the next fetch.
  vc.pitch_counter += regs[kPitch] & 0x3FFF;
  if (vc.pos < kBlockSamples) {
    uint32_t n = vc.pitch_counter >> 12;
    if (n > kBlockSamples - vc.pos) n = kBlockSamples - vc.pos;
    vc.pos += n;
    vc.pitch_counter -= n << 12;
  }
  return out;
}

namespace {

// The voice's volumes for the sums of one frame: left, right, and the same again for the wet sums
// (or 0), each a 16-bit factor in the low half of its 32-bit lane.
__m128i volume_lanes(int32_t vl, int32_t vr, bool wet) {
  const int32_t l = vl & 0xFFFF, r = vr & 0xFFFF;
  return _mm_setr_epi32(l, r, wet ? l : 0, wet ? r : 0);
}

// The block fetch's address, as fetch_block will take it.
uint32_t next_fetch(const Voice& vc) {
  const uint32_t addr = (vc.flags & kFlagEnd) ? vc.repeat_addr & kRamMask : vc.cur_addr;
  return addr > 0x7FFF0 ? 0 : addr;
}

}  // namespace

bool voice_run(uint32_t v, const VoiceRun& run) {
  Voice& vc = s.voices[v];
  const uint16_t* regs = voice_regs(v);
  const uint16_t a1 = regs[kAdsr1], a2 = regs[kAdsr2];
  const uint32_t pitch = regs[kPitch] & 0x3FFF;
  const uint16_t reg_l = regs[kVolL], reg_r = regs[kVolR];
  const bool sweep_l = run.sweep && (reg_l & 0x8000), sweep_r = run.sweep && (reg_r & 0x8000);
  SweepStepper sl(s.sweep_voice[v][0], reg_l), sr(s.sweep_voice[v][1], reg_r);
  const bool noise = noise_on(v);
  __m128i vol = volume_lanes(sweep_volume(reg_l, sl.sw), sweep_volume(reg_r, sr.sw), run.reverb);

  uint32_t pos = vc.pos, counter = vc.pitch_counter;
  int32_t level = vc.env_level, env_counter = vc.env_counter;
  uint8_t phase = vc.env_phase;
  PhaseCurve pc = phase_curve(phase, a1, a2);
  Rate rt = pc.curve.at(level);
  uint32_t f = 0;
  bool ended = false;
  for (; f < run.frames; ++f) {
    if ((sweep_l && sl.step()) | (sweep_r && sr.step()))
      vol = volume_lanes(sweep_volume(reg_l, sl.sw), sweep_volume(reg_r, sr.sw), run.reverb);
    if (pos >= kBlockSamples) {
      if (vc.bank == 0) {
        const uint32_t at = next_fetch(vc);
        if (at < 0x1000 || at + 16 > run.written_from) {
          vc.pos = pos;
          vc.pitch_counter = counter;
          vc.env_level = uint16_t(level);
          vc.env_counter = env_counter;
          vc.env_phase = phase;
          return false;
        }
      }
      vc.env_level = uint16_t(level);
      vc.env_counter = env_counter;
      vc.env_phase = phase;
      s_hold_frame = f;
      fetch_block<false>(v);
      pos = vc.pos;
      env_counter = vc.env_counter;
      if (vc.env_phase != phase || vc.env_level != level) {  // the block ended without repeat
        level = vc.env_level;
        phase = vc.env_phase;
        pc = phase_curve(phase, a1, a2);
        rt = pc.curve.at(level);
      }
    }
    const int32_t raw = noise ? run.noise[f] : gauss4(vc.samples, pos, counter);
    const int32_t out = clamp16(raw * level >> 15);

    // envelope_step, the rate carried from frame to frame
    if (phase == kAttack && level == kLevelMax) {
      phase = kDecay;
      pc = phase_curve(phase, a1, a2);
      rt = pc.curve.at(level);
    }
    env_counter += rt.inc;
    if (env_counter & pc.fire_bit) {
      env_counter = 0;
      level += rt.step;
      if (phase == kSustain) {
        if (level < 0 || level > kLevelMax) level = (a2 & 0x4000) ? 0 : kLevelMax;
      } else {
        level = clamp_level(level);
        if (phase == kDecay && level < ((a1 & 0xF) + 1) * 0x800) {
          phase = kSustain;
          pc = phase_curve(phase, a1, a2);
        }
      }
      rt = pc.curve.at(level);
    }

    counter += pitch;
    if (pos < kBlockSamples) {
      uint32_t n = counter >> 12;
      if (n > kBlockSamples - pos) n = kBlockSamples - pos;
      pos += n;
      counter -= n << 12;
    }
    if (run.capture) run.capture[f] = int16_t(out);
    if (run.acc) {
      __m128i* a = reinterpret_cast<__m128i*>(&run.acc[f]);
      const __m128i p = _mm_srai_epi32(_mm_madd_epi16(vol, _mm_set1_epi32(out & 0xFFFF)), 15);
      _mm_store_si128(a, _mm_add_epi32(_mm_load_si128(a), p));
    }
    if (phase == kRelease && level == 0) {
      ended = true;
      ++f;
      break;
    }
  }
  vc.pos = pos;
  vc.pitch_counter = counter;
  vc.env_level = uint16_t(level);
  vc.env_counter = env_counter;
  vc.env_phase = phase;
  if (ended) {
    vc.active = 0;
    if (run.capture) std::fill(run.capture + f, run.capture + run.frames, int16_t(0));
    if (sweep_l) sweep_run(sl.sw, reg_l, run.frames - f);
    if (sweep_r) sweep_run(sr.sw, reg_r, run.frames - f);
  }
  return true;
}

void sweep_run(Sweep& sw, uint16_t reg, uint32_t frames) {
  if (!(reg & 0x8000)) return;
  SweepStepper st(sw, reg);
  for (uint32_t f = 0; f < frames; ++f) st.step();
}

void voice_events_hold() {
  s_held.clear();
  s_holding = true;
}

void voice_events_release(bool record) {
  s_holding = false;
  if (!record || s_held.empty()) return;
  std::stable_sort(s_held.begin(), s_held.end(), [](const HeldEvent& a, const HeldEvent& b) { return a.frame < b.frame; });
  for (const HeldEvent& e : s_held) record_voice_event(e.kind, e.voice, e.addr);
  s_held.clear();
}

void sweep_env_step(Sweep& sw, uint16_t reg) {
  if (!(reg & 0x8000)) return;
  const bool negative = reg & 0x1000;
  const int32_t level = clamp_level(negative ? -int32_t(sw.level) : sw.level);
  const Rate rt = rate_rule(reg & 0x7F, reg & 0x2000, reg & 0x4000, level);
  if (!tick(sw.counter, rt.inc)) return;
  const int32_t next = clamp_level(level + rt.step);
  sw.level = int16_t(negative ? -next : next);
}

void start_voice(uint32_t v, uint32_t bank) {
  Voice& vc = s.voices[v];
  const uint16_t* regs = voice_regs(v);
  std::memset(&vc, 0, sizeof vc);
  vc.bank = bank;
  vc.active = 1;
  vc.cur_addr = (regs[kStart] & 0xFFFEu) * 8;
  vc.repeat_addr = (regs[kRepeat] & 0xFFFEu) * 8;
  vc.pos = kBlockSamples;  // the first frame fetches the first block
  s.key_on_count++;
  record_voice_event(SPU_EV_KEYON, v, vc.cur_addr);
}

void release_voice(uint32_t v) {
  Voice& vc = s.voices[v];
  if (!vc.active) return;
  record_voice_event(SPU_EV_KEYOFF, v, vc.cur_addr);
  vc.env_phase = kRelease;
  vc.env_counter = 0;
}

void key_on(uint32_t mask) {
  for (uint32_t v = 0; v < SPU_HW_VOICES; ++v) {
    if (!(mask >> v & 1)) continue;
    s.endx_latch &= ~(1u << v);
    start_voice(v, s.voices[v].next_bank);  // the binding is consumed
  }
}

void key_off(uint32_t mask) {
  for (uint32_t v = 0; v < SPU_HW_VOICES; ++v)
    if (mask >> v & 1) release_voice(v);
}

void record_voice_event(uint8_t kind, uint32_t v, uint32_t addr) {
  const uint16_t* r = voice_regs(v);
  record_event(kind, uint8_t(v), r[kPitch], addr, r[kAdsr1], r[kAdsr2], r[kVolL], r[kVolR]);
}

}  // namespace spu_detail
