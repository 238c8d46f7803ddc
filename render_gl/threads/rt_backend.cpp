// GL_RT_BACKEND: the backend table the GPU core gets while the render thread runs. Each operation is
// recorded into the ring for the render thread to replay, or, when it must return something or read
// an up-to-date VRAM copy, takes the renderer over (the acquire guard) and runs the GL_BACKEND
// operation directly. Scale, texture filter and draw area are answered from emulation-thread mirrors.
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/hd_texture_hooks.h"
#include "gpu/software/renderer.h"
#include "gpu/widescreen_hooks.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/wide/wide.h"
#include "render_gl/threads/rt_ring.h"

extern "C" {
// Widescreen answers the recorder sends along while a wide surface is configured (weak: the engine
// may not offer them).
int gpu_ws_netplay_local_viewport_width(void) __attribute__((weak));
int gpu_ws_background_requires_full_composite(void) __attribute__((weak));
int gpu_ws_nw_flat_backdrop_enabled(void) __attribute__((weak));
}

namespace glr {

// Copies of renderer state kept for the emulation thread: scale, draw area, wide surface size and
// known bases. The setters below update them as they record, so a question can be answered without
// waiting for the replay.
RthMirrors s_rthm;
// The last widescreen answers sent with RTH_WS_MODE. The flat and background answers are reduced
// to 0 or 1, so the starting -1 matches neither and the first check with a wide surface always
// records them.
int s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
int s_rth_a0_open = 0;

namespace {

uint32_t word(int v) { return (uint32_t)v; }
uint32_t word(uint32_t v) { return v; }
uint32_t word(uint16_t v) { return v; }
// The payload is an array of 32-bit words, so a float travels as its bit pattern. A plain cast
// would turn 0.5 into 0.
uint32_t word(float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Writes one record of n words straight into the ring and commits it. The fold runs left to right,
// so the words lie in argument order and the replay must read them in that order. RTH_SEMI with
// two ints has an 8-byte payload, and the ring rounds header and payload up to 32 bytes. False
// means the ring gave no space and nothing was recorded.
template <typename... A>
bool rec(uint16_t op, uint16_t flags, A... a) {
    constexpr uint32_t n = sizeof...(A);
    uint32_t* p = static_cast<uint32_t*>(rt_cmd_begin(op, flags, n * 4));
    if (!p) return false;
    uint32_t i = 0;
    ((p[i++] = word(a)), ...);
    rt_cmd_commit();
    return true;
}

// A missing weak function counts as 0, and an offered one is reduced to 0 or 1 so that answers can
// be compared and packed.
int ws_answer(int (*f)(void)) { return f ? (f() != 0 ? 1 : 0) : 0; }

// The primitive's widescreen classification, made here where the packet state lives.
uint16_t prim_flags(void) {
    // Flags of 0 mean no classification was made. Both returns below set bit 0 to tell
    // "classified, plain" from that.
    if (s_rthm.wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    // Outside phase mode bit 1 carries the tag: 1 for untagged, 3 for tagged.
    if (!bd_phase_mode()) return (uint16_t)(1 + 2 * (psx_ws_prim_is_tagged() != 0 ? 1 : 0));
    // In phase mode bits 2 and 3 carry the backdrop answer: an answer of 2 gives 1 + 4 * 2 = 9.
    return (uint16_t)(1 + 4 * (psx_ws_prim_in_backdrop() & 3));
}

bool raster_usable(void) { return s_raster_ok == 1; }

bool base_known(int base) {
    for (int b : s_rthm.base)
        if (b == base) return true;
    return false;
}

// Tests the wide and the 512-wide surface against the GL size limit, at the larger of the mirrored
// scale and s_hr_alloc. With wide_w 640, scale 8 and a limit of 4096, 640 * 8 = 5120 is too large
// and the answer is false. A limit of 0 or less turns the test off.
bool size_fits(void) {
    if (s_gl_max_dim <= 0) return true;
    const int s = s_rthm.scale > s_hr_alloc ? s_rthm.scale : s_hr_alloc;
    return !((int64_t)s_rthm.wide_w * s > s_gl_max_dim || 512 * s > s_gl_max_dim);
}

// Claims a slot for a wide surface base in the mirror. A base already there succeeds at once,
// without the size test; a new one needs a surface that fits and a free slot, marked by a negative
// value.
bool register_base(int base) {
    if (base_known(base)) return true;
    if (!size_fits()) return false;
    for (int& b : s_rthm.base)
        if (b < 0) {
            b = base;
            return true;
        }
    return false;
}

// ---- slots ----

void rtb_init(uint16_t* vram) {
    if (s_rth_on) {
        // init below runs directly on this thread, so the renderer has to be taken over first
        // unless this is the render thread or it is already held.
        if (!rt_on_render_thread() && !rt_held()) gl_rth_acquire("init");
        rth_set_public_vram(vram);
    }
    s_rth_a0_open = 0;
    GL_BACKEND.init(vram);
    if (s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
    // init was given the caller's array. If the renderer is not held at this point, the private
    // VRAM is bound in its place.
    if (s_rth_on && !rt_held()) rth_bind_vram(rth_private_vram());
}

void rtb_set_scale(int scale) {
    gl_rth_acquire("set_scale");
    // Clamps to 1..MAX_SCALE, so 0 or a negative scale becomes 1.
    GL_BACKEND.set_scale(scale < 1 ? 1 : scale > MAX_SCALE ? MAX_SCALE : scale);
}

// Even this query goes through rth_record_mode, which may take the renderer over or record an
// RTH_WS_MODE first.
int rtb_scale(void) { return rth_record_mode() ? s_rthm.scale : GL_BACKEND.scale(); }

void rtb_set_texture_filter(int f) {
    gl_rth_acquire("texture_filter");
    GL_BACKEND.set_texture_filter(f);
}

int rtb_texture_filter(void) { return s_tex_filter; }

// The pattern of the recorded slots: outside record mode the operation runs at once, otherwise it
// joins the ring. State changes share the ring with the draws, so each draw is replayed under the
// state that was set before it.
void rtb_set_semi_transparency(int enabled, int mode) {
    if (!rth_record_mode()) return GL_BACKEND.set_semi_transparency(enabled, mode);
    rec(RTH_SEMI, 0, enabled, mode);
}
void rtb_set_mask_bits(int set, int check) {
    if (!rth_record_mode()) return GL_BACKEND.set_mask_bits(set, check);
    rec(RTH_MASK, 0, set, check);
}
void rtb_set_texture_window(uint32_t w) {
    if (!rth_record_mode()) return GL_BACKEND.set_texture_window(w);
    rec(RTH_TWIN, 0, w);
}
void rtb_set_color_modulation(int r, int g, int b, int raw) {
    if (!rth_record_mode()) return GL_BACKEND.set_color_modulation(r, g, b, raw);
    rec(RTH_MOD, 0, r, g, b, raw);
}
void rtb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (!rth_record_mode()) return GL_BACKEND.set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
    rec(RTH_PRECISE, 0, valid, x0, y0, x1, y1, x2, y2);
}
void rtb_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    if (!rth_record_mode()) return GL_BACKEND.set_perspective_triangle(valid, q0, q1, q2);
    rec(RTH_PERSP, 0, valid, q0, q1, q2);
}
void rtb_set_dither(int on) {
    if (!rth_record_mode()) return GL_BACKEND.set_dither(on);
    rec(RTH_DITHER, 0, on != 0 ? 1 : 0);
}
void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.fill_rect(x, y, w, h, c);
    rec(RTH_FILL, 0, x, y, w, h, c);
}
void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!rth_record_mode()) return GL_BACKEND.copy_rect(sx, sy, dx, dy, w, h);
    rec(RTH_COPY, 0, sx, sy, dx, dy, w, h);
}
void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    // The mode test above comes first on purpose: it may record RTH_WS_MODE, which then stands in
    // the ring ahead of the primitive it applies to.
    rec(RTH_FLAT_TRI, prim_flags(), x0, y0, x1, y1, x2, y2, c);
}
void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    if (!rth_record_mode()) return GL_BACKEND.draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    rec(RTH_GOURAUD_TRI, prim_flags(), x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t cx, uint16_t cy, uint16_t page) {
    if (!rth_record_mode())
        return GL_BACKEND.draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    rec(RTH_TEX_TRI, prim_flags(), x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
}
void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                       uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t cx,
                                       uint16_t cy, uint16_t page, int raw) {
    if (!rth_record_mode())
        return GL_BACKEND.draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx,
                                                        cy, page, raw);
    rec(RTH_SHADED_TEX_TRI, prim_flags(), x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page,
        raw);
}
void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_flat_rect(x, y, w, h, c);
    rec(RTH_FLAT_RECT, prim_flags(), x, y, w, h, c);
}
void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t page) {
    if (!rth_record_mode()) return GL_BACKEND.draw_textured_rect(x, y, w, h, u, v, cx, cy, page);
    rec(RTH_TEX_RECT, prim_flags(), x, y, w, h, u, v, cx, cy, page);
}
void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t page) {
    if (!rth_record_mode()) return GL_BACKEND.draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page);
    rec(RTH_TEX_RECT_SCALED, prim_flags(), x, y, w, h, u0, v0, u1, v1, cx, cy, page);
}
void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.draw_line(x0, y0, x1, y1, c);
    rec(RTH_LINE, prim_flags(), x0, y0, x1, y1, c);
}
void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!rth_record_mode()) return GL_BACKEND.draw_shaded_line(x0, y0, c0, x1, y1, c1);
    rec(RTH_SHADED_LINE, prim_flags(), x0, y0, c0, x1, y1, c1);
}

