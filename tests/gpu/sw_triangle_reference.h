// The software rasterizer's triangle code as it stood before its textured rows were reworked, kept
// here unchanged (with the eight-lane pixel helpers it used) as the reference the rework is compared
// with pixel for pixel. Only its entry points are renamed (ref_draw_*); the state, the edge walk and the
// texel fetches it shares with the rasterizer are the rasterizer's own.
#pragma once
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "gpu/software/edge_walk.h"
#include "gpu/software/internal.h"

namespace sw_ref {
using namespace sw;


// Loop-invariant pixel state, read once per draw.
struct TexWriteState {
    bool raw;
    bool semi;
    bool check;
    int mode;
    __m128i set_mask;
};

// A constant modulation of 16 in every component gives the texel's own colour ((c * 16) >> 4 = c),
// so it takes the raw path: its eight-lane multiply is most of a write.
inline bool neutral_modulation(int mr, int mg, int mb) { return mr == 16 && mg == 16 && mb == 16; }

inline TexWriteState tex_write_state(bool raw) {
    return TexWriteState{raw, g_semi_trans_enabled != 0, g_mask_check_bit != 0, g_semi_trans_mode,
                         _mm_set1_epi16(g_mask_set_bit ? (short)0x8000 : 0)};
}

// Fills [first, last) with one 16-bit value, eight pixels a store (a plain loop is not vectorised
// at our optimisation level, and fills are most of a frame's clear and flat-polygon work).
inline void fill16(uint16_t* first, uint16_t* last, uint16_t value) {
    const __m128i v = _mm_set1_epi16((short)value);
    for (; last - first >= 8; first += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(first), v);
    for (; first < last; ++first) *first = value;
}

inline __m128i select16(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }

// The blend of blend_pixels for eight lanes (results without bit 15).
__attribute__((always_inline)) inline __m128i blend8(__m128i d, __m128i s, int mode) {
    const __m128i m5 = _mm_set1_epi16(31);
    const __m128i dr = _mm_and_si128(d, m5), dg = _mm_and_si128(_mm_srli_epi16(d, 5), m5),
                  db = _mm_and_si128(_mm_srli_epi16(d, 10), m5);
    const __m128i sr = _mm_and_si128(s, m5), sg = _mm_and_si128(_mm_srli_epi16(s, 5), m5),
                  sb = _mm_and_si128(_mm_srli_epi16(s, 10), m5);
    __m128i r, g, b;
    switch (mode) {
        case 0:
            r = _mm_srli_epi16(_mm_add_epi16(dr, sr), 1);
            g = _mm_srli_epi16(_mm_add_epi16(dg, sg), 1);
            b = _mm_srli_epi16(_mm_add_epi16(db, sb), 1);
            break;
        case 1:
            r = _mm_min_epi16(_mm_add_epi16(dr, sr), m5);
            g = _mm_min_epi16(_mm_add_epi16(dg, sg), m5);
            b = _mm_min_epi16(_mm_add_epi16(db, sb), m5);
            break;
        case 2:
            r = _mm_subs_epu16(dr, sr);
            g = _mm_subs_epu16(dg, sg);
            b = _mm_subs_epu16(db, sb);
            break;
        default:
            r = _mm_min_epi16(_mm_add_epi16(dr, _mm_srli_epi16(sr, 2)), m5);
            g = _mm_min_epi16(_mm_add_epi16(dg, _mm_srli_epi16(sg, 2)), m5);
            b = _mm_min_epi16(_mm_add_epi16(db, _mm_srli_epi16(sb, 2)), m5);
            break;
    }
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

// min((c * m) >> 4, 31) per component; m holds 5-bit factors.
__attribute__((always_inline)) inline __m128i modulate8(__m128i t, __m128i mr, __m128i mg, __m128i mb) {
    const __m128i m5 = _mm_set1_epi16(31);
    const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, m5), mr), 4), m5);
    const __m128i g =
        _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), m5), mg), 4), m5);
    const __m128i b =
        _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), m5), mb), 4), m5);
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

