// Software rasterizer: triangles (flat, gouraud, textured, shaded textured), texel fetch and blending.
//
// Edges are walked in 32.32 fixed point, recomputed from the start vertex on every row; colours and
// texture coordinates are interpolated in single-precision floats with the console's truncation rules.
// The per-pixel parameters are computed four lanes at a time with SSE2, which gives the same IEEE
// single-precision results as scalar code (no fused multiply-add on this path).
#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "gpu/sw_internal.h"
#include "gpu/sw_renderer.h"

namespace sw {

namespace {

struct Vert {
    int x, y;
    int u, v;
    int r, g, b;  // 5-bit components
    // Read only when TriParams::persp is set.
    float q;      // perspective weight
};

enum class Kind { Flat, Gouraud, Textured, ShadedTextured };

// Settings that hold for a whole triangle. Each entry point fills them once, and all targets then
// draw from the same copy.
struct TriParams {
    uint16_t colour = 0;  // flat colour
    uint16_t texpage = 0, clut_x = 0, clut_y = 0;
    TexPage tp{};
    int mr = 16, mg = 16, mb = 16;  // constant modulation (textured)
    bool raw = false;
    bool persp = false;
    bool filter = false;
};

// One side of the current row: the edge from a to b at parameter t.
struct EdgeAt {
    const Vert* a;
    const Vert* b;
    float t;
};

// Adds just under one pixel (1 - 2^-21), so that the later >> 32 acts as a ceiling: an edge at 10
// gives 10, one at 10.25 gives 11. A span thus starts at the first pixel on or right of its left
// edge and stops before its right edge. The shift is done unsigned because x may be negative.
inline int64_t edge_start(int x) { return (int64_t)((uint64_t)(int64_t)x << 32) + (int64_t)0xFFFFF800; }

// Slope in 32.32, rounded away from zero: the division truncates, so dy - 1 is added with the sign
// of dx first. For dx = 1 and dy = 3 this is (2^32 + 2) / 3 = 1431655766, where plain division
// gives 1431655765. A zero height gives 0 instead of dividing by zero.
inline int64_t edge_step(int dx, int dy) {
    if (dy <= 0) return 0;
    const int64_t k = dx < 0 ? -(int64_t)(dy - 1) : (dx > 0 ? (int64_t)(dy - 1) : 0);
    return ((int64_t)((uint64_t)(int64_t)dx << 32) + k) / dy;
}

// The order of operations is part of the result, since floats round at each step. At t = 0 it
// returns a exactly.
inline float lerp_edge(float a, float b, float t) { return (b - a) * t + a; }

// Float to int truncating toward zero, defined for every input (out-of-range values saturate).
inline int trunc_int(float f) {
    // The negated comparison also catches NaN, which compares false with everything and becomes 0
    // here.
    if (!(f > -1073741824.0f)) return f != f ? 0 : -1073741824;
    if (f > 1073741824.0f) return 1073741824;
    return (int)f;
}

// Must stay a multiple of 4: the vector loops round a chunk up to whole groups of four, and so
// never write past kChunk entries.
constexpr int kChunk = 128;

// Texel fetch specialised by colour depth; u and v are 0-255 before the texture window.
struct TexCtx {
    const uint16_t* vram;
    const uint16_t* clut_row;
    int x_base, y_base, clut_x;
    int and_u, or_u, and_v, or_v;
};

// Reduces the texture window to one AND and one OR per axis. With mask 4 and offset 4, bit 5 is
// cleared and then set, so u = 70 becomes 102 and u = 7 becomes 39. The context must be built
// after the window settings are final, because fetch does not read them again.
inline TexCtx make_tex_ctx(const TriParams& p) {
    TexCtx c;
    c.vram = g_vram;
    c.clut_row = g_vram + (size_t)(p.clut_y & 511) * kVramW;
    c.x_base = p.tp.x_base;
    c.y_base = p.tp.y_base;
    c.clut_x = p.clut_x;
    c.and_u = ~(g_tw_mask_x * 8);
    c.or_u = (g_tw_off_x & g_tw_mask_x) * 8;
    c.and_v = ~(g_tw_mask_y * 8);
    c.or_v = (g_tw_off_y & g_tw_mask_y) * 8;
    return c;
}

// Depth 2 reads the colour directly, 1 reads an 8-bit index and 0 a 4-bit index into the colour
// table row. At Depth 0, u = 5 uses word x_base + 1 and its bits 4 to 7. The masks 1023 and 511
// wrap every access at the edges of VRAM, so a page or table near the border continues on the
// opposite side.
template <int Depth>
inline uint16_t fetch(const TexCtx& c, int u, int v) {
    u = (u & c.and_u) | c.or_u;
    v = (v & c.and_v) | c.or_v;
    const uint16_t* row = c.vram + (size_t)((c.y_base + v) & 511) * kVramW;
    if constexpr (Depth == 2) {
        return row[(c.x_base + u) & 1023];
    } else if constexpr (Depth == 1) {
        const uint16_t p = row[(c.x_base + (u >> 1)) & 1023];
        return c.clut_row[(c.clut_x + ((p >> ((u & 1) * 8)) & 255)) & 1023];
    } else {
        const uint16_t p = row[(c.x_base + (u >> 2)) & 1023];
        return c.clut_row[(c.clut_x + ((p >> ((u & 3) * 4)) & 15)) & 1023];
    }
}

// Position of four neighbouring pixels along the span, as a fraction. It is divided out afresh
// from the integer distance, so no error builds up along a row and chunk borders leave no seam.
inline __m128 pixel_t4(int rel, __m128 span) {
    const __m128i xi = _mm_add_epi32(_mm_set1_epi32(rel), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_div_ps(_mm_cvtepi32_ps(xi), span);
}

// (d * t + a) for four lanes.
inline __m128 lerp4(float a, float d, __m128 t) { return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(d), t), _mm_set1_ps(a)); }

inline void store4(int32_t* dst, __m128i v) { _mm_storeu_si128((__m128i*)dst, v); }

// Interpolated texture coordinates (and colours) for one chunk of a row.
struct ChunkData {
    alignas(16) int32_t u[kChunk + 4];
    alignas(16) int32_t v[kChunk + 4];
    alignas(16) float fu[kChunk + 4];
    alignas(16) float fv[kChunk + 4];
    alignas(16) int32_t r[kChunk + 4];
    alignas(16) int32_t g[kChunk + 4];
    alignas(16) int32_t b[kChunk + 4];
};

// Row interpolation state for the textured kinds.
struct RowAttrs {
    float ul, du, vl, dv;               // affine uv: left value and right-left difference
    // Left value and difference of the weight q, of q * u and of q * v. Set only for perspective
    // drawing.
    float wl, dw, qul, dqu, qvl, dqv;   // perspective
    float rl, dr, gl, dg, bl, db;       // shaded colours (float edges)
};

// rel0 is the distance of the chunk's first pixel from the unclipped left edge, not from the clip
// border. The last group of four may run past n, and the caller ignores those extra entries.
template <bool Shaded>
void compute_chunk(ChunkData& cd, const RowAttrs& a, int rel0, int n, __m128 span, bool persp, bool filter,
                   float offset) {
    const __m128 zero = _mm_setzero_ps(), c31 = _mm_set1_ps(31.0f);
    const __m128i m255 = _mm_set1_epi32(255);
    const __m128 eps = _mm_set1_ps(1e-12f);
    const __m128 off = _mm_set1_ps(offset);
    for (int i = 0; i < n; i += 4) {
        const __m128 t = pixel_t4(rel0 + i, span);
        __m128 u = lerp4(a.ul, a.du, t);
        __m128 v = lerp4(a.vl, a.dv, t);
        if (persp) {
            const __m128 w = lerp4(a.wl, a.dw, t);
            const __m128 pu = _mm_div_ps(lerp4(a.qul, a.dqu, t), w);
            const __m128 pv = _mm_div_ps(lerp4(a.qvl, a.dqv, t), w);
            // Lanes whose weight is not above eps keep the affine coordinates. The divisions above
            // have already run for them, but the mask discards their results.
            const __m128 ok = _mm_cmpgt_ps(w, eps);
            u = _mm_or_ps(_mm_and_ps(ok, pu), _mm_andnot_ps(ok, u));
            v = _mm_or_ps(_mm_and_ps(ok, pv), _mm_andnot_ps(ok, v));
        }
        if (filter) {
            // The filter needs the fraction, so the floats are kept unwrapped and
            // texel_fetch_bilinear wraps them itself.
            _mm_store_ps(cd.fu + i, _mm_add_ps(u, off));
            _mm_store_ps(cd.fv + i, _mm_add_ps(v, off));
        } else {
            // Truncates toward zero, then wraps to one 256-texel page: 256 becomes 0 and -1
            // becomes 255.
            store4(cd.u + i, _mm_and_si128(_mm_cvttps_epi32(u), m255));
            store4(cd.v + i, _mm_and_si128(_mm_cvttps_epi32(v), m255));
        }
        if constexpr (Shaded) {
            // Clamped before the conversion, so the modulation colour always lies in 0 to 31.
            store4(cd.r + i, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(lerp4(a.rl, a.dr, t), zero), c31)));
            store4(cd.g + i, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(lerp4(a.gl, a.dg, t), zero), c31)));
            store4(cd.b + i, _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(lerp4(a.bl, a.db, t), zero), c31)));
        }
    }
}

