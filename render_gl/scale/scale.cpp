// Internal-scale decision and the high-resolution surfaces.
#include "render_gl/scale/scale.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "render_gl/gl_internal.h"

namespace glr {

namespace {

// Used when the budget text is missing or malformed: 2 GiB. With 4 MiB per unit that admits a full
// surface up to 22x (22 * 22 * 4 = 1936 MiB), while 23x would need 2116 MiB.
constexpr uint64_t kDefaultBudget = 2147483648ull;
constexpr uint64_t kMiB = 1048576ull;
// Cost at 1x. Both dimensions grow with the scale, so callers multiply by its square: 4x costs 64
// MiB.
constexpr uint64_t kFullSurfaceBytesPerUnit = 4194304ull;  // 1024 x 512 x (4 colour + 4 depth-stencil)
constexpr uint64_t kWindowBytesPerUnit = 1310720ull;
int s_fail_above = -1;

// The threshold itself still succeeds: with 3 set, 4x fails and 3x goes through. A negative
// threshold turns the hook off.
bool alloc_failure_injected(int scale) { return s_fail_above >= 0 && scale > s_fail_above; }

}  // namespace

void scale_inject_alloc_failure_above(int scale) { s_fail_above = scale; }

// Falls as the scale rises: 0.484375 at 1x, 0.109375 at 4x and exactly 0 at 32x. Scales below 1
// count as 1, which also keeps the division away from zero.
float sample_shift(int scale) { return 0.5f / (float)(scale < 1 ? 1 : scale) - 0.015625f; }

// Turns decimal MiB into bytes: "512" gives 536870912. A sign, space or other non-digit yields the
// default, while "0" yields 0, which decide_scale takes as no limit.
uint64_t parse_vram_budget(const char* text) {
    if (!text || !*text) return kDefaultBudget;
    uint64_t v = 0;
    const char* p = text;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return kDefaultBudget;
        v = v * 10 + (uint64_t)(*p - '0');
        // Stopping here keeps v below 2^28, so neither the next multiplication by ten nor the
        // final one by kMiB can overflow. Text left over after this digit makes the whole value
        // fall back to the default.
        if (v > 16777216ull) {
            ++p;
            break;
        }
    }
    if (v > 16777216ull && *p) return kDefaultBudget;
    return v * kMiB;
}

// The override can lower a known limit or supply an unknown one, but not raise one: with d =
// 16384, "8192" gives 8192 and "32768" leaves 16384. Text without a leading number parses as 0 and
// is ignored.
int apply_max_dim_override(int d, const char* text) {
    if (!text || !*text) return d;
    const long v = std::strtol(text, nullptr, 10);
    if (v > 0 && (d <= 0 || v < d)) return (int)v;
    return d;
}

// Finds the largest full-surface level F and window level W that fit, then picks a mode. Example:
// request 16, limit 8192, budget 2 GiB. F stops at 8 (8 * 1024 = 8192), W reaches 16 (16 * 512 =
// 8192), so with no window override VRAM stays at 1x and the picture is shown at 16x.
ScaleDecision decide_scale(const ScaleRequest& in) {
    ScaleDecision r{};
    const int d = apply_max_dim_override(in.gpu_max_dim, in.max_dim_env);
    const uint64_t b = parse_vram_budget(in.budget_env);
    r.max_dim = d;
    r.budget = b;
    int reason = 0;
    int s = in.request < 1 ? 1 : in.request;
    if (in.request >= 33) {
        s = 32;
        reason |= SCALE_REASON_CEILING;
    }
    int f = s;
    if (in.request >= 2) {
        // 1x is the floor and is taken without testing either limit. The reason bits add up over
        // every level refused on the way down; a level that breaks both limits records only the
        // texture one.
        f = 1;
        for (int n = s; n >= 2; --n) {
            // A limit of 0 means unknown and skips the test. The 64-bit product keeps the
            // comparison free of overflow.
            if (d > 0 && (int64_t)n * 1024 > d) {
                reason |= SCALE_REASON_TEXTURE;
                continue;
            }
            if (b > 0 && (uint64_t)n * n * kFullSurfaceBytesPerUnit > b) {
                reason |= SCALE_REASON_BUDGET;
                continue;
            }
            f = n;
            break;
        }
    }
    int w = 0;
    // Only 512 texels per level count against the texture limit here, so W can go twice as high as
    // F under the same limit. W stays 0 when nothing from 2x up fits, which rules window mode out
    // below.
    for (int n = s; n >= 2; --n) {
        if (d > 0 && (int64_t)n * 512 > d) continue;
        if (b > 0 && (uint64_t)n * n * kWindowBytesPerUnit > b) continue;
        w = n;
        break;
    }
    r.full_scale = f;
    r.window_scale = w;
    const char* env = in.hires_window_env;
    const bool env_off = env && env[0] == '0';
    const bool env_on = env && env[0] == '1';
    const unsigned long long budget_mib = (unsigned long long)(b / kMiB);
    // Left to itself, window mode is taken only when it beats the full surface. A leading '1'
    // takes it even when W equals F, a leading '0' forbids it, and neither matters when W is below
    // 2.
    if (w >= 2 && !env_off && (env_on || w > f)) {
        r.hiw = 1;
        r.out_scale = w;
        r.hr_scale = 1;
        r.reason = w < in.request ? 1 : 0;
        r.message = fmt::format(
            "quenvar: GL internal scale {}x: the full-VRAM surface stops at {}x here (GPU max texture {}, budget {} MiB); "
            "keeping VRAM at 1x and the displayed area at {}x (high-resolution window)\n",
            in.request, f, d, budget_mib, w);
    } else {
        r.hr_scale = r.out_scale = f;
        r.reason = reason;
        if (f != in.request)
            r.message = fmt::format("quenvar: GL internal scale {}x clamped to {}x ({}{}{}; GPU max texture {}, budget {} MiB)\n",
                                    in.request, f, (reason & 1) ? "texture limit " : "",
                                    (reason & 2) ? "memory budget " : "", (reason & 4) ? "ceiling " : "", d, budget_mib);
    }
    return r;
}

