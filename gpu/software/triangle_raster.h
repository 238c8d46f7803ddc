// Software rasterizer: the triangle raster loop (flat, gouraud, textured, shaded textured).
//
// Edges are walked in 32.32 fixed point, recomputed from the start vertex on every row; colours and
// texture coordinates are interpolated in single-precision floats with the console's truncation rules.
// The per-pixel parameters are computed four lanes at a time with SSE2, which gives the same IEEE
// single-precision results as scalar code (no fused multiply-add on this path). Unfiltered texels are
// addressed eight lanes at a time in 16-bit lanes and read with scalar loads (SSE2 has no gather).
//
// The loop is built twice: for SSE2 by sw_triangle.cpp, and for AVX2 by sw_triangle_avx2.cpp, which
// defines SW_TRIANGLE_AVX2; there unfiltered textured rows go eight lanes at a time with gathers.
// Everything but the shared types below is in an unnamed namespace, so each file gets its own copy
// built for its own instruction set.
#pragma once
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "gpu/software/edge_walk.h"
#include "gpu/software/internal.h"
#include "gpu/software/renderer.h"
#include "gpu/software/simd.h"

#ifndef SW_TRIANGLE_AVX2
#define SW_TRIANGLE_AVX2 0
#endif

namespace sw::tri {

struct Vert {
    int x, y;
    int u, v;
    int r, g, b;  // 5-bit components
    float q;      // perspective weight
};

enum class Kind { Flat, Gouraud, Textured, ShadedTextured };

struct TriParams {
    uint16_t colour = 0;  // flat colour
    uint16_t texpage = 0, clut_x = 0, clut_y = 0;
    TexPage tp{};
    int mr = 16, mg = 16, mb = 16;  // constant modulation (textured)
    bool raw = false;
    bool persp = false;
    bool filter = false;
};

// The parameters rel / span of short rows, read instead of divided: the same IEEE quotients as
// pixel_t4. Row `span` holds rel = 0 .. span + 7 (a step reads eight lanes from any rel below span).
constexpr int kTableSpans = 64;
struct SpanTable {
    int start[kTableSpans + 1]{};
    float t[kTableSpans * (kTableSpans + 1) / 2 + kTableSpans * 8]{};
    constexpr SpanTable() {
        int at = 0;
        for (int span = 1; span <= kTableSpans; ++span) {
            start[span] = at;
            for (int rel = 0; rel < span + 8; ++rel) t[at++] = (float)rel / (float)span;
        }
    }
};
// Worked out by the compiler (its quotients rounded to nearest, as the division's), so that a
// triangle reads it with no call and no check that it is built.
inline constexpr SpanTable kSpanTable{};
inline const SpanTable& span_table() { return kSpanTable; }

// The raster loop built for AVX2: textured triangles without the bilinear filter whose texel and
// CLUT reads stay inside VRAM when read four bytes at a time (avx2_reads_fit).
void raster_textured_avx2(const RasterTarget& tg, const Vert* v, const TriParams& P, Kind k);
// Its 4-bit pages, built in a file of their own (triangle_avx2_4bit.cpp): the loop's copies for every
// depth in one file took one compile about two minutes and 2.4 GB.
void raster_textured_avx2_4bit(const RasterTarget& tg, const Vert* v, const TriParams& P, Kind k);

}  // namespace sw::tri

// What follows is built for the including file's instruction set. Everything above it, and the
// templates of the headers included above, keep the baseline build wherever they are instantiated;
// nothing below has external linkage, so no AVX2 copy of a shared function can stand in for the
// baseline one.
#if SW_TRIANGLE_AVX2
#if defined(__clang__)  // (clang takes no target pragma: the attribute on every function below)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#endif

namespace sw::tri {
namespace {

// Float to int truncating toward zero, defined for every input (out-of-range values saturate).
inline int trunc_int(float f) {
    if (!(f > -1073741824.0f)) return f != f ? 0 : -1073741824;
    if (f > 1073741824.0f) return 1073741824;
    return (int)f;
}

inline __m128 pixel_t4(int rel, __m128 span) {
    const __m128i xi = _mm_add_epi32(_mm_set1_epi32(rel), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_div_ps(_mm_cvtepi32_ps(xi), span);
}

template <int L>
inline __m128 lane(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L, L, L, L));
}

// (d * t + a) for four lanes.
inline __m128 lerp4(__m128 a, __m128 d, __m128 t) { return _mm_add_ps(_mm_mul_ps(d, t), a); }

// One edge segment's attributes at its start vertex and their differences to its end vertex, in two
// groups of four: (u, v, r, g) and (b, q, q*u, q*v). An edge value at parameter t is d * t + a, the
// same float operations as (end - start) * t + start.
struct Seg {
    __m128 a0, d0, a1, d1;
};

inline Seg make_seg(const Vert* a, const Vert* b) {
    const __m128 A0 = _mm_setr_ps((float)a->u, (float)a->v, (float)a->r, (float)a->g);
    const __m128 B0 = _mm_setr_ps((float)b->u, (float)b->v, (float)b->r, (float)b->g);
    const __m128 A1 = _mm_setr_ps((float)a->b, a->q, a->q * (float)a->u, a->q * (float)a->v);
    const __m128 B1 = _mm_setr_ps((float)b->b, b->q, b->q * (float)b->u, b->q * (float)b->v);
    return Seg{A0, _mm_sub_ps(B0, A0), A1, _mm_sub_ps(B1, A1)};
}

// Gouraud edge colours are integers: c_start + trunc(t * (c_end - c_start)).
inline __m128i gouraud_edge(const Vert* a, const Vert* b, float t) {
    const __m128 d = _mm_setr_ps((float)(b->r - a->r), (float)(b->g - a->g), (float)(b->b - a->b), 0.0f);
    return _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_set1_ps(t), d)), _mm_setr_epi32(a->r, a->g, a->b, 0));
}

// A row's left values and right-minus-left differences, broadcast per attribute.
struct RowLerp {
    __m128 u, du, v, dv, r, dr, g, dg, b, db, w, dw, qu, dqu, qv, dqv;
};

inline RowLerp row_lerp(__m128 l0, __m128 l1, __m128 r0, __m128 r1) {
    const __m128 d0 = _mm_sub_ps(r0, l0), d1 = _mm_sub_ps(r1, l1);
    return RowLerp{lane<0>(l0), lane<0>(d0), lane<1>(l0), lane<1>(d0), lane<2>(l0), lane<2>(d0),
                   lane<3>(l0), lane<3>(d0), lane<0>(l1), lane<0>(d1), lane<1>(l1), lane<1>(d1),
                   lane<2>(l1), lane<2>(d1), lane<3>(l1), lane<3>(d1)};
}

// Texture coordinates of four pixels at parameters t (perspective-corrected when asked).
template <bool Persp>
inline void uv4(const RowLerp& a, __m128 t, __m128* u, __m128* v) {
    *u = lerp4(a.u, a.du, t);
    *v = lerp4(a.v, a.dv, t);
    if constexpr (Persp) {
        const __m128 w = lerp4(a.w, a.dw, t);
        const __m128 pu = _mm_div_ps(lerp4(a.qu, a.dqu, t), w);
        const __m128 pv = _mm_div_ps(lerp4(a.qv, a.dqv, t), w);
        const __m128 ok = _mm_cmpgt_ps(w, _mm_set1_ps(1e-12f));
        *u = _mm_or_ps(_mm_and_ps(ok, pu), _mm_andnot_ps(ok, *u));
        *v = _mm_or_ps(_mm_and_ps(ok, pv), _mm_andnot_ps(ok, *v));
    }
}

// A shaded colour component for eight pixels: trunc(d * t + l) clamped to 0..31, as 16-bit lanes.
inline __m128i colour8(__m128 l, __m128 d, __m128 t0, __m128 t1) {
    const __m128 zero = _mm_setzero_ps(), c31 = _mm_set1_ps(31.0f);
    const __m128i a = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(lerp4(l, d, t0), zero), c31));
    const __m128i b = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(lerp4(l, d, t1), zero), c31));
    return _mm_packs_epi32(a, b);
}

