// A minimal machine around the DMA controller for its tests: 2 MiB of RAM behind the bus callbacks,
// an interrupt log, and a guest clock whose device service advances the DMA controller.
// Include in exactly one source file of a test program: it defines the symbols.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/dma.h"

namespace fake {
inline uint8_t ram[0x200000];
inline std::vector<uint32_t> irqs;  // source << 16 | (tag & 0xFFFF)
inline uint64_t serviced_to = 0;
inline int service_calls = 0;
inline uint32_t sector_words = 512;
}  // namespace fake

extern "C" {
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint32_t g_psx_ram_size = 0x200000;
uint8_t* g_psx_ram = fake::ram;
uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int32_t psx_in_device_service = 0;
int32_t g_psx_render_pass_active = 0;
int32_t g_psx_guest_time_frozen = 0;

uint32_t cdrom_dma_sector_word_count(void) { return fake::sector_words; }

uint32_t psx_read_word(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, fake::ram + (addr & 0x1FFFFC), 4);
    return v;
}

void psx_write_word(uint32_t addr, uint32_t value) { std::memcpy(fake::ram + (addr & 0x1FFFFC), &value, 4); }

void psx_irq_raise(uint32_t source, uint32_t tag) { fake::irqs.push_back(source << 16 | (tag & 0xFFFF)); }

void psx_devices_service_to_now(void) {
    ++fake::service_calls;
    psx_in_device_service = 1;
    const uint64_t now = psx_cycle_count;
    if (now > fake::serviced_to) dma_advance((uint32_t)(now - fake::serviced_to));
    fake::serviced_to = now;
    psx_in_device_service = 0;
}
}

namespace fake {

inline void reset() {
    std::memset(ram, 0, sizeof(ram));
    irqs.clear();
    psx_cycle_count = 0;
    serviced_to = 0;
    service_calls = 0;
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    psx_in_device_service = 0;
    dma_init();
}

inline uint32_t word(uint32_t addr) { return psx_read_word(addr); }
inline void put(uint32_t addr, uint32_t v) { psx_write_word(addr, v); }

// Advances guest time and services the devices, as the run loop would.
inline void run(uint32_t cycles) {
    psx_cycle_count += cycles;
    psx_devices_service_to_now();
}

inline int dma_irqs() {
    int n = 0;
    for (uint32_t i : irqs)
        if ((i >> 16) == 3) ++n;
    return n;
}

}  // namespace fake

// Channel register addresses.
constexpr uint32_t dma_madr(int ch) { return 0x1F801080u + 16u * (uint32_t)ch; }
constexpr uint32_t dma_bcr(int ch) { return dma_madr(ch) + 4; }
constexpr uint32_t dma_chcr(int ch) { return dma_madr(ch) + 8; }
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
