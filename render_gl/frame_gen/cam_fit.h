// The camera motion between two real frames: vertices of the same guest source are paired, a rigid
// motion per view (one drawing area) is found by sampling three-point fits and refining on the inliers,
// it is accepted or refused with a reason, and every vertex of the later list is classed by how it
// moves. Deterministic: the same two lists give the same bits. Render thread only.
#pragma once

#include <cstdint>

#include "render_gl/frame_gen/records.h"

extern "C" {

enum { FG_MAX_VIEWS = 4 };

// Vertex classes.
enum { FG_VC_UNTRACKED = 0, FG_VC_CAMERA = 1, FG_VC_MOVING = 2, FG_VC_ATTACHED = 3 };

struct FgSrcPoint {
    uint32_t key;
    float x, y, z;
    float proj;
};
static_assert(sizeof(FgSrcPoint) == 20, "point layout");

struct FgCamParams {
    int32_t iterations;
    float tolerance;          // inlier tolerance, about one pixel at the point's depth
    float min_inlier_share;
    int32_t min_pairs;        // fewest pairs, and fewest inliers
    float max_turn;           // radians
    float max_move;           // share of the median source depth
    float moving_tolerance;   // share of depth within which an outlier counts as moving on its own
    int32_t keep_partial;     // a fit with failed views keeps the views that passed
    int32_t reproject;
};
static_assert(sizeof(FgCamParams) == 36, "parameter layout");

// q = R p + t carries a point p of the earlier list onto its match q of the later one; w >= 0.
struct FgCamView {
    int32_t view_key;
    uint32_t source_points;
    uint32_t pairs;
    uint32_t inliers;
    int32_t ok;
    float area[4];
    double qw, qx, qy, qz;
    double tx, ty, tz;
    const char* reason;
};
static_assert(sizeof(FgCamView) == 104, "view layout");

struct FgCamFit {
    int32_t ok;
    int32_t reproject;
    const char* reason;
    uint32_t view_count;
    uint32_t prim_count;
    uint32_t class_count[4];  // vertices of class 1, 2, 3, then 0
    int32_t depth_clamps;     // filled by the placement
    int32_t uneven_averages;  // filled by the placement
    FgCamView views[FG_MAX_VIEWS];
};
static_assert(sizeof(FgCamFit) == 464, "fit layout");

struct FgVertex {
    uint8_t cls;
    int8_t view;  // -1: none
    uint8_t matched;
    float ex, ey, ez;  // class 2: its view-space position in the earlier frame
};
static_assert(sizeof(FgVertex) == 16, "vertex layout");

void fg_cam_defaults(FgCamParams* params);

// 1 when the motion of `b` from `a` is accepted. `fit` is zeroed first; `vertices` holds three
// records per primitive of `b`, filled whatever the result.
int fg_cam_fit(const FgPrimList* a, const FgPrimList* b, const FgCamParams* params, FgCamFit* fit,
               FgVertex* vertices);
// Frees the calling thread's working memory of the fit (it is kept between fits).
void fg_cam_fit_release(void);
// Test hook: 1 keeps the fit to the two-lane code that every x86-64 processor runs (the answers are the
// same bits either way).
void fg_cam_fit_narrow_lanes(int on);

}  // extern "C"