// Writes eight textured pixels over dst (in place); lanes with texel 0 keep dst. Returns a nonzero
// bit mask when any lane was written.
__attribute__((always_inline)) inline int tex_write8(uint16_t* dst, __m128i t, __m128i mr, __m128i mg, __m128i mb,
                                                     const TexWriteState& st) {
    const __m128i d = _mm_loadu_si128((const __m128i*)dst);
    __m128i skip = _mm_cmpeq_epi16(t, _mm_setzero_si128());
    __m128i c = st.raw ? _mm_and_si128(t, _mm_set1_epi16(0x7FFF)) : modulate8(t, mr, mg, mb);
    if (st.semi) c = select16(_mm_srai_epi16(t, 15), blend8(d, c, st.mode), c);
    if (st.check) skip = _mm_or_si128(skip, _mm_srai_epi16(d, 15));
    // Bit 15 is the texel's own, or set by the set-mask flag.
    c = _mm_or_si128(c, _mm_or_si128(_mm_and_si128(t, _mm_set1_epi16((short)0x8000)), st.set_mask));
    _mm_storeu_si128((__m128i*)dst, select16(skip, d, c));
    return ~_mm_movemask_epi8(skip) & 0xFFFF;
}

// put_flat_px over [first, last) in one colour, eight pixels a step: a blend or a mask check reads
// each pixel, so these fills cannot be plain stores. Returns whether any pixel was written.
inline bool flat_write_run(uint16_t* first, uint16_t* last, uint16_t colour) {
    const bool semi = g_semi_trans_enabled, check = g_mask_check_bit;
    const int mode = g_semi_trans_mode;
    const __m128i c = _mm_set1_epi16((short)colour), set = _mm_set1_epi16(g_mask_set_bit ? (short)0x8000 : 0);
    int any = 0;
    for (; last - first >= 8; first += 8) {
        const __m128i d = _mm_loadu_si128((const __m128i*)first);
        const __m128i v = _mm_or_si128(semi ? blend8(d, c, mode) : c, set);
        if (check) {
            const __m128i skip = _mm_srai_epi16(d, 15);
            _mm_storeu_si128((__m128i*)first, select16(skip, d, v));
            any |= ~_mm_movemask_epi8(skip) & 0xFFFF;
        } else {
            _mm_storeu_si128((__m128i*)first, v);
            any = 1;
        }
    }
    bool wrote = any != 0;
    for (; first < last; ++first) wrote |= put_flat_px(first, colour);
    return wrote;
}

// Where a texture's texels lie: its page, its CLUT row and the texture window's masks.
struct TexCtx {
    const uint16_t* vram;
    const uint16_t* clut_row;
    int x_base, y_base, clut_x;
    int and_u, or_u, and_v, or_v;
};

inline TexCtx make_tex_ctx(const TexPage& tp, uint16_t clut_x, uint16_t clut_y) {
    TexCtx c;
    c.vram = g_vram;
    c.clut_row = g_vram + (size_t)(clut_y & 511) * kVramW;
    c.x_base = tp.x_base;
    c.y_base = tp.y_base;
    c.clut_x = clut_x;
    c.and_u = ~(g_tw_mask_x * 8);
    c.or_u = (g_tw_off_x & g_tw_mask_x) * 8;
    c.and_v = ~(g_tw_mask_y * 8);
    c.or_v = (g_tw_off_y & g_tw_mask_y) * 8;
    return c;
}

// Eight texels built in registers from f(0) .. f(keep - 1); the other lanes are 0 (transparent).
// (A vector load of separately stored halves would stall on store forwarding.)
template <class F>
__attribute__((always_inline)) inline __m128i gather8(int keep, F&& f) {
    __m128i t = _mm_setzero_si128();
    switch (keep) {
        case 8: t = _mm_insert_epi16(t, f(7), 7); [[fallthrough]];
        case 7: t = _mm_insert_epi16(t, f(6), 6); [[fallthrough]];
        case 6: t = _mm_insert_epi16(t, f(5), 5); [[fallthrough]];
        case 5: t = _mm_insert_epi16(t, f(4), 4); [[fallthrough]];
        case 4: t = _mm_insert_epi16(t, f(3), 3); [[fallthrough]];
        case 3: t = _mm_insert_epi16(t, f(2), 2); [[fallthrough]];
        case 2: t = _mm_insert_epi16(t, f(1), 1); [[fallthrough]];
        case 1: t = _mm_insert_epi16(t, f(0), 0); [[fallthrough]];
        default: break;
    }
    return t;
}

