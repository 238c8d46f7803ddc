// SPU reverb: the delay network in its work area at the top of SPU RAM, one step per two output
// frames, configured by the registers at 0x1F801DC0-0x1F801DFF.
#include <emmintrin.h>

#include <cstring>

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
};
TapPlan s_plan;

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
  return s_plan;
}

// The byte addresses of this step's taps.
struct StepAddrs {
  alignas(16) uint32_t at[kTaps];
};

__attribute__((always_inline)) inline void step_addrs(const TapPlan& p, StepAddrs* a) {
  // The current address lies in the work area but after a write of the base register or a restored
  // snapshot: reduce it only then.
  int32_t cur = int32_t(s.rev_cur) - p.base;
  if (uint32_t(cur) >= uint32_t(p.size)) cur = int32_t(floor_mod(int64_t(s.rev_cur) - p.base, p.size));
  const __m128i vcur = _mm_set1_epi32(cur), vsize = _mm_set1_epi32(p.size);
  const __m128i last = _mm_set1_epi32(int32_t(SPU_RAM_BYTES) - 1), mask = _mm_set1_epi32(0x7FFFE);
#pragma GCC unroll 7
  for (int k = 0; k < kTaps; k += 4) {
    __m128i t = _mm_add_epi32(vcur, _mm_load_si128(reinterpret_cast<const __m128i*>(&p.at[k])));
    t = _mm_sub_epi32(t, _mm_and_si128(_mm_cmpgt_epi32(t, last), vsize));  // both offsets < size: one wrap at most
    _mm_store_si128(reinterpret_cast<__m128i*>(&a->at[k]), _mm_and_si128(t, mask));
  }
}
static_assert(kTaps % 4 == 0, "taps are placed four at a time");

// Irq: whether an access can still raise the IRQ (only once until it is acknowledged).
template <bool Irq>
__attribute__((always_inline)) inline int32_t rev_read(const StepAddrs& a, Tap t) {
  const uint32_t at = a.at[t];
  if (Irq) irq_test(at);
  return int16_t(get_le16(&s.ram[at]));
}

template <bool Irq>
__attribute__((always_inline)) inline void rev_write(const StepAddrs& a, Tap t, int32_t value, bool enable) {
  if (!enable) return;
  const uint32_t at = a.at[t];
  if (Irq) irq_test(at);
  put_le16(&s.ram[at], uint16_t(clamp16(value)));
}

int32_t mul(int32_t a, int32_t b) { return a * b >> 15; }

template <bool Irq>
void step(int32_t left, int32_t right, bool we) {
  const int32_t lin = mul(sv(vLIN), left), rin = mul(sv(vRIN), right);
  const int32_t wall = sv(vWALL), iir = sv(vIIR);
  const TapPlan& plan = tap_plan();
  StepAddrs w;
  step_addrs(plan, &w);
  auto rev_read = [&w](Tap t) __attribute__((always_inline)) { return spu_detail::rev_read<Irq>(w, t); };
  auto rev_write = [&w](Tap t, int32_t v, bool en) __attribute__((always_inline)) {
    spu_detail::rev_write<Irq>(w, t, v, en);
  };

  const int32_t ls_prev = rev_read(tLSamePrev);
  rev_write(tLSame, mul(lin + mul(rev_read(tDLSame), wall) - ls_prev, iir) + ls_prev, we);
  const int32_t rs_prev = rev_read(tRSamePrev);
  rev_write(tRSame, mul(rin + mul(rev_read(tDRSame), wall) - rs_prev, iir) + rs_prev, we);

  const int32_t ld_prev = rev_read(tLDiffPrev);
  rev_write(tLDiff, mul(lin + mul(rev_read(tDRDiff), wall) - ld_prev, iir) + ld_prev, we);
  const int32_t rd_prev = rev_read(tRDiffPrev);
  rev_write(tRDiff, mul(rin + mul(rev_read(tDLDiff), wall) - rd_prev, iir) + rd_prev, we);

  const int32_t l = mul(sv(vCOMB1), rev_read(tLComb1)) + mul(sv(vCOMB2), rev_read(tLComb2)) +
                    mul(sv(vCOMB3), rev_read(tLComb3)) + mul(sv(vCOMB4), rev_read(tLComb4));
  const int32_t r = mul(sv(vCOMB1), rev_read(tRComb1)) + mul(sv(vCOMB2), rev_read(tRComb2)) +
                    mul(sv(vCOMB3), rev_read(tRComb3)) + mul(sv(vCOMB4), rev_read(tRComb4));

  const int32_t va1 = sv(vAPF1), va2 = sv(vAPF2);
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

  s.rev_out_l = mul(clamp16(lout), sv(kRegRevVolL));
  s.rev_out_r = mul(clamp16(rout), sv(kRegRevVolR));

  const uint32_t base = uint32_t(s.regs[kRegRevBase]) * 8;
  s.rev_cur = (s.rev_cur + 2) & 0x7FFFE;
  if (s.rev_cur <= base) s.rev_cur = base;
}

}  // namespace

void reverb_step(int32_t left, int32_t right, bool we) {
  if ((ctrl() & kCtrlIrqEnable) && !s.irq_flag)
    step<true>(left, right, we);
  else
    step<false>(left, right, we);
}

}  // namespace spu_detail