// Gouraud colours for one chunk: e_l + trunc(t * (e_r - e_l)), clamped, packed to 15 bits.
inline void gouraud_chunk(uint16_t* out, const int el[3], const float d[3], int rel0, int n, __m128 span) {
    const __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi16(31);
    for (int i = 0; i < n; i += 4) {
        const __m128 t = pixel_t4(rel0 + i, span);
        __m128i c[3];
        for (int k = 0; k < 3; ++k) {
            // The change is truncated, not the sum, which matters for falling colours: from 10 to
            // 5 at t = 0.5 the change is -2.5, truncated to -2, giving 8. Truncating the sum 7.5
            // would give 7.
            __m128i v = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(t, _mm_set1_ps(d[k]))), _mm_set1_epi32(el[k]));
            v = _mm_packs_epi32(v, v);
            c[k] = _mm_min_epi16(_mm_max_epi16(v, lo), hi);
        }
        const __m128i px = _mm_or_si128(c[0], _mm_or_si128(_mm_slli_epi16(c[1], 5), _mm_slli_epi16(c[2], 10)));
        // Always stores four pixels, up to three beyond n. That is why the output goes to a
        // scratch buffer and not straight into the row, where it would damage pixels right of the
        // span.
        _mm_storel_epi64((__m128i*)(out + i), px);
    }
}

