// Temporal frame blending: the presenter's history of captured guest frames and the blended
// presents between the last two, paced on the performance counter. Runs on the thread that owns the
// GL context; nothing outside render_gl/ includes it.
#pragma once

#include <cstdint>

extern "C" {

// enable, blend (0 linear, 1 change-adaptive, 2 hold), host rate, requested present rate (0: the
// host's), guest rate. Out-of-range rates switch blending off.
void gl_renderer_set_interpolation(int enable, int blend, double host_hz, int present_hz, double guest_hz);
void gl_renderer_set_interpolation_blend(int blend);
void gl_renderer_set_interpolation_suspended(int suspended);
// 1: follow the guest's frame flips; anything else: every VBlank is a source frame.
void gl_renderer_set_interpolation_source(int source);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_source_diag(int32_t* source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates);
void gl_renderer_interpolation_diag(int32_t* enabled, int32_t* suspended, int32_t* valid, double* host_hz,
                                    double* target_hz, uint64_t* presents);

}  // extern "C"

namespace glr {

// Whether blending is switched on (the render thread stays off while it is).
bool interp_enabled(void);
// Takes the present of one guest frame into the history: 1 when blending owns this present (the
// caller then presents the interval and draws nothing itself), 0 when the caller presents normally.
// path: 0 the VRAM surface, 1 the wide surface; origin: the display's origin in VRAM.
int interp_capture(unsigned framebuffer, int x, int y, int width, int height, int linear, int force_4_3, int path,
                   int origin_x, int origin_y, int dirty);
void interp_present_source_interval(void);
// One blended frame of the pair into the window, post-processed and swapped; 1 when it presented.
int interp_present_pair(unsigned previous_texture, unsigned current_texture, int blend_mode, float weight);
// The history's textures: the previous and the current capture (0 while nothing is captured).
void interp_history(unsigned* previous, unsigned* current);
// The context is gone: forget the GL names of the history.
void interp_forget_gl(void);

// What render passes need to know of blending: whether it runs with the flip-aware source, whether a
// capture exists, the capture size and source path (0 VRAM surface, 1 wide surface).
struct InterpPassFacts {
    int enabled, suspended, source, valid, hold, cap_w, cap_h, path;
    double source_hz;
};
void interp_pass_facts(InterpPassFacts* out);
// The schedule's next present, present interval and source end (ticks; 0 while idle).
void interp_schedule_facts(double* next_present, double* present_interval, double* source_end);
// Shows the in-between presents that fell due while passes ran (up to one source interval past the
// interval's end) from the shown generation: how many it showed.
int interp_service_due_presents(void);

}  // namespace glr
