// Software rasterizer state, its setters, the internal scale and the display conversion.
#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "gpu/software/internal.h"
#include "gpu/software/renderer.h"

namespace sw {

// Plain shared state: the setters below store values here and later draws read whatever was stored
// last, so a caller sets state before it draws. The VRAM pointer is borrowed from the caller and
// not freed in this file.
uint16_t* g_vram = nullptr;
int g_clip_x1 = 0, g_clip_y1 = 0, g_clip_x2 = 1023, g_clip_y2 = 511;
int g_semi_trans_enabled = 0, g_semi_trans_mode = 0;
int g_mask_set_bit = 0, g_mask_check_bit = 0;
uint8_t g_tw_mask_x = 0, g_tw_mask_y = 0, g_tw_off_x = 0, g_tw_off_y = 0;
uint8_t g_mod_r = 16, g_mod_g = 16, g_mod_b = 16;
int g_raw_texture = 0;
// g_texture_filter_req remembers what the caller asked for; g_texture_filter is the value in
// force, which faithful authority holds at 0.
int g_texture_filter = 0, g_texture_filter_req = 0;
// Null at 1x. Otherwise it holds g_hr_w * g_hr_h pixels, and both sizes are the VRAM size times
// g_scale.
uint16_t* g_hr = nullptr;
int g_scale = 1, g_hr_w = kVramW, g_hr_h = kVramH;
int g_faithful_authority = 0;
int g_precise_valid = 0;
int g_precise_x16[3] = {0, 0, 0}, g_precise_y16[3] = {0, 0, 0};
int g_perspective_valid = 0;
float g_perspective_q[3] = {0, 0, 0};
int g_perspective_triangles = 0;
// Inclusive texel limits in the order u low, v low, u high, v high; store_uv_axis writes entries
// axis and axis + 2.
int g_uv_lim[4] = {0, 0, 255, 255};

const std::array<uint8_t, 32 * 32> kModulate = [] {
    std::array<uint8_t, 32 * 32> t{};
    for (int m = 0; m < 32; ++m)
        for (int c = 0; c < 32; ++c) {
            // With c = 20, a factor of 16 gives 320 >> 4 = 20 (unchanged), 24 gives 30, and 31
            // gives 38, which is held at 31.
            const int v = (c * m) >> 4;
            t[m << 5 | c] = (uint8_t)(v > 31 ? 31 : v);
        }
    return t;
}();

namespace {

inline uint32_t to_argb(uint16_t p) {
    // Copying the top bits of each component into the low end maps the full 5-bit range onto
    // 0..255: 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. Bit 15 of the pixel is
    // dropped.
    const uint32_t r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
    return 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
}

// Converts n contiguous pixels, eight at a time where possible.
void convert_run(const uint16_t* src, uint32_t* dst, int n) {
    int i = 0;
    // The vector steps must give the same values as to_argb, because the last n % 8 pixels go
    // through it.
    const __m128i m5 = _mm_set1_epi16(31);
    const __m128i alpha = _mm_set1_epi16((short)0xFF00);
    for (; i + 8 <= n; i += 8) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(src + i));
        const __m128i r = _mm_and_si128(p, m5);
        const __m128i g = _mm_and_si128(_mm_srli_epi16(p, 5), m5);
        const __m128i b = _mm_and_si128(_mm_srli_epi16(p, 10), m5);
        const __m128i r8 = _mm_or_si128(_mm_slli_epi16(r, 3), _mm_srli_epi16(r, 2));
        const __m128i g8 = _mm_or_si128(_mm_slli_epi16(g, 3), _mm_srli_epi16(g, 2));
        const __m128i b8 = _mm_or_si128(_mm_slli_epi16(b, 3), _mm_srli_epi16(b, 2));
        const __m128i lo = _mm_or_si128(_mm_slli_epi16(g8, 8), b8);  // G << 8 | B
        const __m128i hi = _mm_or_si128(alpha, r8);                  // 0xFF << 8 | R
        // Interleaving puts lo in the low half of each 32-bit lane and hi in the upper half, which
        // reads as 0xFFRRGGBB; unpacklo yields pixels 0 to 3 and unpackhi pixels 4 to 7.
        _mm_storeu_si128((__m128i*)(dst + i), _mm_unpacklo_epi16(lo, hi));
        _mm_storeu_si128((__m128i*)(dst + i + 4), _mm_unpackhi_epi16(lo, hi));
    }
    for (; i < n; ++i) dst[i] = to_argb(src[i]);
}

