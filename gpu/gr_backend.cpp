// The current renderer table, its selection and the gr_* forwards with their HD-texture hooks.
#include "gpu/gr_backend.h"

#include <cstdio>

#include "gpu/hd_texture_hooks.h"

// The OpenGL tables live with the OpenGL renderer. They are referenced weakly so that a program built
// without it links and simply finds that renderer unavailable.
extern "C" {
// Forwards the gr_* calls to the current renderer through the function table in g_b. Selection
// changes that table together with the kind in g_effective, and gr_init then starts whichever
// renderer is current. Around the forwards, copies of the drawing offset, texture window,
// semi-transparency and perspective flags let the HD-texture hooks work out which texels a draw
// samples and which part of VRAM it overwrites. Table entries that are tested for null before use
// are optional; the others must be filled in.
extern const GrBackend GL_BACKEND __attribute__((weak));
extern const GrBackend GL_RT_BACKEND __attribute__((weak));
// Being weak, this has a null address when the OpenGL renderer is not linked, so the address has
// to be tested before the value is read.
extern uint8_t s_rth_on __attribute__((weak));
}

namespace {

const GrBackend* software_table() { return &SW_BACKEND; }

// Not null at any point: each place that changes it either checks the new table or falls back to
// the software one. The forwards rely on this and do not test it.
const GrBackend* g_b = software_table();
int g_effective = GR_KIND_SOFTWARE;

// Switches to a hardware renderer's table; false, after saying so, when that renderer is not built in.
bool use_hardware_backend(const GrBackend* table, int kind, const char* name) {
    if (!table) {
        std::printf("quenvar: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n", name);
        return false;
    }
    g_b = table;
    g_effective = kind;
    std::printf("quenvar: renderer = %s (%s)\n", name, table->name);
    return true;
}

// HD-texture side state.
int g_hd_offset_x = 0;
int g_hd_offset_y = 0;
uint32_t g_hd_texture_window = 0;
int g_hd_semi = 0;
int g_hd_perspective = 0;

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// Takes VRAM coordinates. A renderer with its own note entry receives the event in its place in
// the command stream; otherwise the shared HD-texture code is told directly.
void hd_note_overwrite(int x, int y, int w, int h) {
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_NOTE_OVERWRITE, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_invalidate(x, y, w, h);
}

// The note carries only the rectangle, while the shared tracker also receives the uploaded pixels.
void hd_note_upload_done(int x, int y, int w, int h, const uint16_t* src) {
    if (g_b->hd_texture_note)
        g_b->hd_texture_note(GR_HD_NOTE_UPLOAD_DONE, x, y, w, h, 0, 0);
    else
        gpu_hd_textures_track_upload(x, y, w, h, src);
}

// Inclusive corners in drawing coordinates (before the drawing offset).
void hd_invalidate_draw(int x0, int y0, int x1, int y1) {
    // Leaves early so that draws cost nothing extra here while HD textures are off.
    if (!gpu_hd_textures_active()) return;
    int ax1 = 0, ay1 = 0, ax2 = 0, ay2 = 0;
    g_b->get_draw_area(&ax1, &ay1, &ax2, &ay2);
    x0 += g_hd_offset_x;
    x1 += g_hd_offset_x;
    y0 += g_hd_offset_y;
    y1 += g_hd_offset_y;
    // Clips to the drawing area, whose edges are inclusive, because pixels outside it are not
    // written. A left edge of -5 with an area starting at 0 becomes 0, and a box wholly outside
    // ends up reversed and is dropped.
    x0 = imax(x0, ax1);
    x1 = imin(x1, ax2);
    y0 = imax(y0, ay1);
    y1 = imin(y1, ay2);
    if (x1 < x0 || y1 < y0) return;
    // Inclusive corners become a size, hence the + 1: 10 to 19 is 10 pixels wide.
    if (gpu_hd_textures_active()) hd_note_overwrite(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Uses the bounding box of the triangle, so more VRAM may be reported as overwritten than was
// really drawn.
void hd_invalidate_box3(int x0, int y0, int x1, int y1, int x2, int y2) {
    hd_invalidate_draw(imin(x0, imin(x1, x2)), imin(y0, imin(y1, y2)), imax(x0, imax(x1, x2)),
                       imax(y0, imax(y1, y2)));
}

// An axis whose ends differ above the low eight bits covers the whole page; else keep the low bits.
void footprint_axis_finish(int& lo, int& hi) {
    // Texture coordinates wrap at 256. The range 250 to 260 crosses a page boundary and becomes 0
    // to 255, while 256 to 300 stays within one page and becomes 0 to 44.
    if ((lo ^ hi) >= 256) {
        lo = 0;
        hi = 255;
    } else {
        lo &= 0xFF;
        hi &= 0xFF;
    }
}

// True only when texture dumping is enabled and the renderer is not OpenGL.
bool hd_observing() {
    if (g_effective == GR_KIND_OPENGL) return false;
    if (!gpu_hd_textures_dump_enabled()) return false;
    // The value read is discarded; the call is made for its effect on the renderer before the
    // texels are examined.
    if (g_effective == GR_KIND_VULKAN) (void)g_b->vram_read(0, 0);
    return true;
}

// Direction of a texture coordinate across the triangle, from its plane numerators.
long long tri_direction(const int* x, const int* y, const int* t) {
    // a is the numerator of the change of t along y, and b further down is the one along x.
    long long a = (long long)t[0] * (x[2] - x[1]) + (long long)t[1] * (x[0] - x[2]) + (long long)t[2] * (x[1] - x[0]);
    long long b = (long long)t[2] * (y[0] - y[1]) - (long long)t[0] * (y[2] - y[1]) - (long long)t[1] * (y[0] - y[2]);
    // Only a coordinate that changes along a single axis has a direction. If it changes along
    // both, the result is 0 and the caller keeps the full range.
    long long d = (b == 0) ? a : (a == 0 ? b : 0);
    long long lhs = (long long)(y[2] - y[0]) * (x[1] - x[0]);
    long long rhs = (long long)(x[2] - x[0]) * (y[1] - y[0]);
    // The sign of the triangle's doubled area depends on the vertex order, so the numerator is
    // flipped to make the result independent of winding.
    if (lhs < rhs) d = -d;
    return d;
}

void hd_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                         int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!hd_observing()) return;
    HdTexFootprint f;
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    gr_hd_footprint_triangle(xs, ys, us, vs, g_hd_perspective, &f);
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, &f, g_hd_texture_window, g_hd_semi);
}

