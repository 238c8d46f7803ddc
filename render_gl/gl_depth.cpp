// Precise (PGXP) depth with its lazy clears, and the mask stencil: stencil bit 0 mirrors the mask bit
// (the surface's alpha) so that checking the mask before drawing is a stencil test.
#include <cmath>
#include <cstdlib>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/wide/wide.h"

namespace glr {

// Decides which triangles use depth, clears it when needed and keeps the stencil in step with
// alpha. A clear request only marks the depth invalid; the next depth_before_tri flushes the
// batches and draws the clear. depth_apply_ex sets the state for a draw and depth_restore_ex,
// called after it with the same mode, finishes and undoes it.
int s_stencil_valid = 1, s_depth_used = 0;
uint64_t s_depth_tris = 0, s_depth_clears = 0, s_depth_clear_reason[5], s_seam_tris = 0;

namespace {

int s_depth_valid = 0;
int s_depth_reason = 0;
float s_depth_last_avg = 0.0f;
float s_depth_near = -1.0f, s_depth_tol = -1.0f;

float env_float(const char* name, float fallback) {
    const char* v = std::getenv(name);
    // Unset and empty both give the fallback, but text that is not a number parses as 0.
    if (!v || !*v) return fallback;
    return std::strtof(v, nullptr);
}

float depth_near(void) {
    if (s_depth_near < 0.0f) s_depth_near = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f);
    return s_depth_near;
}

float depth_tol(void) {
    if (s_depth_tol < 0.0f) {
        const float t = env_float("PSX_PGXP_DEPTH_TOL", 0.02f);
        // Clamped to 0..0.5, so -1 becomes 0 and 0.7 becomes 0.5; the cached value then no longer
        // reads as "not loaded".
        s_depth_tol = t < 0.0f ? 0.0f : t > 0.5f ? 0.5f : t;
    }
    return s_depth_tol;
}

void set_zbias(int textured, float v) {
    p_glUniform1f(textured ? s_tex_u.zbias : s_geo_u.zbias, v);
}

// Rebuilds stencil bit 0 of the surface inside a rectangle of surface pixels from the alpha channel.
void rebuild_target_stencil(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0 || !stage_tex_grow(w, h)) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    // The scissor would also clip the blit. Alpha goes through the scratch texture because a draw
    // into the surface cannot sample that same surface.
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    hold_known_writes(1);  // the stencil alone changes
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    hold_known_writes(0);
    glViewport(0, 0, VRAM_W * s_hr_scale, VRAM_H * s_hr_scale);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glClearStencil(0);
    // The clear obeys the scissor and the stencil mask, so only bit 0 inside the rectangle drops
    // to 0. The draw below can only write 1.
    glClear(GL_STENCIL_BUFFER_BIT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUseProgram(s_stencil_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(s_uStencilSrc, 0);
    // The copy starts at 0,0 in the scratch texture while fragments keep their surface position,
    // so the shader needs the rectangle's origin.
    p_glUniform2f(s_uStencilOff, (float)x, (float)y);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl_leave_clean();
}

}  // namespace

// Without the check, each fragment overwrites bit 0 with set_mask. With it, only pixels whose bit
// is 0 pass, and GL_INVERT turns that 0 into 1; GL_REPLACE would write the reference, 0. The write
// mask of 1 protects the other stencil bits.
void mask_stencil_state(int set_mask, int check_mask) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (!check_mask) {
        glStencilFunc(GL_ALWAYS, set_mask ? 1 : 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    } else {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set_mask ? GL_INVERT : GL_KEEP);
    }
}

