// SPU reverb: the delay network in its work area at the top of SPU RAM, one step per two output
// frames, configured by the registers at 0x1F801DC0-0x1F801DFF.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "spu/spu_internal.h"

namespace spu_detail {

namespace {

// Configuration register word indexes.
enum : uint32_t {
  dAPF1 = 0x1C0 / 2, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
  mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
  mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};
constexpr uint32_t kConfigWords = 32;

int32_t sv(uint32_t reg) { return int16_t(s.regs[reg]); }

// Every address one step touches, as (offset register, extra bytes): the delay reads one halfword
// before their write addresses, the all-pass reads trail their writes by the all-pass delays.
enum Tap : int {
  tLSamePrev, tDLSame, tLSame, tRSamePrev, tDRSame, tRSame,
  tLDiffPrev, tDRDiff, tLDiff, tRDiffPrev, tDLDiff, tRDiff,
  tLComb1, tLComb2, tLComb3, tLComb4, tRComb1, tRComb2, tRComb3, tRComb4,
  tLApf1Read, tLApf1, tRApf1Read, tRApf1, tLApf2Read, tLApf2, tRApf2Read, tRApf2,
  kTaps
};
enum Extra { kNone, kPrev, kApf1, kApf2 };
struct TapDef {
  uint32_t reg;
  Extra extra;
};
constexpr TapDef kTapDefs[kTaps] = {
    {mLSAME, kPrev}, {dLSAME, kNone}, {mLSAME, kNone}, {mRSAME, kPrev}, {dRSAME, kNone}, {mRSAME, kNone},
    {mLDIFF, kPrev}, {dRDIFF, kNone}, {mLDIFF, kNone}, {mRDIFF, kPrev}, {dLDIFF, kNone}, {mRDIFF, kNone},
    {mLCOMB1, kNone}, {mLCOMB2, kNone}, {mLCOMB3, kNone}, {mLCOMB4, kNone},
    {mRCOMB1, kNone}, {mRCOMB2, kNone}, {mRCOMB3, kNone}, {mRCOMB4, kNone},
    {mLAPF1, kApf1}, {mLAPF1, kNone}, {mRAPF1, kApf1}, {mRAPF1, kNone},
    {mLAPF2, kApf2}, {mLAPF2, kNone}, {mRAPF2, kApf2}, {mRAPF2, kNone},
};

// The taps' offsets reduced into the work area once per configuration: a step then places each with
// one conditional subtraction (the configuration changes only by register writes, between steps).
struct TapPlan {
  bool valid = false;
  alignas(16) uint16_t config[kConfigWords];
  uint16_t base_reg;
  int32_t base, size;
  alignas(16) int32_t at[kTaps];  // base + each offset, the offset in [0, size)
  // Stages whose reads see no cell written earlier in the same step, so that their reads may come
  // first and left and right run side by side: the four same/different-side filters, the all-pass.
  bool filters_apart, all_pass_apart;
};
TapPlan s_plan;
// Set while a block is rendered: its registers cannot change, so the plan made at its start holds.
bool s_plan_held;

// a mod m in [0, m).
int64_t floor_mod(int64_t a, int64_t m) {
  a %= m;
  return a < 0 ? a + m : a;
}

// Whether the configuration registers still hold what the plan was made from (64 bytes, compared
// sixteen at a time: this runs every step).
bool plan_current(const uint16_t* config) {
  __m128i same = _mm_set1_epi8(-1);
  for (uint32_t i = 0; i < kConfigWords; i += 8)
    same = _mm_and_si128(same, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(config + i)),
                                               _mm_load_si128(reinterpret_cast<const __m128i*>(s_plan.config + i))));
  return _mm_movemask_epi8(same) == 0xFFFF && s_plan.base_reg == s.regs[kRegRevBase] && s_plan.valid;
}