int rtb_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    // The caller expects its pixels and a result on return, which a record replayed later could
    // not give.
    gl_rth_acquire("render_display");
    return GL_BACKEND.render_display(out, stride, x, y, w, h);
}
int rtb_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    gl_rth_acquire("render_display_hires");
    return GL_BACKEND.render_display_hires(out, stride, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t v) {
    if (!rth_record_mode()) return GL_BACKEND.vram_write(x, y, v);
    rec(RTH_VRAM_WRITE, 0, x, y, v);
}
uint16_t rtb_vram_read(int x, int y) {
    gl_rth_acquire("vram_read");
    return GL_BACKEND.vram_read(x, y);
}
// Records an upload with its pixels copied into the ring, so the caller may reuse src as soon as
// this returns.
void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!rth_record_mode()) return GL_BACKEND.vram_transfer_in(x, y, w, h, src);
    const uint64_t n = (w < 1 || h < 1) ? 0 : (uint64_t)w * (uint64_t)h;
    // Four words of rectangle, then two bytes per pixel: 64 by 32 gives 16 + 4096 = 4112 bytes. An
    // empty rectangle sends the 16 bytes alone and src is not read.
    const uint64_t len = 16 + 2 * n;
    // The length is tested in 64 bits before the cast; a wrapped value would reserve too little
    // room for the copy below.
    uint32_t* p = len <= 0xFFFFFFFFu ? static_cast<uint32_t*>(rt_cmd_begin(RTH_TRANSFER_IN, 0, (uint32_t)len)) : nullptr;
    // The ring refuses a record larger than half its size. Such an upload runs directly once the
    // renderer has been taken over.
    if (!p) {
        gl_rth_acquire("oversize_upload");
        return GL_BACKEND.vram_transfer_in(x, y, w, h, src);
    }
    p[0] = word(x), p[1] = word(y), p[2] = word(w), p[3] = word(h);
    if (n) std::memcpy(p + 4, src, 2 * n);
    rt_cmd_commit();
}
void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    gl_rth_acquire("vram_transfer_out");
    GL_BACKEND.vram_transfer_out(x, y, w, h, dst);
}
void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (!rth_record_mode()) return GL_BACKEND.set_draw_area(x1, y1, x2, y2);
    s_rthm.area[0] = x1, s_rthm.area[1] = y1, s_rthm.area[2] = x2, s_rthm.area[3] = y2;
    rec(RTH_DRAW_AREA, 0, x1, y1, x2, y2);
}
void rtb_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    // Tests ownership without rth_record_mode, so asking for the draw area neither takes the
    // renderer over nor records anything.
    if (!(s_rth_on && !rt_on_render_thread() && !rt_held())) return GL_BACKEND.get_draw_area(x1, y1, x2, y2);
    if (x1) *x1 = s_rthm.area[0];
    if (y1) *y1 = s_rthm.area[1];
    if (x2) *x2 = s_rthm.area[2];
    if (y2) *y2 = s_rthm.area[3];
}
void rtb_set_draw_offset(int x, int y) {
    if (!rth_record_mode()) return GL_BACKEND.set_draw_offset(x, y);
    rec(RTH_DRAW_OFFSET, 0, x, y);
}