// Sorts the vertices by y, then walks the long edge from top to bottom against the two short ones
// and fills the span between them on each row. K and Depth are template parameters so that the
// pixel loops carry no branch on them.
template <Kind K, int Depth>
void raster_triangle(const RasterTarget& tg, const Vert* in, const TriParams& P) {
    const Vert* T = &in[0];
    const Vert* M = &in[1];
    const Vert* B = &in[2];
    // Three compare-and-swap steps order the pointers by y. The caller's array keeps its order.
    if (M->y < T->y) std::swap(T, M);
    if (B->y < M->y) std::swap(M, B);
    if (M->y < T->y) std::swap(T, M);
    if (T->y == B->y) return;

    const int64_t XT = edge_start(T->x), XM = edge_start(M->x);
    const int hTB = B->y - T->y, hTM = M->y - T->y, hMB = B->y - M->y;
    const int64_t sTB = edge_step(B->x - T->x, hTB);
    const int64_t sTM = edge_step(M->x - T->x, hTM);
    const int64_t sMB = edge_step(B->x - M->x, hMB);
    // A half without height owns no rows, so its substitute divisor of 1 is never used.
    const float fTB = (float)hTB, fTM = (float)(hTM ? hTM : 1), fMB = (float)(hMB ? hMB : 1);

    // The bottom vertex's row is left out, as is the right end of each span, so triangles that
    // share an edge do not draw its pixels twice. clip_y2 is inclusive.
    const int ya = std::max({T->y, tg.clip_y1, 0});
    const int yb = std::min({B->y - 1, tg.clip_y2, tg.height - 1});
    const int cx1 = std::max(tg.clip_x1, 0);
    const int cx2 = std::min(tg.clip_x2 + 1, tg.width);  // exclusive
    if (cx1 >= cx2) return;

    TexCtx tc{};
    if constexpr (K == Kind::Textured || K == Kind::ShadedTextured) tc = make_tex_ctx(P);
    const float foff = filter_offset(tg.scale);
    const uint16_t set_mask = g_mask_set_bit ? 0x8000 : 0;
    // With neither blending nor a mask test the result does not depend on the destination, so flat
    // and gouraud spans can be stored directly.
    const bool plain = !g_semi_trans_enabled && !g_mask_check_bit;
    alignas(16) ChunkData cd;
    alignas(16) uint16_t gcol[kChunk + 4];

    for (int y = ya; y <= yb; ++y) {
        // For T = (0,0), M = (10,5) and B = (0,10), row 1 has L = 0 and S = 2 and covers pixels 0
        // and 1. Row 0 has L = S and is empty. Row 5 starts the lower edge at M and covers 0 to 9.
        const int64_t L = (XT + sTB * (int64_t)(y - T->y)) >> 32;
        int64_t S;
        EdgeAt se;
        // The row of M itself belongs to the lower half.
        if (y < M->y) {
            S = (XT + sTM * (int64_t)(y - T->y)) >> 32;
            se = EdgeAt{T, M, (float)(y - T->y) / fTM};
        } else {
            S = (XM + sMB * (int64_t)(y - M->y)) >> 32;
            se = EdgeAt{M, B, (float)(y - M->y) / fMB};
        }
        const EdgeAt le_long{T, B, (float)(y - T->y) / fTB};
        if (L == S) continue;
        // The side is decided on each row from the actual positions, so either winding of the
        // vertices works.
        const bool long_left = L < S;
        const int64_t left64 = long_left ? L : S, right64 = long_left ? S : L;
        // Clamped while still 64 bits wide, so an edge far outside the target cannot wrap when
        // narrowed to int.
        const int xs = (int)std::max<int64_t>(left64, cx1);
        const int xe = (int)std::min<int64_t>(right64, cx2);
        if (xs >= xe) continue;
        const EdgeAt& el = long_left ? le_long : se;
        const EdgeAt& er = long_left ? se : le_long;
        const int left = (int)left64;
        // The full width before clipping. Clipping therefore changes which pixels are drawn but
        // not their colours or texture coordinates.
        const __m128 span = _mm_set1_ps((float)(right64 - left64));
        uint16_t* row = tg.pixels + (size_t)y * tg.width;
        bool wrote = false;

        if constexpr (K == Kind::Flat) {
            if (plain) {
                std::fill(row + xs, row + xe, (uint16_t)(P.colour | set_mask));
                wrote = true;
            } else {
                for (int x = xs; x < xe; ++x) wrote |= put_flat_px(row + x, P.colour);
            }
        } else if constexpr (K == Kind::Gouraud) {
            int elc[3], erc[3];
            // First index is the side (0 left, 1 right), second the colour component. ca holds the
            // start of each edge and cb its end.
            const int* ca[2][3] = {{&el.a->r, &el.a->g, &el.a->b}, {&er.a->r, &er.a->g, &er.a->b}};
            const int* cb[2][3] = {{&el.b->r, &el.b->g, &el.b->b}, {&er.b->r, &er.b->g, &er.b->b}};
            for (int k = 0; k < 3; ++k) {
                // Edge colours are cut to integers here, before the step across the row. Shaded
                // textured triangles keep theirs as floats until the pixel.
                elc[k] = *ca[0][k] + trunc_int(el.t * (float)(*cb[0][k] - *ca[0][k]));
                erc[k] = *ca[1][k] + trunc_int(er.t * (float)(*cb[1][k] - *ca[1][k]));
            }
            const float d[3] = {(float)(erc[0] - elc[0]), (float)(erc[1] - elc[1]), (float)(erc[2] - elc[2])};
            for (int x0 = xs; x0 < xe; x0 += kChunk) {
                const int n = std::min(kChunk, xe - x0);
                gouraud_chunk(gcol, elc, d, x0 - left, n, span);
                uint16_t* p = row + x0;
                if (plain) {
                    for (int i = 0; i < n; ++i) p[i] = gcol[i] | set_mask;
                    wrote = true;
                } else {
                    for (int i = 0; i < n; ++i) wrote |= put_flat_px(p + i, gcol[i]);
                }
            }
        } else {
            constexpr bool kShaded = K == Kind::ShadedTextured;
            RowAttrs a;
            const float ul = lerp_edge((float)el.a->u, (float)el.b->u, el.t);
            const float ur = lerp_edge((float)er.a->u, (float)er.b->u, er.t);
            const float vl = lerp_edge((float)el.a->v, (float)el.b->v, el.t);
            const float vr = lerp_edge((float)er.a->v, (float)er.b->v, er.t);
            a.ul = ul;
            a.du = ur - ul;
            a.vl = vl;
            a.dv = vr - vl;
            if (P.persp) {
                // q, q * u and q * v are linear on screen, while u and v are not, so these three
                // are interpolated and compute_chunk divides per pixel. From u = 0, q = 1 to u =
                // 100, q = 0.5, the middle has 25 / 0.75 = 33.3, where affine mapping gives 50.
                const float wl = lerp_edge(el.a->q, el.b->q, el.t), wr = lerp_edge(er.a->q, er.b->q, er.t);
                const float qul = lerp_edge(el.a->q * (float)el.a->u, el.b->q * (float)el.b->u, el.t);
                const float qur = lerp_edge(er.a->q * (float)er.a->u, er.b->q * (float)er.b->u, er.t);
                const float qvl = lerp_edge(el.a->q * (float)el.a->v, el.b->q * (float)el.b->v, el.t);
                const float qvr = lerp_edge(er.a->q * (float)er.a->v, er.b->q * (float)er.b->v, er.t);
                a.wl = wl;
                a.dw = wr - wl;
                a.qul = qul;
                a.dqu = qur - qul;
                a.qvl = qvl;
                a.dqv = qvr - qvl;
            }
            if constexpr (kShaded) {
                const float rl = lerp_edge((float)el.a->r, (float)el.b->r, el.t);
                const float rr = lerp_edge((float)er.a->r, (float)er.b->r, er.t);
                const float gl = lerp_edge((float)el.a->g, (float)el.b->g, el.t);
                const float gr = lerp_edge((float)er.a->g, (float)er.b->g, er.t);
                const float bl = lerp_edge((float)el.a->b, (float)el.b->b, el.t);
                const float br = lerp_edge((float)er.a->b, (float)er.b->b, er.t);
                a.rl = rl;
                a.dr = rr - rl;
                a.gl = gl;
                a.dg = gr - gl;
                a.bl = bl;
                a.db = br - bl;
            }
            for (int x0 = xs; x0 < xe; x0 += kChunk) {
                const int n = std::min(kChunk, xe - x0);
                compute_chunk<kShaded>(cd, a, x0 - left, n, span, P.persp, P.filter, foff);
                uint16_t* p = row + x0;
                for (int i = 0; i < n; ++i) {
                    // The filtered path decodes the texture page itself for each texel, so Depth
                    // matters only to the unfiltered fetch.
                    const uint16_t texel =
                        P.filter ? texel_fetch_bilinear(P.texpage, P.clut_x, P.clut_y, cd.fu[i], cd.fv[i])
                                 : fetch<Depth>(tc, cd.u[i], cd.v[i]);
                    if constexpr (kShaded)
                        wrote |= put_textured_px(p + i, texel, cd.r[i], cd.g[i], cd.b[i], P.raw);
                    else
                        wrote |= put_textured_px(p + i, texel, P.mr, P.mg, P.mb, P.raw);
                }
            }
        }
        // Rows where no pixel was written are not marked.
        if (wrote) mark_row(tg, y);
    }
}

