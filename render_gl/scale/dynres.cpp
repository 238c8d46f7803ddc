// Internal-scale steps: the high-resolution surface is re-created at a new level and the picture is
// carried over on the GPU. The whole of VRAM passes through a 1x copy (each native pixel's top-left
// sub-pixel) and comes back blocky until redrawn; the display area and the drawing area keep their
// detail through a proportional rescale. Nothing is read back to the CPU.
#include "render_gl/scale/dynres.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <SDL.h>

#include "gpu/gpu.h"
#include "render_gl/scale/dynres_internal.h"
#include "render_gl/gl_internal.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/scale/scale.h"

namespace glr {

// Changes the internal scale while running, between 1 and the level the renderer started with. A
// request only stores a pending level, and the tail of the next present applies it, while the
// immediate call goes straight to the same step. That step copies what must survive out of the old
// surface before replacing it, fills the new one, then publishes the new scale and marks
// everything that depended on the old one as stale. The scale variables are shared with the rest
// of the renderer, so they change only when the new surface is complete. Statistics sit behind a
// small lock of their own.
void apply_scale_uniforms(void);

namespace {

constexpr int kFlushSiteFlat = 10714;
constexpr int kFlushSiteTextured = 10715;
constexpr int kMaxKeptRects = 2;
constexpr int kScratchCap = 2048;

// At level 4, native pixel (10, 5) reads sub-pixel (40, 20).
const char* const k_dyn_tl_fs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() {
    frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0);
}
)";

// Division repeats each native pixel over its block: at level 3, sub-pixels 30 to 32 all read
// native pixel 10.
const char* const k_dyn_seed_fs = R"(#version 330
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() {
    frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0);
}
)";

// Splits the position into native pixel b and sub-pixel r, then scales r alone, so no sample
// crosses into a neighbouring native pixel. From 4 to 2, r = 0, 1 reads 0, 2; from 2 to 3, r = 0,
// 1, 2 reads 0, 0, 1.
const char* const k_dyn_rs_fs = R"(#version 330
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
}
)";

int s_dyn_on = 0;
// The ceiling for steps, and also the switch: 0 means stepping is not available.
int s_alloc_scale = 0;
int s_rthm_scale = 1;
// The level to apply at the end of a present, 0 for none.
int s_dyn_pending = 0;
int s_dyn_timing = -1;

GLuint s_dyn_tl_prog = 0, s_dyn_seed_prog = 0, s_dyn_rs_prog = 0;
GLint s_tl_u_hr = -1, s_tl_u_s = -1;
GLint s_seed_u_src = -1, s_seed_u_s = -1;
GLint s_rs_u_src = -1, s_rs_u_old = -1, s_rs_u_new = -1, s_rs_u_off = -1, s_rs_u_src_off = -1;
GLuint s_dyn_tl_tex = 0, s_dyn_tl_fbo = 0;

GlDynresStats s_dyn_stats{};
std::atomic<uint8_t> s_dyn_stats_lock{0};

// A spin lock that is held for a few assignments at a time. The acquire here pairs with the
// release in stats_unlock, so a reader sees a complete set of figures.
void stats_lock() {
    while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire)) {
    }
}
void stats_unlock() { s_dyn_stats_lock.store(0, std::memory_order_release); }

struct Rect {
    int x, y, w, h;
};

double ms_between(uint64_t a, uint64_t b) {
    return double(b - a) * 1000.0 / double(SDL_GetPerformanceFrequency());
}