void rtb_wide_configure(int w, int off) {
    if (!rth_record_mode()) return GL_BACKEND.wide_configure(w, off);
    if (raster_usable()) {
        // A new width, or switching off, forgets the known bases and the current target. The same
        // width with another offset keeps them.
        if (w <= 0 || w != s_rthm.wide_w) {
            for (int& b : s_rthm.base) b = -1;
            s_rthm.cur = 0;
        }
        s_rthm.wide_w = w > 0 ? w : 0;
        s_rthm.wide_off = w > 0 ? off : 0;
    }
    rec(RTH_WIDE_CONFIGURE, 0, w, off);
}
void rtb_wide_set_view(int enabled, int shift, int pl, int pr) {
    if (!rth_record_mode()) return GL_BACKEND.wide_set_view(enabled, shift, pl, pr);
    rec(RTH_WIDE_VIEW, 0, enabled, shift, pl, pr);
}
void rtb_wide_set_target(int base) {
    if (!rth_record_mode()) return GL_BACKEND.wide_set_target(base);
    // The mirror marks a target as current only if its base could be registered; the record is
    // sent either way.
    s_rthm.cur = (raster_usable() && s_rthm.wide_w > 0 && register_base(base)) ? 1 : 0;
    rec(RTH_WIDE_TARGET, 0, base);
}
void rtb_wide_disable_target(void) {
    if (!rth_record_mode()) return GL_BACKEND.wide_disable_target();
    s_rthm.cur = 0;
    rec(RTH_WIDE_DISABLE, 0, 0);
}
void rtb_wide_clear(int base, int y, int h, uint16_t c) {
    if (!rth_record_mode()) return GL_BACKEND.wide_clear(base, y, h, c);
    if (raster_usable() && s_ws_ablate != 1 && s_rthm.wide_w > 0) register_base(base);
    rec(RTH_WIDE_CLEAR, 0, base, y, h, c);
}
void rtb_wide_clear_margins(int base, int y, int h, uint16_t c, int flags) {
    if (!rth_record_mode()) return GL_BACKEND.wide_clear_margins(base, y, h, c, flags);
    // Margins exist only with a positive offset, so without one the base is not registered here.
    if (raster_usable() && s_ws_ablate != 1 && s_rthm.wide_w > 0 && s_rthm.wide_off > 0) register_base(base);
    rec(RTH_WIDE_CLEAR_MARGINS, 0, base, y, h, c, flags);
}
int rtb_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    gl_rth_acquire("render_wide_display");
    return GL_BACKEND.render_wide_display(out, stride, base, y, h);
}
int rtb_wide_dump_full(uint32_t* out, int cap, int* w, int* h, int base) {
    gl_rth_acquire("wide_dump_full");
    return GL_BACKEND.wide_dump_full(out, cap, w, h, base);
}
void rtb_set_depth_triangle(int valid, float z0, float z1, float z2) {
    if (!rth_record_mode()) return GL_BACKEND.set_depth_triangle(valid, z0, z1, z2);
    rec(RTH_DEPTH, 0, valid, z0, z1, z2);
}
// Notes travel in the ring with the transfers and copies, so they keep their place among them at
// replay.
void rtb_hd_texture_note(int kind, int x, int y, int w, int h, int sx, int sy) {
    if (!rth_record_mode()) return hd_note_exec(kind, x, y, w, h, sx, sy);
    rec(RTH_HD_NOTE, 0, kind, x, y, w, h, sx, sy);
}
void rtb_vram_upload_open(int open) {
    s_rth_a0_open = open != 0;
    // Closing an upload is the point where a pending HD authority switch is carried out.
    if (!open && s_hd_authority_pending) {
        gl_renderer_set_hd_texture_mode(1);
        return;
    }
    // Takes the renderer over before the upload's data arrives. rth_record_mode is tested last, so
    // its side effects occur only when the other two conditions hold.
    if (open && s_hd_native_authority && rth_record_mode()) gl_rth_acquire("hd_upload");
}