// t1 is an exclusive end. Going 0 to 16 samples 0 to 15, and a mirrored 16 to 0 samples 16 down to
// 1. Equal ends give that single texel.
void rect_axis(int t0, int t1, int& lo, int& hi) {
    int d = t1 - t0;
    lo = imin(t0, t1);
    hi = imax(t0, t1) - (d > 0 ? 1 : 0);
    if (hi > lo && d < 0) lo += 1;
}

void hd_observe_rect(int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!hd_observing()) return;
    HdTexFootprint f;
    gr_hd_footprint_rect(u0, v0, u1, v1, &f);
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, &f, g_hd_texture_window, g_hd_semi);
}

}  // namespace

extern "C" {

// Computes the inclusive range of texels a triangle samples. It starts from the smallest and
// largest coordinates and drops the end that the rasteriser does not reach, then reduces the
// result to one 256-texel page.
void gr_hd_footprint_triangle(const int* xs, const int* ys, const int* us, const int* vs, int perspective,
                              HdTexFootprint* out) {
    const int u0 = us[0], u1 = us[1], u2 = us[2], v0 = vs[0], v1 = vs[1], v2 = vs[2];
    const int x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
    HdTexFootprint f;
    f.u_lo = imin(u0, imin(u1, u2));
    f.u_hi = imax(u0, imax(u1, u2));
    f.v_lo = imin(v0, imin(v1, v2));
    f.v_hi = imax(v0, imax(v1, v2));
    // With perspective the plane directions do not describe the sampling, so the full range is
    // kept.
    if (!perspective) {
        long long du = 0, dv = 0;
        long long lhs = (long long)(y2 - y0) * (x1 - x0);
        long long rhs = (long long)(x2 - x0) * (y1 - y0);
        // Equal products mean a triangle without area, which has no direction, so its range is not
        // trimmed.
        if (lhs != rhs) {
            du = tri_direction(xs, ys, us);
            dv = tri_direction(xs, ys, vs);
        }
        const int umin = f.u_lo, umax = f.u_hi, vmin = f.v_lo, vmax = f.v_hi;
        // For corners (0,0), (16,0) and (0,16) with u 0, 16 and 0, the direction is positive and
        // the range 0 to 16 becomes 0 to 15. With u 16, 0 and 16 it is negative and becomes 1 to
        // 16.
        if (du > 0 && umax > umin) f.u_hi = umax - 1;
        if (du < 0 && f.u_hi > umin) f.u_lo = umin + 1;
        if (dv > 0 && vmax > vmin) f.v_hi = vmax - 1;
        if (dv < 0 && f.v_hi > vmin) f.v_lo = vmin + 1;
    }
    footprint_axis_finish(f.u_lo, f.u_hi);
    footprint_axis_finish(f.v_lo, f.v_hi);
    *out = f;
}

// Works on texture coordinates alone; u1 and v1 are the exclusive ends, and either may be smaller
// than its start for a mirrored rectangle.
void gr_hd_footprint_rect(int u0, int v0, int u1, int v1, HdTexFootprint* out) {
    HdTexFootprint f;
    rect_axis(u0, u1, f.u_lo, f.u_hi);
    rect_axis(v0, v1, f.v_lo, f.v_hi);
    footprint_axis_finish(f.u_lo, f.u_hi);
    footprint_axis_finish(f.v_lo, f.v_hi);
    *out = f;
}

// ---- selection ----

const GrBackend* gl_backend_get(void) {
    // The && keeps the flag from being read when its address is null.
    const bool rth = (&s_rth_on != nullptr) && s_rth_on != 0;
    // Yields null when the chosen table is not linked, which callers treat as the renderer being
    // unavailable.
    return rth ? &GL_RT_BACKEND : &GL_BACKEND;
}

const GrBackend* vk_backend_get(void) { return nullptr; }

// Falls back to the software table when the requested renderer is missing or the kind is unknown.
// Only the table and the kind change here; the new renderer's init is not called.
void gr_set_backend(int kind) {
    if (kind == GR_KIND_VULKAN && use_hardware_backend(vk_backend_get(), kind, "vulkan")) return;
    if (kind == GR_KIND_OPENGL && use_hardware_backend(gl_backend_get(), kind, "opengl")) return;
    g_b = software_table();
    g_effective = GR_KIND_SOFTWARE;
}

int gr_backend(void) { return g_effective; }

// Chooses again between the two OpenGL tables, for use after s_rth_on has changed. Other renderers
// are left alone, and the old table stays if the new choice is null.
void gr_refresh_backend(void) {
    if (g_effective != GR_KIND_OPENGL) return;
    if (const GrBackend* t = gl_backend_get()) g_b = t;
}

const GrBackend* gr_current_table(void) { return g_b; }

// A null table selects the software renderer, whatever kind was passed.
void gr_install_table(const GrBackend* table, int kind) {
    g_b = table ? table : software_table();
    g_effective = table ? kind : GR_KIND_SOFTWARE;
}

// ---- forwards ----

void gr_init(uint16_t* vram) {
    // The HD-texture code gets the VRAM pointer before the renderer starts.
    gpu_hd_textures_set_vram(vram);
    g_b->init(vram);
    g_hd_offset_x = g_hd_offset_y = 0;
    g_hd_texture_window = 0;
    g_hd_perspective = 0;
    g_hd_semi = 0;
}

void gr_set_scale(int factor) { g_b->set_scale(factor); }
int gr_scale(void) { return g_b->scale(); }
void gr_set_texture_filter(int on) { g_b->set_texture_filter(on); }
int gr_texture_filter(void) { return g_b->texture_filter(); }

void gr_set_semi_transparency(int enabled, int mode) {
    g_b->set_semi_transparency(enabled, mode);
    // Only the enable flag is copied; the footprint observer has no use for the blending mode.
    g_hd_semi = enabled;
}

void gr_set_mask_bits(int set_bit, int check_bit) { g_b->set_mask_bits(set_bit, check_bit); }

void gr_set_texture_window(uint32_t word) {
    g_b->set_texture_window(word);
    g_hd_texture_window = word;
}

void gr_set_color_modulation(int r, int g, int b, int raw_texture) { g_b->set_color_modulation(r, g, b, raw_texture); }

void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

// The weights apply to the next triangle only: each triangle forward clears the flag after
// drawing, so it has to be set again before every perspective triangle.
void gr_set_perspective_triangle(int valid, float w0, float w1, float w2) {
    // NaN weights compare false, so they count as not positive.
    g_hd_perspective = valid && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(valid, w0, w1, w2);
}

void gr_set_dither(int on) {
    if (g_b->set_dither) g_b->set_dither(on);
}

void gr_set_depth_triangle(int valid, float z0, float z1, float z2) {
    if (g_b->set_depth_triangle) g_b->set_depth_triangle(valid, z0, z1, z2);
}

// The rectangle is reported as given, without the drawing offset or clipping to the drawing area
// that drawn shapes go through.
void gr_fill_rect(int x, int y, int w, int h, uint16_t color) {
    g_b->fill_rect(x, y, w, h, color);
    if (gpu_hd_textures_active()) hd_note_overwrite(x, y, w, h);
}

void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!gpu_hd_textures_active()) {
        g_b->copy_rect(sx, sy, dx, dy, w, h);
        return;
    }
    if (g_b->hd_texture_note) {
        // The note passes the destination first and the source last, the reverse of the copy call.
        // The begin and end notes must enclose the copy, so the renderer can tell which overwrite
        // belongs to it.
        g_b->hd_texture_note(GR_HD_NOTE_COPY_BEGIN, dx, dy, w, h, sx, sy);
        g_b->copy_rect(sx, sy, dx, dy, w, h);
        g_b->hd_texture_note(GR_HD_NOTE_COPY_END, 0, 0, 0, 0, 0, 0);
        return;
    }
    // As in hd_observing, the read is made for its effect, here before the source is examined and
    // again once the copy has been issued.
    if (g_effective == GR_KIND_VULKAN) (void)g_b->vram_read(0, 0);
    gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
    g_b->copy_rect(sx, sy, dx, dy, w, h);
    if (g_effective == GR_KIND_VULKAN) (void)g_b->vram_read(0, 0);
    gpu_hd_textures_end_copy();
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t color) {
    g_b->draw_flat_triangle(x0, y0, x1, y1, x2, y2, color);
    // Reported after the draw, as in the other drawing forwards.
    hd_invalidate_box3(x0, y0, x1, y1, x2, y2);
    // Cleared although no texture is used, so that weights set for this triangle do not reach a
    // later one.
    g_hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    g_b->draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_box3(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // Observed before drawing, because the triangle may overwrite the very texels it samples. The
    // overwritten box is reported afterwards.
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    hd_invalidate_box3(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1,
                                      int v1, uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage, int raw_texture) {
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x, clut_y,
                                       texpage, raw_texture);
    hd_invalidate_box3(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t color) {
    g_b->draw_flat_rect(x, y, w, h, color);
    // The helper expects inclusive corners, hence the - 1; an empty rectangle is skipped because
    // its corners would be reversed.
    if (w > 0 && h > 0) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    // The texture is sampled one texel per pixel, so the size gives the exclusive ends: u 8 with
    // width 16 covers texels 8 to 23.
    hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
    g_b->draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
    if (w > 0 && h > 0) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    // Here the texture ends are independent of the size on screen and may run backwards, which
    // rect_axis handles.
    hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    g_b->draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    if (w > 0 && h > 0) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t color) {
    g_b->draw_line(x0, y0, x1, y1, color);
    // The corners are sorted first because a line may run in any direction, and the clipping
    // expects the smaller one first.
    hd_invalidate_draw(imin(x0, x1), imin(y0, y1), imax(x0, x1), imax(y0, y1));
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_b->draw_shaded_line(x0, y0, c0, x1, y1, c1);
    hd_invalidate_draw(imin(x0, x1), imin(y0, y1), imax(x0, x1), imax(y0, y1));
}

int gr_render_display(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    return g_b->render_display(out, stride_bytes, x, y, w, h);
}

int gr_render_display_hires(uint32_t* out, int stride_bytes, int x, int y, int w, int h) {
    return g_b->render_display_hires(out, stride_bytes, x, y, w, h);
}

void gr_vram_write(int x, int y, uint16_t color) {
    g_b->vram_write(x, y, color);
    if (gpu_hd_textures_active()) hd_note_overwrite(x, y, 1, 1);
}

uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(x, y); }

// A complete upload in one call, with no open or close step. Uploads that arrive in pieces use
// gr_vram_upload_begin and gr_vram_upload_commit.
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    g_b->vram_transfer_in(x, y, w, h, src);
    if (gpu_hd_textures_active()) hd_note_upload_done(x, y, w, h, src);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) { g_b->vram_transfer_out(x, y, w, h, dst); }

