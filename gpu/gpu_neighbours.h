// What the GPU core calls in other subsystems (interrupts, video timing, the presenter's timeline,
// diagnostics, netplay, the mod runtime). The wrappers below are the only callers; subsystems not
// built yet are referenced weakly and their calls skipped.
#pragma once

#include <cstdint>

#include "core/hooks/code_store_hooks.h"
#include "core/hooks/debug_hooks.h"
#include "core/generated/dispatch.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"
#include "core/hooks/netplay_hooks.h"
#include "core/timing/video_timing.h"
#include "gpu/gpu_hooks.h"

// Not built yet; referenced weakly.
extern "C" {
int sio_hold_present_for_card(void) __attribute__((weak));
void mod_runtime_on_vblank(void) __attribute__((weak));
void text_xlate_vram_upload(int x, int y, int w, int h) __attribute__((weak));
}

namespace gpu_nb {

inline void irq_raise(uint32_t source, uint32_t tag) { psx_irq_raise(source, tag); }

[[noreturn]] void fatal(const char* text);

inline void video_timing_set_pal(int pal) { (void)psx_video_timing_set_pal(pal); }

inline bool netplay_active() { return psx_netplay_active() != 0; }
inline bool in_exception() { return psx_get_in_exception() != 0; }
inline bool sio_holds_present() { return sio_hold_present_for_card && sio_hold_present_for_card() != 0; }
inline uint32_t sticky_bb_pc() { return psx_netplay_rb_sticky_bb_pc(); }
inline uint32_t compiled_irq_resume_pc() { return psx_compiled_irq_resume_pc(); }
inline uint32_t last_irq_check_pc() { return psx_last_irq_check_pc(); }

inline void mod_on_vblank() {
    if (mod_runtime_on_vblank) mod_runtime_on_vblank();
}

inline void text_xlate_upload(int x, int y, int w, int h) {
    if (text_xlate_vram_upload) text_xlate_vram_upload(x, y, w, h);
}

enum TimelineKind { TL_VBLANK = 1, TL_DISP_START = 2, TL_DRAW_AREA = 3, TL_FILL = 9 };

inline void timeline(int32_t kind, int32_t a, int32_t b) { gpu_timeline_note(kind, a, b); }

inline void event_aux(int32_t kind, uint32_t value, int32_t aux) { event_ring_record_aux(kind, value, aux); }

inline uint32_t exec_phase_swap(uint32_t phase) {
    const uint32_t prev = g_exec_phase;
    g_exec_phase = phase;
    return prev;
}

inline void exec_phase_restore(uint32_t prev) { g_exec_phase = prev; }

inline uint32_t current_func() { return g_debug_current_func_addr; }
inline uint32_t frame_number() { return (uint32_t)s_frame_count; }

}  // namespace gpu_nb