// The bilinear texels of eight pixels; lanes at or past `keep` become 0 (transparent).
template <bool Persp>
__attribute__((always_inline)) inline __m128i filtered_texels8(const RowLerp& a, __m128 t0, __m128 t1,
                                                               const TriParams& P, float foff, int keep) {
    __m128 u0, v0, u1, v1;
    uv4<Persp>(a, t0, &u0, &v0);
    uv4<Persp>(a, t1, &u1, &v1);
    alignas(16) uint16_t tx[8];
    alignas(16) float fu[8], fv[8];
    const __m128 o = _mm_set1_ps(foff);
    _mm_store_ps(fu, _mm_add_ps(u0, o));
    _mm_store_ps(fu + 4, _mm_add_ps(u1, o));
    _mm_store_ps(fv, _mm_add_ps(v0, o));
    _mm_store_ps(fv + 4, _mm_add_ps(v1, o));
    for (int k = 0; k < 8; ++k)
        tx[k] = k < keep ? texel_fetch_bilinear(P.texpage, P.clut_x, P.clut_y, fu[k], fv[k]) : 0;
    return _mm_load_si128((const __m128i*)tx);
}

// A triangle's texture page, CLUT and window as vector constants for eight-lane texel addressing.
// Coordinates are truncated in 32-bit lanes, wrapped to 0-255 with the window's mask in the same AND,
// and carried on in 16-bit lanes (every later value fits). The window's offset bits are ones the mask
// has just cleared, so OR-ing them in is an add, folded into the page base: the row then needs no
// wrap (at most 255 + 256), the column only its wrap at 1024.
struct Sampler {
    const uint16_t* vram;
    const uint16_t* clut_row;
    __m128i and_u, and_v;      // 32-bit lanes: 255 & the window's mask
    __m128i col_add, row_add;  // 16-bit lanes: page base + window offset (in words for the column)
    __m128i clut_x;            // 16-bit lanes
};

inline Sampler make_sampler(const TexCtx& c, int depth) {
    const int shift = depth == 2 ? 0 : (depth == 1 ? 1 : 2);  // or_u is a multiple of 8
    return Sampler{c.vram,
                   c.clut_row,
                   _mm_set1_epi32(255 & c.and_u),
                   _mm_set1_epi32(255 & c.and_v),
                   _mm_set1_epi16((short)((c.or_u >> shift) + c.x_base)),
                   _mm_set1_epi16((short)(c.or_v + c.y_base)),
                   _mm_set1_epi16((short)c.clut_x)};
}

// Eight coordinates (two groups of four floats) truncated and masked, as 16-bit lanes.
inline __m128i wrap8(__m128 lo, __m128 hi, __m128i and32) {
    return _mm_packs_epi32(_mm_and_si128(_mm_cvttps_epi32(lo), and32), _mm_and_si128(_mm_cvttps_epi32(hi), and32));
}

// N (4 or 8) 16-bit values read from base[at[k]] for k < N, 0 in the other lanes.
template <int N>
__attribute__((always_inline)) inline __m128i read8(const uint16_t* base, const int32_t* at) {
    return gather8(N, [&](int k) __attribute__((always_inline)) -> short { return (short)base[at[k]]; });
}

// The texels of the first N (4 or 8) of eight pixels at texture coordinates (u0 u1, v0 v1); the other
// lanes are 0 (transparent). Every address is wrapped into VRAM, so lanes past a row's end may be read
// and then cleared. Indexed depths read the VRAM words, pick each index by two (4-bit) or one (8-bit)
// conditional shifts, then read the CLUT.
template <int Depth, int N>
__attribute__((always_inline)) inline __m128i sampled_texels(const Sampler& s, __m128 u0, __m128 u1, __m128 v0,
                                                             __m128 v1) {
    const __m128i U = wrap8(u0, u1, s.and_u);
    const __m128i row = _mm_add_epi16(wrap8(v0, v1, s.and_v), s.row_add);
    __m128i col = Depth == 2 ? U : _mm_srli_epi16(U, Depth == 1 ? 1 : 2);
    col = _mm_and_si128(_mm_add_epi16(col, s.col_add), _mm_set1_epi16(1023));
    const __m128i row_col = _mm_set1_epi32(1 | 1024 << 16);  // col * 1 + row * 1024
    alignas(16) int32_t at[8];
    _mm_store_si128((__m128i*)at, _mm_madd_epi16(_mm_unpacklo_epi16(col, row), row_col));
    if constexpr (N == 8) _mm_store_si128((__m128i*)(at + 4), _mm_madd_epi16(_mm_unpackhi_epi16(col, row), row_col));
    // Read the addresses back from memory: one load a lane, where moving them out of the vector
    // register takes two or three instructions.
    asm("" : "+m"(at));
    __m128i w = read8<N>(s.vram, at);
    if constexpr (Depth == 2) {
        return w;
    } else {
        const __m128i one = _mm_set1_epi16(1);
        if constexpr (Depth == 1) {
            w = select16(_mm_cmpeq_epi16(_mm_and_si128(U, one), one), _mm_srli_epi16(w, 8), w);
            w = _mm_and_si128(w, _mm_set1_epi16(255));
        } else {
            const __m128i two = _mm_set1_epi16(2);
            w = select16(_mm_cmpeq_epi16(_mm_and_si128(U, two), two), _mm_srli_epi16(w, 8), w);
            w = select16(_mm_cmpeq_epi16(_mm_and_si128(U, one), one), _mm_srli_epi16(w, 4), w);
            w = _mm_and_si128(w, _mm_set1_epi16(15));
        }
        const __m128i entry = _mm_and_si128(_mm_add_epi16(w, s.clut_x), _mm_set1_epi16(1023));
        alignas(16) int32_t ci[8];
        _mm_store_si128((__m128i*)ci, _mm_unpacklo_epi16(entry, _mm_setzero_si128()));
        if constexpr (N == 8) _mm_store_si128((__m128i*)(ci + 4), _mm_unpackhi_epi16(entry, _mm_setzero_si128()));
        asm("" : "+m"(ci));
        return read8<N>(s.clut_row, ci);
    }
}

// 16-bit lanes [0, keep) all ones, the others 0.
inline __m128i keep_mask(int keep) {
    alignas(16) static const int16_t ones_then_zeros[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm_loadu_si128((const __m128i*)(ones_then_zeros + 8 - keep));
}

// A row's last, partial step of `keep` pixels from x, made by `step(p)` on the pixels at p: lanes past
// the span are written back as read, and at the target's right edge the step works on a copy of the
// pixels that are there.
template <class Step>
__attribute__((always_inline)) inline __m128i partial_step(uint16_t* row, int x, int keep, int width, Step&& step) {
    alignas(16) uint16_t edge[8];
    const bool at_edge = width - x < 8;
    uint16_t* p = at_edge ? edge : row + x;
    if (at_edge) {
        std::memset(edge, 0, sizeof edge);
        std::memcpy(edge, row + x, (size_t)keep * 2);
    }
    const __m128i kept = step(p);
    if (at_edge) std::memcpy(row + x, edge, (size_t)keep * 2);
    return kept;
}

// Gouraud colours for four pixels: e_l + trunc(t * (e_r - e_l)), clamped, packed to 15 bits (low half).
inline __m128i gouraud4(__m128 t, __m128 d, __m128i el) {
    const __m128i lo = _mm_setzero_si128(), hi = _mm_set1_epi16(31);
    __m128i c[3];
    c[0] = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(t, lane<0>(d))), _mm_shuffle_epi32(el, 0x00));
    c[1] = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(t, lane<1>(d))), _mm_shuffle_epi32(el, 0x55));
    c[2] = _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(t, lane<2>(d))), _mm_shuffle_epi32(el, 0xAA));
    for (__m128i& v : c) v = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(v, v), lo), hi);
    return _mm_or_si128(c[0], _mm_or_si128(_mm_slli_epi16(c[1], 5), _mm_slli_epi16(c[2], 10)));
}

#if SW_TRIANGLE_AVX2
// ---- Eight lanes at a time (AVX2) ----
// The same operations as the four-lane code above on eight lanes, in the same order, so the same IEEE
// results; texels are read with gathers. A gather reads four bytes at a 16-bit texel's address (the
// texel and the word after it), so it is used only where that word is still inside VRAM.

