// Drawing a generated frame: the frame-generation copy of the high-resolution surface, the replay of a
// recorded frame's log with its triangles at their in-between places, the composition into the window,
// and the kept real frame (captured at its swap, shown when the interval ends). Render thread only.
#pragma once

#include <cstdint>

#include "render_gl/frame_gen/cam_fit.h"
#include "render_gl/frame_gen/limits.h"

namespace glr {

struct FgDrawJob {
    int source, other;  // history entries: the one redrawn, the other of the pair (-1 none)
    double x;           // fraction from the other frame's moment (0) to the source's (1)
    FgCamFit* fit;
    const FgVertex* vertices;
    float* positions;  // 6 floats per primitive of the source
    uint32_t position_cap;
    uint16_t present_op;
    const void* present;  // the kept present record (overlay images)
};

struct FgDrawCost {
    uint64_t cpu_ns;
};

struct FgDrawStats {
    double rp_z_ms, rp_w_ms;
    uint64_t rp_zn, rp_frames, rp_fallback;
};

// Makes the frame-generation surface match the renderer's scale; false when it cannot be had.
bool fg_surfaces_ensure(bool wide);
void fg_blit(unsigned read, unsigned draw, int sx, int sy, int dx, int dy, int w, int h);
void fg_draw_release(void);
bool fg_draw_generated(const FgDrawJob& job, FgDrawCost* cost);
void fg_draw_stats(FgDrawStats* out);
// The frame-generation surface's framebuffer (0 before the first generated frame); tests read it.
unsigned fg_surface_fbo(void);
unsigned fg_wide_surface_fbo(void);
// Feeds measured generation costs to the model and publishes them.
void fg_harvest_costs(FgCostModel* model, double limit, bool reproject);
void fg_cost_published(double gen_cpu_ms, double gen_gpu_ms);

// Bytes of overlay images that follow a present record's header.
uint32_t fg_overlay_bytes(const void* present);
// Presents the record with the capture mark: its swap lands in the kept frame. True when kept.
bool fg_capture_present(uint16_t op, const void* present);
void fg_show_kept(void);
// The swap path asks this first: true when it captured the frame instead of swapping.
bool fg_swap_capture(void);
void fg_note_swap(uint64_t ns);
// True while a generated frame is being presented (screenshots label it); the flips seen so far.
bool fg_presenting(void);
uint64_t fg_flip_count(void);
// The renderer's raster state as 27 words (the history's start-state layout).
void fg_capture_state(int32_t* words);
void fg_state_apply(const int32_t* words);

}  // namespace glr
