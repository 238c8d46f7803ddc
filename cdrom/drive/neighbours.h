// What the CD-ROM controller calls in other subsystems: the clock and interrupt controller, the DMA
// controller, the SPU's CD input, the frame counter, diagnostics, netplay and save-state scope.
// Subsystems that may be absent are referenced weakly and their calls skipped.
#pragma once
#include <cstdint>

#include "core/timing/clock.h"
#include "core/hooks/debug_hooks.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/timing/video_timing.h"

extern "C" {
bool dma_cdrom_transfer_active(void) __attribute__((weak));
int psx_netplay_cd_bisect_active(void) __attribute__((weak));
uint32_t psx_netplay_sim_tick(void) __attribute__((weak));
int psx_netplay_is_resimulating(void) __attribute__((weak));
void savestate_set_disc_scope(int disc) __attribute__((weak));
void memcard_write_back_now(void) __attribute__((weak));
void audio_trace_event(uint32_t kind, int32_t value, uint32_t extra) __attribute__((weak));
}

namespace cdrom_nb {

inline uint64_t cycle() { return psx_cycle_count; }
inline void irq_raise() { psx_irq_raise(PSX_IRQ_CDROM, 0); }
inline bool dma_active() { return dma_cdrom_transfer_active && dma_cdrom_transfer_active(); }
inline uint32_t frame() { return (uint32_t)s_frame_count; }
inline uint32_t current_func() { return g_debug_current_func_addr; }
inline uint32_t last_store_pc() { return g_debug_last_store_pc; }
inline uint32_t irq_status() { return i_stat; }
inline uint64_t host_ms() { return psx_host_mono_ms(); }

inline bool bisect_active() { return psx_netplay_cd_bisect_active && psx_netplay_cd_bisect_active() == 1; }
inline uint32_t sim_tick() { return psx_netplay_sim_tick ? psx_netplay_sim_tick() : 0; }
inline int resimulating() { return psx_netplay_is_resimulating ? psx_netplay_is_resimulating() : 0; }
inline void disc_scope(int disc) {
    if (savestate_set_disc_scope) savestate_set_disc_scope(disc);
}
// A disc swap may end the game's session: the cards go to disk now, not at the end of a burst.
inline void cards_write_back() {
    if (memcard_write_back_now) memcard_write_back_now();
}
inline void audio_trace(uint32_t kind, int32_t value, uint32_t extra) {
    if (audio_trace_event) audio_trace_event(kind, value, extra);
}

// A register write may have scheduled something sooner than the device service expects.
inline void refresh_deadline() {
    if (!psx_in_device_service) psx_devices_recompute_deadline();
}

}  // namespace cdrom_nb