inline __m256 lerp8(__m256 a, __m256 d, __m256 t) { return _mm256_add_ps(_mm256_mul_ps(d, t), a); }

// A value held in all four lanes, in all eight.
inline __m256 wide(__m128 x) { return _mm256_insertf128_ps(_mm256_castps128_ps256(x), x, 1); }

// The constants of a wide row, read from memory through a pointer the compiler cannot see through:
// it would otherwise build each again from immediates at every row's start and tail.
struct alignas(32) WideConsts {
    int32_t c1023[8], low_bits[8], index_mask[8];  // column wrap, index position bits, index mask
    float f31[8];
    int16_t m31[8], green[8], blue[8], bit15[8], low15[8];
};

#define SW_X8(v) {v, v, v, v, v, v, v, v}
// For 4-bit texels, then 8-bit (15-bit ones use neither index field).
constexpr WideConsts kWideConsts[2] = {
    {SW_X8(1023), SW_X8(3), SW_X8(15), SW_X8(31.0f), SW_X8(31), SW_X8(0x03E0), SW_X8(0x7C00), SW_X8(-32768),
     SW_X8(0x7FFF)},
    {SW_X8(1023), SW_X8(1), SW_X8(255), SW_X8(31.0f), SW_X8(31), SW_X8(0x03E0), SW_X8(0x7C00), SW_X8(-32768),
     SW_X8(0x7FFF)}};
#undef SW_X8

inline const WideConsts* wide_consts(int depth) {
    const WideConsts* k = &kWideConsts[depth == 1 ? 1 : 0];
    asm("" : "+r"(k));
    return k;
}

inline __m256i ld8(const int32_t* p) { return _mm256_load_si256((const __m256i*)p); }
inline __m128i ld8(const int16_t* p) { return _mm_load_si128((const __m128i*)p); }
inline __m256 ld8(const float* p) { return _mm256_load_ps(p); }

// Sampler in 32-bit lanes (see Sampler): the same masks and bases. Depth 3 is 4-bit texels whose 16
// CLUT entries are read once, into two byte tables (low and high bytes), when the triangle's pixels
// cannot change them (see raster_textured_avx2).
struct Sampler8 {
    const int* page_rows;  // VRAM from the texture's first row (page base + window offset)
    const int* clut_row;
    __m256i and_u, and_v, col_add, clut_x;
    __m128i clut_lo, clut_hi;
    int first_col;  // col_add's column, for pages whose columns need no wrap (see columns_stay_in_vram)
};

inline Sampler8 make_sampler8(const TexCtx& c, int depth) {
    const int shift = depth == 2 ? 0 : (depth == 1 ? 1 : 2);
    Sampler8 s{reinterpret_cast<const int*>(c.vram + (size_t)(c.or_v + c.y_base) * kVramW),
               reinterpret_cast<const int*>(c.clut_row),
               _mm256_set1_epi32(255 & c.and_u),
               _mm256_set1_epi32(255 & c.and_v),
               _mm256_set1_epi32((c.or_u >> shift) + c.x_base),
               _mm256_set1_epi32(c.clut_x),
               _mm_setzero_si128(),
               _mm_setzero_si128(),
               (c.or_u >> shift) + c.x_base};
    if (depth == 3) {
        const int first = c.clut_x & (kVramW - 1);
        alignas(16) uint16_t e[16];
        const uint16_t* at = c.clut_row + first;
        if (first > kVramW - 16) {  // the entries wrap to the row's start
            for (int i = 0; i < 16; ++i) e[i] = c.clut_row[(first + i) & (kVramW - 1)];
            at = e;
        }
        const __m128i e0 = _mm_loadu_si128((const __m128i*)at), e1 = _mm_loadu_si128((const __m128i*)(at + 8));
        const __m128i low = _mm_set1_epi16(255);
        s.clut_lo = _mm_packus_epi16(_mm_and_si128(e0, low), _mm_and_si128(e1, low));
        s.clut_hi = _mm_packus_epi16(_mm_srli_epi16(e0, 8), _mm_srli_epi16(e1, 8));
    }
    return s;
}

// The low 16 bits of eight 32-bit lanes, in order.
inline __m128i low16(__m256i w) {
    const __m256i pick = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                          0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_shuffle_epi8(w, pick), 0x08));
}

// The 16-bit words at base[at[k]], each in the low half of its lane.
inline __m256i gather16(const int* base, __m256i at) { return _mm256_i32gather_epi32(base, at, 2); }

// The 15-bit texels at the word offsets of the first N (4 or 8) lanes of `at` from t, in 16-bit
// lanes (the others 0). Plain loads inserted into the vector four to a half: a gather takes longer
// here for 15-bit texels, which need no second read. The offsets leave the vector two to a 64-bit
// register, which spares the loads of reading them back from memory.
template <int N>
__attribute__((always_inline)) inline __m128i direct_texels(const uint16_t* t, __m256i at) {
    const auto four = [&](__m128i a) __attribute__((always_inline)) {
        const uint64_t p = (uint64_t)_mm_cvtsi128_si64(a), q = (uint64_t)_mm_extract_epi64(a, 1);
        // The first texel read with the word after it, which the next insert replaces.
        __m128i v = _mm_loadu_si32(t + (uint32_t)p);
        v = _mm_insert_epi16(v, t[p >> 32], 1);
        v = _mm_insert_epi16(v, t[(uint32_t)q], 2);
        return _mm_insert_epi16(v, t[q >> 32], 3);
    };
    const __m128i low = four(_mm256_castsi256_si128(at));
    if constexpr (N == 4) return low;
    else return _mm_unpacklo_epi64(low, four(_mm256_extracti128_si256(at, 1)));
}

// Whether a triangle's texel columns all lie left of VRAM's right edge, so that they need no wrap:
// the page base plus the window's offset and the widest masked coordinate stay within 1023.
inline bool columns_stay_in_vram(const TexCtx& c, int depth) {
    const int shift = depth == 2 ? 0 : (depth == 1 ? 1 : 2);
    return (c.or_u >> shift) + c.x_base + ((255 & c.and_u) >> shift) <= kVramW - 1;
}

// The base a texel's word offset is read from, and that offset for column `col` (masked u, or its
// word for indexed depths) and row V. Columns that wrap at VRAM's right edge are added to the page's
// column and wrapped a lane at a time; the others are read from the page's first column, the same
// address without the add.
struct TexelAt8 {
    const int* base;
    __m256i at;
};
struct TexelAt4 {
    const int* base;
    __m128i at;
};
template <bool Wrap>
__attribute__((always_inline)) inline TexelAt8 texel_at8(const Sampler8& s, const WideConsts* k, __m256i col,
                                                        __m256i V) {
    const __m256i row = _mm256_slli_epi32(V, 10);
    if constexpr (Wrap)
        return {s.page_rows, _mm256_add_epi32(_mm256_and_si256(_mm256_add_epi32(col, s.col_add), ld8(k->c1023)), row)};
    else
        return {reinterpret_cast<const int*>(reinterpret_cast<const uint16_t*>(s.page_rows) + s.first_col),
                _mm256_add_epi32(col, row)};
}
template <bool Wrap>
__attribute__((always_inline)) inline TexelAt4 texel_at4(const Sampler8& s, const WideConsts* k, __m128i col,
                                                        __m128i V) {
    const __m128i row = _mm_slli_epi32(V, 10);
    if constexpr (Wrap)
        return {s.page_rows,
                _mm_add_epi32(_mm_and_si128(_mm_add_epi32(col, _mm256_castsi256_si128(s.col_add)),
                                            _mm_load_si128((const __m128i*)k->c1023)),
                              row)};
    else
        return {reinterpret_cast<const int*>(reinterpret_cast<const uint16_t*>(s.page_rows) + s.first_col),
                _mm_add_epi32(col, row)};
}

