// Presentation, pacing, load and controller setters for plugins, and the per-present frame hooks.
#include "mod_system/services/presentation_setters.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/sites/tags.h"
#include "hd_textures/session/hd_session.h"
#include "host/input/controller_outputs.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/presenter_accel.h"
#include "host/present/video_state.h"
#include "mod_system/plugins/mod_runtime_setters.h"
#include "render_gl/passes/interp.h"
#include "savestate/rewind/rewind.h"
#include "savestate/slots/slots.h"

extern "C" {
// Checks what plugins ask of presentation, pacing, loading, input and HD textures, then stores it
// in globals or forwards it to the owning subsystem. A value that fails its range check leaves the
// setting as it was. Load and disc requests are only recorded here; the mod_session functions in
// session_requests.cpp clear them before activation and apply them after it. Widescreen tags pass
// straight through, and frame hooks collect in one list that mod_run_frame_hooks walks.
int psx_netplay_active(void);
// Weak, as is the next one: without a definition the address is null, so each is tested before it
// is called.
int psx_netplay_resimulating(void) __attribute__((weak));
int psx_netplay_local_port(void) __attribute__((weak));

// A multiplier of 0 is a real request (uncapped), which is why "none" has to be negative.
int32_t g_mod_load_wall_multiplier = -1;
int32_t g_mod_load_release_frames = -1;
int32_t g_mod_disc_speed_divisor = -1;
// Also stays -1 when a mod asks for a nonzero divisor, since the instant budget belongs to divisor
// 0 only.
int32_t g_mod_disc_instant_rate = -1;
char g_bezel_path[4096] = "";
}