template <typename T>
T when(bool have, T op) {
    return have ? op : nullptr;
}

// The wide slots exist only where GL_BACKEND has them, so the GPU core sees the same abilities.
GrBackend make_table(void) {
    const GrBackend& g = GL_BACKEND;
    // The entries are positional and must follow the member order of GrBackend. Several share a
    // signature, such as rtb_fill_rect and rtb_draw_flat_rect, so swapping them would still
    // compile.
    return GrBackend{
        "opengl",
        rtb_init,
        rtb_set_scale,
        rtb_scale,
        rtb_set_texture_filter,
        rtb_texture_filter,
        rtb_set_semi_transparency,
        rtb_set_mask_bits,
        rtb_set_texture_window,
        rtb_set_color_modulation,
        rtb_set_precise_triangle,
        rtb_set_perspective_triangle,
        rtb_set_dither,
        rtb_fill_rect,
        rtb_copy_rect,
        rtb_draw_flat_triangle,
        rtb_draw_gouraud_triangle,
        rtb_draw_textured_triangle,
        rtb_draw_shaded_textured_triangle,
        rtb_draw_flat_rect,
        rtb_draw_textured_rect,
        rtb_draw_textured_rect_scaled,
        rtb_draw_line,
        rtb_draw_shaded_line,
        rtb_render_display,
        rtb_render_display_hires,
        rtb_vram_write,
        rtb_vram_read,
        rtb_vram_transfer_in,
        rtb_vram_transfer_out,
        rtb_set_draw_area,
        rtb_get_draw_area,
        rtb_set_draw_offset,
        when(g.wide_configure != nullptr, rtb_wide_configure),
        when(g.wide_set_view != nullptr, rtb_wide_set_view),
        when(g.wide_set_target != nullptr, rtb_wide_set_target),
        when(g.wide_disable_target != nullptr, rtb_wide_disable_target),
        when(g.wide_clear != nullptr, rtb_wide_clear),
        when(g.wide_clear_margins != nullptr, rtb_wide_clear_margins),
        when(g.render_wide_display != nullptr, rtb_render_wide_display),
        when(g.wide_dump_full != nullptr, rtb_wide_dump_full),
        rtb_set_depth_triangle,
        rtb_hd_texture_note,
        rtb_vram_upload_open,
    };
}

}  // namespace