// Writes eight pixels at p, of which the first `keep` belong to the primitive, near or away from the
// end of a row `room` pixels long from p. Returns nonzero when any pixel was written.
__attribute__((always_inline)) inline int tex_write_run8(uint16_t* p, int keep, int room, __m128i tex, __m128i mr,
                                                         __m128i mg, __m128i mb, const TexWriteState& st) {
    if (room >= 8) return tex_write8(p, tex, mr, mg, mb, st);  // lanes past the span are written back as read
    alignas(16) uint16_t tail[8] = {};
    for (int k = 0; k < keep; ++k) tail[k] = p[k];
    const int any = tex_write8(tail, tex, mr, mg, mb, st);
    for (int k = 0; k < keep; ++k) p[k] = tail[k];
    return any;
}

// tex_write_run8 for raw texels with no blending and no mask check: a lane keeps the pixel where
// its texel is 0, else stores the texel with the set-mask bit.
__attribute__((always_inline)) inline int opaque_write_run8(uint16_t* p, int keep, int room, __m128i tex,
                                                            const TexWriteState& st) {
    if (room < 8) return tex_write_run8(p, keep, room, tex, tex, tex, tex, st);  // raw: no modulation read
    const __m128i d = _mm_loadu_si128((const __m128i*)p);
    const __m128i skip = _mm_cmpeq_epi16(tex, _mm_setzero_si128());
    _mm_storeu_si128((__m128i*)p, select16(skip, d, _mm_or_si128(tex, st.set_mask)));
    return ~_mm_movemask_epi8(skip) & 0xFFFF;
}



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

// VRAM element addresses of four texels (u, v truncated, before the 0-255 wrap), and for the indexed
// depths the shift of the index within the VRAM pixel.
template <int Depth>
inline void texel_addr4(const TexCtx& c, __m128i u, __m128i v, int32_t* addr, int32_t* shift) {
    const __m128i m255 = _mm_set1_epi32(255);
    u = _mm_or_si128(_mm_and_si128(_mm_and_si128(u, m255), _mm_set1_epi32(c.and_u)), _mm_set1_epi32(c.or_u));
    v = _mm_or_si128(_mm_and_si128(_mm_and_si128(v, m255), _mm_set1_epi32(c.and_v)), _mm_set1_epi32(c.or_v));
    const __m128i row = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(v, _mm_set1_epi32(c.y_base)), _mm_set1_epi32(511)), 10);
    __m128i col;
    if constexpr (Depth == 2) {
        col = u;
    } else if constexpr (Depth == 1) {
        col = _mm_srli_epi32(u, 1);
        _mm_store_si128((__m128i*)shift, _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(1)), 3));
    } else {
        col = _mm_srli_epi32(u, 2);
        _mm_store_si128((__m128i*)shift, _mm_slli_epi32(_mm_and_si128(u, _mm_set1_epi32(3)), 2));
    }
    col = _mm_and_si128(_mm_add_epi32(col, _mm_set1_epi32(c.x_base)), _mm_set1_epi32(1023));
    _mm_store_si128((__m128i*)addr, _mm_add_epi32(row, col));
}

