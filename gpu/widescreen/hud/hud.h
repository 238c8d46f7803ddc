// HUD and UI anchors and transforms that the GP0 dispatch applies (the hooks themselves are
// declared with the GPU path's, in gpu/widescreen_hooks.h).
#pragma once

#include <cstdint>

extern "C" {

// The screen-thirds rule: 0, W/2 or W for an element at [x, x + width).
int ws_ui_anchor_for_bounds(int x, int width, int W);
int ws_tagged_anchor(int32_t* anchor_out);
int ws_projection_hud_anchor(int32_t* anchor_out);
int ws_axis_aligned_quad(const int32_t* xs, const int32_t* ys);

}  // extern "C"