void gr_set_draw_area(int x1, int y1, int x2, int y2) { g_b->set_draw_area(x1, y1, x2, y2); }
void gr_get_draw_area(int* x1, int* y1, int* x2, int* y2) { g_b->get_draw_area(x1, y1, x2, y2); }

void gr_set_draw_offset(int x, int y) {
    // Forwarded and copied together; hd_invalidate_draw adds the copy to turn drawing coordinates
    // into VRAM coordinates.
    g_b->set_draw_offset(x, y);
    g_hd_offset_x = x;
    g_hd_offset_y = y;
}

// Opens an upload whose pixels arrive later. gr_vram_upload_commit has to follow with the same
// rectangle to deliver them and close it.
void gr_vram_upload_begin(int x, int y, int w, int h) {
    if (g_b->vram_upload_open) g_b->vram_upload_open(1);
    if (gpu_hd_textures_active()) {
        if (g_b->hd_texture_note)
            g_b->hd_texture_note(GR_HD_NOTE_UPLOAD_BEGIN, x, y, w, h, 0, 0);
        else
            gpu_hd_textures_begin_upload(x, y, w, h);
    }
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* src) {
    g_b->vram_transfer_in(x, y, w, h, src);
    if (gpu_hd_textures_active()) hd_note_upload_done(x, y, w, h, src);
    // Closed last, after the pixels have been handed over and reported.
    if (g_b->vram_upload_open) g_b->vram_upload_open(0);
}

