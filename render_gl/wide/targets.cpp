// Native-wide surfaces: up to four off-screen targets as tall as VRAM and as wide as the display plus a
// margin on each side, one per displayed frame buffer. Every batch drawn while one is current is drawn a
// second time into it, shifted so that the display's columns land between the margins; the present then
// shows the surface. In fast centre mode the 4:3 centre is not drawn but copied from VRAM before use.
#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/software/renderer.h"
#include "gpu/widescreen_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/passes/surface.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/wide/wide.h"
#include "render_gl/threads/rt_ring.h"

// Widescreen answers the draw path asks (weak: a build without the engine has none).
extern "C" {
int gpu_ws_nw_flat_backdrop_enabled(void) __attribute__((weak));
int gpu_ws_netplay_local_viewport_width(void) __attribute__((weak));
int gpu_ws_background_requires_full_composite(void) __attribute__((weak));
// An undefined weak variable has a null address and reading it would crash, so code must compare
// the address with nullptr before loading the value, as bd_phase_mode and bd_prim_gate do.
extern int g_ws_bd_phase_mode __attribute__((weak));
extern int g_ws_bd_phase_thresh __attribute__((weak));
}

namespace glr {

// The render thread's copies of the widescreen answers (gl_rth_replay.cpp).
extern int s_rthx_prim, s_rthx_tagged, s_rthx_backdrop, s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;

// Widths and margins are in VRAM pixels at 1x; multiply by a slot's alloc_scale for surface
// pixels. The display's own width is g_wide_w - 2 * g_wide_off: a width of 426 with a margin of 53
// leaves 320. A width of 0 means the wide surfaces are off.
int g_wide_w = 0, g_wide_off = 0, g_wide_cur_base = 0;
GLuint g_wide_cur = 0;
int s_view_enabled = 0, s_view_shift = 0, s_view_pad_left = 0, s_view_pad_right = 0;
// An fbo of 0 marks a free slot. The rectangle sx0..sx1, sy0..sy1 is half-open, at 1x, and bounds
// the area whose stencil may no longer match the alpha; it is empty when an end is not above its
// start.
WideSlot s_wide[WIDE_SLOTS];
uint64_t s_cw_wide_cfgs = 0, s_cw_wide_sets = 0, s_cw_wide_clears = 0, s_cw_fbo_creates = 0, s_wst_rebuilds = 0,
         s_wst_px = 0, s_wst_deferred = 0;
int s_wide_suppress = 0;

namespace {

int s_wide_refused_logged = 0;
int s_stencil_full_env = -1;
// Index of the slot that owns g_wide_cur, or -1. The two must change together, because wide_scale
// reads the scale through this index.
int s_cur_slot = -1;

bool ready(void) { return s_raster_ok == 1; }

// The scale recorded at allocation comes before s_out_scale, so viewports and scissors fit the
// surface's real size even where the two differ.
int wide_scale(void) {
    if (s_cur_slot >= 0 && s_wide[s_cur_slot].alloc_scale > 0) return s_wide[s_cur_slot].alloc_scale;
    return s_out_scale > 0 ? s_out_scale : 1;
}

// Name 0 is rejected first because free slots hold 0 and would otherwise match.
int slot_of(GLuint fbo) {
    if (!fbo) return -1;
    for (int i = 0; i < WIDE_SLOTS; ++i)
        if (s_wide[i].fbo == fbo) return i;
    return -1;
}

// The environment is read on the first call and the answer kept; anything but exactly "1" counts
// as off.
bool stencil_full_mode(void) {
    if (s_stencil_full_env < 0) {
        const char* v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        s_stencil_full_env = (v && std::strcmp(v, "1") == 0) ? 1 : 0;
    }
    return s_stencil_full_env == 1;
}

// On the render thread the answer comes from the copied value, elsewhere from the engine itself.
// The three functions after this one make the same split, so neither thread mixes the two sources.
int viewport_width(void) {
    if (rt_on_render_thread()) return s_rths_vp_w;
    return gpu_ws_netplay_local_viewport_width ? gpu_ws_netplay_local_viewport_width() : 0;
}

bool background_full(void) {
    if (rt_on_render_thread()) return s_rths_bg_full != 0;
    return gpu_ws_background_requires_full_composite && gpu_ws_background_requires_full_composite() != 0;
}

bool flat_backdrop(void) {
    if (rt_on_render_thread()) return s_rths_flat_bd != 0;
    return gpu_ws_nw_flat_backdrop_enabled && gpu_ws_nw_flat_backdrop_enabled() != 0;
}

int prim_backdrop(void) {
    if (rt_on_render_thread()) return s_rthx_prim ? s_rthx_backdrop : 0;
    return psx_ws_prim_in_backdrop();
}

bool prim_tagged(void) {
    if (rt_on_render_thread()) return s_rthx_prim && s_rthx_tagged;
    return psx_ws_prim_is_tagged() != 0;
}

// Rows [y, y + h) cut to a render pass's rows: a pass backs up and restores only its own rows, so the
// surface must not change outside them.
void pass_cut_rows(int* y, int* h) {
    // With no pass active the rows stay as they are. For a pass over rows 120 to 140, y = 100 and
    // h = 50 become y = 120 and h = 20; rows wholly outside give h = 0.
    int pass_y0 = 0, pass_y1 = 0;
    if (!pass_active_rows(&pass_y0, &pass_y1)) return;
    const int a = *y > pass_y0 ? *y : pass_y0, b = *y + *h < pass_y1 ? *y + *h : pass_y1;
    *y = a;
    *h = b > a ? b - a : 0;
}

// Rows [y0, y0 + h) of the current draw area, cut to VRAM and to a render pass's rows.
void area_rows(int* y0, int* h) {
    // The draw area's last row is inclusive, hence the + 1; the result is a start and a count, and
    // the count is 0 when nothing is left.
    int y = s_area_y1, n = s_area_y2 - s_area_y1 + 1;
    pass_cut_rows(&y, &n);
    const int top = y < 0 ? 0 : y, end = y + n < VRAM_H ? y + n : VRAM_H;
    *y0 = top;
    *h = end > top ? end - top : 0;
}

// Turns a gate into the shader's stretch. Gate 0 gives factor 1; gate 1 scales evenly about the
// display's middle; gate 2 returns a negative factor, which selects the form that leaves the
// middle alone. Without a set percentage, 426 over 320 gives 1.33. The centre is a VRAM column,
// since vertices are stretched before the shift into the surface.
void stretch_of(int gate, float* factor, float* centre) {
    *factor = 1.0f;
    *centre = 0.0f;
    const int C = g_wide_w - 2 * g_wide_off;
    if (gate == 0 || !g_ws_bd_stretch_on || g_wide_w <= 0 || C <= 0) return;
    float f = g_ws_bd_stretch_pct > 0 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)g_wide_w / (float)C;
    if (gate == 2) {
        if (g_ws_tex_edge_pct > 0) f = (float)g_ws_tex_edge_pct / 100.0f;
        f = -f;
    }
    *factor = f;
    *centre = (float)C / 2.0f + (float)g_wide_cur_base;
}

// glUniform writes to the program in use, so the program that u belongs to must be current.
void set_draw_uniforms(const DrawUniforms& u, float xoff, float xhalf, float xscale, float xcenter) {
    p_glUniform1f(u.xoff, xoff);
    p_glUniform1f(u.xhalf, xhalf);
    p_glUniform1f(u.xscale, xscale);
    p_glUniform1f(u.xcenter, xcenter);
}

// The stale rectangle of a slot grown by [x0, x1) x [y0, y1) (surface pixels at 1x).
void wst_union(WideSlot& s, int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0) return;
    // An empty rectangle is replaced, not merged: taking the minimum with its zeros would drag the
    // result to the surface's corner.
    if (s.sx1 <= s.sx0 || s.sy1 <= s.sy0) {
        s.sx0 = x0, s.sy0 = y0, s.sx1 = x1, s.sy1 = y1;
        return;
    }
    s.sx0 = x0 < s.sx0 ? x0 : s.sx0;
    s.sy0 = y0 < s.sy0 ? y0 : s.sy0;
    s.sx1 = x1 > s.sx1 ? x1 : s.sx1;
    s.sy1 = y1 > s.sy1 ? y1 : s.sy1;
}

