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

// The work area as one step sees it: its start, its size and the current address's offset in it,
// and whether an access can still raise the IRQ (only once until it is acknowledged).
struct WorkArea {
  int64_t base, size, cur;
  bool irq_armed;
};

WorkArea work_area() {
  const int64_t base = int64_t(s.regs[kRegRevBase]) * 8;
  return WorkArea{base, int64_t(SPU_RAM_BYTES) - base, int64_t(s.rev_cur) - base,
                  (ctrl() & kCtrlIrqEnable) && !s.irq_flag};
}

__attribute__((always_inline)) inline uint32_t work_addr(const WorkArea& w, uint32_t reg, int32_t extra) {
  int64_t off = w.cur + int64_t(s.regs[reg]) * 8 + extra;
  // Mostly inside the work area, else within one wrap of it: a division per access is a large part
  // of the step.
  if (uint64_t(off) >= uint64_t(w.size)) {
    if (off >= w.size) off -= w.size;
    else off += w.size;
    if (off < 0 || off >= w.size) {
      off %= w.size;
      if (off < 0) off += w.size;
    }
  }
  return uint32_t(w.base + off) & 0x7FFFE;
}

__attribute__((always_inline)) inline int32_t rev_read(const WorkArea& w, uint32_t reg, int32_t extra = 0) {
  const uint32_t a = work_addr(w, reg, extra);
  if (w.irq_armed) irq_test(a);
  return int16_t(get_le(&s.ram[a], 2));
}

__attribute__((always_inline)) inline void rev_write(const WorkArea& w, uint32_t reg, int32_t value, bool enable) {
  if (!enable) return;
  const uint32_t a = work_addr(w, reg, 0);
  if (w.irq_armed) irq_test(a);
  put_le(&s.ram[a], uint16_t(clamp16(value)), 2);
}

int32_t mul(int32_t a, int32_t b) { return a * b >> 15; }

}  // namespace

void reverb_step(int32_t left, int32_t right, bool we) {
  const int32_t lin = mul(sv(vLIN), left), rin = mul(sv(vRIN), right);
  const int32_t wall = sv(vWALL), iir = sv(vIIR);
  const WorkArea w = work_area();

  const int32_t ls_prev = rev_read(w, mLSAME, -2);
  rev_write(w, mLSAME, mul(lin + mul(rev_read(w, dLSAME), wall) - ls_prev, iir) + ls_prev, we);
  const int32_t rs_prev = rev_read(w, mRSAME, -2);
  rev_write(w, mRSAME, mul(rin + mul(rev_read(w, dRSAME), wall) - rs_prev, iir) + rs_prev, we);

  const int32_t ld_prev = rev_read(w, mLDIFF, -2);
  rev_write(w, mLDIFF, mul(lin + mul(rev_read(w, dRDIFF), wall) - ld_prev, iir) + ld_prev, we);
  const int32_t rd_prev = rev_read(w, mRDIFF, -2);
  rev_write(w, mRDIFF, mul(rin + mul(rev_read(w, dLDIFF), wall) - rd_prev, iir) + rd_prev, we);

  const int32_t l = mul(sv(vCOMB1), rev_read(w, mLCOMB1)) + mul(sv(vCOMB2), rev_read(w, mLCOMB2)) +
                    mul(sv(vCOMB3), rev_read(w, mLCOMB3)) + mul(sv(vCOMB4), rev_read(w, mLCOMB4));
  const int32_t r = mul(sv(vCOMB1), rev_read(w, mRCOMB1)) + mul(sv(vCOMB2), rev_read(w, mRCOMB2)) +
                    mul(sv(vCOMB3), rev_read(w, mRCOMB3)) + mul(sv(vCOMB4), rev_read(w, mRCOMB4));

  const int32_t apf1 = -int32_t(s.regs[dAPF1]) * 8, apf2 = -int32_t(s.regs[dAPF2]) * 8;
  const int32_t va1 = sv(vAPF1), va2 = sv(vAPF2);
  int32_t l1 = l - mul(rev_read(w, mLAPF1, apf1), va1);
  rev_write(w, mLAPF1, l1, we);
  l1 = clamp16(l1);
  int32_t r1 = r - mul(rev_read(w, mRAPF1, apf1), va1);
  rev_write(w, mRAPF1, r1, we);
  r1 = clamp16(r1);

  int32_t l2 = rev_read(w, mLAPF1, apf1) + mul(l1, va1) - mul(rev_read(w, mLAPF2, apf2), va2);
  rev_write(w, mLAPF2, l2, we);
  l2 = clamp16(l2);
  const int32_t lout = rev_read(w, mLAPF2, apf2) + mul(l2, va2);
  int32_t r2 = rev_read(w, mRAPF1, apf1) + mul(r1, va1) - mul(rev_read(w, mRAPF2, apf2), va2);
  rev_write(w, mRAPF2, r2, we);
  r2 = clamp16(r2);
  const int32_t rout = rev_read(w, mRAPF2, apf2) + mul(r2, va2);

  s.rev_out_l = mul(clamp16(lout), sv(kRegRevVolL));
  s.rev_out_r = mul(clamp16(rout), sv(kRegRevVolR));

  const uint32_t base = uint32_t(s.regs[kRegRevBase]) * 8;
  s.rev_cur = (s.rev_cur + 2) & 0x7FFFE;
  if (s.rev_cur <= base) s.rev_cur = base;
}

}  // namespace spu_detail