const TapPlan& tap_plan() {
  const uint16_t* config = &s.regs[dAPF1];
  if (plan_current(config)) return s_plan;
  s_plan.valid = true;
  std::memcpy(s_plan.config, config, sizeof s_plan.config);
  s_plan.base_reg = s.regs[kRegRevBase];
  s_plan.base = int32_t(s_plan.base_reg) * 8;
  s_plan.size = int32_t(SPU_RAM_BYTES) - s_plan.base;
  const int64_t extra[4] = {0, -2, -int64_t(s.regs[dAPF1]) * 8, -int64_t(s.regs[dAPF2]) * 8};
  for (int k = 0; k < kTaps; ++k)
    s_plan.at[k] = s_plan.base + int32_t(floor_mod(int64_t(s.regs[kTapDefs[k].reg]) * 8 + extra[kTapDefs[k].extra],
                                                   s_plan.size));
  // Offsets in [0, size) place two taps on one cell exactly when they are equal, at every step. A
  // filter reads after the writes of the filters before it; the all-pass reads come again after its
  // writes.
  auto shares = [](std::initializer_list<Tap> reads, std::initializer_list<Tap> writes) {
    for (Tap r : reads)
      for (Tap w : writes)
        if (s_plan.at[r] == s_plan.at[w]) return true;
    return false;
  };
  s_plan.filters_apart = !shares({tRSamePrev, tDRSame}, {tLSame}) &&
                         !shares({tLDiffPrev, tDRDiff}, {tLSame, tRSame}) &&
                         !shares({tRDiffPrev, tDLDiff}, {tLSame, tRSame, tLDiff});
  s_plan.all_pass_apart =
      !shares({tLApf1Read, tRApf1Read, tLApf2Read, tRApf2Read}, {tLApf1, tRApf1, tLApf2, tRApf2});
  return s_plan;
}

// The byte addresses of this step's taps, read and written through `ram`: SPU RAM, or SPU RAM moved
// on by 2 bytes a step through a run of steps that place no tap past the end of the work area.
struct StepAddrs {
  alignas(16) uint32_t at[kTaps];
  uint8_t* ram;
};

__attribute__((always_inline)) inline void step_addrs(const TapPlan& p, uint32_t rev_cur, StepAddrs* a) {
  // The current address lies in the work area unless a restored snapshot put it elsewhere: reduce it
  // only then.
  int32_t cur = int32_t(rev_cur) - p.base;
  if (uint32_t(cur) >= uint32_t(p.size)) cur = int32_t(floor_mod(int64_t(rev_cur) - p.base, p.size));
  const __m128i vcur = _mm_set1_epi32(cur), vsize = _mm_set1_epi32(p.size);
  const __m128i last = _mm_set1_epi32(int32_t(SPU_RAM_BYTES) - 1), mask = _mm_set1_epi32(0x7FFFE);
#pragma GCC unroll 7
  for (int k = 0; k < kTaps; k += 4) {
    __m128i t = _mm_add_epi32(vcur, _mm_load_si128(reinterpret_cast<const __m128i*>(&p.at[k])));
    t = _mm_sub_epi32(t, _mm_and_si128(_mm_cmpgt_epi32(t, last), vsize));  // both offsets < size: one wrap at most
    _mm_store_si128(reinterpret_cast<__m128i*>(&a->at[k]), _mm_and_si128(t, mask));
  }
  // Taps are read back from memory, one load each, not moved out of the vector registers lane by lane.
  asm("" : "+m"(a->at));
  a->ram = s.ram;
}

// A step's taps as the stages read them: the RAM pointer held by value, so that it stays in a
// register across the byte stores into SPU RAM (which could alias a StepAddrs in memory).
struct TapView {
  const uint32_t* at;
  uint8_t* ram;
};

// The steps, this one included, before the first tap passes the end of SPU RAM (the work area's end):
// until then each tap is 2 bytes on from where it was the step before. A current address outside the
// work area (a restored snapshot's) jumps to its start after the step: a run of one.
uint32_t run_steps(const TapPlan& p, uint32_t rev_cur, const StepAddrs& a) {
  if (uint32_t(int32_t(rev_cur) - p.base) >= uint32_t(p.size)) return 1;
  uint32_t room = SPU_RAM_BYTES;
  for (int k = 0; k < kTaps; ++k) room = std::min(room, SPU_RAM_BYTES - a.at[k]);
  return room / 2;
}
static_assert(kTaps % 4 == 0, "taps are placed four at a time");

// Irq: whether an access can still raise the IRQ (only once until it is acknowledged).
template <bool Irq>
__attribute__((always_inline)) inline int32_t rev_read(TapView a, Tap t) {
  const uint32_t at = a.at[t];
  if (Irq) irq_test(at);
  return int16_t(get_le16(&a.ram[at]));
}