bool timing_mode() {
    if (s_dyn_timing < 0) {
        const char* v = std::getenv("PSX_DYNRES_TIMING");
        s_dyn_timing = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_dyn_timing == 1;
}

// A stamp of the phase clock; in timing mode the GPU is drained first so phases measure GPU work.
uint64_t stamp(bool finish) {
    // glFinish stalls the CPU, so it is left out of normal runs; the phase times then cover
    // issuing the commands, not the GPU's work.
    if (finish && timing_mode()) glFinish();
    return SDL_GetPerformanceCounter();
}

// Every pass below draws with this state.
void pass_state() {
    // Scissor, tests and colour mask left by the game's drawing would cut into the copies, and
    // alpha has to be written along with the colour.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void draw_fullscreen_triangle() {
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

GLuint build(const char* fs) { return build_program_ex(k_fullscreen_vs, fs, 0); }

// The three programs and the 1x copy target, each built once and kept.
bool dyn_resources() {
    bool ok = true;
    // The locations are looked up only when the program has just been built. A program that failed
    // stays 0 and is tried again on the next call.
    if (!s_dyn_tl_prog && (s_dyn_tl_prog = build(k_dyn_tl_fs)) != 0) {
        s_tl_u_hr = p_glGetUniformLocation(s_dyn_tl_prog, "u_hr");
        s_tl_u_s = p_glGetUniformLocation(s_dyn_tl_prog, "u_s");
    }
    if (!s_dyn_seed_prog && (s_dyn_seed_prog = build(k_dyn_seed_fs)) != 0) {
        s_seed_u_src = p_glGetUniformLocation(s_dyn_seed_prog, "u_src");
        s_seed_u_s = p_glGetUniformLocation(s_dyn_seed_prog, "u_s");
    }
    if (!s_dyn_rs_prog && (s_dyn_rs_prog = build(k_dyn_rs_fs)) != 0) {
        s_rs_u_src = p_glGetUniformLocation(s_dyn_rs_prog, "u_src");
        s_rs_u_old = p_glGetUniformLocation(s_dyn_rs_prog, "u_old");
        s_rs_u_new = p_glGetUniformLocation(s_dyn_rs_prog, "u_new");
        s_rs_u_off = p_glGetUniformLocation(s_dyn_rs_prog, "u_off");
        s_rs_u_src_off = p_glGetUniformLocation(s_dyn_rs_prog, "u_src_off");
    }
    ok = s_dyn_tl_prog && s_dyn_seed_prog && s_dyn_rs_prog;
    if (!s_dyn_tl_tex) {
        s_dyn_tl_tex = make_tex(GL_RGBA8, VRAM_W, VRAM_H, GL_RGBA, GL_UNSIGNED_BYTE);
        if (!make_fbo(&s_dyn_tl_fbo, s_dyn_tl_tex, 0)) {  // make_fbo prints the incomplete status
            // A half-made target is removed and both names go back to 0, so that a later call
            // starts over.
            if (s_dyn_tl_fbo) p_glDeleteFramebuffers(1, &s_dyn_tl_fbo);
            glDeleteTextures(1, &s_dyn_tl_tex);
            s_dyn_tl_tex = s_dyn_tl_fbo = 0;
            return false;
        }
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return ok;
}

// Stepping is possible at an initial level of 2 or more, outside the high-resolution window mode and
// without dual raster; the level it starts from is the ceiling.
bool try_enable() {
    if (s_alloc_scale || s_hiw || s_cpu_auth_dual || s_hr_scale < 2) return false;
    if (!dyn_resources()) return false;
    // From here on the ceiling stays fixed while s_hr_scale moves below it.
    s_alloc_scale = s_hr_scale;
    return true;
}

// Rescales one VRAM rectangle from a source texture at level `o` into a target framebuffer at `n`.
void dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int o, GLuint target_fbo, int x, int y, int w, int h,
                      int n) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
    // The viewport limits the fullscreen triangle to the target rectangle, so the rest of the
    // surface is untouched.
    glViewport(x * n, y * n, w * n, h * n);
    p_glUseProgram(s_dyn_rs_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    p_glUniform1i(s_rs_u_src, 0);
    p_glUniform1i(s_rs_u_old, o);
    p_glUniform1i(s_rs_u_new, n);
    // gl_FragCoord counts from the framebuffer's corner, not the viewport's, so the shader has to
    // subtract the origin. The source offset is in sub-pixels of the old level.
    p_glUniform2i(s_rs_u_off, x * n, y * n);
    p_glUniform2i(s_rs_u_src_off, src_x, src_y);
    draw_fullscreen_triangle();
}

// Clips a rectangle to VRAM; false when nothing is left.
bool clip(Rect& r) {
    // Moving the left edge to 0 also takes the hidden part off the width: x = -16 with w = 320
    // becomes x = 0 with w = 304.
    if (r.x < 0) r.w += r.x, r.x = 0;
    if (r.y < 0) r.h += r.y, r.y = 0;
    r.w = std::min(r.w, VRAM_W - r.x);
    r.h = std::min(r.h, VRAM_H - r.y);
    return r.w > 0 && r.h > 0;
}

bool inside(const Rect& a, const Rect& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

// The display area and the drawing area, those that fit side by side in the scratch texture at `o`.
int keep_rects(Rect* kept, int o) {
    Rect cand[kMaxKeptRects];
    int count = 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    bool display_taken = false;
    if (!info.disabled && info.width > 0 && info.height > 0) {
        cand[count++] = Rect{info.x, info.y, info.width, info.height};
        display_taken = true;
    }
    if (s_area_x2 >= s_area_x1 && s_area_y2 >= s_area_y1) {
        // The drawing area's bounds are inclusive, hence the + 1.
        const Rect area{s_area_x1, s_area_y1, s_area_x2 - s_area_x1 + 1, s_area_y2 - s_area_y1 + 1};
        // An area inside the display would be saved twice, so it is left out.
        if (!(display_taken && inside(area, cand[0]))) cand[count++] = area;
    }
    int n = 0, total_w = 0, max_h = 0;
    for (int i = 0; i < count; ++i) {
        Rect r = cand[i];
        if (!clip(r)) continue;
        // The copies stand in one row, so widths add up and the tallest sets the height. At level
        // 4, 320x240 and 256x256 need 1280 + 1024 = 2304 by 1024.
        const int w = total_w + r.w * o, h = std::max(max_h, r.h * o);
        // A rectangle that would exceed the texture limit is passed over and keeps just the blocky
        // 1x picture.
        if (s_gl_max_dim > 0 && (w > s_gl_max_dim || h > s_gl_max_dim)) continue;
        kept[n++] = r;
        total_w = w;
        max_h = h;
    }
    // If the scratch texture cannot grow, the step still goes on, without kept detail.
    if (n == 0 || !stage_tex_grow(total_w, max_h)) return 0;
    int offset = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    for (int i = 0; i < n; ++i) {
        const Rect& r = kept[i];
        p_glBlitFramebuffer(r.x * o, r.y * o, (r.x + r.w) * o, (r.y + r.h) * o, offset, 0, offset + r.w * o, r.h * o,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        offset += r.w * o;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return n;
}

// The scratch texture shrinks back to what the new level needs (at most 2048 on each side).
void shrink_scratch(int n) {
    const int w = std::min(VRAM_W * n, kScratchCap), h = std::min(VRAM_H * n, kScratchCap);
    // Nothing is done unless one side is larger than needed; a smaller texture is not enlarged
    // here.
    if (s_scratch_w <= w && s_scratch_h <= h) return;
    if (s_scratch_fbo) p_glDeleteFramebuffers(1, &s_scratch_fbo);
    if (s_scratch_tex) glDeleteTextures(1, &s_scratch_tex);
    s_scratch_fbo = 0;
    s_scratch_tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (make_fbo(&s_scratch_fbo, s_scratch_tex, 0)) {
        s_scratch_w = w;
        s_scratch_h = h;
    } else {
        if (s_scratch_fbo) p_glDeleteFramebuffers(1, &s_scratch_fbo);
        glDeleteTextures(1, &s_scratch_tex);
        s_scratch_tex = s_scratch_fbo = 0;
        s_scratch_w = s_scratch_h = 0;
    }
}

// Returns true when the renderer is at the level asked for, clamped to 1 up to the ceiling. False
// means refused, or put off because a pass is active.
bool dyn_apply(int n) {
    if (!s_alloc_scale || s_raster_ok != 1 || !s_ctx || s_hiw) {
        stats_lock();
        ++s_dyn_stats.refused;
        stats_unlock();
        return false;
    }
    n = std::clamp(n, 1, s_alloc_scale);
    if (n == s_hr_scale) return true;
    if (s_pass_active) {
        // The surface cannot be exchanged under a running pass, so the level becomes pending again
        // and dyn_present_tail picks it up.
        s_dyn_pending = n;
        stats_lock();
        ++s_dyn_stats.deferred;
        stats_unlock();
        return false;
    }
    const int o = s_hr_scale;
    const uint64_t t0 = stamp(false);

    // Everything queued against the old surface lands first.
    flush_batches(kFlushSiteFlat, kFlushSiteTextured);
    flush_cpu_upload();
    pack_flush();
    const uint64_t t1 = stamp(true);

    pass_state();
    // The 1x copy and the kept rectangles are both taken here, while the old texture still exists.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
    glViewport(0, 0, VRAM_W, VRAM_H);
    p_glUseProgram(s_dyn_tl_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    p_glUniform1i(s_tl_u_hr, 0);
    p_glUniform1i(s_tl_u_s, o);
    draw_fullscreen_triangle();
    Rect kept[kMaxKeptRects];
    const int nkept = keep_rects(kept, o);
    const uint64_t t2 = stamp(true);

    GLuint tex = 0, rb = 0, fbo = 0;
    // The new surface is created while the old one is alive, so a failed allocation leaves the
    // renderer with a usable surface.
    if (hr_alloc_surface(n, &tex, &rb, &fbo)) {
        // The hold may have stored a recipe that names s_hr_tex and s_hr_fbo, so it is settled
        // before they are deleted.
        hold_settle();
        p_glDeleteFramebuffers(1, &s_hr_fbo);
        p_glDeleteRenderbuffers(1, &s_hr_rb);
        glDeleteTextures(1, &s_hr_tex);
        s_hr_tex = tex;
        s_hr_rb = rb;
        s_hr_fbo = fbo;
        s_hr_alloc = n;
        stats_lock();
        ++s_dyn_stats.hr_reallocs;
        stats_unlock();
    } else if (n > s_hr_alloc) {
        // The old surface is too small for the larger level, so the step is given up with the
        // scale unchanged.
        stats_lock();
        ++s_dyn_stats.refused;
        stats_unlock();
        std::printf("quenvar: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", o, n);
        gl_leave_clean();
        return false;
    }  // else the old, larger surface serves the smaller level
    pass_state();
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // The viewport covers the part used at level n, which is less than the whole texture when a
    // larger surface stayed in use.
    glViewport(0, 0, VRAM_W * n, VRAM_H * n);
    p_glUseProgram(s_dyn_seed_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_dyn_tl_tex);
    p_glUniform1i(s_seed_u_src, 0);
    p_glUniform1i(s_seed_u_s, n);
    draw_fullscreen_triangle();
    const uint64_t t3 = stamp(true);

    // The blocky picture is already down, and the detailed rectangles now go over it; the other
    // order would wipe them out. The offset follows the packing of keep_rects: at old level 4, a
    // first rectangle 320 wide puts the second at 1280.
    int offset = 0;
    for (int i = 0; i < nkept; ++i) {
        dyn_rescale_rect(s_scratch_tex, offset, 0, o, s_hr_fbo, kept[i].x, kept[i].y, kept[i].w, kept[i].h, n);
        offset += kept[i].w * o;
    }
    const uint64_t t4 = stamp(true);

    // Waits until the kept rectangles have been read back out of the scratch texture.
    shrink_scratch(n);
    const uint64_t t5 = stamp(true);

    // The old level was needed up to this point. s_hr_alloc may remain larger than n, and the
    // presents widen their texture size for that case.
    s_out_scale = s_hr_scale = n;
    s_shift_hi = s_shift_hr = sample_shift(n);
    apply_scale_uniforms();

    // The passes above carried over colour and no stencil, so all of VRAM is marked stale, and
    // rebuilt at once if mask checking is on.
    s_stencil_valid = 0;
    rect_add(&s_stencil_stale, 0, 0, VRAM_W - 1, VRAM_H - 1);
    if (s_mask_check) rebuild_mask_stencils();
    present_dirty_all();
    // -1 matches neither present path, so the next present is drawn instead of skipped.
    s_last_present_path = -1;
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_leave_clean();
    const uint64_t t6 = stamp(false);

    stats_lock();
    ++s_dyn_stats.steps;
    s_dyn_stats.last_from = o;
    s_dyn_stats.last_to = n;
    s_dyn_stats.last_ms = ms_between(t0, t6);
    s_dyn_stats.prep_ms = ms_between(t0, t1);
    // Seeding is the sum of two spans: saving to 1x with the kept rectangles, and creating and
    // filling the new surface.
    s_dyn_stats.seed_ms = ms_between(t1, t2) + ms_between(t2, t3);
    s_dyn_stats.rects_ms = ms_between(t3, t4);
    // This span covers shrink_scratch.
    s_dyn_stats.wide_ms = ms_between(t4, t5);
    s_dyn_stats.rects = nkept;
    stats_unlock();
    if (timing_mode())
        std::printf("quenvar: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
                    "back %.2f, wide %.2f)\n",
                    o, n, ms_between(t0, t6), ms_between(t0, t1), ms_between(t1, t2), ms_between(t2, t3),
                    ms_between(t3, t4), ms_between(t4, t5));
    return true;
}

}  // namespace

bool dyn_measuring(void) { return s_dyn_on != 0; }

// Drops the names without any GL call, and dyn_resources builds them again when stepping is next
// enabled. Ceiling and pending level are cleared too.
void dyn_forget(void) {
    s_dyn_tl_prog = s_dyn_seed_prog = s_dyn_rs_prog = 0;
    s_dyn_tl_tex = s_dyn_tl_fbo = 0;
    s_alloc_scale = 0;
    s_dyn_pending = 0;
    s_rthm_scale = 1;
}

void dyn_context_ready(void) {
    if (!s_dyn_on) return;
    if (try_enable())
        std::printf("quenvar: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling %dx)\n",
                    s_hr_scale, s_hr_scale);
    else
        std::printf("quenvar: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                    s_hr_scale);
}

void dyn_present_tail(void) {
    if (!s_dyn_pending) return;
    const int level = s_dyn_pending;
    // Cleared before the call because dyn_apply may set it again when it has to put the step off;
    // clearing afterwards would lose that request.
    s_dyn_pending = 0;
    dyn_apply(level);
}

}  // namespace glr

using namespace glr;

extern "C" {

// Without a ready context only the switch is stored, and dyn_context_ready acts on it later.
// Turning it off keeps the resources and asks for the ceiling level.
void gl_renderer_set_dynamic_resolution(int on) {
    rth_guard("set_dynamic_resolution");
    s_dyn_on = on != 0;
    if (!s_ctx || s_raster_ok != 1) return;
    if (s_dyn_on && !s_alloc_scale)
        try_enable();
    else if (!s_dyn_on && s_alloc_scale)
        s_dyn_pending = s_alloc_scale;  // the next present returns to the full level
}

int gl_renderer_dynamic_resolution_ceiling(void) { return s_dyn_on && s_raster_ok == 1 ? s_alloc_scale : 0; }

bool gl_renderer_step_internal_scale_now(int level) {
    rth_guard("step_internal_scale_now");
    if (!s_alloc_scale || s_raster_ok != 1) return false;
    level = std::clamp(level, 1, s_alloc_scale);
    // An older request is dropped, or the next present would undo this step.
    s_dyn_pending = 0;
    return dyn_apply(level) && s_hr_scale == level;
}

bool gl_renderer_request_internal_scale(int level) {
    rth_guard("request_internal_scale");
    if (!s_alloc_scale || s_raster_ok != 1) return false;
    level = std::clamp(level, 1, s_alloc_scale);
    // The latest request wins, and asking for the current level cancels a waiting one: at level 4,
    // a request for 2 followed by one for 4 leaves nothing to do.
    s_dyn_pending = level == s_hr_scale ? 0 : level;
    return true;
}

void gl_renderer_dynres_stats(GlDynresStats* out) {
    if (!out) return;
    stats_lock();
    *out = s_dyn_stats;
    stats_unlock();
    // These three come from the live variables and not from the locked copy, so they show the
    // state at the time of the call.
    out->scale = s_raster_ok == 1 ? s_hr_scale : 0;
    out->ceiling = gl_renderer_dynamic_resolution_ceiling();
    out->pending = s_dyn_pending;
}

}  // extern "C"