// The stretch worked out on the CPU, for bounds. A positive factor scales about the centre. A
// negative one keeps columns within half of the centre and scales the distance beyond that: with a
// width of 426 and a factor of -1.33125, half is 160, so a column 200 right of the centre moves to
// 160 + 40 * 1.33125 = 213.25.
float stretched(float x, float stretch, float centre) {
    if (stretch > 0.0f) return (x - centre) * stretch + centre;
    const float half = (float)g_wide_w * -0.5f / stretch, s = -stretch;
    if (x < centre - half) return (centre - half) + (x - (centre - half)) * s;
    if (x > centre + half) return (centre + half) + (x - (centre + half)) * s;
    return x;
}

// Grows the slot's stale rectangle by the bounding box of the vertices, x in float 0 and y in
// float 1 of each. Runs drawn with the mask check on, and targets outside the table, leave it as
// it was.
void wst_note_draw(GLuint fbo, const float* v, int count, int floats, int x_offset, int mask_check, float stretch,
                   float centre) {
    const int slot = slot_of(fbo);
    if (slot < 0 || count <= 0 || mask_check) return;
    float x0 = v[0], x1 = v[0], y0 = v[1], y1 = v[1];
    for (int i = 1; i < count; ++i) {
        const float* p = v + (size_t)i * floats;
        x0 = p[0] < x0 ? p[0] : x0;
        x1 = p[0] > x1 ? p[0] : x1;
        y0 = p[1] < y0 ? p[1] : y0;
        y1 = p[1] > y1 ? p[1] : y1;
    }
    // A stretch keeps columns in order, so moving the two extremes is enough to bound the whole
    // run.
    if (stretch != 1.0f) {
        const float a = stretched(x0, stretch, centre), b = stretched(x1, stretch, centre);
        x0 = a < b ? a : b;
        x1 = a < b ? b : a;
    }
    // The box gets a few pixels of slack and is then cut to the surface. Columns 10 to 20 with an
    // offset of 53 become 61 to 76. The bottom row is capped at 509 before 3 is added, so it
    // cannot pass 512.
    int ix0 = (int)std::floor(x0) + x_offset - 2, ix1 = (int)std::ceil(x1) + x_offset + 3;
    int iy0 = (int)std::floor(y0) - 2, iy1 = (int)std::ceil(y1);
    ix0 = ix0 < 0 ? 0 : ix0;
    ix1 = ix1 > g_wide_w ? g_wide_w : ix1;
    iy0 = iy0 < 0 ? 0 : iy0;
    iy1 = (iy1 < 509 ? iy1 : 509) + 3;
    wst_union(s_wide[slot], ix0, iy0, ix1, iy1);
}

// Takes a rectangle at 1x and scales it for the rebuild; an empty one returns at once, so callers
// can pass clipped parts unchecked.
void wst_rebuild_part(int slot, int x0, int y0, int x1, int y1) {
    if (x1 <= x0 || y1 <= y0) return;
    const WideSlot& s = s_wide[slot];
    const int S = s.alloc_scale;
    rebuild_target_stencil_tiled(s.fbo, g_wide_w * S, VRAM_H * S, x0 * S, y0 * S, (x1 - x0) * S, (y1 - y0) * S);
    ++s_wst_rebuilds;
    s_wst_px += (uint64_t)(x1 - x0) * (uint64_t)(y1 - y0);
}

