// What the presenter calls in subsystems that are not built yet (OpenGL renderer, frame generation,
// rewind, save-state menu, input, MDEC, CD-ROM, mods). They are referenced weakly: a missing one is
// skipped and the presenter behaves as if that subsystem were off.
#pragma once

#include <cstdint>

struct SDL_Window;

extern "C" {
// OpenGL renderer and frame generation
void gl_renderer_set_swap_interval(int interval) __attribute__((weak));
void gl_renderer_set_interpolation(int mode, int blend, double host_hz, int fps, double guest_hz)
    __attribute__((weak));
int gl_renderer_interpolation_owns_cadence(void) __attribute__((weak));
void gl_renderer_set_present_thread(int on, int slots) __attribute__((weak));
int gl_renderer_render_thread_start(int frames) __attribute__((weak));
void gl_renderer_render_thread_frame_boundary(void) __attribute__((weak));
void gl_renderer_set_frame_generation_method(int method) __attribute__((weak));
void gl_renderer_set_frame_generation(int on) __attribute__((weak));
void gl_renderer_frame_gen_configure(double display_hz, double guest_hz) __attribute__((weak));
void gl_renderer_present_blank(void) __attribute__((weak));
int gl_renderer_warm_next_state(int smooth) __attribute__((weak));
void gl_renderer_present(const uint32_t* pixels, int w, int h, int aa, int keep43, int flags)
    __attribute__((weak));
void gl_renderer_present_vram(int x, int y, int w, int h, int aa, int keep43) __attribute__((weak));
int gl_renderer_present_wide_fbo(int x, int y, int h, int aa) __attribute__((weak));
void gl_renderer_sync_cpu(void) __attribute__((weak));
void gl_renderer_flush_cpu_uploads(void) __attribute__((weak));
void gl_renderer_set_fmv_filter(int filter) __attribute__((weak));
void gl_renderer_note_present_depth24(int on) __attribute__((weak));
void gl_renderer_set_interpolation_suspended(int on) __attribute__((weak));
void gl_renderer_set_display_aspect(int num, int den) __attribute__((weak));
int gl_renderer_set_scanlines(int on, float strength) __attribute__((weak));
// Save states, rewind and self-check
int psx_rewind_needs_present(void) __attribute__((weak));
int psx_savestate_menu_needs_present(void) __attribute__((weak));
// Host pause loop and menu service
void host_pause_service(void) __attribute__((weak));
void host_pause_loop(void) __attribute__((weak));
// Input
void sio_set_pad_state_slot(int slot, uint16_t state) __attribute__((weak));
// Devices
int mdec_recently_active(int tenths) __attribute__((weak));
void cdrom_savestate_boost_vblank(void) __attribute__((weak));
// Audio
void audio_pump(void) __attribute__((weak));
// Run-time code: autocapture and background compilation
void overlay_code_store_frame(void) __attribute__((weak));
// Widescreen projection refresh
void refresh_widescreen_projection(void) __attribute__((weak));
}