// Sets the open state without a rectangle or a note, for restoring it after a snapshot load.
void gr_vram_upload_set_open(int on) {
    if (g_b->vram_upload_open) g_b->vram_upload_open(on != 0);
}

// The wide display entry stands for the whole feature; the other wide calls still test their own
// entries and do nothing when one is missing.
int gr_wide_supported(void) { return g_b->render_wide_display ? 1 : 0; }

void gr_wide_configure(int wide_width, int wide_offset) {
    if (g_b->wide_configure) g_b->wide_configure(wide_width, wide_offset);
}

void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (g_b->wide_set_view) g_b->wide_set_view(enabled, shift, pad_left, pad_right);
}

void gr_wide_set_target(int fb_x) {
    if (g_b->wide_set_target) g_b->wide_set_target(fb_x);
}

void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target();
}

void gr_wide_clear(int fb_x, int y, int h, uint32_t color) {
    // The colour is narrowed to the 16-bit VRAM format, so the upper half of the argument is lost.
    if (g_b->wide_clear) g_b->wide_clear(fb_x, y, h, (uint16_t)color);
}

void gr_wide_clear_margins(int fb_x, int y, int h, uint32_t color, int flags) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(fb_x, y, h, (uint16_t)color, flags);
}

int gr_render_wide_display(uint32_t* out, int stride_bytes, int fb_x, int y, int h) {
    // Returns 0 when the renderer has no wide display, and out is then left untouched.
    return g_b->render_wide_display ? g_b->render_wide_display(out, stride_bytes, fb_x, y, h) : 0;
}

int gr_wide_dump_full(uint32_t* out, int capacity_pixels, int* out_w, int* out_h, int fb_x) {
    return g_b->wide_dump_full ? g_b->wide_dump_full(out, capacity_pixels, out_w, out_h, fb_x) : 0;
}

// ---- the Vulkan renderer does not exist in this build ----

int vk_renderer_init_context(void*) { return 0; }
void vk_renderer_shutdown(void) {}
void vk_renderer_present_cpu(void) {}
void vk_renderer_present_blank(void) {}
void vk_renderer_sync_cpu(void) {}
void vk_renderer_restage_vram_after_savestate(void) {}
void vk_renderer_set_present_mode(int) {}
void vk_renderer_set_display_aspect(float) {}
int vk_renderer_present_vram(void) { return 0; }
int vk_renderer_present_wide(void) { return 0; }

// Writes an empty JSON array and returns its length without the terminator. A buffer of fewer than
// 3 bytes cannot hold it, so nothing is written and the result is 0.
int vk_perf_json(char* buffer, int size) {
    if (!buffer || size < 3) return 0;
    buffer[0] = '[';
    buffer[1] = ']';
    buffer[2] = '\0';
    return 2;
}

}  // extern "C"
