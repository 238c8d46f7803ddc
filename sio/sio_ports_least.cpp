// Serial port (pads and memory cards) as an idle port with nothing plugged in: the transmitter is
// always ready, no byte ever arrives, mode/control/baud read back what was written, and no transfer
// or interrupt is ever in progress. Replaced by the real port model.
#include "core/io_devices.h"

#include <cstdint>

namespace {
// Per port (SIO0 at 0x1F801040, SIO1 at 0x1F801050): mode, control and baud halfwords.
struct PortRegs {
  uint16_t mode, ctrl, baud;
};
PortRegs s_ports[2];

constexpr uint32_t kStatTxReady = 0x0001u | 0x0004u;  // TX ready to start, TX finished
}  // namespace

extern "C" {

uint32_t sio_read(uint32_t addr) {
  PortRegs& p = s_ports[(addr >> 4) & 1u];
  switch (addr & 0xFu) {
    case 0x0: return 0xFFu;  // nothing received: the line floats high
    case 0x4: return kStatTxReady;
    case 0x8: return p.mode;
    case 0xA: return p.ctrl;
    case 0xE: return p.baud;
    default: return 0;
  }
}

void sio_write(uint32_t addr, uint32_t value) {
  PortRegs& p = s_ports[(addr >> 4) & 1u];
  switch (addr & 0xFu) {
    case 0x8: p.mode = uint16_t(value); break;
    case 0xA: p.ctrl = uint16_t(value & ~0x0050u); break;  // acknowledge and reset bits do not stick
    case 0xE: p.baud = uint16_t(value); break;
    default: break;
  }
}

void sio_tick(uint32_t) {}
void sio_advance(uint32_t) {}
uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
int sio_card_protocol_active(void) { return 0; }
uint32_t sio_get_seq(void) { return 0; }

}  // extern "C"