// Brings the stale part of a slot's stencil up to date and empties the rectangle. With
// defer_centre the two margins are rebuilt and the part between them stays stale for a later call:
// at width 426 and margin 53, a rectangle over 0 to 426 rebuilds 0 to 53 and 373 to 426 and keeps
// 53 to 373.
void wst_rebuild(int slot, int defer_centre) {
    WideSlot& s = s_wide[slot];
    if (s.sx1 <= s.sx0 || s.sy1 <= s.sy0) return;
    const int M = g_wide_off, R = g_wide_w - g_wide_off;
    if (defer_centre && M > 0 && M < R) {
        wst_rebuild_part(slot, s.sx0, s.sy0, s.sx1 < M ? s.sx1 : M, s.sy1);
        wst_rebuild_part(slot, s.sx0 > R ? s.sx0 : R, s.sy0, s.sx1, s.sy1);
        const int c0 = s.sx0 > M ? s.sx0 : M, c1 = s.sx1 < R ? s.sx1 : R;
        if (c1 > c0) {
            s.sx0 = c0;
            s.sx1 = c1;
            ++s_wst_deferred;
        } else {
            // The stale area lay wholly in the margins, which are now rebuilt, so nothing remains
            // to defer.
            s.sx0 = s.sx1 = s.sy0 = s.sy1 = 0;
        }
        return;
    }
    wst_rebuild_part(slot, s.sx0, s.sy0, s.sx1, s.sy1);
    s.sx0 = s.sx1 = s.sy0 = s.sy1 = 0;
}

// Creates one surface with colour and depth-stencil storage, cleared to zero. It either succeeds
// with all three names set or deletes what it made and returns false with all three at 0.
bool alloc_surface(int S, GLuint* tex, GLuint* rb, GLuint* fbo) {
    ++s_cw_fbo_creates;
    *tex = *rb = *fbo = 0;
    // Errors left by earlier calls are removed here, so the glGetError below reports on this
    // allocation alone, such as running out of memory.
    drain_gl_errors();
    *tex = make_tex(GL_RGBA8, g_wide_w * S, VRAM_H * S, GL_RGBA, GL_UNSIGNED_BYTE);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, g_wide_w * S, VRAM_H * S);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb)) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
        // glClear obeys the scissor and the stencil mask, so both are opened first; otherwise
        // parts of the new storage would keep undefined contents.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return true;
    }
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    if (*tex) glDeleteTextures(1, tex);
    if (*rb) p_glDeleteRenderbuffers(1, rb);
    *tex = *rb = *fbo = 0;
    return false;
}

// Returns the surface for a display base, creating it on first use. The result is 0 when the width
// is unset, the size is beyond the limit, the allocation fails or the slots are all taken; callers
// must treat that as having no wide target.
GLuint wide_fbo_for(int base) {
    if (g_wide_w <= 0) return 0;
    for (const WideSlot& s : s_wide)
        if (s.fbo && s.base == base) return s.fbo;
    const int S = s_out_scale > 0 ? s_out_scale : 1;
    // A limit of 0 skips the test. The message is printed once, until a new width or a table reset
    // allows it again.
    if (s_gl_max_dim > 0 && (S * g_wide_w > s_gl_max_dim || S * VRAM_H > s_gl_max_dim)) {
        if (!s_wide_refused_logged) {
            s_wide_refused_logged = 1;
            std::printf("quenvar: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                        S * g_wide_w, S * VRAM_H, S, s_gl_max_dim);
            std::fflush(stdout);
        }
        return 0;
    }
    for (WideSlot& s : s_wide) {
        if (s.fbo) continue;
        if (!alloc_surface(S, &s.tex, &s.rb, &s.fbo)) return 0;
        s.alloc_scale = S;
        s.base = base;
        s.dyn_y0 = s.dyn_y1 = 0;
        // The new surface was cleared in colour and stencil alike, so nothing in it is stale.
        s.sx0 = s.sy0 = s.sx1 = s.sy1 = 0;
        return s.fbo;
    }
    return 0;  // surfaces are never evicted: a new configuration releases them
}

// Binds the current target for a draw: viewport, scissor of the view and the rows [y0, y0 + h) (the
// draw area's when the batch was flushed), and the program's shift into the surface.
void wide_target_begin(const DrawUniforms& u, int x_offset, int y0, int h) {
    const int S = wide_scale();
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    if (s_hiw) p_glUniform1f(u.shift, s_shift_hi);
    glViewport(0, 0, g_wide_w * S, VRAM_H * S);
    // The view's pads narrow the scissor from both sides. The width is held at 0 or more because
    // glScissor rejects a negative one and would leave the previous scissor in force.
    glEnable(GL_SCISSOR_TEST);
    const int w = g_wide_w - s_view_pad_left - s_view_pad_right;
    glScissor(s_view_pad_left * S, y0 * S, (w > 0 ? w : 0) * S, h * S);
    p_glUniform1f(u.xoff, (float)x_offset);
    p_glUniform1f(u.xhalf, (float)g_wide_w / 2.0f);
}

// Puts back the mapping for the VRAM surface: no offset, a half-width of 512 and no stretch. The
// program drawn with must still be current, as the uniforms go to it.
void wide_target_end(const DrawUniforms& u) {
    set_draw_uniforms(u, 0.0f, 512.0f, 1.0f, 0.0f);
    if (s_hiw) p_glUniform1f(u.shift, s_shift_hr);
    if (s_ws_ablate != 3) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glViewport(0, 0, VRAM_W * s_hr_scale, VRAM_H * s_hr_scale);
    }
}