template <bool Irq>
__attribute__((always_inline)) inline void rev_write(TapView a, Tap t, int32_t value, bool enable) {
  if (!enable) return;
  const uint32_t at = a.at[t];
  if (Irq) irq_test(at);
  put_le16(&a.ram[at], uint16_t(clamp16(value)));
}

// Exact: the filters multiply a sum of three 16-bit terms by a 16-bit volume, past 32 bits.
int32_t mul(int32_t a, int32_t b) { return int32_t(int64_t(a) * b >> 15); }

// The volumes of the network, read once for a run of steps (the registers cannot change during one).
struct Consts {
  int32_t vlin, vrin, wall, iir, va1, va2, vol_l, vol_r, comb[4];
  __m128i combs;  // vCOMB1-4 for left then right, 16-bit lanes
  // Factors for mul16 and mul_wide: 16-bit in each 32-bit lane.
  __m128i f_wall, f_va1, f_va2, f_vol_l, f_vol_r, f_iir;
};

__m128i factor16(int32_t f) { return _mm_set1_epi32(f & 0xFFFF); }

Consts consts() {
  Consts k;
  k.vlin = sv(vLIN);
  k.vrin = sv(vRIN);
  k.wall = sv(vWALL);
  k.iir = sv(vIIR);
  k.va1 = sv(vAPF1);
  k.va2 = sv(vAPF2);
  k.vol_l = sv(kRegRevVolL);
  k.vol_r = sv(kRegRevVolR);
  for (int i = 0; i < 4; ++i) k.comb[i] = sv(vCOMB1 + uint32_t(i));
  k.combs = _mm_setr_epi16(int16_t(k.comb[0]), int16_t(k.comb[1]), int16_t(k.comb[2]), int16_t(k.comb[3]),
                           int16_t(k.comb[0]), int16_t(k.comb[1]), int16_t(k.comb[2]), int16_t(k.comb[3]));
  k.f_wall = factor16(k.wall);
  k.f_va1 = factor16(k.va1);
  k.f_va2 = factor16(k.va2);
  k.f_vol_l = factor16(k.vol_l);
  k.f_vol_r = factor16(k.vol_r);
  k.f_iir = factor16(k.iir);
  return k;
}

// The current address after a step: on by 2, from the end of RAM (or from below the work area) to
// its start.
uint32_t next_cur(uint32_t cur, uint32_t base) {
  cur = (cur + 2) & 0x7FFFE;
  return cur <= base ? base : cur;
}

void advance_cur() { s.rev_cur = next_cur(s.rev_cur, uint32_t(s.regs[kRegRevBase]) * 8); }

// ---- Stages of a step four lanes at a time ----
// Lanes hold 32-bit values; factors below are 16-bit, zero-extended in their 32-bit lanes so that a
// multiply-add of 16-bit halves gives the signed product of a lane's low half.

int16_t tap16(TapView w, Tap t) { return int16_t(get_le16(&w.ram[w.at[t]])); }
void put_tap16(TapView w, Tap t, int v) { put_le16(&w.ram[w.at[t]], uint16_t(v)); }

// The low four 16-bit lanes sign-extended to 32 bits.
__m128i widen4(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
// mul() of lanes in the 16-bit range by 16-bit factors (factor16).
__m128i mul16(__m128i a, __m128i factor) { return _mm_srai_epi32(_mm_madd_epi16(a, factor), 15); }
// mul() of lanes past the 16-bit range (below 2^30 either way) by a 16-bit factor (factor16), exact
// as the scalar one: a lane is hi * 2^15 + lo with lo in [0, 2^15), and (a * f) >> 15 is
// hi * f + ((lo * f) >> 15), both products of 16-bit halves.
__m128i mul_wide(__m128i a, __m128i factor) {
  const __m128i lo = _mm_and_si128(a, _mm_set1_epi32(0x7FFF)), hi = _mm_srai_epi32(a, 15);
  return _mm_add_epi32(_mm_madd_epi16(hi, factor), mul16(lo, factor));
}
// clamp16 of four 32-bit lanes, as the low four 16-bit lanes.
__m128i sat4(__m128i v) { return _mm_packs_epi32(v, v); }

// Two taps sign-extended into 32-bit lanes 0 (left) and 2 (right).
__m128i pair(TapView w, Tap l, Tap r) {
  const __m128i v = _mm_insert_epi16(_mm_insert_epi16(_mm_setzero_si128(), tap16(w, l), 0), tap16(w, r), 4);
  return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16);
}