// Turns the run-time colour depth into a template argument. Flat and gouraud triangles read no
// texture, so a single instantiation serves them.
template <Kind K>
void raster_kind(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    if constexpr (K == Kind::Flat || K == Kind::Gouraud) {
        raster_triangle<K, 2>(tg, v, P);
    } else {
        switch (P.tp.depth) {
            case 0: raster_triangle<K, 0>(tg, v, P); break;
            case 1: raster_triangle<K, 1>(tg, v, P); break;
            default: raster_triangle<K, 2>(tg, v, P); break;
        }
    }
}

// Draws one triangle into the 1x VRAM, the high-resolution buffer and the current wide surface.
template <Kind K>
void draw_all_targets(const Vert* v, const TriParams& P) {
    raster_kind<K>(target_1x(), v, P);
    if (has_hr()) {
        const int s = g_scale;
        // Texture coordinates, colours and q are copied unchanged, and only the positions are
        // replaced.
        Vert hv[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
                // The precise positions are indexed in the order of the call's vertices, which hv
                // still has because raster_triangle sorts only pointers. The product is formed in
                // 64 bits and scaled before round16.
                hv[i].x = round16((int64_t)g_precise_x16[i] * s);
                hv[i].y = round16((int64_t)g_precise_y16[i] * s);
            } else {
                hv[i].x = v[i].x * s;
                hv[i].y = v[i].y * s;
            }
        }
        raster_kind<K>(target_hr(), hv, P);
    }
    RasterTarget wt;
    if (wide_target(&wt)) {
        const int s = wt.scale;
        const int shift = wide_shift();
        Vert wv[3] = {v[0], v[1], v[2]};
        if (g_precise_valid) {
            for (int i = 0; i < 3; ++i) {
                wv[i].x = round16((int64_t)g_precise_x16[i] * s) + s * shift;
                wv[i].y = round16((int64_t)g_precise_y16[i] * s);
            }
        } else {
            const bool stretch = wide_stretch_applies();
            for (int i = 0; i < 3; ++i) {
                // Stretching works on native coordinates, before shift and scale, and returns a
                // whole number. At scale 4 a stretched vertex thus always lands on a multiple of
                // 4.
                const int x = stretch ? wide_stretch_x(v[i].x) : v[i].x;
                wv[i].x = s * (x + shift);
                wv[i].y = s * v[i].y;
            }
        }
        raster_kind<K>(wt, wv, P);
    }
}