// sampled_texels for eight lanes. An indexed texel's word is shifted down by its index's position
// (a lane's own shift count) instead of two conditional shifts. Wrap: whether columns may run past
// VRAM's right edge (see columns_stay_in_vram).
template <int Depth, bool Wrap = true>
__attribute__((always_inline)) inline __m128i sampled_texels8(const Sampler8& s, const WideConsts* k, __m256 u,
                                                              __m256 v) {
    const __m256i U = _mm256_and_si256(_mm256_cvttps_epi32(u), s.and_u);
    const __m256i V = _mm256_and_si256(_mm256_cvttps_epi32(v), s.and_v);
    const auto [base, at] = texel_at8<Wrap>(s, k, Depth == 2 ? U : _mm256_srli_epi32(U, Depth == 1 ? 1 : 2), V);
    if constexpr (Depth == 2) {
        return direct_texels<8>(reinterpret_cast<const uint16_t*>(base), at);
    } else {
        const __m256i w = gather16(base, at);
        const __m256i sh = _mm256_slli_epi32(_mm256_and_si256(U, ld8(k->low_bits)), Depth == 1 ? 3 : 2);
        const __m256i index = _mm256_and_si256(_mm256_srlv_epi32(w, sh), ld8(k->index_mask));
        if constexpr (Depth == 3) {
            // The indices as bytes (each lane's low byte, then the two halves' four side by side),
            // looked up in the byte tables.
            const __m256i pick = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                                  0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m256i b = _mm256_shuffle_epi8(index, pick);
            const __m128i i8 = _mm_unpacklo_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
            return _mm_unpacklo_epi8(_mm_shuffle_epi8(s.clut_lo, i8), _mm_shuffle_epi8(s.clut_hi, i8));
        }
        const __m256i entry = _mm256_and_si256(_mm256_add_epi32(index, s.clut_x), ld8(k->c1023));
        return low16(gather16(s.clut_row, entry));
    }
}

// sampled_texels8 for the first four lanes, with 128-bit gathers (a row's last step of at most four
// pixels reads no more); the upper four 16-bit lanes are 0.
template <int Depth, bool Wrap = true>
__attribute__((always_inline)) inline __m128i sampled_texels4(const Sampler8& s, const WideConsts* k, __m128 u,
                                                              __m128 v) {
    const __m128i U = _mm_and_si128(_mm_cvttps_epi32(u), _mm256_castsi256_si128(s.and_u));
    const __m128i V = _mm_and_si128(_mm_cvttps_epi32(v), _mm256_castsi256_si128(s.and_v));
    const auto [base, at] = texel_at4<Wrap>(s, k, Depth == 2 ? U : _mm_srli_epi32(U, Depth == 1 ? 1 : 2), V);
    const __m128i pick = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    if constexpr (Depth == 2) {
        return direct_texels<4>(reinterpret_cast<const uint16_t*>(base), _mm256_castsi128_si256(at));
    } else {
        const __m128i w = _mm_i32gather_epi32(base, at, 2);
        const __m128i sh = _mm_slli_epi32(_mm_and_si128(U, _mm_load_si128((const __m128i*)k->low_bits)), Depth == 1 ? 3 : 2);
        const __m128i index = _mm_and_si128(_mm_srlv_epi32(w, sh), _mm_load_si128((const __m128i*)k->index_mask));
        if constexpr (Depth == 3) {
            const __m128i i8 = _mm_shuffle_epi8(index, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                                     -1, -1));
            return _mm_unpacklo_epi8(_mm_shuffle_epi8(s.clut_lo, i8), _mm_shuffle_epi8(s.clut_hi, i8));
        }
        const __m128i entry = _mm_and_si128(_mm_add_epi32(index, _mm256_castsi256_si128(s.clut_x)),
                                            _mm_load_si128((const __m128i*)k->c1023));
        return _mm_shuffle_epi8(_mm_i32gather_epi32(s.clut_row, entry, 2), pick);
    }
}

// colour8 for eight lanes.
inline __m128i colour8w(__m256 l, __m256 d, __m256 t, const WideConsts* k) {
    const __m256i c = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(lerp8(l, d, t), _mm256_setzero_ps()), ld8(k->f31)));
    return _mm_packs_epi32(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1));
}

// modulate8 with the row's constants, OR-ed with `high` (bits the components leave clear).
template <bool Clamp>
__attribute__((always_inline)) inline __m128i modulate8w(__m128i t, const Modulation8& m, const WideConsts* k,
                                                         __m128i high) {
    // (The clamp's bound read once into a register, not by each of the three clamps.)
    __m128i m31 = ld8(k->m31);
    if constexpr (Clamp) asm("" : "+x"(m31));
    const auto clamp = [&](__m128i c) __attribute__((always_inline)) { return Clamp ? _mm_min_epi16(c, m31) : c; };
    const __m128i r = clamp(_mm_mulhi_epu16(_mm_slli_epi16(t, 11), m.r1));
    const __m128i g = clamp(_mm_mulhi_epu16(_mm_and_si128(t, ld8(k->green)), m.g7));
    const __m128i b = clamp(_mm_mulhi_epu16(_mm_and_si128(t, ld8(k->blue)), m.b2));
    return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_or_si128(_mm_slli_epi16(b, 10), high));
}

// tex_write8_kept with byte blends for its selections, over the pixels d read from dst. A raw texel
// that is not blended is stored as it is (its bit 15 is its own).
template <bool Clamp>
__attribute__((always_inline)) inline __m128i tex_write8_over(uint16_t* dst, __m128i d, __m128i t, const Modulation8& m,
                                                             const TexWriteState& st, const WideConsts* k) {
    __m128i skip = _mm_cmpeq_epi16(t, _mm_setzero_si128());
    __m128i c;
    if (st.raw && !st.semi) {
        c = _mm_or_si128(t, st.set_mask);
    } else {
        // Bit 15 and the set-mask bit wait on no multiply: joined with the components unless the
        // blend comes between.
        const __m128i high = _mm_or_si128(_mm_and_si128(t, ld8(k->bit15)), st.set_mask);
        c = st.raw ? _mm_and_si128(t, ld8(k->low15)) : modulate8w<Clamp>(t, m, k, st.semi ? _mm_setzero_si128() : high);
        if (st.semi) c = _mm_or_si128(_mm_blendv_epi8(c, blend8(d, c, st.mode), _mm_srai_epi16(t, 15)), high);
    }
    if (st.check) skip = _mm_or_si128(skip, _mm_srai_epi16(d, 15));
    _mm_storeu_si128((__m128i*)dst, _mm_blendv_epi8(c, d, skip));
    return skip;
}

// tex_write8_over the pixels at dst.
template <bool Clamp>
__attribute__((always_inline)) inline __m128i tex_write8_kept_wide(uint16_t* dst, __m128i t, const Modulation8& m,
                                                                  const TexWriteState& st, const WideConsts* k) {
    return tex_write8_over<Clamp>(dst, _mm_loadu_si128((const __m128i*)dst), t, m, st, k);
}