// The four same/different-side filters in the lanes of one vector, when no filter reads a cell an
// earlier one writes. Writes keep their order (a cell written twice ends with the later value).
__attribute__((always_inline)) inline void filters4(TapView w, const Consts& k, int32_t lin, int32_t rin,
                                                    bool we) {
  const __m128i d = widen4(_mm_setr_epi16(tap16(w, tDLSame), tap16(w, tDRSame), tap16(w, tDRDiff),
                                          tap16(w, tDLDiff), 0, 0, 0, 0));
  const __m128i prev = widen4(_mm_setr_epi16(tap16(w, tLSamePrev), tap16(w, tRSamePrev), tap16(w, tLDiffPrev),
                                             tap16(w, tRDiffPrev), 0, 0, 0, 0));
  const __m128i in = _mm_setr_epi32(lin, rin, lin, rin);
  const __m128i out =
      sat4(_mm_add_epi32(mul_wide(_mm_sub_epi32(_mm_add_epi32(in, mul16(d, k.f_wall)), prev), k.f_iir), prev));
  if (we) {
    put_tap16(w, tLSame, _mm_extract_epi16(out, 0));
    put_tap16(w, tRSame, _mm_extract_epi16(out, 1));
    put_tap16(w, tLDiff, _mm_extract_epi16(out, 2));
    put_tap16(w, tRDiff, _mm_extract_epi16(out, 3));
  }
}

// The comb sums l and r in lanes 0 and 2 (all eight products in one multiply). They read after every
// filter write and before every all-pass write, as in the scalar order.
__attribute__((always_inline)) inline __m128i combs(TapView w, const Consts& k) {
  const __m128i taps = _mm_setr_epi16(tap16(w, tLComb1), tap16(w, tLComb2), tap16(w, tLComb3), tap16(w, tLComb4),
                                      tap16(w, tRComb1), tap16(w, tRComb2), tap16(w, tRComb3), tap16(w, tRComb4));
  const __m128i vc = k.combs;
  const __m128i lo = _mm_mullo_epi16(taps, vc), hi = _mm_mulhi_epi16(taps, vc);
  const __m128i pl = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 15), pr = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 15);
  const __m128i half = _mm_add_epi32(_mm_unpacklo_epi64(pl, pr), _mm_unpackhi_epi64(pl, pr));
  return _mm_add_epi32(half, _mm_shuffle_epi32(half, _MM_SHUFFLE(2, 3, 0, 1)));  // l, l, r, r
}

// The two all-pass chains side by side from the comb sums (lanes 0 and 2), when none of their reads
// shares a cell with their writes. Gives the reverb's output.
__attribute__((always_inline)) inline void all_pass2(TapView w, const Consts& k, __m128i lr, bool we,
                                                     int32_t& out_l, int32_t& out_r) {
  const __m128i va1 = k.f_va1, va2 = k.f_va2;
  const __m128i apf1 = pair(w, tLApf1Read, tRApf1Read), apf2 = pair(w, tLApf2Read, tRApf2Read);
  const __m128i s1 = sat4(_mm_sub_epi32(lr, mul16(apf1, va1)));
  if (we) {
    put_tap16(w, tLApf1, _mm_extract_epi16(s1, 0));
    put_tap16(w, tRApf1, _mm_extract_epi16(s1, 2));
  }
  const __m128i s2 = sat4(_mm_sub_epi32(_mm_add_epi32(apf1, mul16(widen4(s1), va1)), mul16(apf2, va2)));
  if (we) {
    put_tap16(w, tLApf2, _mm_extract_epi16(s2, 0));
    put_tap16(w, tRApf2, _mm_extract_epi16(s2, 2));
  }
  const __m128i out = widen4(sat4(_mm_add_epi32(apf2, mul16(widen4(s2), va2))));
  out_l = _mm_cvtsi128_si32(mul16(out, k.f_vol_l));
  out_r = _mm_cvtsi128_si32(_mm_shuffle_epi32(mul16(out, k.f_vol_r), _MM_SHUFFLE(2, 2, 2, 2)));
}

