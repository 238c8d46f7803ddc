// The widescreen debug record: the engine's live state as the presenter's ring and the debug
// server read it.
#pragma once

#include <cstdint>

extern "C" {

// Plain fixed-width fields that gpu_ws_get_debug overwrites as a whole on each call, grouped by
// the part of the engine they describe, so a reader gets a copy and holds no pointer into live
// state.
struct GpuWsDebug {
    int32_t configured, active, game_mode, present_native_43;
    int32_t x_margin, activation_margin, xnum, xden, mode, nw_extra, view_anchor;
    int32_t view_left, view_right, view_shift, view_padding[2];
    // The sixteen 32-bit values before this one fill 64 bytes, so it is aligned without padding.
    uint64_t cur_frame;
    uint32_t bg2d_generation;
    uint32_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
    struct {
        int32_t squash, in_place, dense, rank;
        uint32_t candidates, transforms;
    } auto_ui;
    struct {
        uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
            queue_reject;
        uint32_t queue_high[3];
    } aspect_cone;
    struct {
        uint64_t calls, identity_43;
        uint32_t max_vanilla, max_widened;
    } terrain_angle;
    struct {
        int32_t veto;
        uint32_t eval_frame, rects, full, short_rects;
        int32_t x_lo, x_hi, reveal, canonical, left_pct, right_pct;
        uint32_t last_short, evaluations, short_frames;
    } backdrop;
};

// Returns 1 once the record is filled and 0 for a null pointer.
int gpu_ws_get_debug(GpuWsDebug* out);

}  // extern "C"