// One textured row from xs to xe (exclusive) in steps of eight pixels from the row's left end `left`:
// the steps of the four-lane loop, each reading all eight lanes' texels. Returns whether any pixel
// was written. Clamp: modulate8's.
template <bool Shaded, int Depth, bool Persp, bool Clamp>
__attribute__((always_inline)) inline bool wide_row(uint16_t* row, int xs, int xe, int left, int width,
                                                    const RowLerp& a4, const float* t_row, int64_t span_px,
                                                    const Sampler8& sm, const WideConsts* k,
                                                    const TexWriteState& row_ws, const Modulation8& constant_mod) {
    const __m256 u = wide(a4.u), du = wide(a4.du), v = wide(a4.v), dv = wide(a4.dv);
    __m256 w{}, dw{}, qu{}, dqu{}, qv{}, dqv{}, r{}, dr{}, g{}, dg{}, b{}, db{};
    if constexpr (Persp) {
        w = wide(a4.w), dw = wide(a4.dw), qu = wide(a4.qu), dqu = wide(a4.dqu), qv = wide(a4.qv), dqv = wide(a4.dqv);
    }
    if constexpr (Shaded) {
        r = wide(a4.r), dr = wide(a4.dr), g = wide(a4.g), dg = wide(a4.dg), b = wide(a4.b), db = wide(a4.db);
    }
    const __m256 span = _mm256_set1_ps((float)span_px);
    auto run = [&](auto params, auto raw) __attribute__((always_inline)) {
        TexWriteState ws = row_ws;
        ws.raw = decltype(raw)::value;
        // Eight pixels at p, their parameters those of x; lanes at or past `keep` are transparent.
        auto step = [&](uint16_t* p, int x, auto whole) __attribute__((always_inline)) {
            const __m256 t = params(x - left);
            __m256 tu = lerp8(u, du, t), tv = lerp8(v, dv, t);
            if constexpr (Persp) {
                const __m256 tw = lerp8(w, dw, t);
                const __m256 ok = _mm256_cmp_ps(tw, _mm256_set1_ps(1e-12f), _CMP_GT_OQ);
                tu = _mm256_blendv_ps(tu, _mm256_div_ps(lerp8(qu, dqu, t), tw), ok);
                tv = _mm256_blendv_ps(tv, _mm256_div_ps(lerp8(qv, dqv, t), tw), ok);
            }
            __m128i tex = sampled_texels8<Depth>(sm, k, tu, tv);
            if constexpr (!decltype(whole)::value) tex = _mm_and_si128(tex, keep_mask(xe - x));
            if constexpr (Shaded)
                return tex_write8_kept_wide<Clamp>(
                    p, tex, modulation8(colour8w(r, dr, t, k), colour8w(g, dg, t, k), colour8w(b, db, t, k)), ws, k);
            else
                return tex_write8_kept_wide<Clamp>(p, tex, constant_mod, ws, k);
        };
        // Four pixels at p, for a last step of at most four: the same lanes' arithmetic, half the reads.
        auto step4 = [&](uint16_t* p, int x) __attribute__((always_inline)) {
            // The row's values are the low halves of the wide ones (no second copy kept live).
            const auto lo = [](__m256 x8) __attribute__((always_inline)) { return _mm256_castps256_ps128(x8); };
            const __m128 t = lo(params(x - left));
            __m128 tu = lerp4(lo(u), lo(du), t), tv = lerp4(lo(v), lo(dv), t);
            if constexpr (Persp) {
                const __m128 tw = lerp4(lo(w), lo(dw), t);
                const __m128 ok = _mm_cmpgt_ps(tw, _mm_set1_ps(1e-12f));
                tu = _mm_blendv_ps(tu, _mm_div_ps(lerp4(lo(qu), lo(dqu), t), tw), ok);
                tv = _mm_blendv_ps(tv, _mm_div_ps(lerp4(lo(qv), lo(dqv), t), tw), ok);
            }
            const __m128i tex = _mm_and_si128(sampled_texels4<Depth>(sm, k, tu, tv), keep_mask(xe - x));
            if constexpr (Shaded)
                return tex_write8_kept_wide<Clamp>(p, tex,
                                            modulation8(colour8(lo(r), lo(dr), t, t), colour8(lo(g), lo(dg), t, t),
                                                        colour8(lo(b), lo(db), t, t)),
                                            ws, k);
            else
                return tex_write8_kept_wide<Clamp>(p, tex, constant_mod, ws, k);
        };
        __m128i kept = _mm_set1_epi16(-1);
        int x = xs;
        for (const int last = xe - 8; x <= last; x += 8) kept = _mm_and_si128(kept, step(row + x, x, std::true_type{}));
        if (const int keep = xe - x; keep > 4)
            kept = _mm_and_si128(kept, partial_step(row, x, keep, width, [&](uint16_t* p) __attribute__((always_inline)) {
                                     return step(p, x, std::false_type{});
                                 }));
        else if (keep > 0)
            kept = _mm_and_si128(kept, partial_step(row, x, keep, width, [&](uint16_t* p) __attribute__((always_inline)) {
                                     return step4(p, x);
                                 }));
        return _mm_movemask_epi8(kept) != 0xFFFF;
    };
    const auto table = [&](int rel) __attribute__((always_inline)) { return _mm256_loadu_ps(t_row + rel); };
    const auto divide = [&](int rel) __attribute__((always_inline)) {
        const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(rel), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        return _mm256_div_ps(_mm256_cvtepi32_ps(xi), span);
    };
    if (row_ws.raw) return t_row ? run(table, std::true_type{}) : run(divide, std::true_type{});
    return t_row ? run(table, std::false_type{}) : run(divide, std::false_type{});
}

// Splits rows y0 .. y1 between two edges into runs where one edge stays left of the other: the edges'
// 32.32 x on row y0 are XA and XB, their steps a row sA and sB. Their difference is linear in the
// row, so it changes sign at most once; rows where the edges meet have no pixels, and may go either
// way. Calls run(p0, p1, a_left) for each run, top first.
template <class Run>
__attribute__((always_inline)) inline void order_pieces(int y0, int y1, int64_t XA, int64_t sA, int64_t XB, int64_t sB,
                                                        Run&& run) {
    const int64_t k = sA - sB, d0 = XA - XB, d1 = d0 + k * (int64_t)(y1 - y0);
    if (d0 <= 0 && d1 <= 0) return run(y0, y1, true);
    if (d0 >= 0 && d1 >= 0) return run(y0, y1, false);
    // d0 and d1 on either side of 0 (k is not 0): the rows up to y0 + n keep d0's side or meet.
    const int n = (int)(d0 < 0 ? -d0 / k : d0 / -k);
    run(y0, y0 + n, d0 < 0);
    run(y0 + n + 1, y1, d0 > 0);
}

// Whether a pixel the triangle writes twice in a row gets the same value both times: it draws outside
// VRAM, or its texels and CLUT entries are not read from pixels it draws on (they are read again for
// the second write). Its pixels lie on lines ya .. yb, in columns x0 .. x1 (its vertices' and a
// column either side, for the edges' rounding).
inline bool rewrites_keep(const RasterTarget& tg, const TriParams& P, int depth, int ya, int yb, int x0, int x1) {
    if (tg.pixels != g_vram) return true;
    const int cy = P.clut_y & (kVramH - 1);
    if ((depth == 0 || depth == 1) && cy >= ya && cy <= yb) return false;
    if (P.tp.y_base + 255 < ya || P.tp.y_base > yb) return true;
    // The page's columns x_base .. x_base + (255 >> shift) wrap at VRAM's right edge.
    const int cols = depth == 2 ? 256 : (depth == 1 ? 128 : 64);
    x0 = std::max(x0 - 1, 0);
    x1 = std::min(x1 + 1, kVramW - 1);
    const int a = P.tp.x_base;
    return ((x0 - a) & (kVramW - 1)) >= cols && ((a - x0) & (kVramW - 1)) > x1 - x0;
}