bool hr_alloc_surface(int scale, GLuint* texture, GLuint* renderbuffer, GLuint* fbo) {
    *texture = *renderbuffer = *fbo = 0;
    // Errors left by earlier calls would otherwise be read below as a failure of this allocation.
    drain_gl_errors();
    if (alloc_failure_injected(scale)) return false;
    const int w = VRAM_W * scale, h = VRAM_H * scale;
    GLuint tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint rb = 0;
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLuint f = 0;
    const bool storage_ok = glGetError() == GL_NO_ERROR;
    // The framebuffer is attempted only once the storage exists, so f can still be 0 in the
    // clean-up.
    const bool complete = storage_ok && make_fbo(&f, tex, rb) && glGetError() == GL_NO_ERROR;
    if (!complete) {
        if (f) p_glDeleteFramebuffers(1, &f);
        p_glDeleteRenderbuffers(1, &rb);
        glDeleteTextures(1, &tex);
        return false;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, f);
    // Scissor and stencil mask both restrict glClear, so they are opened up first to reach the
    // whole surface. Colour is not cleared, and the scissor test stays off on return.
    glDisable(GL_SCISSOR_TEST);
    glClearDepth(1.0);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    *texture = tex;
    *renderbuffer = rb;
    *fbo = f;
    return true;
}

namespace {

// The scratch target: the surface's size below 3x, else 2048 wide and at most 2048 high.
void scratch_size(int scale, int* w, int* h) {
    // 2x gives 2048 x 1024, 3x gives 2048 x 1536, and from 4x on the size stays at 2048 x 2048.
    if (scale < 3) {
        *w = VRAM_W * scale;
        *h = VRAM_H * scale;
    } else {
        *w = 2048;
        *h = VRAM_H * scale < 2048 ? VRAM_H * scale : 2048;
    }
}

// Accepts a partly built set, since zero names are skipped, and zeroes the names afterwards so
// that a second call does nothing.
void delete_surface_objects(GLuint* tex, GLuint* rb, GLuint* fbo, GLuint* stex, GLuint* sfbo) {
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*sfbo) p_glDeleteFramebuffers(1, sfbo);
    if (*rb) p_glDeleteRenderbuffers(1, rb);
    if (*tex) glDeleteTextures(1, tex);
    if (*stex) glDeleteTextures(1, stex);
    *tex = *rb = *fbo = *stex = *sfbo = 0;
}

// One attempt at a scale: surface, depth-stencil, framebuffer and scratch target.
bool try_allocate(int scale, GLuint* tex, GLuint* rb, GLuint* fbo, GLuint* stex, GLuint* sfbo, int* sw, int* sh) {
    *tex = *rb = *fbo = *stex = *sfbo = 0;
    drain_gl_errors();
    if (alloc_failure_injected(scale)) return false;
    const int w = VRAM_W * scale, h = VRAM_H * scale;
    scratch_size(scale, sw, sh);
    *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    *stex = make_tex(GL_RGBA8, *sw, *sh, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // A single error check covers both textures and the renderbuffer storage, because GL keeps the
    // error flag until it is read.
    bool ok = glGetError() == GL_NO_ERROR;
    ok = ok && make_fbo(fbo, *tex, *rb) && make_fbo(sfbo, *stex, 0) && glGetError() == GL_NO_ERROR;
    if (!ok) {
        delete_surface_objects(tex, rb, fbo, stex, sfbo);
        *sw = *sh = 0;
    }
    return ok;
}

}  // namespace

