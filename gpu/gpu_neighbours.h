// What the GPU core calls in other subsystems (interrupts, video timing, the presenter's timeline and
// colour model, diagnostics, netplay, the mod runtime).
//
// The symbols are referenced weakly: a program or test that links the GPU without one of those
// subsystems still links, and the call is skipped. The wrappers below are the only callers.
#pragma once

#include <cstdint>

extern "C" {
void psx_irq_raise(uint32_t source, uint32_t tag) __attribute__((weak));
[[noreturn]] void psx_fatal_halt(const char* message) __attribute__((weak));
int psx_video_timing_set_pal(int pal) __attribute__((weak));
int psx_netplay_active(void) __attribute__((weak));
uint32_t psx_netplay_rb_sticky_bb_pc(void) __attribute__((weak));
int psx_get_in_exception(void) __attribute__((weak));
int sio_hold_present_for_card(void) __attribute__((weak));
void mod_runtime_on_vblank(void) __attribute__((weak));
void text_xlate_vram_upload(int x, int y, int w, int h) __attribute__((weak));
void gpu_timeline_note(int32_t kind, int32_t a, int32_t b) __attribute__((weak));
void event_ring_record_aux(int32_t kind, uint32_t value, int32_t aux) __attribute__((weak));
extern uint32_t psx_compiled_irq_resume_pc __attribute__((weak));
extern uint32_t psx_last_irq_check_pc __attribute__((weak));
extern uint32_t g_exec_phase __attribute__((weak));
extern uint32_t g_debug_current_func_addr __attribute__((weak));
extern uint64_t s_frame_count __attribute__((weak));
}

namespace gpu_nb {

inline void irq_raise(uint32_t source, uint32_t tag) {
    if (psx_irq_raise) psx_irq_raise(source, tag);
}

[[noreturn]] void fatal(const char* text);

inline void video_timing_set_pal(int pal) {
    if (psx_video_timing_set_pal) (void)psx_video_timing_set_pal(pal);
}

inline bool netplay_active() { return psx_netplay_active && psx_netplay_active() != 0; }
inline bool in_exception() { return psx_get_in_exception && psx_get_in_exception() != 0; }
inline bool sio_holds_present() { return sio_hold_present_for_card && sio_hold_present_for_card() != 0; }
inline uint32_t sticky_bb_pc() { return psx_netplay_rb_sticky_bb_pc ? psx_netplay_rb_sticky_bb_pc() : 0; }
inline uint32_t compiled_irq_resume_pc() { return &psx_compiled_irq_resume_pc ? psx_compiled_irq_resume_pc : 0; }
inline uint32_t last_irq_check_pc() { return &psx_last_irq_check_pc ? psx_last_irq_check_pc : 0; }

inline void mod_on_vblank() {
    if (mod_runtime_on_vblank) mod_runtime_on_vblank();
}

inline void text_xlate_upload(int x, int y, int w, int h) {
    if (text_xlate_vram_upload) text_xlate_vram_upload(x, y, w, h);
}

enum TimelineKind { TL_VBLANK = 1, TL_DISP_START = 2, TL_DRAW_AREA = 3, TL_FILL = 9 };

inline void timeline(int32_t kind, int32_t a, int32_t b) {
    if (gpu_timeline_note) gpu_timeline_note(kind, a, b);
}

inline void event_aux(int32_t kind, uint32_t value, int32_t aux) {
    if (event_ring_record_aux) event_ring_record_aux(kind, value, aux);
}

inline uint32_t exec_phase_swap(uint32_t phase) {
    if (!&g_exec_phase) return 0;
    uint32_t prev = g_exec_phase;
    g_exec_phase = phase;
    return prev;
}

inline void exec_phase_restore(uint32_t prev) {
    if (&g_exec_phase) g_exec_phase = prev;
}

inline uint32_t current_func() { return &g_debug_current_func_addr ? g_debug_current_func_addr : 0; }
inline uint32_t frame_number() { return &s_frame_count ? (uint32_t)s_frame_count : 0; }

}  // namespace gpu_nb