// One step at the taps `w` gives, its output into out_l and out_r (the current address is not moved).
template <bool Irq>
__attribute__((always_inline)) inline void step(int32_t left, int32_t right, bool we, const Consts& k,
                                                const TapPlan& plan, const StepAddrs& addrs, int32_t& out_l,
                                                int32_t& out_r) {
  const TapView w{addrs.at, addrs.ram};
  const int32_t lin = mul(k.vlin, left), rin = mul(k.vrin, right);
  const int32_t wall = k.wall, iir = k.iir;
  auto rev_read = [&w](Tap t) __attribute__((always_inline)) { return spu_detail::rev_read<Irq>(w, t); };
  auto rev_write = [&w](Tap t, int32_t v, bool en) __attribute__((always_inline)) {
    spu_detail::rev_write<Irq>(w, t, v, en);
  };

  if (!Irq && plan.filters_apart) {
    filters4(w, k, lin, rin, we);
  } else {
    const int32_t ls_prev = rev_read(tLSamePrev);
    rev_write(tLSame, mul(lin + mul(rev_read(tDLSame), wall) - ls_prev, iir) + ls_prev, we);
    const int32_t rs_prev = rev_read(tRSamePrev);
    rev_write(tRSame, mul(rin + mul(rev_read(tDRSame), wall) - rs_prev, iir) + rs_prev, we);

    const int32_t ld_prev = rev_read(tLDiffPrev);
    rev_write(tLDiff, mul(lin + mul(rev_read(tDRDiff), wall) - ld_prev, iir) + ld_prev, we);
    const int32_t rd_prev = rev_read(tRDiffPrev);
    rev_write(tRDiff, mul(rin + mul(rev_read(tDLDiff), wall) - rd_prev, iir) + rd_prev, we);
  }

  int32_t l, r;
  if constexpr (!Irq) {
    const __m128i lr = combs(w, k);
    if (plan.all_pass_apart) {
      all_pass2(w, k, lr, we, out_l, out_r);
      return;
    }
    l = _mm_cvtsi128_si32(lr);
    r = _mm_cvtsi128_si32(_mm_shuffle_epi32(lr, _MM_SHUFFLE(2, 2, 2, 2)));
  } else {
    l = mul(k.comb[0], rev_read(tLComb1)) + mul(k.comb[1], rev_read(tLComb2)) + mul(k.comb[2], rev_read(tLComb3)) +
        mul(k.comb[3], rev_read(tLComb4));
    r = mul(k.comb[0], rev_read(tRComb1)) + mul(k.comb[1], rev_read(tRComb2)) + mul(k.comb[2], rev_read(tRComb3)) +
        mul(k.comb[3], rev_read(tRComb4));
  }

  const int32_t va1 = k.va1, va2 = k.va2;
  int32_t l1 = l - mul(rev_read(tLApf1Read), va1);
  rev_write(tLApf1, l1, we);
  l1 = clamp16(l1);
  int32_t r1 = r - mul(rev_read(tRApf1Read), va1);
  rev_write(tRApf1, r1, we);
  r1 = clamp16(r1);

  // The all-pass reads come again after the writes: with a delay of 0 they read what was written.
  int32_t l2 = rev_read(tLApf1Read) + mul(l1, va1) - mul(rev_read(tLApf2Read), va2);
  rev_write(tLApf2, l2, we);
  l2 = clamp16(l2);
  const int32_t lout = rev_read(tLApf2Read) + mul(l2, va2);
  int32_t r2 = rev_read(tRApf1Read) + mul(r1, va1) - mul(rev_read(tRApf2Read), va2);
  rev_write(tRApf2, r2, we);
  r2 = clamp16(r2);
  const int32_t rout = rev_read(tRApf2Read) + mul(r2, va2);

  out_l = mul(clamp16(lout), k.vol_l);
  out_r = mul(clamp16(rout), k.vol_r);
}