// Tries s_hr_scale and steps down one level per failure, giving up only when 1x fails too. The
// shared names are overwritten without being deleted, so a surface still held has to go through
// release_full_surface first.
bool allocate_full_surface(void) {
    for (;;) {
        int sw = 0, sh = 0;
        if (try_allocate(s_hr_scale, &s_hr_tex, &s_hr_rb, &s_hr_fbo, &s_scratch_tex, &s_scratch_fbo, &sw, &sh)) {
            s_scratch_w = sw;
            s_scratch_h = sh;
            s_hr_alloc = s_hr_scale;
            return true;
        }
        s_scratch_w = s_scratch_h = 0;
        s_hr_alloc = 0;
        if (s_hr_scale < 2) return false;
        std::printf("quenvar: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", VRAM_W * s_hr_scale,
                    VRAM_H * s_hr_scale, s_hr_scale, s_hr_scale - 1);
        --s_hr_scale;
        // Both scales drop together because decide_scale makes them equal outside window mode. In
        // window mode the surface is already at 1x, so a failure returns above and the picture
        // scale is left alone.
        --s_out_scale;
        ++s_scale_alloc_retries;
        s_shift_hr = sample_shift(s_hr_scale);
        s_shift_hi = sample_shift(s_out_scale);
    }
}

// hold_settle runs while the old surface still exists. s_hr_scale is kept; s_hr_alloc at 0 is what
// records that no storage backs it.
void release_full_surface(void) {
    hold_settle();
    delete_surface_objects(&s_hr_tex, &s_hr_rb, &s_hr_fbo, &s_scratch_tex, &s_scratch_fbo);
    s_scratch_w = s_scratch_h = 0;
    s_hr_alloc = 0;
}

// Each side grows separately and never shrinks: 2048 x 1024 asked for 1500 x 1600 becomes 2048 x
// 1600. The old contents are not carried over.
bool stage_tex_grow(int w, int h) {
    if (w <= s_scratch_w && h <= s_scratch_h && s_scratch_tex) return true;
    const int nw = w > s_scratch_w ? w : s_scratch_w, nh = h > s_scratch_h ? h : s_scratch_h;
    if (s_gl_max_dim > 0 && (nw > s_gl_max_dim || nh > s_gl_max_dim)) return false;
    drain_gl_errors();
    GLuint tex = make_tex(GL_RGBA8, nw, nh, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint fbo = 0;
    // The old scratch target is deleted only after this check passes, so a failed growth leaves it
    // usable.
    if (glGetError() != GL_NO_ERROR || !make_fbo(&fbo, tex, 0)) {
        if (fbo) p_glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
        return false;
    }
    if (s_scratch_fbo) p_glDeleteFramebuffers(1, &s_scratch_fbo);
    if (s_scratch_tex) glDeleteTextures(1, &s_scratch_tex);
    s_scratch_tex = tex;
    s_scratch_fbo = fbo;
    s_scratch_w = nw;
    s_scratch_h = nh;
    return true;
}

void apply_scale_uniforms(void);

bool surfaces_rescale(int scale) {
    if (!s_raster_ok || scale < 1 || scale > MAX_SCALE) return false;
    if (scale == s_hr_scale) return true;
    // Queued drawing and uploads belong to the old surface and must land there before it is
    // copied, or they would be missing from the new one.
    flush_batches(10714, 10715);
    flush_cpu_upload();
    pack_flush();
    GLuint tex, rb, fbo, stex, sfbo;
    int sw, sh;
    // Old and new surfaces exist side by side until the copy is done, so memory must hold both for
    // a moment. Local names keep the current set untouched on failure.
    if (!try_allocate(scale, &tex, &rb, &fbo, &stex, &sfbo, &sw, &sh)) return false;
    // Carry the picture over; the mask bit travels in alpha, the stencil is rebuilt from it.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glDisable(GL_SCISSOR_TEST);
    // Nearest filtering copies alpha values unchanged; a linear filter would blend the mask bit
    // between neighbouring texels.
    p_glBlitFramebuffer(0, 0, VRAM_W * s_hr_scale, VRAM_H * s_hr_scale, 0, 0, VRAM_W * scale, VRAM_H * scale,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Must follow the blit, whose source it deletes, and precede the assignments below, since it
    // zeroes the same shared names and sizes.
    release_full_surface();
    s_hr_tex = tex;
    s_hr_rb = rb;
    s_hr_fbo = fbo;
    s_scratch_tex = stex;
    s_scratch_fbo = sfbo;
    s_scratch_w = sw;
    s_scratch_h = sh;
    s_hr_scale = s_hr_alloc = scale;
    // In window mode the displayed picture has its own scale, which a change of the VRAM surface
    // must not touch.
    if (!s_hiw) s_out_scale = scale;
    s_shift_hr = sample_shift(s_hr_scale);
    s_shift_hi = sample_shift(s_out_scale);
    apply_scale_uniforms();
    // The new stencil buffer holds no mask yet, so all of VRAM is marked stale before the rebuild
    // is called.
    s_stencil_valid = 0;
    s_stencil_stale = DirtyRect{0, 0, VRAM_W - 1, VRAM_H - 1, 1};
    rebuild_mask_stencils();
    present_dirty_all();
    s_last_present_path = -1;
    return true;
}

}  // namespace glr
