// Software rasterizer: triangles (flat, gouraud, textured, shaded textured) into every target, the
// choice of instruction set for their raster loop, and texel fetch.
#include "gpu/software/triangle_raster.h"
#include "gpu/software/triangle_simd.h"

namespace sw {

using namespace tri;

namespace {

TriangleSimd best_simd() {
    // g_simd is set during static initialisation, and the CPU feature data must be filled in
    // before __builtin_cpu_supports is asked.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? TriangleSimd::Avx2 : TriangleSimd::Sse2;
}
TriangleSimd g_simd = best_simd();

// Whether four-byte reads at every texel and CLUT word the triangle may read stay inside VRAM: the
// page's words lie in rows y_base .. y_base + 255 and columns x_base .. x_base + (255 >> shift)
// (wrapping at 1024), its CLUT's at (clut_x + index) & 1023 on one row.
bool wide_reads_fit(const TriParams& P) {
    const int depth = P.tp.depth;
    const int shift = depth == 2 ? 0 : (depth == 1 ? 1 : 2);
    // Only the very last word of VRAM is a problem: a four-byte read there runs two bytes past the
    // end. A page on the lower half reaches it once its last column is 1023 or beyond, as a 4-bit
    // page at x_base 960 does (960 + 63 = 1023).
    if (P.tp.y_base + 255 == kVramH - 1 && P.tp.x_base + (255 >> shift) >= kVramW - 1) return false;
    // The same test for the palette on row 511: the masked difference is the number of entries
    // from clut_x to column 1023. With 16 entries, clut_x = 1008 gives 15, so index 15 is the last
    // word and the wide reads are refused.
    if (depth < 2 && (P.clut_y & (kVramH - 1)) == kVramH - 1 &&
        ((kVramW - 1 - P.clut_x) & (kVramW - 1)) <= (depth == 0 ? 15 : 255))
        return false;
    return true;
}

// raster_kind, or its AVX2 build where it applies.
template <Kind K>
void raster_any(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    if constexpr (K == Kind::Textured || K == Kind::ShadedTextured) {
        // The AVX2 loop takes only unfiltered textured kinds whose wide reads fit; everything else
        // falls through to raster_kind. The choice is made again for each target, though the
        // inputs to it do not change between them.
        if (g_simd == TriangleSimd::Avx2 && !P.filter && wide_reads_fit(P)) {
            raster_textured_avx2(tg, v, P, K);
            return;
        }
    }
    raster_kind<K>(tg, v, P);
}

// Draws one triangle into the 1x VRAM, the high-resolution buffer and the current wide surface.
template <Kind K>
void draw_all_targets(const Vert* v, const TriParams& P) {
    // 1x VRAM is drawn from the integer vertices even when precise ones are set; those affect the
    // scaled targets only.
    raster_any<K>(target_1x(), v, P);
    if (has_hr()) {
        const int s = g_scale;
        Vert hv[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                // The product is widened to 64 bits before scaling so that a large fixed-point
                // coordinate cannot overflow int.
                hv[i].x = round16((int64_t)g_precise_x16[i] * s);
                hv[i].y = round16((int64_t)g_precise_y16[i] * s);
            } else {
                hv[i].x = v[i].x * s;
                hv[i].y = v[i].y * s;
            }
        }
        raster_any<K>(target_hr(), hv, P);
    }
    RasterTarget wt;
    if (wide_target(&wt)) {
        const int s = wt.scale;
        const int shift = wide_shift();
        Vert wv[3] = {v[0], v[1], v[2]};
        if (g_precise_valid) {
            for (int i = 0; i < 3; ++i) {
                // The shift is counted in 1x pixels, so it is scaled too and added after rounding;
                // this matches s * (x + shift) in the integer branch.
                wv[i].x = round16((int64_t)g_precise_x16[i] * s) + s * shift;
                wv[i].y = round16((int64_t)g_precise_y16[i] * s);
            }
        } else {
            // The stretch applies to integer vertices alone and comes before shift and scale, in
            // 1x units. Precise coordinates take the branch above and are not stretched here.
            const bool stretch = wide_stretch_applies();
            for (int i = 0; i < 3; ++i) {
                const int x = stretch ? wide_stretch_x(v[i].x) : v[i].x;
                wv[i].x = s * (x + shift);
                wv[i].y = s * v[i].y;
            }
        }
        raster_any<K>(wt, wv, P);
    }
}

inline void consume_vertex_extras() {
    // Precise positions and q values belong to a single triangle. Every draw entry point ends
    // here, even when it draws nothing, or the next triangle would pick up its predecessor's data.
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

inline bool zero_area(const Vert* v) {
    // Compares the two halves of the cross product in 64 bits; they are equal when the corners lie
    // on one line or coincide.
    return (int64_t)(v[1].x - v[0].x) * (v[2].y - v[0].y) == (int64_t)(v[2].x - v[0].x) * (v[1].y - v[0].y);
}

// Texel footprint of a triangle for the bilinear clamp.
void tri_uv_limits(const Vert* v, bool persp) {
    const int64_t p1 = (int64_t)(v[1].x - v[0].x) * (v[2].y - v[0].y);
    const int64_t p2 = (int64_t)(v[2].x - v[0].x) * (v[1].y - v[0].y);
    for (int axis = 0; axis < 2; ++axis) {
        auto c = [&](int i) -> int64_t { return axis == 0 ? v[i].u : v[i].v; };
        int lo = (int)std::min({c(0), c(1), c(2)});
        int hi = (int)std::max({c(0), c(1), c(2)});
        if (!persp) {
            // A and Bv are the numerators of the coordinate's change along y and along x, and p1 -
            // p2 is their common denominator, so only its sign matters here.
            const int64_t A = c(0) * (v[2].x - v[1].x) + c(1) * (v[0].x - v[2].x) + c(2) * (v[1].x - v[0].x);
            const int64_t Bv = c(2) * (v[0].y - v[1].y) - c(0) * (v[2].y - v[1].y) - c(1) * (v[0].y - v[2].y);
            // The limits shrink only if the coordinate varies along a single screen axis. If it
            // varies along both, d is 0 and the full range stays.
            int64_t d = Bv == 0 ? A : (A == 0 ? Bv : 0);
            if (p1 < p2) d = -d;
            if (p1 == p2) d = 0;
            const int mn = lo, mx = hi;
            // The coordinate at the far edge is left out. With corners (0,0), (10,0), (0,10) and u
            // = 0, 10, 0, A is 0, Bv is 100 and p1 > p2, so u is limited to 0..9. A falling
            // coordinate loses its lowest value instead.
            if (d > 0 && mx > mn) hi = mx - 1;
            if (d < 0 && hi > mn) lo = mn + 1;
        }
        store_uv_axis(axis, lo, hi);
    }
}

}  // namespace

void store_uv_axis(int axis, int lo, int hi) {
    // If lo and hi lie in different blocks of 256, the range wraps and no single interval
    // describes it, so the axis is left open. 250..260 becomes 0..255, while 256..300 becomes
    // 0..44.
    if ((unsigned)(lo ^ hi) >= 256u) {
        lo = 0;
        hi = 255;
    }
    g_uv_lim[axis] = lo & 255;
    g_uv_lim[axis + 2] = hi & 255;
}

void rect_uv_axis(int axis, int a, int e, int d) {
    int lo = std::min(a, e);
    int hi = std::max(a, e);
    // e is one step past the last texel, so the end it lies on is trimmed: a = 0, e = 16, d = 1
    // gives 0..15, and a = 15, e = -1, d = -1 gives 0..15 as well.
    if (d > 0) hi -= 1;
    if (hi > lo && d < 0) lo += 1;
    store_uv_axis(axis, lo, hi);
}

uint16_t texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y) {
    if (g_tw_mask_x || g_tw_mask_y) {
        u = window_u(u);
        v = window_v(v);
    }
    const TexPage tp = decode_texpage(texpage);
    const uint16_t* row = g_vram + (size_t)((tp.y_base + v) & 511) * kVramW;
    if (tp.depth == 2) return row[(tp.x_base + u) & 1023];
    int index;
    if (tp.depth == 1)
        index = (row[(tp.x_base + u / 2) & 1023] >> ((u & 1) * 8)) & 255;
    else
        index = (row[(tp.x_base + u / 4) & 1023] >> ((u & 3) * 4)) & 15;
    return g_vram[(size_t)(clut_y & 511) * kVramW + ((clut_x + index) & 1023)];
}

