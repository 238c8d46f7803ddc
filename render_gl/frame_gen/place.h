// Where the primitives of a real frame stand at an in-between moment: each view's camera motion is
// interpolated, camera-following vertices are carried to the in-between camera and projected again,
// vertices that move on their own are interpolated, attached vertices borrow their neighbours' motion
// and shared corners are welded so no cracks open. Also the per-view transform depth reprojection
// warps with, and the matcher that moves untracked 2D pieces (sprites, HUD) that changed place.
// Render thread only; nothing persists between calls.
#pragma once

#include <cstdint>

#include "render_gl/frame_gen/cam_fit.h"

extern "C" {

// Fills x_out/y_out (three per primitive of `list`, display-relative) for fraction x (0: the other
// frame's moment, 1: the list's own). Margins, when given, hold per view { left, top, right, bottom }.
void fg_cam_place(const FgPrimList* list, FgCamFit* fit, const FgVertex* vertices, float* x_out, float* y_out,
                  float margins[FG_MAX_VIEWS][4], double x);

// q' = M q + T carries a view-space point of the fit's source frame to the in-between camera.
// 0 when the fit is missing or the view index is out of range.
int fg_view_affine(const FgCamFit* fit, int view, float matrix[9], float translation[3], double x);

// Moves untracked primitives of `list` matched in `other` towards their counterparts by `fraction`.
void fg_hud_lerp(const FgPrimList* list, const FgPrimList* other, float* x_out, float* y_out, double fraction,
                 float tolerance);
// One byte per primitive of `list`: 1 for a small untracked piece that moved.
void fg_hud_match(const FgPrimList* list, const FgPrimList* other, uint8_t* flags, float tolerance);

}  // extern "C"