// Decides for each slot whether to record or run directly. It is more than a query: it can take
// the renderer over or put a record in the ring, so call it before reserving a record of your own.
bool rth_record_mode(void) {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return false;
    // While the display is 24 bits deep nothing is recorded: the renderer is taken over and the
    // caller runs its operation directly.
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return false;
    }
    if (s_rthm.wide_w > 0) {
        const int flat = ws_answer(gpu_ws_nw_flat_backdrop_enabled);
        const int vp = gpu_ws_netplay_local_viewport_width ? gpu_ws_netplay_local_viewport_width() : 0;
        const int bg = ws_answer(gpu_ws_background_requires_full_composite);
        // Sent only on a change, so a run of draws under the same answers adds no extra records.
        if (flat != s_rthe_flat_bd || vp != s_rthe_vp_w || bg != s_rthe_bg_full) {
            s_rthe_flat_bd = flat, s_rthe_vp_w = vp, s_rthe_bg_full = bg;
            rec(RTH_WS_MODE, 0, flat, vp, bg);
        }
    }
    return true;
}

// The ownership test of rth_record_mode on its own, free of side effects.
bool rth_elsewhere(void) { return s_rth_on && !rt_on_render_thread() && !rt_held(); }

void hd_note_exec(int kind, int x, int y, int w, int h, int sx, int sy) {
    switch (kind) {
    case GR_HD_NOTE_UPLOAD_DONE: gpu_hd_textures_track_upload(x, y, w, h, nullptr); break;
    case GR_HD_NOTE_UPLOAD_BEGIN: gpu_hd_textures_begin_upload(x, y, w, h); break;
    case GR_HD_NOTE_COPY_BEGIN: gpu_hd_textures_begin_copy(sx, sy, x, y, w, h); break;
    case GR_HD_NOTE_COPY_END: gpu_hd_textures_end_copy(); break;
    // Any kind not listed above drops the HD texture state of the rectangle.
    default: gpu_hd_textures_invalidate(x, y, w, h); break;
    }
}

// Records a projected primitive: 24 doubles fill 192 bytes, or words 0 to 47, and six words follow
// at 48 to 53, 216 bytes in all. The caller makes the record-mode decision itself. False means
// nothing was recorded.
bool rth_record_projected(const double* v24, uint16_t page, uint16_t cx, uint16_t cy, int raw, int semi, int persp) {
    uint32_t* p = static_cast<uint32_t*>(rt_cmd_begin(RTH_PROJECTED, prim_flags(), 216));
    if (!p) return false;
    std::memcpy(p, v24, 192);
    p[48] = page, p[49] = cx, p[50] = cy, p[51] = word(raw), p[52] = word(semi), p[53] = word(persp);
    rt_cmd_commit();
    return true;
}

bool rth_record_word(uint16_t op, int value) { return rec(op, 0, value); }

}  // namespace glr

// Built once at start-up. The wide slots are settled from GL_BACKEND at that moment, so its
// entries must be in place by then.
extern "C" const GrBackend GL_RT_BACKEND = glr::make_table();
