// What save states, rewind and the self-check call in subsystems this build may not have (netplay
// sessions, the mod runtime, the OpenGL renderer, projection capture, the diagnostics watchdogs, the
// local mouse). They are referenced weakly: a missing one is skipped, as if that subsystem were off.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Netplay and title profiles
int psx_netplay_is_host(void) __attribute__((weak));
int psx_netplay_request_save(void) __attribute__((weak));
int psx_netplay_request_load(void) __attribute__((weak));
void psx_netplay_on_rb_snap_loaded(void) __attribute__((weak));
int psx_mod_netplay_savestates_supported(void) __attribute__((weak));
// Mod runtime
void mod_runtime_on_savestate_loaded(void) __attribute__((weak));
// HD texture replacement: the upload tracking kept beside a slot
int gpu_hd_textures_residency_save(uint8_t** out_blob, size_t* out_length) __attribute__((weak));
int gpu_hd_textures_residency_load(const uint8_t* blob, size_t length) __attribute__((weak));
// Renderers
void psx_projection_reset_session(void) __attribute__((weak));
void gl_renderer_restage_vram_after_savestate(void) __attribute__((weak));
void gl_renderer_invalidate_present(void) __attribute__((weak));
int gl_renderer_present_hold_last(void) __attribute__((weak));
void gl_renderer_present_blank(void) __attribute__((weak));
void gl_renderer_set_interpolation_suspended(int flag) __attribute__((weak));
// Input, diagnostics and shutdown
void psx_local_mouse_reset(void) __attribute__((weak));
void starvation_watchdog_heartbeat(void) __attribute__((weak));
void shutdown_runtime(void) __attribute__((weak));
}

namespace savestate_detail {
inline void call_if(void (*fn)()) {
    if (fn) fn();
}
// False only when an active title profile forbids save states.
inline bool title_profile_allows_saves() {
    return !psx_mod_netplay_savestates_supported || psx_mod_netplay_savestates_supported() != 0;
}
}  // namespace savestate_detail
