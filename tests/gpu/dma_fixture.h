// The DMA controller's test machine: the real bus RAM, interrupt controller and guest clock, with a
// device table that services only the DMA controller.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "gpu/dma/dma.h"

namespace dmat {

inline const PsxDeviceTable* dma_only_devices() {
    static PsxDeviceTable t = [] {
        PsxDeviceTable d{};
        d.dma_advance = dma_advance;
        d.dma_cycles_to_internal_event = dma_cycles_to_internal_event;
        d.dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq;
        return d;
    }();
    return &t;
}

inline void reset() {
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_2MB);
    psx_cycles_reset_for_boot();
    g_psx_gcs_recip_q16 = 0x10000;
    g_event_step_conservative = 0;
    g_ls_replay_active = 0;
    g_psx_guest_time_frozen = 0;
    g_psx_render_pass_active = 0;
    psx_devices_set_table(dma_only_devices());
    i_stat = 0;
    dma_init();
}

inline uint32_t word(uint32_t addr) { return psx_read_word(addr); }
inline void put(uint32_t addr, uint32_t v) { psx_write_word(addr, v); }

// Advances guest time and services the devices, as the run loop would.
inline void run(uint32_t cycles) {
    psx_cycle_count += cycles;
    psx_devices_service_to_now();
}

// Whether the DMA interrupt was raised since the last call (and forgets it).
inline bool take_dma_irq() {
    const bool raised = (i_stat >> PSX_IRQ_DMA) & 1;
    i_stat &= ~(1u << PSX_IRQ_DMA);
    return raised;
}

}  // namespace dmat

// Channel register addresses.
constexpr uint32_t dma_madr(int ch) { return 0x1F801080u + 16u * (uint32_t)ch; }
constexpr uint32_t dma_bcr(int ch) { return dma_madr(ch) + 4; }
constexpr uint32_t dma_chcr(int ch) { return dma_madr(ch) + 8; }
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
