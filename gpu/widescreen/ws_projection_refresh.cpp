// The presenter's side of the engine: from the display aspect and the native-wide wish to the mode
// the engine and the GTE run in, held back at 4:3 until the game proper has started.
#include "core/fntrace.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/sites/tags.h"
#include "gte/gte.h"

extern "C" {

int g_ws_projection_num = 4, g_ws_projection_den = 3;
uint32_t g_ws_anchor_addr = 0;
int g_ws_hud_sprt = 0;
double g_fov_scale = 1.0;

}  // extern "C"

namespace {

// The field of view last handed to the GTE; start-up sets the player's own scale directly, so the
// refresh only steps in once the scale is changed at run time.
double s_applied_fov = 1.0;

void apply_fov() {
    if (g_fov_scale == s_applied_fov) return;
    s_applied_fov = g_fov_scale;
    if (g_fov_scale > 0 && g_fov_scale != 1.0) {
        const int v = int(g_fov_scale * 1000 + 0.5);
        gte_set_fov_scale(1000, v < 2 ? 1 : v);
    } else {
        gte_set_fov_scale(1, 1);
    }
}

}  // namespace

extern "C" {

void refresh_widescreen_projection(void) {
    psx_ws_dbg_gate_frame_snapshot();
    if (!g_ws_engaged && !fntrace_is_game_started()) {
        g_ws_engaged = 1;
        g_ws_projection_mode = -1;
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, g_ws_anchor_addr, 0, 0);
    }
    apply_fov();
    if (g_ws_engaged) return;
    int num = g_video_aspect_num, den = g_video_aspect_den, mode;
    const bool four_three = int64_t(3) * num == int64_t(4) * den;
    if (four_three || g_ws_native_wide) {
        mode = four_three ? 0 : 2;
    } else if (ws_local_view_only) {
        mode = 0;
    } else {
        mode = 1;
    }
    if (mode == g_ws_projection_mode && num == g_ws_projection_num && den == g_ws_projection_den) return;
    g_ws_projection_mode = mode;
    g_ws_projection_num = num;
    g_ws_projection_den = den;
    if (mode == 1) gte_set_display_aspect(num, den);
    else gte_set_display_aspect(4, 3);
    gpu_ws_configure(num, den, g_ws_anchor_addr, g_ws_hud_sprt, mode);
}

int psx_ws_set_native_wide(int on) {
    g_ws_native_wide = on != 0 ? 1 : 0;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    return g_ws_native_wide;
}

int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

}  // extern "C"