// The precise positions and perspective weights apply to one triangle only. Every entry point
// calls this even when it draws nothing, or the next triangle would pick up the values of a
// skipped one.
inline void consume_vertex_extras() {
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

// Tests the native coordinates, so a textured triangle that collapses at 1x is dropped from the
// high-resolution and wide pictures too.
inline bool zero_area(const Vert* v) {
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
            const int64_t A = c(0) * (v[2].x - v[1].x) + c(1) * (v[0].x - v[2].x) + c(2) * (v[1].x - v[0].x);
            const int64_t Bv = c(2) * (v[0].y - v[1].y) - c(0) * (v[2].y - v[1].y) - c(1) * (v[0].y - v[2].y);
            // A and Bv are the change of the coordinate down and across the screen, both
            // multiplied by the signed area p1 - p2. Only a coordinate that varies along a single
            // screen axis is trimmed. For (0,0), (16,0), (0,16) with u = 0, 16, 0, A is 0 and Bv
            // is 256, so the u limits become 0 to 15.
            int64_t d = Bv == 0 ? A : (A == 0 ? Bv : 0);
            // A negative area flips the sign, so it is undone here to leave the true direction.
            if (p1 < p2) d = -d;
            if (p1 == p2) d = 0;
            const int mn = lo, mx = hi;
            if (d > 0 && mx > mn) hi = mx - 1;
            if (d < 0 && hi > mn) lo = mn + 1;
        }
        store_uv_axis(axis, lo, hi);
    }
}

}  // namespace