namespace {

// Built on first use, so a hook can be registered from another file's static initialiser whatever
// the initialisation order.
std::vector<void (*)(void)>& frame_hooks() {
    static std::vector<void (*)(void)> hooks;
    return hooks;
}

// Bounding both terms also keeps the products in the aspect check tiny, at most 297 and 396.
bool aspect_term(uint32_t v) { return v >= 1 && v <= 99; }
// 0 is let through as a special value: uncapped for the VBlank rate, display refresh for
// interpolation. 1 to 59 are refused.
bool rate_valid(uint32_t fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

}  // namespace

extern "C" {

// An out-of-range mode is ignored without a message. A valid one is both recorded and handed to
// the renderer at once.
void psx_mod_set_texture_filter(uint32_t mode) {
    if (mode > 2) return;
    g_mod_texfilter = int32_t(mode);
    gr_set_texture_filter(int(mode));
}

int psx_mod_set_rewind_blocked(int blocked) {
    psx_rewind_set_title_blocked(blocked);
    return 1;
}

int psx_mod_set_savestate_blocked(int blocked) {
    savestate_set_title_blocked(blocked);
    return 1;
}

// Only port 0 is served. A pulse suppressed during netplay still returns 1, so a plugin sees the
// same answer whether or not this peer feels it.
int psx_mod_set_host_rumble(uint32_t port, uint32_t on, uint32_t strength) {
    if (port != 0) return 0;
    // A re-simulated frame already pulsed when it first ran; only port 0's own peer feels it.
    if (psx_netplay_active() &&
        ((psx_netplay_resimulating && psx_netplay_resimulating()) ||
         (psx_netplay_local_port && psx_netplay_local_port() != 0)))
        return 1;
    g_mod_rumble.small_on = on != 0 ? 1 : 0;
    // Clamped before narrowing: 300 becomes 255, where a bare cast would give 44.
    g_mod_rumble.large_level = uint8_t(strength > 255 ? 255 : strength);
    g_mod_rumble.active = 1;
    g_mod_rumble.vblank = g_rumble_vblank;
    return 1;
}

int psx_mod_set_widescreen_hud_size(uint32_t proportional) {
    if (proportional > 1) return 0;
    gpu_ws_set_auto_ui_proportional(int(proportional));
    return 1;
}

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
    // Refuses anything narrower than 4:3. 16:9 passes with 48 against 36; 5:4 fails with 15
    // against 16.
    if (!aspect_term(num) || !aspect_term(den) || 3 * num < 4 * den) {
        std::fprintf(stderr, "quenvar: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    g_video_aspect_num = int32_t(num);
    g_video_aspect_den = int32_t(den);
    // The adaptive view is switched off so that the fixed aspect is the one in force.
    g_ws_adaptive_view = 0;
    std::printf("quenvar: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
    if (!rate_valid(fps)) {
        std::fprintf(stderr, "quenvar: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    // Tells the next session's reset that the two periods below were changed and must be put back.
    g_mod_native_vblank_rate = true;
    // 0 means no pacing and also has to stay out of the division. 60 gives about 16.67 ms, 120
    // about 8.33 ms.
    const double period = fps == 0 ? 0.0 : 1000.0 / fps;
    g_guest_frame_period_ms = period;
    g_frame_period_ms = period;
    // Vsync keeps its setting only at exactly 60; every other rate, uncapped included, turns it
    // off.
    if (fps != 60) g_video_vsync = 0;
    if (fps == 0)
        std::printf("quenvar: mod selected uncapped native guest VBlank pacing\n");
    else
        std::printf("quenvar: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps, period);
    return 1;
}

// Leaves both frame periods alone, unlike psx_mod_set_native_vblank_rate, so only what is shown
// changes and the guest keeps its pace. It does override the renderer and vsync settings.
int psx_mod_set_frame_interpolation(uint32_t fps) {
    if (!rate_valid(fps)) {
        std::fprintf(stderr, "quenvar: mod rejected invalid interpolated frame rate %u FPS\n", fps);
        return 0;
    }
    g_video_renderer = 1;
    g_video_vsync = 0;
    g_frame_interpolation = 1;
    g_frame_interpolation_fps = int32_t(fps);
    if (fps == 0)
        std::printf("quenvar: mod selected display-refresh presentation-only temporal blending; guest timing remains "
                    "stock (no motion vectors)\n");
    else
        std::printf("quenvar: mod selected presentation-only temporal blending at %u presents/s; guest timing remains "
                    "stock (no motion vectors)\n",
                    fps);
    return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
    static const char* const names[] = {"linear crossfade", "motion-adaptive clarity",
                                        "hold (render passes supply in-between frames)"};
    // This bound also guards the names lookup below, so a new mode needs its name in the table as
    // well.
    if (mode > 2) {
        std::fprintf(stderr, "quenvar: mod rejected invalid frame-interpolation blend %u\n", mode);
        return 0;
    }
    // Recorded and passed to the renderer at once, unlike the interpolation source, which is only
    // recorded.
    g_frame_interpolation_blend = int32_t(mode);
    gl_renderer_set_interpolation_blend(int(mode));
    std::printf("quenvar: frame-interpolation blend = %s\n", names[mode]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(uint32_t source) {
    static const char* const names[] = {"every guest VBlank", "guest frame flips"};
    if (source > 1) {
        std::fprintf(stderr, "quenvar: mod rejected invalid frame-interpolation source %u\n", source);
        return 0;
    }
    // The session hands it to the renderer when it sets up the presenter.
    g_frame_interpolation_source = int32_t(source);
    std::printf("quenvar: frame-interpolation source = %s\n", names[source]);
    return 1;
}

int psx_mod_set_auto_skip_fmv(uint32_t enabled) {
    if (enabled > 1) {
        std::fprintf(stderr, "quenvar: mod rejected invalid auto-skip-FMV value %d\n", int(enabled));
        return 0;
    }
    g_auto_skip_fmv = int32_t(enabled);
    std::printf("quenvar: mod %s automatic FMV skipping\n", enabled ? "enabled" : "disabled");
    return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "quenvar: mod rejected empty bezel artwork path\n");
        return 0;
    }
    // Copied, so the caller's string need not outlive the call. At most 4095 characters fit beside
    // the terminator; a longer path is cut.
    std::snprintf(g_bezel_path, sizeof g_bezel_path, "%s", path);
    g_video_renderer = 1;
    std::printf("quenvar: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_load_acceleration(unsigned multiplier, unsigned release_frames) {
    // A multiplier of 0 passes and means uncapped. Nothing speeds up yet:
    // mod_session_apply_load_requests moves both values to the turbo-load globals.
    if (multiplier > 1024 || release_frames > 60) {
        std::fprintf(stderr, "quenvar: mod rejected load acceleration (multiplier %u, release frames %u)\n", multiplier,
                     release_frames);
        return 0;
    }
    g_mod_load_wall_multiplier = int32_t(multiplier);
    g_mod_load_release_frames = int32_t(release_frames);
    return 1;
}

int psx_mod_set_disc_speed(unsigned divisor, unsigned instant_budget) {
    // Divisor 0 selects instant mode and needs a budget of 1 to 256. With a nonzero divisor the
    // budget is ignored: (2, 999) is accepted, (0, 0) is refused.
    const bool ok = (divisor >= 1 && divisor <= 1024) || (divisor == 0 && instant_budget >= 1 && instant_budget <= 256);
    if (!ok) {
        std::fprintf(stderr, "quenvar: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
                     instant_budget);
        return 0;
    }
    g_mod_disc_speed_divisor = int32_t(divisor);
    g_mod_disc_instant_rate = divisor == 0 ? int32_t(instant_budget) : -1;
    return 1;
}

int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping) {
    char folder[4096] = "";
    // The order of the tests matters: the resolver's own address is checked before it is called,
    // and folder is looked at only once the call has succeeded. An empty folder counts as no
    // selection.
    if (!resource_id || !psx_mod_current_resource_path ||
        !psx_mod_current_resource_path(resource_id, folder, sizeof folder) || !folder[0]) {
        std::fprintf(stderr, "quenvar: HD textures require a selected pack folder\n");
        return 0;
    }
    char error[512] = "";
    if (!gpu_hd_textures_configure(folder, replacements, dumping, error, sizeof error)) {
        std::fprintf(stderr, "quenvar: HD textures: %s\n", error);
        return 0;
    }
    std::printf("quenvar: HD textures: %s (replacements %s, dumping %s)\n", folder, replacements ? "on" : "off",
                dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int enabled) {
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // Dumping can be switched only once a texture root is configured; otherwise the call returns 0
    // without a message.
    if (!diag.root || !diag.root[0]) return 0;
    gpu_hd_textures_set_dump_enabled(enabled);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void) {
    char error[512] = "";
    const int ok = gpu_hd_textures_reload(error, sizeof error);
    if (!ok) std::fprintf(stderr, "quenvar: HD textures: %s\n", error);
    return ok;
}

int psx_mod_widescreen_x_margin(void) { return psx_ws_x_margin(); }
int psx_mod_widescreen_view_x_margin(void) { return gpu_ws_configured_x_reveal(); }
void psx_mod_tag_hud_primitive(uint32_t addr, int value) { gpu_ws_tag_hud_primitive(addr, value); }
void psx_mod_anchor_hud_primitive(uint32_t addr, int anchor) { gpu_ws_tag_hud_prim(addr, anchor); }
void psx_mod_tag_screen_mask_quad(uint32_t addr) { gpu_ws_tag_screen_mask_quad(addr); }
void psx_mod_tag_radial_screen_mask_quad(uint32_t addr, float value) { gpu_ws_tag_radial_screen_mask_quad(addr, value); }
void psx_mod_tag_world_primitive(uint32_t addr, int flag) { gpu_ws_tag_world_primitive(addr, flag); }
int psx_mod_set_adaptive_backdrop_preload(int enabled) { return gpu_ws_set_adaptive_backdrop_preload(enabled); }

int psx_mod_display_width(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width;
}

int psx_mod_display_height(void) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.height;
}

// Null is ignored. The list has no removal and no duplicate check, so a hook registered twice runs
// twice per present, and the session reset doesn't empty it.
void mod_register_frame_hook(void (*hook)(void)) {
    if (hook) frame_hooks().push_back(hook);
}

void mod_run_frame_hooks(void) {
    // A hook registered during the pass runs from the next present on.
    const size_t n = frame_hooks().size();
    // The list is indexed afresh for each call because a hook may register another, and the
    // growing vector can move its storage. A held iterator or reference would then dangle.
    for (size_t i = 0; i < n; ++i) frame_hooks()[i]();
}

}  // extern "C"
