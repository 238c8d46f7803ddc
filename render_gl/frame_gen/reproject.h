// Depth reprojection of the newer real frame: its shown picture is kept in one of two source slots at
// each flip, a depth-and-class image is drawn once per source frame from its recorded primitives, and
// a grid of one-pixel cells is carried to the in-between camera with that depth. Cells that cannot be
// trusted (depth edges, moving objects, 2D pieces) keep the source picture or take the previous
// frame's; the object replay then adds what moves on its own. Render thread only.
#pragma once

#include <cstdint>

#include "render_gl/frame_gen/cam_fit.h"
#include "render_gl/gl_api.h"

namespace glr {

// Classes of the depth image.
enum { RP_KEEP = 0, RP_WARP = 1, RP_MOVING = 2, RP_MOVED_2D = 3 };

struct RpStats {
    double z_ms, w_ms;
    uint64_t zn, frames, fallback;
};

// Builds the programs and buffers once; 0 when a program fails, and the method is then back to replay.
int rp_resources(void);
void rp_free(void);
// Test hook: the next resource build gets a program that cannot compile.
void rp_inject_build_failure(void);

// At a flip: the shown area of history entry `index` is copied from the high-resolution surface.
void rp_slot_capture(int index);
// The entry's history slot is being reused: a source slot holding it is emptied.
void rp_slot_forget(int index);
void rp_slots_forget(void);
// True when a source slot holds entry `index` at this scale and a display area of w x h.
bool rp_holds(int index, int scale, int w, int h);

// Draws entry `source` warped to fraction `fraction` of the fit (0: `other`'s moment, 1: its own) into
// `target_fbo` at (x, y) display units times `scale`; 1 when drawn, 0 when the caller must replay all.
int fg_reproject(int source, int other, GLuint target_fbo, int x, int y, int w, double fraction, int wide_offset,
                 int h, int scale, const FgCamFit* fit, const FgVertex* vertices);

// 1 for a moving object: all three vertices move on their own in a view, and one of them by more
// than the camera alone explains.
int rp_is_car(const FgPrimList* prims, uint32_t index, const FgCamFit* fit, const FgVertex* vertices);
// Appends two class-0 triangles covering (x0, y0)..(x1, y1) to the depth vertices; 0 when they cannot grow.
int rp_push_quad(uint32_t* count, float x0, float y0, float x1, float y1);

// Per primitive of the last depth image's source: moving 2D pieces, and moving objects.
const uint8_t* rp_needles(uint32_t* count);
const uint8_t* rp_cars(uint32_t* count);

void rp_stats(RpStats* out);
// Cost samples made cold by new GL objects since the last call.
int rp_take_cold(void);

}  // namespace glr