// Limits are compared with wrapped coordinates. If lo and hi lie in different 256-texel pages, the
// wrapped range is no longer contiguous and the clamp is opened: 250 to 260 gives 0 to 255, while
// 256 to 300 gives 0 to 44. g_uv_lim holds u low, v low, u high, v high.
void store_uv_axis(int axis, int lo, int hi) {
    if ((unsigned)(lo ^ hi) >= 256u) {
        lo = 0;
        hi = 255;
    }
    g_uv_lim[axis] = lo & 255;
    g_uv_lim[axis + 2] = hi & 255;
}

// e is the coordinate one step past the last texel and d the direction. From 0 to 16 rising gives
// 0 to 15, and from 15 to -1 falling gives 0 to 15 as well.
void rect_uv_axis(int axis, int a, int e, int d) {
    int lo = std::min(a, e);
    int hi = std::max(a, e);
    if (d > 0) hi -= 1;
    if (hi > lo && d < 0) lo += 1;
    store_uv_axis(axis, lo, hi);
}

// General counterpart of fetch that looks up window and page on each call. The divisions match
// fetch's shifts only for u of 0 or more, which holds for the wrapped values from
// texel_fetch_bilinear.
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

// Texel centres lie at .5, so the fraction picks the neighbour. u = 10.25 blends texel 10 at
// 192/256 with texel 9 at 64/256, and u = 10.75 blends 10 with 11 at the same weights.
uint16_t texel_fetch_bilinear(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, float u, float v) {
    const float bu = std::floor(u), bv = std::floor(v);
    const int fu = trunc_int((u - bu) * 256.0f), fv = trunc_int((v - bv) * 256.0f);
    const int dir_u = fu < 128 ? -1 : 1, dir_v = fv < 128 ? -1 : 1;
    const int du = fu < 128 ? 128 - fu : fu - 128, dv = fv < 128 ? 128 - fv : fv - 128;
    const int ibu = trunc_int(bu), ibv = trunc_int(bv);
    int u0 = ibu & 255, v0 = ibv & 255, u1 = (ibu + dir_u) & 255, v1 = (ibv + dir_v) & 255;
    // With a texture window active the limits are skipped, since texel_fetch remaps the
    // coordinates afterwards.
    if (!g_tw_mask_x && !g_tw_mask_y) {
        u0 = std::clamp(u0, g_uv_lim[0], g_uv_lim[2]);
        u1 = std::clamp(u1, g_uv_lim[0], g_uv_lim[2]);
        v0 = std::clamp(v0, g_uv_lim[1], g_uv_lim[3]);
        v1 = std::clamp(v1, g_uv_lim[1], g_uv_lim[3]);
    }
    const uint16_t C = texel_fetch(u0, v0, texpage, clut_x, clut_y);
    // Texel value 0 is transparent. The nearest texel alone decides this, so filtering does not
    // change which pixels are covered.
    if (C == 0) return 0;
    const uint16_t tx[4] = {C, texel_fetch(u1, v0, texpage, clut_x, clut_y), texel_fetch(u0, v1, texpage, clut_x, clut_y),
                            texel_fetch(u1, v1, texpage, clut_x, clut_y)};
    int w[4] = {(256 - du) * (256 - dv), du * (256 - dv), (256 - du) * dv, du * dv};
    int W = 0, r = 0, g = 0, b = 0, wmask = 0;
    for (int i = 0; i < 4; ++i) {
        // Transparent neighbours drop out and W shrinks with them, so edges do not darken. W
        // cannot reach 0: C is non-zero here, and du and dv are at most 128, so its weight is at
        // least 128 * 128.
        if (tx[i] == 0) w[i] = 0;
        W += w[i];
        r += (tx[i] & 31) * w[i];
        g += ((tx[i] >> 5) & 31) * w[i];
        b += ((tx[i] >> 10) & 31) * w[i];
        if (tx[i] & 0x8000) wmask += w[i];
    }
    uint16_t out = (uint16_t)(r / W | (g / W) << 5 | (b / W) << 10);
    // The top bit follows the texels holding at least half of the remaining weight.
    if (2 * wmask >= W) out |= 0x8000;
    return out;
}

