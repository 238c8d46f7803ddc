// The internal-scale decision of the OpenGL renderer and its high-resolution VRAM surfaces.
#pragma once

#include <cstdint>
#include <string>

#include "render_gl/gl_api.h"

namespace glr {

// Clamp reason bits.
enum { SCALE_REASON_TEXTURE = 1, SCALE_REASON_BUDGET = 2, SCALE_REASON_CEILING = 4 };

struct ScaleRequest {
    int request;                   // requested internal scale
    int gpu_max_dim;               // smallest GPU limit (0 when unknown)
    const char* max_dim_env;       // PSX_GL_MAX_DIM (null when unset)
    const char* budget_env;        // PSX_GL_VRAM_BUDGET_MB (null when unset)
    const char* hires_window_env;  // PSX_GL_HIRES_WINDOW (null when unset)
};

struct ScaleDecision {
    int max_dim;       // D after the override
    uint64_t budget;   // bytes, 0 = none
    int full_scale;    // F
    int window_scale;  // W (0 when none fits)
    int hiw;           // high-resolution-window mode taken
    int hr_scale;      // scale of the full-VRAM surface
    int out_scale;     // scale of the displayed picture
    int reason;        // clamp reason bits (window mode: 1 when W is below the request)
    std::string message;  // the line to print, "" for none
};

uint64_t parse_vram_budget(const char* text);
int apply_max_dim_override(int gpu_max_dim, const char* text);
ScaleDecision decide_scale(const ScaleRequest& in);

// Sample-grid shift of a scale: 0.5 / scale - 1/64.
float sample_shift(int scale);

// Allocates one high-resolution surface (RGBA8 colour, DEPTH24_STENCIL8, framebuffer) of
// (1024 x scale) by (512 x scale), depth cleared to 1 and stencil to 0; false with all names zeroed.
bool hr_alloc_surface(int scale, GLuint* texture, GLuint* renderbuffer, GLuint* fbo);

// Re-creates the full-VRAM surface and its scratch target at a new scale, keeping the picture: the
// old surface is scaled into the new one (nearest) and the mask stencil is marked for a rebuild.
// Pending batches and uploads are flushed first. False (the old surface kept) when the new one cannot
// be had. For dynamic resolution and quality changes.
bool surfaces_rescale(int scale);

// Test hook: every surface allocation above this scale fails (-1 for none, 0 for all).
void scale_inject_alloc_failure_above(int scale);

}  // namespace glr