// Columns are surface pixels while y and h are rows at 1x, scaled here in 64 bits so that large
// values cannot overflow before they are cut to the surface.
void clear_rows(GLuint fbo, int S, int x0, int x1, int y, int h, uint16_t c) {
    const int64_t r0 = (int64_t)y * S < 0 ? 0 : (int64_t)y * S;
    const int64_t r1 = ((int64_t)y + h) * S > (int64_t)VRAM_H * S ? (int64_t)VRAM_H * S : ((int64_t)y + h) * S;
    if (r1 <= r0 || x1 <= x0) return;
    float r, g, b;
    // The clear colour must match what draws produce in the same mode. A full 5-bit channel of 31
    // becomes 248 / 255 with accurate blending and 31 / 31 = 1.0 without it.
    if (s_accurate_blend) {
        r = (float)((c << 3) & 255) / 255.0f;
        g = (float)((c >> 2) & 248) / 255.0f;
        b = (float)((c >> 7) & 248) / 255.0f;
    } else {
        r = (float)(c & 31) / 31.0f;
        g = (float)((c >> 5) & 31) / 31.0f;
        b = (float)((c >> 10) & 31) / 31.0f;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, g_wide_w * S, VRAM_H * S);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, (GLint)r0, x1 - x0, (GLsizei)(r1 - r0));
    // Bit 15 of the colour goes to alpha and stencil together, so the cleared rows agree with each
    // other and the stale rectangle need not grow.
    glClearColor(r, g, b, (c & 0x8000) ? 1.0f : 0.0f);
    glClearStencil((c & 0x8000) ? 1 : 0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

const WideSlot* slot_ptr_for(int base) {
    for (const WideSlot& s : s_wide)
        if (s.fbo && s.base == base) return &s;
    return nullptr;
}

// Reads rows [r0, r1) (surface pixels) of a slot as BGRA with alpha 255.
void read_rows(const WideSlot& s, int r0, int r1, uint32_t* out, int stride_bytes) {
    const int W = g_wide_w * s.alloc_scale;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int r = r0; r < r1; ++r) {
        // The stride is in bytes and must hold at least W * 4, or rows would overwrite each other.
        // Reading one row at a time lets it be larger than that.
        uint32_t* row = (uint32_t*)((uint8_t*)out + (size_t)(r - r0) * (size_t)stride_bytes);
        glReadPixels(0, r, W, 1, GL_BGRA, GL_UNSIGNED_BYTE, row);
        for (int i = 0; i < W; ++i) row[i] |= 0xFF000000u;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The order matters: pending batches and uploads must reach the VRAM surface before the centre is
// copied from it, and the copy must be issued before the pixels are read.
void before_read(int base) {
    flush_batches(0, 0);
    flush_cpu_upload();
    const WideSlot* s = slot_ptr_for(base);
    if (s) wide_blit_center(s->fbo, base);
    glFinish();
}

}  // namespace

bool bd_phase_mode(void) { return &g_ws_bd_phase_mode != nullptr && g_ws_bd_phase_mode != 0; }

// Picks the stretch gate of one primitive; xs must hold at least one column. Untextured primitives
// under a flat backdrop get 1, then phase mode decides by itself. Otherwise an untagged primitive
// gets 1 if it lies inside the display widened by t on each side: with base 0, a display of 320
// and t = 0, columns 0 to 320 pass and -1 to 320 do not.
int bd_prim_gate(const int* xs, int count, int textured) {
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    if (!textured && flat_backdrop()) return 1;
    if (bd_phase_mode()) return prim_backdrop();
    const int C = g_wide_w - 2 * g_wide_off;
    if (C <= 0 || prim_tagged()) return 0;
    int lo = xs[0], hi = xs[0];
    for (int i = 1; i < count; ++i) {
        lo = xs[i] < lo ? xs[i] : lo;
        hi = xs[i] > hi ? xs[i] : hi;
    }
    const int t = &g_ws_bd_phase_thresh != nullptr ? g_ws_bd_phase_thresh : 0;
    return (lo >= g_wide_cur_base - t && hi <= C + g_wide_cur_base + t) ? 1 : 0;
}

// Evaluated afresh on each call. A view, a viewport width, a background needing full compositing
// or window mode turns it off, and then the centre is drawn like the margins.
bool wide_fast_centre(void) {
    return !s_hiw && s_wide_fast && viewport_width() <= 0 && !background_full() && !s_view_enabled && g_wide_w > 0 &&
           g_wide_w - 2 * g_wide_off > 0;
}

// The batch drawn again into whatever target is bound, with the state of its main draw.
void wide_redraw(const WideDraw& r) {
    depth_apply_ex(r.depth, r.textured);
    // In ablation mode 2 with a wide target current the draws are skipped, while the depth state
    // is still applied and restored.
    if (s_ws_ablate != 2 || !wide_current()) {
        if (r.textured) {
            tex_draw_passes_ex(r.count, r.cls, r.mask, r.mask_check, r.b3d);
        } else {
            // For an untextured batch cls carries the semi-transparency mode; for a textured one
            // it is handed on to the textured passes.
            const int semi = (int)r.cls;
            blend_for_semi(semi);
            mask_stencil_state(r.mask, r.mask_check);
            if (r.count > 0) glDrawArrays(r.primitive, 0, r.count);
            if (r.point_at >= 0) glDrawArrays(GL_POINTS, r.point_at, 1);
            // When bloom marks were drawn, the blend and mask state is set again, so the caller
            // finds what the main draw used.
            if (r.depth != 2 && bloom_source_marks(0, semi, r.b3d, r.count, r.primitive, r.point_at)) {
                blend_for_semi(semi);
                mask_stencil_state(r.mask, r.mask_check);
            }
        }
    }
    depth_restore_ex(r.depth, r.textured, r.count, r.primitive);
}

namespace {

// The untyped form that hiw_draw_tiles takes as its callback.
void redraw(void* p) { wide_redraw(*static_cast<const WideDraw*>(p)); }

}  // namespace

bool second_targets(void) { return wide_current() || (s_hiw && s_hiw_n > 0); }

// One stretch gate per triangle of the flat and of the textured batch, hence a third of the vertex
// slots.
uint8_t s_fb_tri_gate[FLAT_BATCH_SLOTS / 3 + 2], s_tb_tri_gate[TEX_BATCH_SLOTS / 3 + 2];

namespace {

// Runs of a batch (vertices [first, first + n), one gate each) for the current wide target.
struct Run {
    int first, n, gate;
};

// Whether a run lies inside the centre, which fast centre mode copies from VRAM.
bool run_in_centre(const float* v, int m, int floats, int textured, int gate) {
    // An untextured run counts as inside only with the stretch switched off altogether, a textured
    // one as soon as its gate is 0. The right edge is strict: with base 0 and a display of 320, a
    // run ending at 319.5 rounds up to 320 and is still drawn.
    const int C = g_wide_w - 2 * g_wide_off, base = g_wide_cur_base;
    const bool stretch_off = textured ? gate == 0 : !g_ws_bd_stretch_on;
    if (!stretch_off || !wide_fast_centre()) return false;
    float lo = v[0], hi = v[0];
    for (int i = 1; i < m; ++i) {
        const float x = v[(size_t)i * floats];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    return std::floor(lo) >= (float)base && std::ceil(hi) < (float)(base + C);
}

// Surface columns [lo, hi) that the centre copy overwrites before the surface is shown or read, so
// that a draw there is never seen; empty outside fast centre mode, and while bloom marks are kept
// (the copy takes no stencil).
void centre_copy_columns(int* lo, int* hi) {
    *lo = *hi = 0;
    if (!wide_fast_centre() || s_bcls_on) return;
    const int M = g_wide_off, base = g_wide_cur_base, C = g_wide_w - 2 * M;
    // Must give the same columns as the copy in wide_blit_center, or draws would be dropped where
    // nothing replaces them. With 1024 VRAM columns, base 800, a display of 320 and a margin of
    // 53, only columns 53 to 277 are hidden.
    const int b = base < 0 ? 0 : base, e = base + C > VRAM_W ? VRAM_W : base + C;
    if (e > b) *lo = M + b - base, *hi = M + e - base;
}

// Columns [x0, x1) of the surface that a run's vertices may reach, its stretch applied (a pixel of
// slack each side).
void run_columns(const float* v, int m, int floats, int x_offset, float factor, float centre, int* x0, int* x1) {
    float lo = v[0], hi = v[0];
    for (int i = 1; i < m; ++i) {
        const float x = v[(size_t)i * floats];
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    // The stretch comes before the offset, in the same order as in wst_note_draw, because its
    // centre is a VRAM column.
    if (factor != 1.0f) {
        const float a = stretched(lo, factor, centre), b = stretched(hi, factor, centre);
        lo = a < b ? a : b;
        hi = a < b ? b : a;
    }
    *x0 = (int)std::floor(lo) + x_offset - 1;
    *x1 = (int)std::ceil(hi) + x_offset + 2;
}

// The runs of a batch as they will be drawn into the current target: those the centre copy hides are
// left out, each gets its stretch and the strips beside a copied centre it reaches; the stale stencil
// is noted now. Returns the number of plans.
int plan_runs(const WideDraw& whole, const float* verts, int floats, const Run* runs, int n_runs, WideFrame* f,
              WideRunPlan* plans) {
    const int textured = whole.textured;
    f->fbo = g_wide_cur;
    f->S = wide_scale();
    // Maps a VRAM column to a surface column: with base 320, margin 53 and no view shift the
    // offset is -267, so column 320 lands on 53, just right of the margin.
    f->x_offset = s_view_shift + g_wide_off - g_wide_cur_base;
    centre_copy_columns(&f->hidden_lo, &f->hidden_hi);
    area_rows(&f->y0, &f->rows);
    int n = 0;
    for (int i = 0; i < n_runs; ++i) {
        const Run& run = runs[i];
        // A separate end point is an index into the whole batch, so it holds only when the batch
        // is a single run. The vertex count m then reaches far enough to include it.
        const int point_at = n_runs == 1 ? whole.point_at : -1;
        const int m = run.n > point_at + 1 ? run.n : point_at + 1;
        const float* v = verts + (size_t)run.first * floats;
        if (m <= 0 || run_in_centre(v, m, floats, textured, run.gate)) continue;
        WideRunPlan p{run.first, run.n, point_at, 1.0f, 0.0f, 3};
        stretch_of(run.gate, &p.factor, &p.centre);
        wst_note_draw(g_wide_cur, v, m, floats, f->x_offset, whole.mask_check, p.factor, p.centre);
        if (f->hidden_hi > f->hidden_lo) {
            // With a copied centre, only the strips beside it that the run reaches are drawn.
            int c0 = 0, c1 = 0;
            run_columns(v, m, floats, f->x_offset, p.factor, p.centre, &c0, &c1);
            // Bit 1 is the left strip, bit 2 the right. With columns 53 to 373 hidden in a width
            // of 426, a run over 40 to 60 gives 1, one over 30 to 400 gives 3, and one over 100 to
            // 200 gives 0 and is dropped.
            p.reach = (uint8_t)((c0 < f->hidden_lo && c1 > 0 ? 1 : 0) | (c0 < g_wide_w && c1 > f->hidden_hi ? 2 : 0));
            if (!p.reach) continue;
        }
        plans[n++] = p;
    }
    return n;
}

}  // namespace

void wide_draw_planned(const WideDraw& whole, const float* verts, int floats, const WideRunPlan* plans, int n,
                       const WideFrame& f, bool bound, bool leave) {
    // Draws planned runs into the current wide target; the batch's program must already be
    // current. With bound set, the vertex array in use must start at the run's first vertex, which
    // holds for a batch of one run. With leave clear, the caller restores the uniforms and the
    // framebuffer, as hiw_flush_queue does.
    if (n <= 0) return;
    const DrawUniforms& u = whole.textured ? s_tex_u : s_geo_u;
    const int S = f.S;
    const int parts[2][2] = {{0, f.hidden_lo}, {f.hidden_hi, g_wide_w}};
    wide_target_begin(u, f.x_offset, f.y0, f.rows);
    for (int i = 0; i < n; ++i) {
        const WideRunPlan& p = plans[i];
        if (!bound) {
            // The run's vertices from the start of a buffer of their own, so that every pass draws 0..n.
            const int m = p.n > p.point_at + 1 ? p.n : p.point_at + 1;
            const float* v = verts + (size_t)p.first * floats;
            const size_t bytes = (size_t)m * (size_t)floats * 4;
            if (whole.textured)
                p_glBindVertexArray(s_tex_vao[gl_ring_write(s_tex_ring, v, bytes)]);
            else
                p_glBindVertexArray(s_geo_vao[gl_ring_write(s_geo_ring, v, bytes)]);
        }
        p_glUniform1f(u.xscale, p.factor);
        p_glUniform1f(u.xcenter, p.centre);
        WideDraw r = whole;
        r.count = p.n;
        r.point_at = p.point_at;
        if (f.hidden_hi <= f.hidden_lo) {
            redraw(&r);
            continue;
        }
        for (int k = 0; k < 2; ++k) {
            if (!(p.reach & (1 << k))) continue;
            // This replaces the scissor set by wide_target_begin, view pads included. That loses
            // nothing: hidden columns exist only in fast centre mode, which needs the view off,
            // and a disabled view has pads of 0.
            glScissor(parts[k][0] * S, f.y0 * S, (parts[k][1] - parts[k][0]) * S, f.rows * S);
            redraw(&r);
        }
    }
    if (leave) wide_target_end(u);
}

void wide_second_draw(int textured, const float* verts, int count, int floats, GLenum primitive, int point_at,
                      int64_t cls, int mask, int depth, int b3d, const uint8_t* gates) {
    // Captures the main draw's state, splits the batch into runs of equal gate, plans them for the
    // wide surface, then queues the result or draws it at once.
    WideDraw r{textured, count, point_at, mask, depth, b3d, s_mask_check, primitive, cls};
    const bool tiles = hiw_area_in_tiles(s_area_x1, s_area_x2);
    // Sized for a run per triangle in both batch kinds together. Being static, they are
    // overwritten by the next call, so this function must not run on two threads at once; the
    // queue copies the plans it keeps.
    static Run runs[TEX_BATCH_SLOTS / 3 + FLAT_BATCH_SLOTS / 3 + 2];
    static WideRunPlan plans[TEX_BATCH_SLOTS / 3 + FLAT_BATCH_SLOTS / 3 + 2];
    int n_runs = 0, n = 0;
    WideFrame f{};
    if (wide_current() && !s_wide_suppress && s_ws_ablate != 1) {
        // Fewer than 6 vertices make at most one triangle, so there is nothing to split and the
        // first gate serves the whole batch.
        if (!gates || primitive != GL_TRIANGLES || count < 6) {
            runs[n_runs++] = Run{0, count, gates && count >= 3 ? gates[0] : 0};
        } else {
            const int tris = count / 3;
            for (int first = 0; first < tris;) {
                // Neighbouring triangles with equal gates are joined to save draws. Gates 0, 0, 1,
                // 1, 1, 0 give runs of 6, 9 and 3 vertices starting at 0, 6 and 15, so drawing
                // order is kept.
                int end = first + 1;
                while (end < tris && gates[end] == gates[first]) ++end;
                runs[n_runs++] = Run{3 * first, 3 * (end - first), gates[first]};
                first = end;
            }
        }
        n = plan_runs(r, verts, floats, runs, n_runs, &f, plans);
    }
    if (!tiles && n <= 0) return;
    // Queued, the batch reaches its tiles and its wide surface together with the others at the next
    // flush instead of costing switches of target every batch; without room in the queue it is drawn now.
    if (hq_enqueue(r, verts, floats, plans, n, f, tiles)) return;
    // Earlier batches still in the queue must land before this one. The call keeps the program,
    // vertex array and textures that the direct draw relies on.
    hq_flush_before_direct(r);
    if (tiles) {
        const DrawUniforms& u = textured ? s_tex_u : s_geo_u;
        hiw_draw_tiles(u, s_area_x1, s_area_y1, s_area_x2, s_area_y2, primitive == GL_LINES, redraw, &r);
    }
    // A batch of one run still has its vertices bound.
    wide_draw_planned(r, verts, floats, plans, n, f, n_runs == 1, true);
}

// True when the rectangle covers the display from edge to edge: with base 0 and a display of 320,
// x = 0 and w = 320 pass while w = 319 does not.
bool wide_rect_is_full_width(int x, int w) {
    const int C = g_wide_w - 2 * g_wide_off;
    return wide_current() && C > 0 && x <= g_wide_cur_base && x + w >= g_wide_cur_base + C;
}

// Draws a rectangle across the whole surface, margins included, ignoring its own x range. Its rows
// are still cut to the draw area and to an active pass.
void wide_full_width_rect(int y, int h, uint16_t colour, int semi) {
    if (!wide_current() || s_ws_ablate == 1) return;
    // The mask check tests the stencil, so stale parts must be rebuilt before this draw.
    wide_stencil_ready();
    hiw_flush_queue();  // drawn now, after the batches queued before it
    const int slot = slot_of(g_wide_cur);
    if (!s_mask_check && slot >= 0) {
        const int r0 = y < 0 ? 0 : y, r1 = y + h > VRAM_H ? VRAM_H : y + h;
        if (r1 > r0) wst_union(s_wide[slot], 0, r0, g_wide_w, r1);
    }
    const int S = wide_scale(), W = g_wide_w;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, W * S, VRAM_H * S);
    glEnable(GL_SCISSOR_TEST);
    int y0 = 0, rows = 0;
    area_rows(&y0, &rows);
    glScissor(0, y0 * S, W * S, rows * S);
    blend_for_semi(semi);
    mask_stencil_state(s_mask_set, s_mask_check);
    p_glUseProgram(s_geo_prog);
    // The corners are given in surface columns 0 to W, so no offset is wanted here, unlike for
    // batches with VRAM coordinates.
    p_glUniform1f(s_geo_u.xoff, 0.0f);
    p_glUniform1f(s_geo_u.xhalf, (float)W / 2.0f);
    if (s_hiw) p_glUniform1f(s_geo_u.shift, s_shift_hi);
    const float c[3] = {(float)((colour & 31) * 8) / 255.0f, (float)(((colour >> 5) & 31) * 8) / 255.0f,
                        (float)(((colour >> 10) & 31) * 8) / 255.0f};
    const float code = s_mask_set ? 1.0f : 0.0f;
    const float corners[6][2] = {{0, (float)y},       {(float)W, (float)y},       {0, (float)(y + h)},
                                 {(float)W, (float)y}, {0, (float)(y + h)}, {(float)W, (float)(y + h)}};
    float v[6 * FLAT_FLOATS];
    for (int i = 0; i < 6; ++i) {
        float* p = v + i * FLAT_FLOATS;
        p[0] = corners[i][0];
        p[1] = corners[i][1];
        p[2] = c[0], p[3] = c[1], p[4] = c[2], p[5] = code;
        p[6] = p[7] = 0.0f;
    }
    p_glBindVertexArray(s_geo_vao[gl_ring_write(s_geo_ring, v, sizeof v)]);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    bloom_source_marks(0, semi, 0, 6, GL_TRIANGLES, -1);
    // The geometry program is shared with draws into VRAM, so its mapping is put back before
    // leaving.
    p_glUniform1f(s_geo_u.xoff, 0.0f);
    p_glUniform1f(s_geo_u.xhalf, 512.0f);
    if (s_hiw) p_glUniform1f(s_geo_u.shift, s_shift_hr);
    gl_leave_clean();
}

void wide_stencil_ready(void) {
    // The stencil is needed just for draws that check the mask. At 1x, in full mode and in fast
    // centre mode this returns early, and the rebuild is left to wide_rebuild_stencils.
    if (!wide_current() || !s_mask_check || s_out_scale < 2 || stencil_full_mode()) return;
    const int slot = slot_of(g_wide_cur);
    if (slot < 0) return;
    const WideSlot& s = s_wide[slot];
    if (s.sx1 <= s.sx0 || s.sy1 <= s.sy0 || wide_fast_centre()) return;
    hiw_flush_queue();  // the rebuild reads the alpha the queued draws write
    wst_rebuild(slot, 0);
}

void wide_rebuild_stencils(void) {
    hiw_flush_queue();
    const bool full = stencil_full_mode();
    for (int i = 0; i < WIDE_SLOTS; ++i) {
        WideSlot& s = s_wide[i];
        if (!s.fbo) continue;
        // At 1x the whole surface is rebuilt whether noted as stale or not. Full mode widens a
        // stale rectangle to all columns but keeps its rows. Otherwise just the stale part is
        // rebuilt, with the centre deferred in fast centre mode.
        if (s_out_scale <= 1 || full) {
            if (s_out_scale <= 1) s.sx0 = 0, s.sy0 = 0, s.sx1 = g_wide_w, s.sy1 = VRAM_H;
            else if (s.sx1 > s.sx0 && s.sy1 > s.sy0) s.sx0 = 0, s.sx1 = g_wide_w;
            wst_rebuild(i, 0);
        } else {
            wst_rebuild(i, wide_fast_centre() ? 1 : 0);
        }
    }
}

// Rewrites the stencil of a rectangle from the colour image, in tiles of at most 2048 on a side to
// bound the scratch texture: a width of 5000 takes tiles of 2048, 2048 and 904. The rectangle is
// in surface pixels and is cut to the target first.
void rebuild_target_stencil_tiled(GLuint fbo, int tw, int th, int x, int y, int w, int h) {
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + w > tw ? tw : x + w, y1 = y + h > th ? th : y + h;
    if (x1 <= x0 || y1 <= y0) return;
    const int tile_w = (x1 - x0) < 2048 ? (x1 - x0) : 2048, tile_h = (y1 - y0) < 2048 ? (y1 - y0) : 2048;
    if (!stage_tex_grow(tile_w, tile_h)) return;
    for (int ty = y0; ty < y1; ty += tile_h) {
        for (int tx = x0; tx < x1; tx += tile_w) {
            const int cw = (x1 - tx) < tile_w ? (x1 - tx) : tile_w, ch = (y1 - ty) < tile_h ? (y1 - ty) : tile_h;
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            glDisable(GL_SCISSOR_TEST);
            // The colour is copied out first because sampling a texture while it is attached to
            // the framebuffer being drawn gives undefined results.
            p_glBlitFramebuffer(tx, ty, tx + cw, ty + ch, 0, 0, cw, ch, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, tw, th);
            glEnable(GL_SCISSOR_TEST);
            glScissor(tx, ty, cw, ch);
            glDisable(GL_BLEND);
            glEnable(GL_STENCIL_TEST);
            glStencilMask(1);
            glClearStencil(0);
            // The scissor confines this clear to the tile, so stencil bits outside it survive.
            // Fragments that the stencil program keeps then write 1.
            glClear(GL_STENCIL_BUFFER_BIT);
            glStencilFunc(GL_ALWAYS, 1, 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            p_glUseProgram(s_stencil_prog);
            p_glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
            p_glUniform1i(s_uStencilSrc, 0);
            // The scratch copy starts at 0, 0 while the tile sits at tx, ty, so the shader needs
            // the tile's origin to find its pixels.
            p_glUniform2f(s_uStencilOff, (float)tx, (float)ty);
            p_glBindVertexArray(s_empty_vao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
    }
    // The offset belongs to the program still in use; it goes back to zero for the next user.
    p_glUniform2f(s_uStencilOff, 0.0f, 0.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_leave_clean();
}

const WideSlot* wide_slot_for_base(int base) { return g_wide_w > 0 ? slot_ptr_for(base) : nullptr; }

// Copies the display's columns from the VRAM surface into the middle of a wide one. Outside fast
// centre mode it does nothing, since the centre was drawn there directly.
void wide_blit_center(GLuint fbo, int base) {
    if (!wide_fast_centre()) return;
    // Queued draws go in first, so that the copy ends up on top of them.
    hiw_flush_queue();
    const int M = g_wide_off, W = g_wide_w, C = W - 2 * M;
    const int slot = slot_of(fbo);
    // The blit carries colour and alpha but no stencil, so the whole centre becomes stale.
    if (slot >= 0) wst_union(s_wide[slot], M > 0 ? M : 0, 0, W - M < W ? W - M : W, VRAM_H);
    const int S = slot >= 0 ? s_wide[slot].alloc_scale : s_out_scale, hs = s_hr_scale;
    const int b = base < 0 ? 0 : base, e = base + C > VRAM_W ? VRAM_W : base + C;
    if (e > b) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        glDisable(GL_SCISSOR_TEST);
        // Source columns scale by the VRAM surface's factor and target columns by the slot's, so
        // the two may differ; the blit then resizes.
        p_glBlitFramebuffer(b * hs, 0, e * hs, VRAM_H * hs, (M + b - base) * S, 0, (M + e - base) * S, VRAM_H * S,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// Forgets the surfaces without deleting any GL object and discards queued draws unreplayed. It
// also clears the width, margin and view, which wide_free_all leaves alone.
void wide_reset_table(void) {
    hq_drop();
    for (WideSlot& s : s_wide) s = WideSlot{0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    g_wide_w = g_wide_off = g_wide_cur_base = 0;
    g_wide_cur = 0;
    s_cur_slot = -1;
    s_view_enabled = s_view_shift = s_view_pad_left = s_view_pad_right = 0;
    s_wide_refused_logged = 0;
    s_wide_suppress = 0;
}

// Queued draws are replayed while their surfaces still exist. The drop afterwards empties the
// queue when there is no context to replay into.
void wide_free_all(void) {
    if (s_ctx) hiw_flush_queue();
    hq_drop();
    for (WideSlot& s : s_wide) {
        if (s_ctx) {
            if (s.fbo) p_glDeleteFramebuffers(1, &s.fbo);
            if (s.tex) glDeleteTextures(1, &s.tex);
            if (s.rb) p_glDeleteRenderbuffers(1, &s.rb);
        }
        s = WideSlot{0, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0};
    }
    g_wide_cur = 0;
    s_cur_slot = -1;
}

void glb_wide_configure(int width, int margin) {
    if (!ready()) return;
    ++s_cw_wide_cfgs;
    // Repeating the same layout costs no flush. A changed margin alone keeps the surfaces, as
    // their size depends on the width; a new width releases them.
    if (width > 0 && width == g_wide_w && margin == g_wide_off) return;
    flush_batches(0, 0);
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    if (width != g_wide_w) {
        wide_free_all();
        s_wide_refused_logged = 0;
    }
    g_wide_w = width;
    g_wide_off = margin;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    // A disabled view is stored as all zeros, so that leftover values neither count as a change
    // nor shift or cut a draw.
    if (!enabled) shift = pad_left = pad_right = 0;
    enabled = enabled ? 1 : 0;
    if (enabled == s_view_enabled && shift == s_view_shift && pad_left == s_view_pad_left &&
        pad_right == s_view_pad_right)
        return;
    if (ready()) flush_batches(0, 0);
    s_view_enabled = enabled;
    s_view_shift = shift;
    s_view_pad_left = pad_left;
    s_view_pad_right = pad_right;
}

void glb_wide_set_target(int base) {
    ++s_cw_wide_sets;
    if (!ready()) {
        g_wide_cur = 0;
        s_cur_slot = -1;
        return;
    }
    const WideSlot* have = slot_ptr_for(base);
    // Staying on the same surface skips the flush, so batches can keep growing across repeated
    // calls.
    if (g_wide_w > 0 && have && have->fbo == g_wide_cur && base == g_wide_cur_base) return;
    // Pending batches are drawn into whichever target is current when they are flushed, so the
    // flush must come before the switch.
    flush_batches(0, 0);
    g_wide_cur = wide_fbo_for(base);
    g_wide_cur_base = base;
    s_cur_slot = slot_of(g_wide_cur);
}

void glb_wide_disable_target(void) {
    if (!g_wide_cur) return;
    if (ready()) flush_batches(0, 0);
    g_wide_cur = 0;
    s_cur_slot = -1;
}

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
    if (!ready() || s_ws_ablate == 1) return;
    ++s_cw_wide_clears;
    // Batches recorded before the clear must be drawn before it, or they would reappear on the
    // cleared rows. The lookup that follows may create the surface.
    flush_batches(0, 0);
    const GLuint fbo = wide_fbo_for(base);
    const int slot = slot_of(fbo);
    if (slot < 0) return;
    const int S = s_wide[slot].alloc_scale;
    pass_cut_rows(&y, &h);
    clear_rows(fbo, S, 0, g_wide_w * S, y, h, colour);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    if (!ready() || g_wide_off <= 0 || s_ws_ablate == 1) return;
    ++s_cw_wide_clears;
    flush_batches(0, 0);
    const GLuint fbo = wide_fbo_for(base);
    const int slot = slot_of(fbo);
    if (slot < 0) return;
    const int S = s_wide[slot].alloc_scale, W = g_wide_w * S, M = g_wide_off * S;
    // Margins that meet or overlap leave no centre, so nothing is cleared.
    if (2 * M >= W) return;
    pass_cut_rows(&y, &h);
    // Bit 1 of sides selects the left margin and bit 2 the right; the display's columns between
    // them are untouched.
    if (sides & 1) clear_rows(fbo, S, 0, M, y, h, colour);
    if (sides & 2) clear_rows(fbo, S, W - M, W, y, h, colour);
}

// Returns the number of pixels written, or 0 when there is nothing to read. At 2x, a width of 426
// and 240 rows from y = 0 give 852 * 480 = 408960. The checks come before the flush and glFinish,
// so a refused call does not stall the GPU.
int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    if (!s_ctx || !ready() || g_wide_w <= 0 || !out) return 0;
    const WideSlot* s = slot_ptr_for(base);
    if (!s) return 0;
    const int S = s->alloc_scale;
    const int r0 = y * S < 0 ? 0 : y * S, r1 = (y + h) * S > VRAM_H * S ? VRAM_H * S : (y + h) * S;
    if (r1 <= r0) return 0;
    before_read(base);
    read_rows(*s, r0, r1, out, stride);
    return g_wide_w * S * (r1 - r0);
}

int glb_wide_dump_full(uint32_t* out, int capacity, int* w, int* h, int base) {
    if (!s_ctx || !ready() || g_wide_w <= 0 || !out) return 0;
    const WideSlot* s = slot_ptr_for(base);
    if (!s) return 0;
    const int S = s->alloc_scale, W = g_wide_w * S;
    int rows = VRAM_H * S;
    // Capacity counts pixels and is cut to whole rows: 100000 at a width of 852 gives 117 rows. A
    // capacity of 0 or less sets no limit, so the buffer must then hold the full surface.
    if (capacity > 0 && (int64_t)capacity < (int64_t)W * rows) rows = capacity / W;
    if (rows <= 0) return 0;
    before_read(base);
    read_rows(*s, 0, rows, out, W * 4);
    if (w) *w = W;
    if (h) *h = rows;
    return W * rows;
}

}  // namespace glr
