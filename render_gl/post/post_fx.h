// Post-processing at present time: bloom, the player's post shader and FXAA over the picture's
// rectangle of the window, between the presenter's picture and the on-screen display.
#pragma once

#include <cstdint>

extern "C" {

// Settings (the render thread's context is taken over first, as for every renderer setting).
int gl_renderer_set_post_aa(int mode);  // 0 off, 1 fxaa, 2 fxaa_hq; anything else stores 0
int gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);
void gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
void gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);

// The debug view of bloom: strength (applied when 0..2), threshold (applied when > 0), and the record.
struct GlBloomDebug {
    float strength, threshold;
    uint64_t passes, timed;
    double us_mean;
    uint64_t gen_timed;
    double gen_us_mean;
    uint64_t reused;
};
void gl_renderer_bloom_debug(int ignored, GlBloomDebug* out, float strength, float threshold);

}  // extern "C"

namespace glr {

// Whether any stage is switched on (the presenter runs the chain only then).
bool postfx_wanted(void);
// Runs the active stages over the window rectangle (origin bottom left).
void postfx_present(int build_mask, int real_frame, int x, int y, int width, int height);
// The surface and rectangle (in units of the extent) the picture just drawn came from.
void postfx_note_source(unsigned framebuffer, unsigned texture, int x, int y, int width, int height, int extent_x,
                        int extent_y);
void postfx_note_center(unsigned framebuffer, unsigned texture, int x, int y, int width, int height, int extent_x,
                        int extent_y, int left, int total);
// The context is gone: forget every GL name (the settings and parsed chains stay).
void postfx_forget(void);
// The draw path set a bloom-source mark somewhere. Until the first one no surface holds a mark (they
// start with a cleared stencil and only marking sets that bit), so bloom would change no pixel.
void postfx_marks_drawn(void);
// The full-screen triangle every pass draws (no vertex buffer; `u_uv_rect` maps v_uv).
extern const char* const k_postfx_triangle_vs;

}  // namespace glr