uint16_t texel_fetch_bilinear(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, float u, float v) {
    const float bu = std::floor(u), bv = std::floor(v);
    const int fu = trunc_int((u - bu) * 256.0f), fv = trunc_int((v - bv) * 256.0f);
    // Texel centres lie at .5, so the second texel is the neighbour on the nearer side. u = 10.25
    // gives fu = 64, which mixes in texel 9 with du = 64 of 256; u = 10.75 mixes in texel 11 by
    // the same amount.
    const int dir_u = fu < 128 ? -1 : 1, dir_v = fv < 128 ? -1 : 1;
    const int du = fu < 128 ? 128 - fu : fu - 128, dv = fv < 128 ? 128 - fv : fv - 128;
    const int ibu = trunc_int(bu), ibv = trunc_int(bv);
    int u0 = ibu & 255, v0 = ibv & 255, u1 = (ibu + dir_u) & 255, v1 = (ibv + dir_v) & 255;
    if (!g_tw_mask_x && !g_tw_mask_y) {
        // Keeps neighbours from being fetched outside the primitive's own texels. The limits are
        // in coordinates before windowing, so they are not used when a texture window is active.
        u0 = std::clamp(u0, g_uv_lim[0], g_uv_lim[2]);
        u1 = std::clamp(u1, g_uv_lim[0], g_uv_lim[2]);
        v0 = std::clamp(v0, g_uv_lim[1], g_uv_lim[3]);
        v1 = std::clamp(v1, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t C = texel_fetch(u0, v0, texpage, clut_x, clut_y);
    // The nearest texel alone decides transparency, so filtering does not widen or shrink the
    // cut-out shape by blending into empty texels.
    if (C == 0) return 0;
    const uint16_t tx[4] = {C, texel_fetch(u1, v0, texpage, clut_x, clut_y), texel_fetch(u0, v1, texpage, clut_x, clut_y),
                            texel_fetch(u1, v1, texpage, clut_x, clut_y)};
    int w[4] = {(256 - du) * (256 - dv), du * (256 - dv), (256 - du) * dv, du * dv};
    int W = 0, r = 0, g = 0, b = 0, wmask = 0;
    for (int i = 0; i < 4; ++i) {
        // Transparent neighbours lose their weight and the sums are divided by what remains. W
        // cannot reach 0: the nearest texel is opaque here and weighs at least 128 * 128, as du
        // and dv are at most 128.
        if (tx[i] == 0) w[i] = 0;
        W += w[i];
        r += (tx[i] & 31) * w[i];
        g += ((tx[i] >> 5) & 31) * w[i];
        b += ((tx[i] >> 10) & 31) * w[i];
        if (tx[i] & 0x8000) wmask += w[i];
    }
    uint16_t out = (uint16_t)(r / W | (g / W) << 5 | (b / W) << 10);
    // The mask bit is set when texels carrying it hold at least half the weight; a tie sets it.
    if (2 * wmask >= W) out |= 0x8000;
    return out;
}

void put_textured(const RasterTarget& t, int x, int y, uint16_t texel, int r, int g, int b, int raw) {
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
    // The row is marked only if the pixel was really written, not when it was transparent or
    // masked.
    if (put_textured_px(t.pixels + (size_t)y * t.width + x, texel, r, g, b, raw != 0)) mark_row(t, y);
}

// Parameters of a textured triangle: its page and CLUT, and the texture modes in force.
TriParams textured_params(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, bool raw) {
    TriParams P;
    P.texpage = texpage;
    P.clut_x = clut_x;
    P.clut_y = clut_y;
    P.tp = decode_texpage(texpage);
    P.raw = raw;
    // Perspective and filter flags are copied here, so the parameters must be built before
    // consume_vertex_extras clears the perspective flag.
    P.persp = g_perspective_valid != 0;
    P.filter = g_texture_filter != 0;
    return P;
}

// Asks the CPU again instead of reading g_simd, which set_triangle_simd may have lowered to Sse2.
bool triangle_simd_available(TriangleSimd s) { return s == TriangleSimd::Sse2 || best_simd() == TriangleSimd::Avx2; }

TriangleSimd triangle_simd() { return g_simd; }

void set_triangle_simd(TriangleSimd s) { g_simd = triangle_simd_available(s) ? s : TriangleSimd::Sse2; }

}  // namespace sw

using namespace sw;

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    if (g_vram) {
        const Vert v[3] = {{x0, y0, 0, 0, 0, 0, 0, 0}, {x1, y1, 0, 0, 0, 0, 0, 0}, {x2, y2, 0, 0, 0, 0, 0, 0}};
        TriParams P;
        P.colour = colour;
        draw_all_targets<Kind::Flat>(v, P);
    }
    consume_vertex_extras();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    if (g_vram) {
        auto mk = [](int x, int y, uint16_t c) {
            // Gouraud colours arrive as 15-bit pixels and are split into 5-bit components; u, v
            // and q are unused and left 0.
            return Vert{x, y, 0, 0, c & 31, (c >> 5) & 31, (c >> 10) & 31, 0};
        };
        const Vert v[3] = {mk(x0, y0, c0), mk(x1, y1, c1), mk(x2, y2, c2)};
        draw_all_targets<Kind::Gouraud>(v, TriParams{});
    }
    consume_vertex_extras();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    const float* q = g_perspective_q;
    // The q values are passed along even if they were not validated; P.persp tells the raster loop
    // whether to use them.
    const Vert v[3] = {{x0, y0, u0, v0, 0, 0, 0, q[0]}, {x1, y1, u1, v1, 0, 0, 0, q[1]},
                       {x2, y2, u2, v2, 0, 0, 0, q[2]}};
    if (g_vram && !zero_area(v)) {
        // The limits are global, so they have to be stored before the draw whose bilinear fetches
        // clamp to them.
        if (g_texture_filter) tri_uv_limits(v, g_perspective_valid != 0);
        TriParams P = textured_params(texpage, clut_x, clut_y, g_raw_texture != 0);
        P.mr = g_mod_r;
        P.mg = g_mod_g;
        P.mb = g_mod_b;
        draw_all_targets<Kind::Textured>(v, P);
    }
    consume_vertex_extras();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture) {
    const float* q = g_perspective_q;
    auto mk = [](int x, int y, int u, int v, uint32_t c, float w) {
        // Vertex colours have 8 bits per component with red lowest; the top five bits are kept, so
        // 0x80 becomes 16, the neutral factor.
        return Vert{x, y, u, v, (int)((c >> 3) & 31), (int)((c >> 11) & 31), (int)((c >> 19) & 31), w};
    };
    const Vert v[3] = {mk(x0, y0, u0, v0, c0, q[0]), mk(x1, y1, u1, v1, c1, q[1]), mk(x2, y2, u2, v2, c2, q[2])};
    if (g_vram && !zero_area(v)) {
        if (g_texture_filter) tri_uv_limits(v, g_perspective_valid != 0);
        draw_all_targets<Kind::ShadedTextured>(v, textured_params(texpage, clut_x, clut_y, raw_texture != 0));
    }
    consume_vertex_extras();
}

}  // extern "C"
