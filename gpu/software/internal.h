// Software rasterizer internals shared by its source files: state, render targets, pixel helpers.
#pragma once
#include <array>
#include <cstdint>

#include "gpu/software/dirty.h"

namespace sw {

// A render target: 1x VRAM, the high-resolution buffer or a wide surface. Clip is inclusive.
struct RasterTarget {
    uint16_t* pixels;
    int width, height;
    int scale;
    int clip_x1, clip_y1, clip_x2, clip_y2;
};

// ---- Rasterizer state ----
extern uint16_t* g_vram;
extern int g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2;
extern int g_semi_trans_enabled, g_semi_trans_mode;
extern int g_mask_set_bit, g_mask_check_bit;
extern uint8_t g_tw_mask_x, g_tw_mask_y, g_tw_off_x, g_tw_off_y;
extern uint8_t g_mod_r, g_mod_g, g_mod_b;
extern int g_raw_texture;
extern int g_texture_filter, g_texture_filter_req;
extern uint16_t* g_hr;
extern int g_scale, g_hr_w, g_hr_h;
extern int g_faithful_authority;
extern int g_precise_valid;
extern int g_precise_x16[3], g_precise_y16[3];
extern int g_perspective_valid;
extern float g_perspective_q[3];
extern int g_perspective_triangles;
extern int g_uv_lim[4];  // u low, v low, u high, v high

// ---- Wide surface state ----
constexpr int kWideSurfaces = 4;
extern int g_wide_w, g_wide_off;
extern uint16_t* g_wide_surf[kWideSurfaces];
extern int g_wide_base[kWideSurfaces];
extern uint16_t* g_wide_cur;
extern int g_wide_cur_base;
extern int view_enabled, view_shift, view_pad_left, view_pad_right;

constexpr int kVramW = 1024;
constexpr int kVramH = 512;

// ---- Targets ----
inline RasterTarget target_1x() {
    return RasterTarget{g_vram, kVramW, kVramH, 1, g_clip_x1, g_clip_y1, g_clip_x2, g_clip_y2};
}
inline RasterTarget target_hr() {
    const int s = g_scale;
    return RasterTarget{g_hr, g_hr_w, g_hr_h, s, g_clip_x1 * s, g_clip_y1 * s, g_clip_x2 * s + s - 1,
                        g_clip_y2 * s + s - 1};
}
inline bool has_hr() { return g_hr != nullptr && g_scale > 1; }

// Rounds a 16.16 value to the nearest integer, halves away from zero.
inline int round16(int64_t a) { return a >= 0 ? (int)((a + 32768) >> 16) : -(int)((32768 - a) >> 16); }

// Marks a 1x VRAM row dirty when tracking is on.
inline void mark_row(const RasterTarget& t, int y) {
    if (t.pixels == g_vram && g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_row_impl(y);
}

// ---- Pixels ----
inline uint16_t blend_pixels(uint16_t dst, uint16_t src, int mode) {
    int dr = dst & 31, dg = (dst >> 5) & 31, db = (dst >> 10) & 31;
    int sr = src & 31, sg = (src >> 5) & 31, sb = (src >> 10) & 31;
    int r, g, b;
    switch (mode) {
        case 0: r = (dr + sr) >> 1; g = (dg + sg) >> 1; b = (db + sb) >> 1; break;
        case 1:
            r = dr + sr; g = dg + sg; b = db + sb;
            r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; b = b > 31 ? 31 : b;
            break;
        case 2:
            r = dr - sr; g = dg - sg; b = db - sb;
            r = r < 0 ? 0 : r; g = g < 0 ? 0 : g; b = b < 0 ? 0 : b;
            break;
        default:
            r = dr + (sr >> 2); g = dg + (sg >> 2); b = db + (sb >> 2);
            r = r > 31 ? 31 : r; g = g > 31 ? 31 : g; b = b > 31 ? 31 : b;
            break;
    }
    return (uint16_t)(r | g << 5 | b << 10);
}

// (component * modulation) >> 4, clamped to 31: index [m << 5 | c].
extern const std::array<uint8_t, 32 * 32> kModulate;

inline uint16_t modulate(uint16_t texel, int mr, int mg, int mb) {
    return (uint16_t)(kModulate[mr << 5 | (texel & 31)] | kModulate[mg << 5 | ((texel >> 5) & 31)] << 5 |
                      kModulate[mb << 5 | ((texel >> 10) & 31)] << 10);
}

// Writes one flat pixel (mask check, blend, set mask). Returns whether it was written.
inline bool put_flat_px(uint16_t* p, uint16_t colour) {
    const uint16_t d = *p;
    if (g_mask_check_bit && (d & 0x8000)) return false;
    if (g_semi_trans_enabled) colour = blend_pixels(d, colour, g_semi_trans_mode);
    *p = g_mask_set_bit ? (uint16_t)(colour | 0x8000) : colour;
    return true;
}

// Writes one textured pixel; m* are 5-bit modulation factors (16 = neutral). Returns whether written.
// The stored bit 15 is the texel's own, or 1 when the set-mask flag is on, so a texel's mask bit
// protects the pixel from a later draw that checks the mask.
inline bool put_textured_px(uint16_t* p, uint16_t texel, int mr, int mg, int mb, bool raw) {
    if (texel == 0) return false;
    const uint16_t d = *p;
    if (g_mask_check_bit && (d & 0x8000)) return false;
    uint16_t c = raw ? (uint16_t)(texel & 0x7FFF) : modulate(texel, mr, mg, mb);
    if ((texel & 0x8000) && g_semi_trans_enabled) c = blend_pixels(d, c, g_semi_trans_mode);
    *p = (uint16_t)(c | (texel & 0x8000) | (g_mask_set_bit ? 0x8000 : 0));
    return true;
}

// Bounds-checked textured write into a target (marks the 1x row dirty).
void put_textured(const RasterTarget& t, int x, int y, uint16_t texel, int r, int g, int b, int raw);

// ---- Texels ----
struct TexPage {
    int x_base, y_base, depth;  // depth 0 = 4-bit CLUT, 1 = 8-bit CLUT, 2 = 15-bit
};
inline TexPage decode_texpage(uint16_t texpage) {
    int depth = (texpage >> 7) & 3;
    return TexPage{(texpage & 15) * 64, (texpage & 16) ? 256 : 0, depth > 2 ? 2 : depth};
}

inline int window_u(int u) { return (u & ~(g_tw_mask_x * 8)) | ((g_tw_off_x & g_tw_mask_x) * 8); }
inline int window_v(int v) { return (v & ~(g_tw_mask_y * 8)) | ((g_tw_off_y & g_tw_mask_y) * 8); }

uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
uint16_t texel_fetch_bilinear(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, float u, float v);

// Offset added to texture coordinates before a bilinear fetch at target scale s.
inline float filter_offset(int s) { return s > 0 ? 0.5f / (float)s - 0.015625f : 0.484375f; }

// Stores one footprint axis into g_uv_lim (index 0 = u, 1 = v).
void store_uv_axis(int axis, int lo, int hi);
// Footprint of a rectangle axis from start a over extent d to end e (e = a + d for plain rectangles).
void rect_uv_axis(int axis, int a, int e, int d);

// ---- Display conversion ----
uint32_t pixel_to_argb(uint16_t p);
void convert_pixels(const uint16_t* src, uint32_t* dst, int n);

// ---- Raster loops shared between the draw files ----
void raster_flat_rect(const RasterTarget& t, int x, int y, int w, int h, uint16_t colour);
void raster_textured_rect(const RasterTarget& t, int x, int y, int w, int h, int u, int v, uint16_t clut_x,
                          uint16_t clut_y, uint16_t texpage);
void raster_textured_rect_scaled(const RasterTarget& t, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                 uint16_t clut_x, uint16_t clut_y, uint16_t texpage);

// ---- Wide surfaces ----
// Builds the wide target; false when no surface is current.
bool wide_target(RasterTarget* t);
// The 1x-to-surface column shift.
inline int wide_shift() { return view_shift + g_wide_off - g_wide_cur_base; }
// Whether the background stretch applies to the primitive now drawn (asks the widescreen engine once).
bool wide_stretch_applies();
// A 1x x coordinate under the background stretch.
int wide_stretch_x(int x);
void wide_free_all();

}  // namespace sw
