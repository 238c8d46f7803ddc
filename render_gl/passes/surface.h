// The OpenGL half of a render transaction: whether the renderer can take a pass, the backups of the
// pass rectangle (high-resolution surface, raw VRAM, CPU rows, coherence state), the guard on every
// VRAM write of the GPU path while a pass runs, the capture of the image and the restore.
#pragma once

#include <cstdint>

#include "render_gl/gl_api.h"
#include "render_gl/passes/txn.h"

extern "C" {

uint32_t gl_renderer_pass_unavailable(void);
int gl_renderer_pass_ready(void);
uint32_t gl_renderer_stereo_unavailable(void);
uint32_t gl_renderer_local_view_unavailable(void);
int gl_renderer_pass_force_refuse(int on);
int gl_renderer_pass_begin(int x, int y, int w, int h, int new_generation, int plan_period, int reuse);
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
void gl_renderer_pass_end(uint32_t alpha_q16, int keep);
int gl_renderer_stereo_end(int eye, int keep);
int gl_renderer_local_view_end(int keep);
void gl_renderer_pass_begin_diag(RenderPassBeginDiag* out);
uint32_t gl_renderer_pass_leaks(void);
int gl_renderer_pass_verify_vram(void);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);

}  // extern "C"

namespace glr {

// Called by the GPU path before each VRAM write it applies (kind "fill", "copy", "upload", "poke"):
// true when the write must be skipped everywhere.
bool pass_refuse_write(const char* kind, int x, int y, int w, int h);
// The rows [y0, y1) of the running pass's rectangle; false while no pass runs.
bool pass_active_rows(int* y0, int* y1);
// GL objects were created for passes since the running transaction began.
bool pass_allocated_since_begin(void);
// Counts one GL allocation made for passes.
void pass_note_alloc(void);
// The eye images of the staging and shown stereo pairs (Part of the stereo views).
struct PassEyeTarget {
    GLuint tex, fbo;
    int w, h;
};
// Captures S x (x, y, w, h) of the high-resolution surface into the texture (size w*S by h*S).
bool pass_capture_rect(GLuint texture, int x, int y, int w, int h);
// Captures a source rectangle (x, y, w, h) into a texture: from the high-resolution surface, or with
// `wide` the rows of the native-wide surface whose base is x over its whole width (size S x wide
// width by S x h). False when the wide surface is gone.
bool pass_capture_into(GLuint texture, const int source[4], int wide);
// Makes (or keeps, at the same size) a colour texture with framebuffer, optionally with depth-stencil.
bool pass_make_color_fbo(GLuint* texture, GLuint* renderbuffer, GLuint* framebuffer, int* stored_w, int* stored_h,
                         int w, int h, GLenum internal_format, GLenum format, GLenum type);
// The displayed part of the last presented frame, relative to the display origin (the present owns it).
void present_crop_get(int* dx, int* dy, int* w, int* h);
// The renderer shuts down: frees the backups and the journal.
void pass_surfaces_release(void);

}  // namespace glr