// The texels of eight pixels; lanes at or past `keep` become 0 (transparent).
template <int Depth, bool Persp, bool Filter>
__attribute__((always_inline)) inline __m128i texels8(const RowLerp& a, __m128 t0, __m128 t1, const TriParams& P,
                                                      const TexCtx& tc, float foff, int keep) {
    __m128 u0, v0, u1, v1;
    uv4<Persp>(a, t0, &u0, &v0);
    uv4<Persp>(a, t1, &u1, &v1);
    if constexpr (Filter) {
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
    // Texel addresses (and index shifts) for eight lanes, then only the lanes in the span are read.
    alignas(16) int32_t addr[8], shift[8];
    texel_addr4<Depth>(tc, _mm_cvttps_epi32(u0), _mm_cvttps_epi32(v0), addr, shift);
    texel_addr4<Depth>(tc, _mm_cvttps_epi32(u1), _mm_cvttps_epi32(v1), addr + 4, shift + 4);
    const uint16_t* vram = tc.vram;
    auto F = [&](int k) __attribute__((always_inline)) -> short {
        if constexpr (Depth == 2) {
            return (short)vram[addr[k]];
        } else {
            const int index = (vram[addr[k]] >> shift[k]) & (Depth == 1 ? 255 : 15);
            return (short)tc.clut_row[(tc.clut_x + index) & 1023];
        }
    };
    return gather8(keep, F);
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

template <Kind K, int Depth, bool Persp, bool Filter>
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

    constexpr bool kTextured = K == Kind::Textured || K == Kind::ShadedTextured;
    constexpr bool kShaded = K == Kind::ShadedTextured;
    TexCtx tc{};
    Seg segTB{}, segTM{}, segMB{};
    if constexpr (kTextured) {
        tc = make_tex_ctx(P.tp, P.clut_x, P.clut_y);
        segTB = make_seg(T, B);
        segTM = make_seg(T, M);
        segMB = make_seg(M, B);
    }
    const float foff = filter_offset(tg.scale);
    const uint16_t set_mask = g_mask_set_bit ? 0x8000 : 0;
    const bool plain = !g_semi_trans_enabled && !g_mask_check_bit;
    const TexWriteState ws = tex_write_state(P.raw || (K == Kind::Textured && neutral_modulation(P.mr, P.mg, P.mb)));
    const __m128i cmr = _mm_set1_epi16((short)P.mr), cmg = _mm_set1_epi16((short)P.mg),
                  cmb = _mm_set1_epi16((short)P.mb);

    for (int y = ya; y <= yb; ++y) {
        const int64_t L = ew.long_x(y);
        const bool upper = y < M->y;
        const int64_t S = ew.short_x(y);
        if (L == S) continue;
        const bool long_left = L < S;
        const int64_t left64 = long_left ? L : S, right64 = long_left ? S : L;
        const int xs = (int)std::max<int64_t>(left64, cx1);
        const int xe = (int)std::min<int64_t>(right64, cx2);
        if (xs >= xe) continue;
        const int left = (int)left64;
        const __m128 span = _mm_set1_ps((float)(right64 - left64));
        uint16_t* row = tg.pixels + (size_t)y * tg.width;
        bool wrote = false;

        if constexpr (K == Kind::Flat) {
            if (plain) {
                fill16(row + xs, row + xe, (uint16_t)(P.colour | set_mask));
                wrote = true;
            } else {
                wrote = flat_write_run(row + xs, row + xe, P.colour);
            }
        } else {
            const float tL = (float)(y - T->y) / fTB;
            const float tS = upper ? (float)(y - T->y) / fTM : (float)(y - M->y) / fMB;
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
                int any = 0;
                // Eight pixels a step; a step of at most four computes its second half from the
                // first (identical expressions the compiler folds away).
                auto step = [&](auto half, int x, int keep) {
                    const __m128 t0 = pixel_t4(x - left, span);
                    const __m128 t1 = decltype(half)::value ? t0 : pixel_t4(x - left + 4, span);
                    const __m128i tex = texels8<Depth, Persp, Filter>(a, t0, t1, P, tc, foff, keep);
                    __m128i mr = cmr, mg = cmg, mb = cmb;
                    if constexpr (kShaded) {
                        mr = colour8(a.r, a.dr, t0, t1);
                        mg = colour8(a.g, a.dg, t0, t1);
                        mb = colour8(a.b, a.db, t0, t1);
                    }
                    any |= tex_write_run8(row + x, keep, tg.width - x, tex, mr, mg, mb, ws);
                };
                for (int x = xs; x < xe; x += 8) {
                    const int keep = std::min(8, xe - x);
                    if (keep <= 4)
                        step(std::true_type{}, x, keep);
                    else
                        step(std::false_type{}, x, keep);
                }
                wrote = any != 0;
            }
        }
        if (wrote) mark_row(tg, y);
    }
}

