// SPU reverb: the delay network in its work area at the top of SPU RAM, one step per two output
// frames, configured by the registers at 0x1F801DC0-0x1F801DFF.
#include "spu/spu_internal.h"

namespace spu_detail {

namespace {

// Configuration register word indexes.
enum : uint32_t {
  dAPF1 = 0x1C0 / 2, dAPF2, vIIR, vCOMB1, vCOMB2, vCOMB3, vCOMB4, vWALL, vAPF1, vAPF2,
  mLSAME, mRSAME, mLCOMB1, mRCOMB1, mLCOMB2, mRCOMB2, dLSAME, dRSAME, mLDIFF, mRDIFF,
  mLCOMB3, mRCOMB3, mLCOMB4, mRCOMB4, dLDIFF, dRDIFF, mLAPF1, mRAPF1, mLAPF2, mRAPF2, vLIN, vRIN,
};

int32_t sv(uint32_t reg) { return int16_t(s.regs[reg]); }

uint32_t work_addr(uint32_t reg, int32_t extra) {
  const int64_t base = int64_t(s.regs[kRegRevBase]) * 8;
  const int64_t size = int64_t(SPU_RAM_BYTES) - base;
  int64_t off = int64_t(s.rev_cur) - base + int64_t(s.regs[reg]) * 8 + extra;
  // Mostly within one wrap of the work area: a division per access is a large part of the step.
  if (off >= size) off -= size;
  else if (off < 0) off += size;
  if (off < 0 || off >= size) {
    off %= size;
    if (off < 0) off += size;
  }
  return uint32_t(base + off) & 0x7FFFE;
}

int32_t rev_read(uint32_t reg, int32_t extra = 0) {
  const uint32_t a = work_addr(reg, extra);
  irq_test(a);
  return int16_t(get_le(&s.ram[a], 2));
}

void rev_write(uint32_t reg, int32_t value, bool enable) {
  if (!enable) return;
  const uint32_t a = work_addr(reg, 0);
  irq_test(a);
  put_le(&s.ram[a], uint16_t(clamp16(value)), 2);
}

int32_t mul(int32_t a, int32_t b) { return a * b >> 15; }

}  // namespace

void reverb_step(int32_t left, int32_t right, bool we) {
  const int32_t lin = mul(sv(vLIN), left), rin = mul(sv(vRIN), right);
  const int32_t wall = sv(vWALL), iir = sv(vIIR);

  const int32_t ls_prev = rev_read(mLSAME, -2);
  rev_write(mLSAME, mul(lin + mul(rev_read(dLSAME), wall) - ls_prev, iir) + ls_prev, we);
  const int32_t rs_prev = rev_read(mRSAME, -2);
  rev_write(mRSAME, mul(rin + mul(rev_read(dRSAME), wall) - rs_prev, iir) + rs_prev, we);

  const int32_t ld_prev = rev_read(mLDIFF, -2);
  rev_write(mLDIFF, mul(lin + mul(rev_read(dRDIFF), wall) - ld_prev, iir) + ld_prev, we);
  const int32_t rd_prev = rev_read(mRDIFF, -2);
  rev_write(mRDIFF, mul(rin + mul(rev_read(dLDIFF), wall) - rd_prev, iir) + rd_prev, we);

  const int32_t l = mul(sv(vCOMB1), rev_read(mLCOMB1)) + mul(sv(vCOMB2), rev_read(mLCOMB2)) +
                    mul(sv(vCOMB3), rev_read(mLCOMB3)) + mul(sv(vCOMB4), rev_read(mLCOMB4));
  const int32_t r = mul(sv(vCOMB1), rev_read(mRCOMB1)) + mul(sv(vCOMB2), rev_read(mRCOMB2)) +
                    mul(sv(vCOMB3), rev_read(mRCOMB3)) + mul(sv(vCOMB4), rev_read(mRCOMB4));

  const int32_t apf1 = -int32_t(s.regs[dAPF1]) * 8, apf2 = -int32_t(s.regs[dAPF2]) * 8;
  const int32_t va1 = sv(vAPF1), va2 = sv(vAPF2);
  int32_t l1 = l - mul(rev_read(mLAPF1, apf1), va1);
  rev_write(mLAPF1, l1, we);
  l1 = clamp16(l1);
  int32_t r1 = r - mul(rev_read(mRAPF1, apf1), va1);
  rev_write(mRAPF1, r1, we);
  r1 = clamp16(r1);

  int32_t l2 = rev_read(mLAPF1, apf1) + mul(l1, va1) - mul(rev_read(mLAPF2, apf2), va2);
  rev_write(mLAPF2, l2, we);
  l2 = clamp16(l2);
  const int32_t lout = rev_read(mLAPF2, apf2) + mul(l2, va2);
  int32_t r2 = rev_read(mRAPF1, apf1) + mul(r1, va1) - mul(rev_read(mRAPF2, apf2), va2);
  rev_write(mRAPF2, r2, we);
  r2 = clamp16(r2);
  const int32_t rout = rev_read(mRAPF2, apf2) + mul(r2, va2);

  s.rev_out_l = mul(clamp16(lout), sv(kRegRevVolL));
  s.rev_out_r = mul(clamp16(rout), sv(kRegRevVolR));

  const uint32_t base = uint32_t(s.regs[kRegRevBase]) * 8;
  s.rev_cur = (s.rev_cur + 2) & 0x7FFFE;
  if (s.rev_cur <= base) s.rev_cur = base;
}

}  // namespace spu_detail
