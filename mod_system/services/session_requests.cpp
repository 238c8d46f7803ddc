// The session start's side of the mod requests: every request back to "none" before plugins are
// activated, then the load and drive requests applied once activation has made them.
#include <cstdio>

#include "cdrom/cdrom.h"
#include "core/timing/guest_cycle_scale.h"
#include "gpu/gr_backend.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/views/local_viewport.h"
#include "gpu/widescreen/ws_native_wide.h"
#include "host/input/input_mod_hooks.h"
#include "host/input/input_sampling.h"
#include "host/input/local_mouse.h"
#include "host/input/controller_outputs.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/presenter_accel.h"
#include "host/present/video_state.h"
#include "mod_system/plugins/mod_builtin_plugins.h"
#include "mod_system/services/presentation_setters.h"
#include "mod_system/services/texture_banks.h"
#include "render_gl/passes/txn.h"
#include "savestate/rewind/rewind.h"
#include "savestate/slots/slots.h"

extern "C" {
// Brings mod-controlled settings back to their defaults at session start, then carries the load,
// pad and drive requests over to the subsystems that act on them. The reset must come before
// plugin activation and the apply functions after it; otherwise requests would be wiped or missed.
// The first reset of the process captures the presentation settings, and later ones restore them.
// The request globals shared with presentation_setters.cpp link the two halves.
void psx_pgxp_session_reset(void) __attribute__((weak));
}

namespace QuenvarV4 {

namespace {

// What the first session of the process presented with; a mod's pacing lasts one session only.
struct PresentationBaseline {
    // Set by the first reset and never cleared, so each later session goes back to the same
    // values.
    bool taken = false;
    int32_t vsync = 0;
    int32_t interpolation = 0;
    int32_t interpolation_fps = 0;
    int32_t auto_skip_fmv = 0;
    double guest_period = 0;
    double period = 0;
};

PresentationBaseline& baseline() {
    static PresentationBaseline b;
    return b;
}

}  // namespace

// Everything here runs before the plugins' activation, never after it: a request made during
// activation lasts for the session.
void mod_session_reset_requests() {
    mod_input_hooks_reset();  // controller source, pad transform, policy and pad-mode override
    g_direct_shortcut_allowed = 0;
    g_mod_rumble = PsxModRumble{};
    g_p1_claim_latched = g_p1_claimed_buttons = 0;
    psx_rewind_set_title_blocked(0);
    savestate_set_title_blocked(0);
    g_mod_load_wall_multiplier = g_mod_load_release_frames = -1;
    g_mod_disc_speed_divisor = g_mod_disc_instant_rate = -1;
    // Turbo loading is off by default, so one session's multiplier can't carry over into a session
    // whose mods ask for none.
    g_turbo_loads_enabled = 0;
    g_turbo_load_wall_multiplier = 0;
    g_turbo_load_release_frames = 6;
    psx_mod_internal_resolution_reset();
    psx_local_mouse_clear();
    PresentationBaseline& b = baseline();
    if (!b.taken) {
        // Filled by position, so this list must follow the struct's member order. It has to be
        // read before any plugin is activated, or a mod's pacing would be kept as the baseline.
        b = {true, g_video_vsync, g_frame_interpolation, g_frame_interpolation_fps, g_auto_skip_fmv,
             g_guest_frame_period_ms, g_frame_period_ms};
    } else {
        g_video_vsync = b.vsync;
        g_frame_interpolation = b.interpolation;
        g_frame_interpolation_fps = b.interpolation_fps;
        g_auto_skip_fmv = b.auto_skip_fmv;
        // The periods go back only if a mod changed them; a period set by other code is kept. The
        // flag is therefore tested here, before it is cleared below.
        if (g_mod_native_vblank_rate) {
            g_guest_frame_period_ms = b.guest_period;
            g_frame_period_ms = b.period;
        }
        // Skipped in the first session, so a resolver or batching choice made before the first
        // reset survives it.
        psx_mod_set_texture_bank_resolver(nullptr);
        psx_mod_set_texture_bank_batching(0);
    }
    g_mod_native_vblank_rate = false;
    g_mod_texfilter = -1;
    // Undoes a mod's filter in the renderer too, going back to the configured one; -1 above marks
    // "no request".
    gr_set_texture_filter(g_video_texfilter);
    g_ws_adaptive_view = 0;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    psx_mod_set_world_scene_predicate(nullptr);
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_mod_set_retained_scene_predicate(nullptr);
    psx_mod_set_native_wide_projection_correction(0);
    gpu_ws_set_adaptive_backdrop_preload(0);
    psx_mod_set_draw_distance_clamp(0);
    psx_guest_cycle_scale_gate_open(0);
    g_bezel_path[0] = '\0';
    g_frame_interpolation_blend = 0;
    g_frame_interpolation_source = 0;
    // Weak, so the reset is called only when it is linked in.
    if (psx_pgxp_session_reset) psx_pgxp_session_reset();
    render_pass_reset_session();
}

void mod_session_apply_load_requests() {
    const int32_t m = g_mod_load_wall_multiplier;
    // Negative means no mod asked, and the turbo defaults from the reset stand. 0 goes on, as it
    // asks for uncapped loading.
    if (m < 0) return;
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = m;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    if (m == 0)
        std::printf("quenvar: mod selected uncapped load acceleration (%d release frames)\n", g_mod_load_release_frames);
    else
        std::printf("quenvar: mod selected %dx load acceleration (%d release frames)\n", m, g_mod_load_release_frames);
}

int32_t mod_session_pad_mode(int32_t configured) {
    // Entry 0 is player 1; a negative entry means no override.
    return g_mod_controller_mode_override[0] >= 0 ? g_mod_controller_mode_override[0] : configured;
}

void mod_session_apply_disc_speed(int32_t game_divisor) {
    // Testing for >= 0 lets a mod's divisor 0 (instant mode) win over the game's. A mod request of
    // (0, 16) gives divisor 0, then an instant rate of 16; a request of 4 leaves the instant rate
    // alone.
    const int32_t divisor = g_mod_disc_speed_divisor >= 0 ? g_mod_disc_speed_divisor : game_divisor;
    cdrom_set_game_speed(divisor);
    if (g_mod_disc_instant_rate >= 1) cdrom_set_instant_rate(g_mod_disc_instant_rate);
    if (divisor != 1)
        std::printf("quenvar: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());
}

}  // namespace QuenvarV4
