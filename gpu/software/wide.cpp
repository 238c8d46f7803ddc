// Software rasterizer: wide surfaces. Up to four off-screen pictures wider than the console display,
// each tied to one frame buffer by its x position; while one is current every triangle, rectangle and
// line is drawn into it a third time, shifted so that the native picture sits between two margins.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gpu/software/internal.h"
#include "gpu/software/renderer.h"
#include "gpu/software/simd.h"

// The widescreen engine's answer to "does the primitive now drawn belong to the wide background".
// Referenced weakly: without the engine linked in, nothing is background.
extern "C" int psx_ws_prim_in_backdrop(void) __attribute__((weak));

extern "C" {
int g_ws_bd_stretch_on = 1;
// Scale factor in percent for wide_stretch_x. Values below 1 mean the factor is derived from the
// surface width instead.
int g_ws_bd_stretch_pct = 0;
int g_ws_tex_edge_pct = 0;
}

namespace sw {

int g_wide_w = 0, g_wide_off = 0;
// Owns the allocated pictures. A null pointer marks a free slot, and the g_wide_base entry of the
// same index counts only beside a non-null pointer.
uint16_t* g_wide_surf[kWideSurfaces] = {nullptr, nullptr, nullptr, nullptr};
int g_wide_base[kWideSurfaces] = {-1, -1, -1, -1};
// Borrowed pointer to one of the pictures in g_wide_surf, never freed through this name. Null
// switches the extra wide drawing off.
uint16_t* g_wide_cur = nullptr;
int g_wide_cur_base = 0;
int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

// g_wide_cur must be cleared too: it points at one of the freed pictures, and the next primitive
// would write into released memory.
void wide_free_all() {
    for (int i = 0; i < kWideSurfaces; ++i) {
        std::free(g_wide_surf[i]);
        g_wide_surf[i] = nullptr;
        g_wide_base[i] = -1;
    }
    g_wide_cur = nullptr;
}

namespace {

// The surface keyed fb_x; created in the first free slot when `create` is set.
uint16_t* wide_surf_for(int fb_x, bool create) {
    if (g_wide_w <= 0) return nullptr;
    for (int i = 0; i < kWideSurfaces; ++i)
        if (g_wide_surf[i] && g_wide_base[i] == fb_x) return g_wide_surf[i];
    if (!create) return nullptr;
    for (int i = 0; i < kWideSurfaces; ++i) {
        if (g_wide_surf[i]) continue;
        const int s = g_scale;
        // The size is fixed here from g_wide_w and g_scale, while every user of the surface
        // recomputes it from the current values. Changing either to another positive value
        // therefore requires wide_free_all first.
        uint16_t* p = (uint16_t*)std::calloc((size_t)g_wide_w * s * kVramH * s, sizeof(uint16_t));
        if (!p) return nullptr;
        g_wide_surf[i] = p;
        g_wide_base[i] = fb_x;
        return p;
    }
    return nullptr;  // a fifth frame buffer is not drawn wide
}

// Rows of a clear: max(y*s, 0) .. min((y + h)*s, 512*s) - 1.
void clear_rows(uint16_t* surf, int y, int h, int c0, int c1, uint16_t colour) {
    const int s = g_scale;
    const int W = g_wide_w * s;
    // Computed in 64 bits so that a large y or h cannot overflow before the clamp. With y = -2, h
    // = 5 and scale 2, rows 0 to 5 are cleared.
    const int64_t r0 = std::max<int64_t>((int64_t)y * s, 0);
    const int64_t r1 = std::min<int64_t>(((int64_t)y + h) * s, (int64_t)kVramH * s);
    for (int64_t r = r0; r < r1; ++r) fill16(surf + r * W + c0, surf + r * W + c1, colour);
}

}  // namespace

// Fills *t only when it returns true. The clip rectangle takes its rows from the normal drawing
// area but its columns from the view pads, so primitives may reach into the margins. Both right
// and bottom are inclusive, hence the - 1.
bool wide_target(RasterTarget* t) {
    if (!g_wide_cur || g_wide_w <= 0) return false;
    const int s = g_scale;
    *t = RasterTarget{g_wide_cur,
                      g_wide_w * s,
                      kVramH * s,
                      s,
                      view_pad_left * s,
                      g_clip_y1 * s,
                      (g_wide_w - view_pad_right) * s - 1,
                      g_clip_y2 * s + s - 1};
    return true;
}

bool wide_stretch_applies() {
    // The last test guarantees a native width above zero, which wide_stretch_x divides by.
    if (!g_ws_bd_stretch_on || g_wide_w <= 0 || !g_wide_cur || 2 * g_wide_off >= g_wide_w) return false;
    return psx_ws_prim_in_backdrop && psx_ws_prim_in_backdrop() != 0;
}

// Scales x about the centre of the native picture. With a width of 428, an offset of 54 and base
// 0, n is 320, k is 1.3375 and c is 160, so x = 0 gives -54 and x = 320 gives 374. Adding the
// offset yields 0 and 428, the full surface.
int wide_stretch_x(int x) {
    const int n = g_wide_w - 2 * g_wide_off;
    const float k = g_ws_bd_stretch_pct >= 1 ? (float)g_ws_bd_stretch_pct / 100.0f : (float)g_wide_w / (float)n;
    const float c = (float)g_wide_cur_base + (float)n * 0.5f;
    const float v = ((float)x - c) * k + c;
    // The cast truncates toward zero, so the half is added with the sign of v to round to nearest
    // on both sides.
    return (int)(v >= 0 ? v + 0.5f : v - 0.5f);
}

}  // namespace sw