// The textured triangles of most frames: one constant colour (or none), no perspective, no blending
// and no mask check, on the eight-lane road. The rows go through a loop that holds only what such a
// row needs, so that it stays in registers, run by pieces of the triangle whose left and right edges
// are known before their first row (no choice a row of which edge is left, nor a clip inside the
// drawing area): each edge's parameters rel / height are read from a table (the span table's, or one
// filled here for a taller edge). Where a rewrite keeps its pixel (rewrites_keep), a row of eight pixels or more ends with a
// whole step that ends at its end, over pixels just written with the same values; only shorter rows
// take a partial step. Track: whether written rows are reported dirty. Wrap: whether texel columns may
// run past VRAM's right edge (see columns_stay_in_vram).
template <int Depth, bool Clamp, bool Raw, bool Track, bool Wrap>
void opaque_textured_wide(const RasterTarget& tg, const EdgeWalk<Vert>& ew, int ya, int yb, int cx1, int cx2,
                          const TriParams& P, const TexCtx& ctx) {
    // Built here, where the pixel stores cannot reach them (they may alias anything): read once, not
    // at every step.
    const Sampler8 sm = make_sampler8(ctx, Depth);
    const Modulation8 mod =
        modulation8(_mm_set1_epi16((short)P.mr), _mm_set1_epi16((short)P.mg), _mm_set1_epi16((short)P.mb));
    const WideConsts* k = wide_consts(Depth);
    const __m128i set_mask = _mm_set1_epi16(g_mask_set_bit ? (short)0x8000 : 0);
    const Vert *T = ew.T, *M = ew.M, *B = ew.B;
    const SpanTable& spans = span_table();
    const TexWriteState ws{Raw, false, false, 0, set_mask};
    const bool overlap = rewrites_keep(tg, P, Depth, ya, yb, std::min({T->x, M->x, B->x}), std::max({T->x, M->x, B->x}));
    // Each edge's rel / h for rel from 0: its span table row, or one filled here (the same quotients).
    const int hTB = ew.hTB, hTM = ew.hTM, hMB = ew.hMB;
    // The long edge is the tallest: where it fits the span table, every edge does and nothing is filled.
    std::vector<float> tall_rows;
    if (hTB > kTableSpans) {
        const auto tall = [](int h) { return h > kTableSpans ? (size_t)h : 0; };
        tall_rows.resize(tall(hTB) + tall(hTM) + tall(hMB));
    }
    float* fill = tall_rows.data();
    const auto edge_t = [&](int h) -> const float* {
        if (h <= kTableSpans) return spans.t + spans.start[h];
        float* t = fill;
        for (int rel = 0; rel < h; ++rel) t[rel] = (float)rel / (float)h;
        fill += h;
        return t;
    };
    const float* const tTB = edge_t(hTB);
    const float* const tTM = hTM ? edge_t(hTM) : nullptr;
    const float* const tMB = hMB ? edge_t(hMB) : nullptr;
    const int width = tg.width;
    // The triangle's rows as pieces of one edge on the left and one on the right all along: each
    // half, split where its edges swap sides (see order_pieces). A piece's rows skip the clip and the
    // target's right edge where all of them lie inside both (the ends of its rows move one way along
    // each edge, so its first and last rows bound them).
    struct Side {
        int64_t X, s;     // the edge's 32.32 x on the piece's first row, and its step a row
        const float* t;   // its rel / h from the piece's first row
        __m128 a, d;      // its (u, v, ...) at its start vertex and the differences to its end
    };
    struct Piece {
        int y0, y1;
        Side left, right;
        bool inside;
    };
    Piece pieces[4];  // (the upper half never splits)
    int n_pieces = 0;
    const Seg tb = make_seg(T, B);
    // Rows y0 .. y1 (y0 <= y1) between the long edge and a short one that starts on row sy: its x XS0
    // there, its step sS, its parameters tS0 from rel 0 and its segment ss.
    const auto add_half = [&](int y0, int y1, int64_t XS0, int sy, int64_t sS, const float* tS0, const Seg& ss)
                              __attribute__((always_inline)) {
        const Side lng{ew.XT + ew.sTB * (int64_t)(y0 - T->y), ew.sTB, tTB + (y0 - T->y), tb.a0, tb.d0};
        const Side sht{XS0 + sS * (int64_t)(y0 - sy), sS, tS0 + (y0 - sy), ss.a0, ss.d0};
        const auto piece = [&](int p0, int p1, bool long_left) __attribute__((always_inline)) {
            Piece& pc = pieces[n_pieces++];
            const int64_t skip = p0 - y0;
            const Side a{lng.X + lng.s * skip, lng.s, lng.t + skip, lng.a, lng.d};
            const Side b{sht.X + sht.s * skip, sht.s, sht.t + skip, sht.a, sht.d};
            pc.y0 = p0;
            pc.y1 = p1;
            pc.left = long_left ? a : b;
            pc.right = long_left ? b : a;
            const int64_t last = p1 - p0;
            const int64_t l0 = pc.left.X >> 32, l1 = (pc.left.X + pc.left.s * last) >> 32;
            const int64_t r0 = pc.right.X >> 32, r1 = (pc.right.X + pc.right.s * last) >> 32;
            pc.inside = std::min(l0, l1) >= cx1 && std::max(r0, r1) <= std::min<int64_t>(cx2, width - 7);
        };
        order_pieces(y0, y1, lng.X, lng.s, sht.X, sht.s, piece);
    };
    const int My = M->y;
    if (ya < My) add_half(ya, std::min(yb, My - 1), ew.XT, T->y, ew.sTM, tTM, make_seg(T, M));
    if (yb >= My) add_half(std::max(ya, My), yb, ew.XM, My, ew.sMB, tMB, make_seg(M, B));
    // One piece's rows; `inside` and `rewrite` (overlap) are chosen once a piece or a triangle instead
    // of tested a row. Both edges' parameters are read at one row index.
    const auto rows_of = [&](const Piece& pc, auto inside, auto rewrite) __attribute__((always_inline)) {
        constexpr bool In = decltype(inside)::value;
        // u and v of both edges and their differences, each in all eight lanes: a row works out its
        // values in the lanes it uses them in, with no broadcast after the arithmetic.
        const auto all8 = [&](const __m128& x, int lane) __attribute__((always_inline)) {
            return _mm256_broadcast_ss(reinterpret_cast<const float*>(&x) + lane);
        };
        const __m256 le_u = all8(pc.left.a, 0), le_du = all8(pc.left.d, 0);
        const __m256 le_v = all8(pc.left.a, 1), le_dv = all8(pc.left.d, 1);
        const __m256 ri_u = all8(pc.right.a, 0), ri_du = all8(pc.right.d, 0);
        const __m256 ri_v = all8(pc.right.a, 1), ri_dv = all8(pc.right.d, 1);
        const float* const tLe = pc.left.t;
        const float* const tRi = pc.right.t;
        int64_t XLe = pc.left.X, XRi = pc.right.X;
        const int64_t sLe = pc.left.s, sRi = pc.right.s;
        uint16_t* row = tg.pixels + (size_t)pc.y0 * width;
        const int rows = pc.y1 - pc.y0 + 1;
        for (int i = 0; i < rows; ++i, XLe += sLe, XRi += sRi, row += width) {
            const int64_t left64 = XLe >> 32, right64 = XRi >> 32;
            const int xs = In ? (int)left64 : (int)std::max<int64_t>(left64, cx1);
            const int xe = In ? (int)right64 : (int)std::min<int64_t>(right64, cx2);
            if (xs >= xe) continue;
            const int left = (int)left64;
            const __m256 tl = _mm256_broadcast_ss(tLe + i), tr = _mm256_broadcast_ss(tRi + i);
            const __m256 u = lerp8(le_u, le_du, tl), v = lerp8(le_v, le_dv, tl);
            const __m256 du = _mm256_sub_ps(lerp8(ri_u, ri_du, tr), u);
            const __m256 dv = _mm256_sub_ps(lerp8(ri_v, ri_dv, tr), v);
            const int64_t span_px = right64 - left64;
            const auto steps = [&](auto params) __attribute__((always_inline)) {
                const auto texels = [&](int rel) __attribute__((always_inline)) {
                    // (Read once into a register, not by each of its two multiplies.)
                    __m256 t = params(rel);
                    asm("" : "+x"(t));
                    return sampled_texels8<Depth, Wrap>(sm, k, lerp8(u, du, t), lerp8(v, dv, t));
                };
                __m128i kept = _mm_set1_epi16(-1);
                const auto put_over = [&](uint16_t* p, __m128i d, __m128i tex) __attribute__((always_inline)) {
                    const __m128i skip = tex_write8_over<Clamp>(p, d, tex, mod, ws, k);
                    if constexpr (Track) kept = _mm_and_si128(kept, skip);
                };
                const auto put = [&](uint16_t* p, __m128i tex) __attribute__((always_inline)) {
                    put_over(p, _mm_loadu_si128((const __m128i*)p), tex);
                };
                const int last = xe - 8;
                if (decltype(rewrite)::value && last >= xs) {
                    // Each step's texels are read before the step ahead of it is written (no pixel of
                    // the row is a texel it reads), so that the writes need not wait for the reads.
                    __m128i tex = texels(xs - left);
                    int x = xs;
                    for (; x + 8 < last; x += 8) {
                        const __m128i next = texels(x + 8 - left);
                        put(row + x, tex);
                        tex = next;
                    }
                    // The last step's pixels are read before the step ahead of it writes the ones they
                    // share: a read that overlaps a store only in part waits for the store to reach the
                    // cache. The shared pixels get the same values from both steps, so the last step
                    // may keep them as they were before either.
                    const __m128i at_last = _mm_loadu_si128((const __m128i*)(row + last));
                    if (x < last) {
                        const __m128i next = texels(last - left);
                        put(row + x, tex);
                        tex = next;
                    }
                    put_over(row + last, at_last, tex);
                } else {
                    int x = xs;
                    for (; x <= last; x += 8) put(row + x, texels(x - left));
                    if (const int keep = xe - x; keep > 0) {
                        // The last step's texels: all eight lanes' reads, or for four pixels or fewer half of them.
                        __m128i tex;
                        if (keep > 4) {
                            tex = texels(x - left);
                        } else {
                            const __m128 t = _mm256_castps256_ps128(params(x - left));
                            const __m128 tu = lerp4(_mm256_castps256_ps128(u), _mm256_castps256_ps128(du), t);
                            const __m128 tv = lerp4(_mm256_castps256_ps128(v), _mm256_castps256_ps128(dv), t);
                            tex = sampled_texels4<Depth, Wrap>(sm, k, tu, tv);
                        }
                        tex = _mm_and_si128(tex, keep_mask(keep));
                        const auto write = [&](uint16_t* p) __attribute__((always_inline)) {
                            return tex_write8_kept_wide<Clamp>(p, tex, mod, ws, k);
                        };
                        // Inside, a step's eight pixels lie left of the target's right edge.
                        kept = _mm_and_si128(kept, In ? write(row + x) : partial_step(row, x, keep, width, write));
                    }
                }
                return _mm_movemask_epi8(kept) != 0xFFFF;
            };
            bool wrote;
            if (span_px <= kTableSpans) {
                const float* t_row = spans.t + spans.start[span_px];
                wrote = steps([&](int rel) __attribute__((always_inline)) { return _mm256_loadu_ps(t_row + rel); });
            } else {
                const __m256 span = _mm256_set1_ps((float)span_px);
                wrote = steps([&](int rel) __attribute__((always_inline)) {
                    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(rel), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
                    return _mm256_div_ps(_mm256_cvtepi32_ps(xi), span);
                });
            }
            if constexpr (Track) {
                if (wrote) gpu_vram_dirty_mark_row_impl(pc.y0 + i);
            }
        }
    };
    // (Triangles that draw over their own texels keep the clip: they are rare, and a copy of the row
    // loop fewer keeps the compile in bounds.)
    const auto all_pieces = [&](auto rewrite) __attribute__((always_inline)) {
        for (int p = 0; p < n_pieces; ++p) {
            if (decltype(rewrite)::value && pieces[p].inside)
                rows_of(pieces[p], std::true_type{}, rewrite);
            else
                rows_of(pieces[p], std::false_type{}, rewrite);
        }
    };
    overlap ? all_pieces(std::true_type{}) : all_pieces(std::false_type{});
}

