// The widescreen debug record, filled from the engine's live state.
#include "gpu/widescreen/ws_debug_record.h"

#include <cstring>

#include "gpu/widescreen/ws_native_wide.h"
#include "gpu/widescreen/ws_state.h"
#include "gpu/widescreen/views/views.h"

extern "C" {

// Fills the caller's record with a snapshot of the widescreen state and returns 1, or returns 0
// for a null pointer. Settings, margins and frame stamps are copied from the engine's variables,
// the cone and angle groups come from their own fill functions, and the backdrop group joins the
// veto state with the last coverage result.
int gpu_ws_get_debug(GpuWsDebug* out) {
    if (!out) return 0;
    // The record is cleared before the fill functions run, so a field that nobody sets reads as 0
    // instead of stale memory.
    std::memset(out, 0, sizeof(*out));
    // Read once, so that active, view_anchor and present_native_43 agree within one record.
    const int native43 = gpu_ws_present_native_43();
    out->configured = ws_xnum != ws_xden ? 1 : 0;
    out->active = out->configured && !native43 ? 1 : 0;
    out->game_mode = ws_game_mode();
    out->present_native_43 = native43;
    out->x_margin = psx_ws_x_margin();
    out->activation_margin = psx_ws_activation_margin();
    out->xnum = ws_xnum;
    out->xden = ws_xden;
    out->mode = ws_mode;
    out->nw_extra = ws_nw_extra();
    // The anchor is reported for native-wide mode with a camera address set, outside 4:3
    // presentation and at display widths up to 384.
    out->view_anchor = ws_view_camera_addr != 0 && ws_mode == 2 && !native43 && ws_disp_w() <= 384 ? 1 : 0;
    WsView view{};
    ws_view_current(&view);
    out->view_left = view.left;
    out->view_right = view.right;
    out->bg2d_generation = g_bg2d_host_generation;
    out->view_shift = view.shift;
    out->view_padding[0] = view.pad_left;
    out->view_padding[1] = view.pad_right;
    out->cur_frame = s_frame_count;
    out->last_tag_frame = ws_last_tag_stamp;
    out->last_3d_frame = ws_last_3d_stamp;
    out->gte_verts = ws_gte_prev_verts;
    out->last_world3d_frame = ws_sust_world3d_stamp;
    out->ovh_prims = ws_ovh_prev;
    out->last_ovh_frame = ws_sust_ovh_stamp;
    out->auto_ui.squash = ws_auto_ui_squash;
    out->auto_ui.in_place = ws_auto_ui_in_place;
    out->auto_ui.rank = -1;
    ws::fill_cone_debug(out);
    ws::fill_angle_debug(out);
    out->backdrop.veto = ws_backdrop_veto.veto;
    out->backdrop.eval_frame = ws_backdrop_veto.veto_frame;
    out->backdrop.last_short = ws_backdrop_veto.last_short_frame;
    WsBackdropCoverage cov{};
    ws_bdx_get(&cov);
    out->backdrop.eval_frame = cov.eval_frame;
    out->backdrop.rects = cov.rects;
    out->backdrop.full = uint32_t(cov.full);
    out->backdrop.short_rects = uint32_t(cov.short_rects);
    out->backdrop.x_lo = cov.x_lo;
    out->backdrop.x_hi = cov.x_hi;
    // This is the offset that the evaluated frame was measured with, which may differ from the
    // current one.
    out->backdrop.reveal = cov.offset;
    out->backdrop.canonical = cov.canonical;
    out->backdrop.left_pct = cov.left_pct;
    out->backdrop.right_pct = cov.right_pct;
    out->backdrop.evaluations = uint32_t(cov.evaluations);
    out->backdrop.short_frames = uint32_t(cov.short_frames);
    return 1;
}

}  // extern "C"
