// The OpenGL renderer's side of dynamic resolution: switching it, the ceiling, stepping the internal
// scale (the level: the high-resolution surface is 1024 x level by 512 x level) and the step
// statistics.
#pragma once

#include <cstdint>

extern "C" {

struct GlDynresStats {
    int32_t scale;    // the current level
    int32_t ceiling;  // 0 when dynamic resolution is off
    int32_t pending;  // a step waiting for the next present, 0 none
    uint64_t steps;
    uint64_t deferred;  // deferred because a render pass was active
    uint64_t refused;   // stepping unavailable, or the new surface could not be allocated
    int32_t last_from, last_to;
    double last_ms;
    double prep_ms;   // drain
    double seed_ms;   // 1x copy and rectangles, allocation and reseed
    double rects_ms;  // rectangles back
    double wide_ms;   // wide surfaces and the scratch shrink
    int32_t rects;    // rectangles kept at full detail (0..2)
    uint64_t hr_reallocs;
    uint64_t wide_reallocs;
};

void gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling(void);
bool gl_renderer_step_internal_scale_now(int level);
bool gl_renderer_request_internal_scale(int level);
void gl_renderer_dynres_stats(GlDynresStats* out);

}  // extern "C"