// opaque_textured_wide for the triangle's constant colour (or none), dirty tracking and column wrap
// (an instruction a step, needed only by pages that reach past VRAM's right edge).
template <int Depth, bool Clamp>
void opaque_textured_any(const RasterTarget& tg, const EdgeWalk<Vert>& ew, int ya, int yb, int cx1, int cx2,
                         const TriParams& P) {
    const TexCtx ctx = make_tex_ctx(P.tp, P.clut_x, P.clut_y);
    const bool raw = P.raw || neutral_modulation(P.mr, P.mg, P.mb);
    const bool track = tg.pixels == g_vram && g_psx_vram_dirty_tracking;
    const auto draw = [&](auto raw_c, auto track_c) __attribute__((always_inline)) {
        constexpr bool R = decltype(raw_c)::value, Tr = decltype(track_c)::value;
        if (columns_stay_in_vram(ctx, Depth))
            opaque_textured_wide<Depth, Clamp, R, Tr, false>(tg, ew, ya, yb, cx1, cx2, P, ctx);
        else
            opaque_textured_wide<Depth, Clamp, R, Tr, true>(tg, ew, ya, yb, cx1, cx2, P, ctx);
    };
    if (raw)
        track ? draw(std::true_type{}, std::true_type{}) : draw(std::true_type{}, std::false_type{});
    else
        track ? draw(std::false_type{}, std::true_type{}) : draw(std::false_type{}, std::false_type{});
}
#endif

