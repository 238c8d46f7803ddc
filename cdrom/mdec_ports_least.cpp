// MDEC registers as an idle decoder: no output, an empty input FIFO, the status word of a decoder
// after reset. Replaced by the real decoder.
#include "core/io_devices.h"

#include <cstdint>

namespace {
constexpr uint32_t kStatusIdle = 0x80040000u;  // output FIFO empty, no block in progress
uint32_t s_control_bits = 0;                   // DMA enables from the control register
}  // namespace

extern "C" {

uint32_t mdec_read(uint32_t addr) {
  if ((addr & 0xFu) == 4) return kStatusIdle | s_control_bits;
  return 0;
}

void mdec_write(uint32_t addr, uint32_t value) {
  if ((addr & 0xFu) != 4) return;  // commands and parameters go nowhere
  if (value & 0x80000000u) s_control_bits = 0;  // reset
  else s_control_bits = ((value >> 30) & 1u) << 28 | ((value >> 29) & 1u) << 27;
}

}  // extern "C"