template <Kind K, int Depth>
void raster_depth(const RasterTarget& tg, const Vert* v, const TriParams& P) {
    if (P.filter && P.persp)
        raster_triangle<K, Depth, true, true>(tg, v, P);
    else if (P.filter)
        raster_triangle<K, Depth, false, true>(tg, v, P);
    else if (P.persp)
        raster_triangle<K, Depth, true, false>(tg, v, P);
    else
        raster_triangle<K, Depth, false, false>(tg, v, P);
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

// Draws one triangle into the 1x VRAM, the high-resolution buffer and the current wide surface.
template <Kind K>
void draw_all_targets(const Vert* v, const TriParams& P) {
    raster_kind<K>(target_1x(), v, P);
    if (has_hr()) {
        const int s = g_scale;
        Vert hv[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) {
            if (g_precise_valid) {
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
                const int x = stretch ? wide_stretch_x(v[i].x) : v[i].x;
                wv[i].x = s * (x + shift);
                wv[i].y = s * v[i].y;
            }
        }
        raster_kind<K>(wt, wv, P);
    }
}

inline void consume_vertex_extras() {
    g_precise_valid = 0;
    g_perspective_valid = 0;
}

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
            int64_t d = Bv == 0 ? A : (A == 0 ? Bv : 0);
            if (p1 < p2) d = -d;
            if (p1 == p2) d = 0;
            const int mn = lo, mx = hi;
            if (d > 0 && mx > mn) hi = mx - 1;
            if (d < 0 && hi > mn) lo = mn + 1;
        }
        store_uv_axis(axis, lo, hi);
    }
}


// Parameters of a textured triangle: its page and CLUT, and the texture modes in force.
inline TriParams textured_params(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, bool raw) {
    TriParams P;
    P.texpage = texpage;
    P.clut_x = clut_x;
    P.clut_y = clut_y;
    P.tp = decode_texpage(texpage);
    P.raw = raw;
    P.persp = g_perspective_valid != 0;
    P.filter = g_texture_filter != 0;
    return P;
}




inline void ref_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    if (g_vram) {
        const Vert v[3] = {{x0, y0, 0, 0, 0, 0, 0, 0}, {x1, y1, 0, 0, 0, 0, 0, 0}, {x2, y2, 0, 0, 0, 0, 0, 0}};
        TriParams P;
        P.colour = colour;
        draw_all_targets<Kind::Flat>(v, P);
    }
    consume_vertex_extras();
}

inline void ref_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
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

inline void ref_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    const float* q = g_perspective_q;
    const Vert v[3] = {{x0, y0, u0, v0, 0, 0, 0, q[0]}, {x1, y1, u1, v1, 0, 0, 0, q[1]},
                       {x2, y2, u2, v2, 0, 0, 0, q[2]}};
    if (g_vram && !zero_area(v)) {
        if (g_texture_filter) tri_uv_limits(v, g_perspective_valid != 0);
        TriParams P = textured_params(texpage, clut_x, clut_y, g_raw_texture != 0);
        P.mr = g_mod_r;
        P.mg = g_mod_g;
        P.mb = g_mod_b;
        draw_all_targets<Kind::Textured>(v, P);
    }
    consume_vertex_extras();
}

inline void ref_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, uint32_t c0, int x1, int y1, int u1, int v1,
                                      uint32_t c1, int x2, int y2, int u2, int v2, uint32_t c2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw_texture) {
    const float* q = g_perspective_q;
    auto mk = [](int x, int y, int u, int v, uint32_t c, float w) {
        return Vert{x, y, u, v, (int)((c >> 3) & 31), (int)((c >> 11) & 31), (int)((c >> 19) & 31), w};
    };
    const Vert v[3] = {mk(x0, y0, u0, v0, c0, q[0]), mk(x1, y1, u1, v1, c1, q[1]), mk(x2, y2, u2, v2, c2, q[2])};
    if (g_vram && !zero_area(v)) {
        if (g_texture_filter) tri_uv_limits(v, g_perspective_valid != 0);
        draw_all_targets<Kind::ShadedTextured>(v, textured_params(texpage, clut_x, clut_y, raw_texture != 0));
    }
    consume_vertex_extras();
}


}  // namespace sw_ref