// Opaque: no blending and no mask check (a textured write then reads only the pixel it keeps). Clamp:
// modulate8's (left out only under constant factors that need none).
template <Kind K, int Depth, bool Persp, bool Filter, bool Opaque = false, bool Clamp = true>
void raster_triangle(const RasterTarget& tg, const Vert* in, const TriParams& P) {
    EdgeWalk<Vert> ew;
    if (!ew.start(in)) return;
    const Vert *T = ew.T, *M = ew.M, *B = ew.B;
    const float fTB = ew.fTB, fTM = ew.fTM, fMB = ew.fMB;

    const int ya = std::max({T->y, tg.clip_y1, 0});
    const int yb = std::min({B->y - 1, tg.clip_y2, tg.height - 1});
    const int cx1 = std::max(tg.clip_x1, 0);
    const int cx2 = std::min(tg.clip_x2 + 1, tg.width);  // exclusive
    if (cx1 >= cx2 || ya > yb) return;
#if SW_TRIANGLE_AVX2
    if constexpr (K == Kind::Textured && !Persp && !Filter && Opaque) {
        opaque_textured_any<Depth, Clamp>(tg, ew, ya, yb, cx1, cx2, P);
        return;
    }
#endif

    constexpr bool kTextured = K == Kind::Textured || K == Kind::ShadedTextured;
    constexpr bool kShaded = K == Kind::ShadedTextured;
    Sampler sm{};
    Seg segTB{}, segTM{}, segMB{};
    const SpanTable& spans = span_table();
    if constexpr (kTextured) {
        sm = make_sampler(make_tex_ctx(P.tp, P.clut_x, P.clut_y), Depth);
        segTB = make_seg(T, B);
        segTM = make_seg(T, M);
        segMB = make_seg(M, B);
    }
#if SW_TRIANGLE_AVX2
    Sampler8 sm8{};
    const WideConsts* wk = nullptr;
    if constexpr (kTextured && !Filter) {
        sm8 = make_sampler8(make_tex_ctx(P.tp, P.clut_x, P.clut_y), Depth);
        wk = wide_consts(Depth);
    }
#endif
    const bool track_rows = tg.pixels == g_vram && g_psx_vram_dirty_tracking;  // what mark_row asks, once
    const float foff = filter_offset(tg.scale);
    const uint16_t set_mask = g_mask_set_bit ? 0x8000 : 0;
    const bool plain = !g_semi_trans_enabled && !g_mask_check_bit;
    TexWriteState row_ws = tex_write_state(P.raw || (K == Kind::Textured && neutral_modulation(P.mr, P.mg, P.mb)));
    if constexpr (Opaque) row_ws.semi = row_ws.check = false;
    const Modulation8 constant_mod =
        modulation8(_mm_set1_epi16((short)P.mr), _mm_set1_epi16((short)P.mg), _mm_set1_epi16((short)P.mb));

    const auto edge_table = [&](int h) { return h >= 1 && h <= kTableSpans ? spans.t + spans.start[h] : nullptr; };
    const float* const tTB = edge_table(ew.hTB);
    const float* const tTM = edge_table(ew.hTM);
    const float* const tMB = edge_table(ew.hMB);
    // The edges stepped row by row: the same sums as EdgeWalk's products. The short edge restarts at
    // the middle vertex.
    const int Ty = T->y, My = M->y;
    int64_t XL = ew.XT + ew.sTB * (int64_t)(ya - Ty);
    int64_t XS = ya < My ? ew.XT + ew.sTM * (int64_t)(ya - Ty) : ew.XM + ew.sMB * (int64_t)(ya - My);
    int64_t step_s = ya < My ? ew.sTM : ew.sMB;
    const int width = tg.width;
    uint16_t* row = tg.pixels + (size_t)ya * width;
    for (int y = ya; y <= yb; ++y, XL += ew.sTB, XS += step_s, row += width) {
        if (y == My) {
            XS = ew.XM;
            step_s = ew.sMB;
        }
        const bool upper = y < My;
        const int64_t L = XL >> 32, S = XS >> 32;
        if (L == S) continue;
        const bool long_left = L < S;
        const int64_t left64 = long_left ? L : S, right64 = long_left ? S : L;
        const int xs = (int)std::max<int64_t>(left64, cx1);
        const int xe = (int)std::min<int64_t>(right64, cx2);
        if (xs >= xe) continue;
        const int left = (int)left64;
        const __m128 span = _mm_set1_ps((float)(right64 - left64));
        bool wrote = false;

        if constexpr (K == Kind::Flat) {
            if (plain) {
                fill16(row + xs, row + xe, (uint16_t)(P.colour | set_mask));
                wrote = true;
            } else {
                wrote = flat_write_run(row + xs, row + xe, P.colour);
            }
        } else {
            // rel / height, read from the span table where the edge is short enough: the same quotients.
            const int rel_s = upper ? y - Ty : y - My;
            const float tL = tTB ? tTB[y - Ty] : (float)(y - Ty) / fTB;
            const float* tSe = upper ? tTM : tMB;
            const float tS = tSe ? tSe[rel_s] : (float)rel_s / (upper ? fTM : fMB);
            const float tl = long_left ? tL : tS, tr = long_left ? tS : tL;
            if constexpr (K == Kind::Gouraud) {
                const Vert* sa = upper ? T : M;
                const Vert* sb = upper ? M : B;
                const __m128i el = long_left ? gouraud_edge(T, B, tl) : gouraud_edge(sa, sb, tl);
                const __m128i er = long_left ? gouraud_edge(sa, sb, tr) : gouraud_edge(T, B, tr);
                const __m128 d = _mm_cvtepi32_ps(_mm_sub_epi32(er, el));
                for (int x = xs; x < xe; x += 4) {
                    alignas(16) uint16_t col[8];
                    _mm_store_si128((__m128i*)col, gouraud4(pixel_t4(x - left, span), d, el));
                    const int n = std::min(4, xe - x);
                    uint16_t* p = row + x;
                    if (plain) {
                        for (int i = 0; i < n; ++i) p[i] = col[i] | set_mask;
                        wrote = true;
                    } else {
                        for (int i = 0; i < n; ++i) wrote |= put_flat_px(p + i, col[i]);
                    }
                }
            } else {
                const Seg& ss = upper ? segTM : segMB;
                const __m128 tlv = _mm_set1_ps(tL), tsv = _mm_set1_ps(tS);
                const __m128 L0 = lerp4(segTB.a0, segTB.d0, tlv), L1 = lerp4(segTB.a1, segTB.d1, tlv);
                const __m128 S0 = lerp4(ss.a0, ss.d0, tsv), S1 = lerp4(ss.a1, ss.d1, tsv);
                const RowLerp a = long_left ? row_lerp(L0, L1, S0, S1) : row_lerp(S0, S1, L0, L1);
                const int64_t span_px = right64 - left64;
                const float* t_row = span_px <= kTableSpans ? spans.t + spans.start[span_px] : nullptr;
#if SW_TRIANGLE_AVX2
                if constexpr (!Filter) {
                    wrote = wide_row<kShaded, Depth, Persp, Clamp>(row, xs, xe, left, width, a, t_row, span_px, sm8, wk,
                                                            row_ws, constant_mod);
                } else
#endif
                {
                    // One row, its per-pixel parameters read from the table or divided (two copies of the
                    // loop, so that neither tests which a step).
                    auto run = [&](auto params, auto raw) __attribute__((always_inline)) {
                        TexWriteState ws = row_ws;  // raw texels known to the loop: no test a step
                        ws.raw = decltype(raw)::value;
                        // N (4 or 8) pixels from x (those at or past `keep` transparent), their texels and
                        // modulation handed to `write`.
                        auto step = [&](auto lanes, int x, int keep, auto write) __attribute__((always_inline)) {
                            constexpr int N = decltype(lanes)::value;
                            const __m128 t0 = params(x - left);
                            const __m128 t1 = N == 4 ? t0 : params(x - left + 4);
                            __m128i tex;
                            if constexpr (Filter) {
                                tex = filtered_texels8<Persp>(a, t0, t1, P, foff, keep);
                            } else {
                                __m128 u0, v0, u1, v1;
                                uv4<Persp>(a, t0, &u0, &v0);
                                if constexpr (N == 8) {
                                    uv4<Persp>(a, t1, &u1, &v1);
                                } else {
                                    u1 = u0;
                                    v1 = v0;
                                }
                                tex = sampled_texels<Depth, N>(sm, u0, u1, v0, v1);
                                if (keep < 8) tex = _mm_and_si128(tex, keep_mask(keep));
                            }
                            if constexpr (kShaded)
                                return write(tex, modulation8(colour8(a.r, a.dr, t0, t1), colour8(a.g, a.dg, t0, t1),
                                                              colour8(a.b, a.db, t0, t1)));
                            else
                                return write(tex, constant_mod);
                        };
                        // Whole steps first (their lanes all the primitive's and all inside the target),
                        // then the rest: a step of at most four lanes computes half.
                        __m128i kept = _mm_set1_epi16(-1);
                        int x = xs;
                        for (; xe - x >= 8; x += 8)
                            kept = _mm_and_si128(kept, step(std::integral_constant<int, 8>{}, x, 8,
                                                            [&](__m128i tex, const Modulation8& m)
                                                                __attribute__((always_inline)) {
                                                                    return tex_write8_kept<Clamp>(row + x, tex, m, ws);
                                                                }));
                        if (const int keep = xe - x; keep > 0)
                            kept = _mm_and_si128(
                                kept, partial_step(row, x, keep, width, [&](uint16_t* p) __attribute__((always_inline)) {
                                    const auto tail = [&](__m128i tex, const Modulation8& m)
                                                          __attribute__((always_inline)) {
                                                              return tex_write8_kept<Clamp>(p, tex, m, ws);
                                                          };
                                    return keep > 4 ? step(std::integral_constant<int, 8>{}, x, keep, tail)
                                                    : step(std::integral_constant<int, 4>{}, x, keep, tail);
                                }));
                        return _mm_movemask_epi8(kept) != 0xFFFF;
                    };
                    const auto table = [&](int rel) __attribute__((always_inline)) { return _mm_loadu_ps(t_row + rel); };
                    const auto divide = [&](int rel) __attribute__((always_inline)) { return pixel_t4(rel, span); };
                    if (row_ws.raw)
                        wrote = t_row ? run(table, std::true_type{}) : run(divide, std::true_type{});
                    else
                        wrote = t_row ? run(table, std::false_type{}) : run(divide, std::false_type{});
                }
            }
        }
        if (wrote && track_rows) gpu_vram_dirty_mark_row_impl(y);
    }
}

// A triangle without the bilinear filter: the plain-write loop where neither blending nor the mask
// check is on, without modulate8's clamp there under a constant colour that darkens or keeps.
template <Kind K, int Depth>
void raster_unfiltered(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    if (!g_semi_trans_enabled && !g_mask_check_bit) {
        if constexpr (K == Kind::Textured) {
            if (!modulation_clamps(P.mr, P.mg, P.mb)) {
                P.persp ? raster_triangle<K, Depth, true, false, true, false>(tg, v, P)
                        : raster_triangle<K, Depth, false, false, true, false>(tg, v, P);
                return;
            }
        }
        P.persp ? raster_triangle<K, Depth, true, false, true>(tg, v, P)
                : raster_triangle<K, Depth, false, false, true>(tg, v, P);
    } else if (P.persp)
        raster_triangle<K, Depth, true, false>(tg, v, P);
    else
        raster_triangle<K, Depth, false, false>(tg, v, P);
}

template <Kind K, int Depth>
void raster_depth(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    if (P.filter && P.persp)
        raster_triangle<K, Depth, true, true>(tg, v, P);
    else if (P.filter)
        raster_triangle<K, Depth, false, true>(tg, v, P);
    else
        raster_unfiltered<K, Depth>(tg, v, P);
}

template <Kind K>
void raster_kind(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    if constexpr (K == Kind::Flat || K == Kind::Gouraud) {
        raster_triangle<K, 2, false, false>(tg, v, P);
    } else {
        switch (P.tp.depth) {
            case 0: raster_depth<K, 0>(tg, v, P); break;
            case 1: raster_depth<K, 1>(tg, v, P); break;
            default: raster_depth<K, 2>(tg, v, P); break;
        }
    }
}

}  // namespace
}  // namespace sw::tri

#if SW_TRIANGLE_AVX2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