// The steps of a block, built apart for writes on and off (the write tests fold away).
template <bool We>
void run_block(const MixAcc* acc, uint32_t frames, int32_t* out, const Consts& k, const TapPlan& plan) {
  const uint32_t base = uint32_t(s.regs[kRegRevBase]) * 8;
  // The step's state in locals: the stores into SPU RAM would otherwise reload it every step.
  uint32_t cur = s.rev_cur;
  int32_t out_l = s.rev_out_l, out_r = s.rev_out_r, hold_l = s.rev_in_hold_l, hold_r = s.rev_in_hold_r;
  uint8_t phase = s.rev_phase;
  StepAddrs w;
  uint32_t run = 0;  // steps left in the run the taps `w` start
  // A frame that holds its input, and one that steps from the two: the frames go in such pairs
  // after a stepping frame left over from the block before.
  auto hold = [&](uint32_t f) __attribute__((always_inline)) {
    hold_l = acc[f].wet_l;
    hold_r = acc[f].wet_r;
    out[2 * f] = out_l;
    out[2 * f + 1] = out_r;
  };
  auto stepping = [&](uint32_t f) __attribute__((always_inline)) {
    if (run == 0) {
      step_addrs(plan, cur, &w);
      run = run_steps(plan, cur, w);
    } else {
      w.ram += 2;
    }
    --run;
    const int32_t old_l = out_l, old_r = out_r;
    step<false>(clamp16((acc[f].wet_l + hold_l) >> 1), clamp16((acc[f].wet_r + hold_r) >> 1), We, k, plan, w, out_l,
                out_r);
    cur = next_cur(cur, base);
    out[2 * f] = (old_l + out_l) >> 1;
    out[2 * f + 1] = (old_r + out_r) >> 1;
  };
  uint32_t f = 0;
  if (phase == 1 && frames > 0) {
    stepping(0);
    phase = 0;
    f = 1;
  }
  for (; f + 2 <= frames; f += 2) {
    hold(f);
    stepping(f + 1);
  }
  if (f < frames) {
    hold(f);
    phase = 1;
  }
  s.rev_phase = phase;
  s.rev_cur = cur;
  s.rev_out_l = out_l;
  s.rev_out_r = out_r;
  s.rev_in_hold_l = hold_l;
  s.rev_in_hold_r = hold_r;
}

}  // namespace

void reverb_hold_plan(bool hold) {
  if (hold) tap_plan();
  s_plan_held = hold;
}

void reverb_step(int32_t left, int32_t right, bool we) {
  const Consts k = consts();
  const TapPlan& plan = s_plan_held ? s_plan : tap_plan();
  StepAddrs w;
  step_addrs(plan, s.rev_cur, &w);
  if ((ctrl() & kCtrlIrqEnable) && !s.irq_flag)
    step<true>(left, right, we, k, plan, w, s.rev_out_l, s.rev_out_r);
  else
    step<false>(left, right, we, k, plan, w, s.rev_out_l, s.rev_out_r);
  advance_cur();
}

bool reverb_silent(bool we) { return !we && s.regs[kRegRevVolL] == 0 && s.regs[kRegRevVolR] == 0; }

void reverb_run(const MixAcc* acc, uint32_t frames, bool we, int32_t* out) {
  if (reverb_silent(we)) {
    // Without writes and with both output volumes 0 a step only moves the current address: its
    // reads reach nothing but an output multiplied by 0.
    for (uint32_t f = 0; f < frames; ++f) {
      const int32_t old_l = s.rev_out_l, old_r = s.rev_out_r;
      if (s.rev_phase == 0) {
        s.rev_in_hold_l = acc[f].wet_l;
        s.rev_in_hold_r = acc[f].wet_r;
        out[2 * f] = old_l;
        out[2 * f + 1] = old_r;
        s.rev_phase = 1;
      } else {
        s.rev_out_l = s.rev_out_r = 0;
        advance_cur();
        out[2 * f] = old_l >> 1;
        out[2 * f + 1] = old_r >> 1;
        s.rev_phase = 0;
      }
    }
    return;
  }
  const Consts k = consts();
  const TapPlan& plan = tap_plan();
  if (we)
    run_block<true>(acc, frames, out, k, plan);
  else
    run_block<false>(acc, frames, out, k, plan);
}

}  // namespace spu_detail