// Converts a w x h window of a width x height surface, wrapping both ways.
void convert_wrapped(const uint16_t* surf, int width, int height, uint32_t* out, int stride, int x, int y, int w,
                     int h) {
    for (int r = 0; r < h; ++r) {
        const uint16_t* row = surf + (size_t)((y + r) % height) * width;
        // The stride counts bytes, not pixels, hence the detour through uint8_t*.
        uint32_t* o = (uint32_t*)((uint8_t*)out + (size_t)r * stride);
        int c = 0;
        while (c < w) {
            const int col = (x + c) % width;
            // Each run stops at the surface's right edge. With width 1024, x = 1000 and w = 320,
            // the first run takes 24 pixels and the second starts at column 0 with 296.
            int run = width - col;
            if (run > w - c) run = w - c;
            convert_run(row + col, o + c, run);
            c += run;
        }
    }
}

}  // namespace

uint32_t pixel_to_argb(uint16_t p) { return to_argb(p); }
void convert_pixels(const uint16_t* src, uint32_t* dst, int n) { convert_run(src, dst, n); }

}  // namespace sw

using namespace sw;

extern "C" {

void sw_renderer_init(uint16_t* vram) {
    g_vram = vram;
    g_clip_x1 = 0;
    g_clip_y1 = 0;
    g_clip_x2 = 1023;
    g_clip_y2 = 511;
    g_semi_trans_enabled = 0;
    g_semi_trans_mode = 0;
    g_mask_set_bit = 0;
    g_mask_check_bit = 0;
    g_tw_mask_x = g_tw_mask_y = g_tw_off_x = g_tw_off_y = 0;
    g_mod_r = g_mod_g = g_mod_b = 16;
    g_raw_texture = 0;
    g_texture_filter = 0;
    g_texture_filter_req = 0;
}

void sw_renderer_rebind_vram(uint16_t* vram) { g_vram = vram; }

void sw_renderer_set_scale(int n) {
    const int s = n < 1 ? 1 : (n > 4 ? 4 : n);
    // The old buffer goes first and g_hr is nulled at once, so the 1x return and a failed
    // allocation below both leave a null pointer instead of a stale one.
    std::free(g_hr);
    g_hr = nullptr;
    wide_free_all();
    g_scale = s;
    if (n < 2) {
        g_hr_w = kVramW;
        g_hr_h = kVramH;
        return;
    }
    g_hr_w = kVramW * s;
    g_hr_h = kVramH * s;
    g_hr = (uint16_t*)std::calloc((size_t)g_hr_w * g_hr_h, sizeof(uint16_t));
    if (!g_hr) {  // no memory: stay at 1x without a word
        g_scale = 1;
        g_hr_w = kVramW;
        g_hr_h = kVramH;
    }
}

int sw_renderer_scale(void) { return g_scale; }

void sw_set_faithful_authority(int on) {
    g_faithful_authority = on != 0;
    // Switching on overrides the filter and discards precise or perspective data already set for
    // the next triangle; switching off brings the requested filter back.
    g_texture_filter = g_faithful_authority ? 0 : g_texture_filter_req;
    if (g_faithful_authority) {
        g_precise_valid = 0;
        g_perspective_valid = 0;
    }
}

int sw_faithful_authority(void) { return g_faithful_authority; }

void sw_set_texture_filter(int on) {
    g_texture_filter_req = on != 0;
    g_texture_filter = g_faithful_authority ? 0 : g_texture_filter_req;
}

int sw_texture_filter(void) { return g_texture_filter; }

void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2) {
    // The flag lasts for one triangle, since each triangle draw call clears it. The coordinates
    // are stored either way, so readers must test the flag first.
    g_precise_valid = valid && !g_faithful_authority;
    g_precise_x16[0] = x0;
    g_precise_y16[0] = y0;
    g_precise_x16[1] = x1;
    g_precise_y16[1] = y1;
    g_precise_x16[2] = x2;
    g_precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2) {
    const bool ok = valid && q0 > 0 && q1 > 0 && q2 > 0;  // NaN is not positive
    g_perspective_valid = ok && !g_faithful_authority;
    g_perspective_q[0] = q0;
    g_perspective_q[1] = q1;
    g_perspective_q[2] = q2;
    // Counts triangles with usable q values, including those that faithful authority keeps from
    // being applied.
    if (ok) ++g_perspective_triangles;
}

