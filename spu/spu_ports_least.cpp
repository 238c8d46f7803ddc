// SPU registers as a silent SPU: every register reads back what was written, and the status
// register mirrors the control register's mode bits as an idle SPU does. Replaced by the real SPU.
#include "core/io_devices.h"

#include <cstdint>

namespace {
uint16_t s_regs[0x400 / 2];  // 0x1F801C00-0x1F801FFF
constexpr uint32_t kCtrl = 0x1AA / 2;  // SPU control (0x1F801DAA)
constexpr uint32_t kStat = 0x1AE / 2;  // SPU status (0x1F801DAE)
}  // namespace

extern "C" {

uint32_t spu_read(uint32_t addr) {
  const uint32_t i = (addr & 0x3FFu) / 2;
  if (i == kStat) return s_regs[kCtrl] & 0x3Fu;
  return s_regs[i];
}

void spu_write(uint32_t addr, uint32_t value) {
  const uint32_t i = (addr & 0x3FFu) / 2;
  if (i == kStat) return;  // read-only
  s_regs[i] = uint16_t(value);
}

uint32_t spu_ctrl_read(void) { return s_regs[kCtrl]; }

}  // extern "C"

// Until the voices render, there is nothing to catch up.
#include "spu/spu_internal.h"
#include "core/clock.h"
extern "C" void spu_catch_up(void) {}
uint64_t spu_detail::guest_cycles() { return psx_get_cycle_count(); }