// Checks only the size of the target. Clipping to the drawing area is left to the caller.
void put_textured(const RasterTarget& t, int x, int y, uint16_t texel, int r, int g, int b, int raw) {
    if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
    if (put_textured_px(t.pixels + (size_t)y * t.width + x, texel, r, g, b, raw != 0)) mark_row(t, y);
}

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

// Vertex colours are 15-bit with red lowest, and the top bit is ignored.
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    if (g_vram) {
        auto mk = [](int x, int y, uint16_t c) {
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
    const Vert v[3] = {{x0, y0, u0, v0, 0, 0, 0, q[0]}, {x1, y1, u1, v1, 0, 0, 0, q[1]},
                       {x2, y2, u2, v2, 0, 0, 0, q[2]}};
    if (g_vram && !zero_area(v)) {
        // Only the bilinear fetch reads the limits, so they are computed only when filtering is
        // on. They come from native coordinates and serve all targets.
        if (g_texture_filter) tri_uv_limits(v, g_perspective_valid != 0);
        TriParams P;
        P.texpage = texpage;
        P.clut_x = clut_x;
        P.clut_y = clut_y;
        P.tp = decode_texpage(texpage);
        // One modulation colour for the whole triangle, copied from the renderer's current state.
        P.mr = g_mod_r;
        P.mg = g_mod_g;
        P.mb = g_mod_b;
        P.raw = g_raw_texture != 0;
        P.persp = g_perspective_valid != 0;
        P.filter = g_texture_filter != 0;
        draw_all_targets<Kind::Textured>(v, P);
    }
    consume_vertex_extras();
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture) {
    const float* q = g_perspective_q;
    auto mk = [](int x, int y, int u, int v, uint32_t c, float w) {
        // Reduces 8-bit components to 5 bits: 0x8040FF gives red 31, green 8 and blue 16.
        return Vert{x, y, u, v, (int)((c >> 3) & 31), (int)((c >> 11) & 31), (int)((c >> 19) & 31), w};
    };
    const Vert v[3] = {mk(x0, y0, u0, v0, c0, q[0]), mk(x1, y1, u1, v1, c1, q[1]), mk(x2, y2, u2, v2, c2, q[2])};
    if (g_vram && !zero_area(v)) {
        if (g_texture_filter) tri_uv_limits(v, g_perspective_valid != 0);
        TriParams P;
        P.texpage = texpage;
        P.clut_x = clut_x;
        P.clut_y = clut_y;
        P.tp = decode_texpage(texpage);
        // Taken from the argument, unlike the unshaded version, which uses g_raw_texture.
        P.raw = raw_texture != 0;
        P.persp = g_perspective_valid != 0;
        P.filter = g_texture_filter != 0;
        draw_all_targets<Kind::ShadedTextured>(v, P);
    }
    consume_vertex_extras();
}

}  // extern "C"
