/*
 * Applies an edited video settings record to the running session and saves it.
 * psx_video_apply_live reads the values in force through psx_video_current, gets a bit mask of the
 * changed live fields, trims it under netplay and pushes what is left to the shared globals, the
 * window and the renderer. The whole edited record then goes to the settings file through persist,
 * and the caller receives the restart bits. The settings path has to be set beforehand, or nothing
 * is written.
 */
#include "host/present/video_live.h"

#include <cstdio>
#include <string>

#include "config/user_settings.h"
#include "gpu/gr_backend.h"
#include "host/present/presenter_neighbours.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "host/quality/quality_state.h"
#include "netplay/core/netplay_core.h"

extern "C" {
// Dynamic resolution set-up and the host controller (not built yet; referenced weakly).
void dynres_setup(void) __attribute__((weak));
void dynres_host_controller_enable(int on) __attribute__((weak));
int dynres_host_controller_enabled(void) __attribute__((weak));
int gl_renderer_dynamic_resolution_ceiling(void) __attribute__((weak));
}

namespace {

// These bits are tested against the mask from psx_host_video_live_changes, so both sides must
// agree on each value.
enum : uint32_t {
    kLiveFullscreen = 1,
    kLiveTexture = 2,
    kLiveFmv = 4,
    kLiveScanlines = 8,
    kLiveAa = 16,
    kLiveDynres = 32,
    kLiveFramegen = 64,
};
constexpr uint32_t kNetplayAllowed = kLiveFullscreen | kLiveScanlines | kLiveAa;

std::string s_settings_path;

void persist(const PsxHostVideoSettings& e) {
    if (s_settings_path.empty()) return;
    try {
        // The file is loaded first so that settings outside the video record survive the save.
        QuenvarV4::UserSettings s = QuenvarV4::load_user_settings(s_settings_path);
        // A file that does not parse is the player's to mend; writing defaults over it would lose it.
        if (s.parse_failed) return;
        s.has_fullscreen = true, s.fullscreen = e.fullscreen;
        s.has_texture_filtering = true, s.texture_filtering = e.texture_filter;
        s.has_fmv_filter = true, s.fmv_filter = e.fmv_filter;
        s.has_scanlines = true, s.scanlines = e.scanlines != 0;
        // The record holds whole percent and the file a fraction: 50 is saved as 0.5.
        s.has_scanline_strength = true, s.scanline_strength = e.scanline_strength / 100.0;
        s.has_antialiasing = true, s.antialiasing = e.antialiasing != 0;
        s.has_dynamic_resolution = true, s.dynamic_resolution = e.dynamic_resolution != 0;
        s.has_frame_generation = true, s.frame_generation = e.frame_generation != 0;
        s.has_renderer = true, s.renderer = e.renderer;
        s.has_supersampling = true, s.supersampling = e.scale;
        s.has_render_thread = true, s.render_thread = e.render_thread != 0;
        s.has_present_thread = true, s.present_thread = e.present_thread != 0;
        s.has_internal_resolution = true, s.internal_resolution = e.internal_resolution;
        quality_save_user_settings(s_settings_path, s);
    } catch (...) {
        // The live change stays applied; the file keeps what it had.
    }
}

}  // namespace

extern "C" {

void psx_video_set_settings_path(const char* path) { s_settings_path = path ? path : ""; }

int psx_video_apply_live(const PsxHostVideoSettings* edited) {
    if (!edited) return 0;
    PsxHostVideoSettings cur{};
    // The first call of psx_video_current in a run also takes the boot snapshot, so it has to come
    // before the changes below.
    psx_video_current(&cur);
    uint32_t live = psx_host_video_live_changes(&cur, edited);
    // A change to a key the preset governs turns the choice into custom at the next save.
    if (g_quality_offered && g_quality_edit == psxq::kEditNone && psxq::live_edit(cur, *edited, g_quality_keys))
        g_quality_edit = psxq::kEditCustom;
    int result = 0;
    if (psx_netplay_active()) {
        // A changed field outside the allowed set is dropped from the mask and reported, yet
        // persist still writes it to the file.
        if (live & ~kNetplayAllowed) result |= VIDEO_NETPLAY_FIXED;
        live &= kNetplayAllowed;
    }
    const PsxHostVideoSettings& e = *edited;
    if (live & kLiveFullscreen) psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, e.fullscreen);
    if (live & kLiveTexture) {
        g_video_texfilter = psx_texture_filter_from_ui((unsigned)e.texture_filter);
        // A filter forced by a mod (0 or above) stays in force; the player's choice is only
        // remembered.
        if (g_mod_texfilter < 0) gr_set_texture_filter(g_video_texfilter);
    }
    if (live & kLiveFmv) {
        g_video_fmv_filter = e.fmv_filter;
        if (g_gl_active && gl_renderer_set_fmv_filter) gl_renderer_set_fmv_filter(g_video_fmv_filter);
    }
    if (live & kLiveScanlines) psx_video_set_scanlines(e.scanlines != 0, (float)(e.scanline_strength / 100.0));
    if (live & kLiveAa) g_video_aa = e.antialiasing != 0;
    if (live & kLiveDynres) {
        g_video_dynres = e.dynamic_resolution != 0;
        // Set-up runs before the controller is considered, and the controller is switched on only
        // if it is off and the renderer's ceiling is at least 2. Where the weak functions are not
        // linked in, only the flag changes.
        if (g_video_dynres) {
            if (dynres_setup) dynres_setup();
            if (dynres_host_controller_enabled && !dynres_host_controller_enabled() && dynres_host_controller_enable &&
                gl_renderer_dynamic_resolution_ceiling && gl_renderer_dynamic_resolution_ceiling() >= 2)
                dynres_host_controller_enable(1);
        } else if (dynres_host_controller_enable) {
            dynres_host_controller_enable(0);
        }
    }
    // Without the OpenGL renderer g_frame_generation keeps its old value, although the choice is
    // still saved.
    if ((live & kLiveFramegen) && g_gl_active) {
        g_frame_generation = e.frame_generation != 0;
        if (gl_renderer_set_frame_generation) gl_renderer_set_frame_generation(g_frame_generation);
    }
    // Runs even when no live bit is set, because restart-class fields are stored here and not
    // applied.
    persist(e);
    return result | (int)psx_host_video_restart_bits(&g_video_boot, edited);
}

}  // extern "C"