int sw_perspective_triangle_count(void) { return g_perspective_triangles; }

void sw_set_semi_transparency(int enabled, int mode) {
    g_semi_trans_enabled = enabled;
    // Keeps the mode within 0..3, the four blends that blend8 knows.
    g_semi_trans_mode = mode & 3;
}

void sw_set_mask_bits(int set_bit, int check_bit) {
    g_mask_set_bit = set_bit;
    g_mask_check_bit = check_bit;
}

void sw_set_texture_window(uint32_t word) {
    // Four 5-bit fields in units of 8 texels. With mask 3 and offset 1 in x, make_tex_ctx clears
    // bits 3 and 4 of u and puts 8 there, so u = 29 becomes 5 | 8 = 13.
    g_tw_mask_x = word & 31;
    g_tw_mask_y = (word >> 5) & 31;
    g_tw_off_x = (word >> 10) & 31;
    g_tw_off_y = (word >> 15) & 31;
}

void sw_set_color_modulation(int r, int g, int b, int raw) {
    // Drops 8-bit factors to 5 bits, so 128 becomes 16, the neutral factor, and 255 becomes 31.
    g_mod_r = (uint8_t)(r >> 3);
    g_mod_g = (uint8_t)(g >> 3);
    g_mod_b = (uint8_t)(b >> 3);
    g_raw_texture = raw;
}

void sw_set_draw_area(int x1, int y1, int x2, int y2) {
    auto cx = [](int v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); };
    auto cy = [](int v) { return v < 0 ? 0 : (v > 511 ? 511 : v); };
    // Each corner is clamped by itself and the pairs are not sorted, so x1 > x2 is stored as
    // given.
    g_clip_x1 = cx(x1);
    g_clip_y1 = cy(y1);
    g_clip_x2 = cx(x2);
    g_clip_y2 = cy(y2);
}

void sw_get_draw_area(int* x1, int* y1, int* x2, int* y2) {
    if (x1) *x1 = g_clip_x1;
    if (y1) *y1 = g_clip_y1;
    if (x2) *x2 = g_clip_x2;
    if (y2) *y2 = g_clip_y2;
}

void sw_set_draw_offset(int, int) {}  // the GPU core applies the offset before calling

int sw_render_display(uint32_t* out, int stride, int x, int y, int w, int h) {
    if (h < 1 || w < 1 || !out || !g_vram) return 0;
    // Masking makes the start non-negative, which the % in convert_wrapped relies on.
    convert_wrapped(g_vram, kVramW, kVramH, out, stride, x & 1023, y & 511, w, h);
    return w * h;
}

int sw_render_display_hires(uint32_t* out, int stride, int x, int y, int w, int h) {
    if (!has_hr()) return sw_render_display(out, stride, x, y, w, h);
    const int s = g_scale;
    if (h * s < 1 || w * s < 1 || !out) return 0;
    const int hx = (int)(((int64_t)(x & 1023) * s) % g_hr_w);
    const int hy = (int)(((int64_t)(y & 511) * s) % g_hr_h);
    convert_wrapped(g_hr, g_hr_w, g_hr_h, out, stride, hx, hy, w * s, h * s);
    // w and h are in 1x pixels, but out receives w * s by h * s of them: 320 x 240 at scale 2
    // returns 307200. The 1x fallback above returns w * h.
    return w * h * s * s;
}

}  // extern "C"