using namespace sw;

extern "C" {

void sw_wide_configure(int w, int off) {
    if (w <= 0) {
        // The pictures stay allocated while the width is 0. The next positive width differs from 0
        // and so frees them below.
        g_wide_w = 0;
        g_wide_off = 0;
        return;
    }
    if (w == g_wide_w) {
        g_wide_off = off;
        return;
    }
    wide_free_all();
    g_wide_w = w;
    g_wide_off = off;
}

void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    view_enabled = enabled;
    view_shift = enabled ? shift : 0;
    view_pad_left = enabled ? pad_left : 0;
    view_pad_right = enabled ? pad_right : 0;
}

// Creates the surface on first use. A null result, from a zero width, a failed allocation or a
// full table, also turns wide drawing off.
uint16_t* sw_wide_set_target(int fb_x) {
    g_wide_cur = wide_surf_for(fb_x, true);
    g_wide_cur_base = fb_x;
    return g_wide_cur;
}

void sw_wide_disable_target(void) { g_wide_cur = nullptr; }

void sw_wide_clear(int fb_x, int y, int h, uint16_t colour) {
    uint16_t* surf = wide_surf_for(fb_x, true);
    if (!surf) return;
    clear_rows(surf, y, h, 0, g_wide_w * g_scale, colour);
}

void sw_wide_clear_margins(int fb_x, int y, int h, uint16_t colour, int flags) {
    uint16_t* surf = wide_surf_for(fb_x, true);
    if (!surf) return;
    const int m = g_wide_off * g_scale, W = g_wide_w * g_scale;
    // Without margins, or with margins that would meet in the middle, nothing is cleared.
    if (m <= 0 || 2 * m >= W) return;
    if (flags & 1) clear_rows(surf, y, h, 0, m, colour);
    if (flags & 2) clear_rows(surf, y, h, W - m, W, colour);
}

// Returns the number of pixels written, or 0 without a surface. stride is in bytes, and rows
// outside the surface repeat its first or last row.
int sw_render_wide_display(uint32_t* out, int stride, int fb_x, int y, int h) {
    const uint16_t* surf = wide_surf_for(fb_x, false);
    const int s = g_scale;
    if (!surf || g_wide_w <= 0 || h * s <= 0 || !out) return 0;
    const int W = g_wide_w * s, H = kVramH * s;
    for (int i = 0; i < h * s; ++i) {
        const int row = std::clamp(y * s + i, 0, H - 1);
        convert_pixels(surf + (size_t)row * W, (uint32_t*)((uint8_t*)out + (size_t)i * stride), W);
    }
    return W * h * s;
}

int sw_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int fb_x) {
    const uint16_t* surf = wide_surf_for(fb_x, false);
    if (!surf || g_wide_w <= 0 || !out) return 0;
    const int s = g_scale;
    const int W = g_wide_w * s, H = kVramH * s;
    // capacity counts pixels, and nothing is written when the whole surface does not fit.
    if ((int64_t)capacity < (int64_t)W * H) return 0;
    convert_pixels(surf, out, W * H);
    if (width) *width = W;
    if (height) *height = H;
    return W * H;
}

int sw_wide_width(void) { return g_wide_w; }

void sw_wide_emit_tile(int band_y, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t texpage,
                       uint32_t colour24, int semi, int mode, int raw) {
    if (!g_wide_cur || g_wide_w <= 0 || !g_vram) return;
    // Each 8-bit colour component loses its low three bits, so 255 becomes 31. These settings are
    // shared with the other drawing calls and are not restored afterwards.
    g_mod_r = (colour24 >> 3) & 31;
    g_mod_g = (colour24 >> 11) & 31;
    g_mod_b = (colour24 >> 19) & 31;
    g_raw_texture = raw != 0;
    g_semi_trans_enabled = semi != 0;
    g_semi_trans_mode = mode & 3;
    const int s = g_scale;
    // The tile is clipped to the full surface width and a 240-line band, not to the current
    // drawing area or view pads.
    const RasterTarget t{g_wide_cur, g_wide_w * s, kVramH * s, s, 0, band_y * s, g_wide_w * s - 1,
                         (band_y + 240) * s - 1};
    raster_textured_rect(t, s * (x + g_wide_off + view_shift - g_wide_cur_base), s * y, 16 * s, 16 * s, u, v,
                         clut_x, clut_y, texpage);
}

}  // extern "C"
