// CD-ROM controller registers as an idle drive: the index register selects the bank, the parameter
// FIFO is empty and writable, no response, data or interrupt is ever pending, and the interrupt
// enable register reads back. Replaced by the real controller.
#include "core/io_devices.h"

#include <cstdint>

namespace {
uint8_t s_index = 0;
uint8_t s_irq_enable = 0;

constexpr uint32_t kStatusParamEmpty = 0x08u;
constexpr uint32_t kStatusParamNotFull = 0x10u;
constexpr uint32_t kIrqRegUnusedBits = 0xE0u;  // read as ones
}  // namespace

extern "C" {

uint32_t cdrom_read(uint32_t addr) {
  switch (addr & 3u) {
    case 0: return kStatusParamEmpty | kStatusParamNotFull | s_index;
    case 3: return kIrqRegUnusedBits | ((s_index & 1u) ? 0u : (s_irq_enable & 0x1Fu));
    default: return 0;  // response and data FIFOs are empty
  }
}

void cdrom_write(uint32_t addr, uint32_t value) {
  const uint32_t reg = addr & 3u;
  if (reg == 0) {
    s_index = uint8_t(value & 3u);
  } else if (reg == 2 && s_index == 1) {
    s_irq_enable = uint8_t(value & 0x1Fu);
  }
}

void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

}  // extern "C"