void rebuild_mask_stencils(void) {
    if (s_stencil_valid || s_raster_ok != 1) return;
    wide_rebuild_stencils();
    const int S = s_hr_scale;
    if (s_out_scale <= 1) {
        rebuild_target_stencil(0, 0, VRAM_W * S, VRAM_H * S);
    } else if (s_stencil_stale.valid) {
        const DirtyRect& r = s_stencil_stale;
        // The stale rectangle includes its last pixel, hence the + 1: x 10..19 at scale 4 starts
        // at 40 and is 40 wide.
        rebuild_target_stencil(r.x0 * S, r.y0 * S, (r.x1 - r.x0 + 1) * S, (r.y1 - r.y0 + 1) * S);
    }
    s_stencil_stale.valid = 0;
    s_stencil_valid = 1;
}

void depth_request_clear(int reason) {
    s_depth_valid = 0;
    s_depth_reason = reason;
}

// Gives 1 for an opaque triangle whose nearest depth reaches the near limit, else 0. NaN depths
// are skipped. At the default 1024, depths 900, 3000 and 4000 give 0.
int depth_mode_for_triangle(int semi) {
    if (semi >= 0 || !s_pgxp_depth || !s_pc_valid || !s_pz_valid) return 0;
    float mn = INFINITY;
    for (float z : s_pz)
        if (!std::isnan(z) && z < mn) mn = z;
    return mn >= depth_near() ? 1 : 0;
}

void depth_before_tri(void) {
    const float avg = (s_pz[0] + s_pz[1] + s_pz[2]) / 3.0f;
    bool clear = false;
    // Only a jump away from the viewer since the previous triangle counts: with a threshold of 300
    // and a last average of 1000, 1300 clears and 700 does not. s_depth_used keeps the first
    // triangle after a reset from being compared with the zeroed average.
    if (s_depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold) {
        s_depth_reason = 3;
        clear = true;
    } else if (!s_depth_valid) {
        clear = true;
    }
    s_depth_last_avg = avg;
    if (clear) {
        s_depth_valid = 1;
        // Triangles already batched belong to the old depth, so they must be drawn before it is
        // cleared.
        flush_flat_batch_impl();
        flush_tex_batch_impl();
        flat_batch_depth_clear_quad((float)(s_area_x1 - 1024), (float)s_area_y1, (float)(s_area_x2 + 1 + 1024),
                                    (float)(s_area_y2 + 1));
        pgxp_tri_log_clear();
        ++s_depth_clears;
        ++s_depth_clear_reason[s_depth_reason < 0 || s_depth_reason > 4 ? 0 : s_depth_reason];
    }
    s_depth_used = 1;
    ++s_depth_tris;
}

// Mode 1 tests with a tolerance but writes no depth; that is left to depth_restore_ex. Mode 2
// writes depth alone, whatever is stored. The program chosen by `textured` must be current, since
// the bias is set on the current program.
void depth_apply_ex(int mode, int textured) {
    if (mode == 1) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        set_zbias(textured, depth_tol());
    } else if (mode == 2) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
}

// For mode 1, draws the same vertices again to store their depth without the bias, so the program
// and vertex array must still be bound.
void depth_restore_ex(int mode, int textured, int count, GLenum primitive) {
    if (mode == 1) {
        set_zbias(textured, 0.0f);
        const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
        // With mask checking and setting on, the first pass has turned bit 0 to 1, so a live
        // stencil test would reject these fragments and lose their depth.
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        if (textured) p_glUniform1i(s_tex_uSemipass, 0);
        glDrawArrays(primitive, 0, count);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil) glEnable(GL_STENCIL_TEST);
        if (blend) glEnable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
    } else if (mode == 2) {
        glDepthMask(GL_TRUE);
        glDisable(GL_DEPTH_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
}

void depth_reset(void) {
    s_depth_valid = 0;
    s_depth_used = 0;
    s_depth_last_avg = 0.0f;
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_pgxp_depth_clear_reasons(uint64_t* out5) {
    if (!out5) return;
    for (int i = 0; i < 5; ++i) out5[i] = s_depth_clear_reason[i];
}

void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris) {
    if (depth_tris) *depth_tris = s_depth_tris;
    if (depth_clears) *depth_clears = s_depth_clears;
    if (seam_tris) *seam_tris = s_seam_tris;
}

}  // extern "C"
