// Eight-pixel textured write for the software rasterizer's raster loops (SSE2, 16-bit lanes).
// Gives exactly the results of put_textured_px for each lane: transparency, mask check, modulation
// or raw texels, blending of semi-transparent texels, set-mask bit.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/software/internal.h"

namespace sw {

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
    const ptrdiff_t n = last - first;
    if (n < 8) {  // short runs (a font's strokes, a rectangle's edge): two stores that may overlap
        const uint64_t v4 = (uint64_t)value * 0x0001000100010001ull;
        if (n >= 4) {
            std::memcpy(first, &v4, 8);
            std::memcpy(last - 4, &v4, 8);
        } else if (n >= 2) {
            std::memcpy(first, &v4, 4);
            std::memcpy(last - 2, &v4, 4);
        } else if (n == 1) {
            *first = value;
        }
        return;
    }
    for (; last - first >= 32; first += 32) {  // four stores a turn of the loop: clears are long
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 16), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 24), v);
    }
    for (; last - first >= 8; first += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(first), v);
    if (first < last) _mm_storeu_si128(reinterpret_cast<__m128i*>(last - 8), v);  // over pixels just filled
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

// Modulation factors of eight lanes (each below 256) as modulate8 multiplies by them: each component
// is multiplied at the top of its lane and the high half kept, (c << 11) * (m << 1) >> 16 =
// (c << 5) * (m << 7) >> 16 = (c << 10) * (m << 2) >> 16 = (c * m) >> 4, which saves the shifts down.
struct Modulation8 {
    __m128i r1, g7, b2;
};
inline Modulation8 modulation8(__m128i mr, __m128i mg, __m128i mb) {
    return Modulation8{_mm_slli_epi16(mr, 1), _mm_slli_epi16(mg, 7), _mm_slli_epi16(mb, 2)};
}

// min((c * m) >> 4, 31) per component. Without Clamp, for factors of at most 16 only: their products
// are at most 31 already (31 * 16 >> 4).
template <bool Clamp = true>
__attribute__((always_inline)) inline __m128i modulate8(__m128i t, const Modulation8& m) {
    const __m128i m5 = _mm_set1_epi16(31);
    const auto clamp = [&](__m128i c) __attribute__((always_inline)) { return Clamp ? _mm_min_epi16(c, m5) : c; };
    const __m128i r = clamp(_mm_mulhi_epu16(_mm_slli_epi16(t, 11), m.r1));
    const __m128i g = clamp(_mm_mulhi_epu16(_mm_and_si128(t, _mm_set1_epi16(0x03E0)), m.g7));
    const __m128i b = clamp(_mm_mulhi_epu16(_mm_and_si128(t, _mm_set1_epi16(0x7C00)), m.b2));
    return _mm_or_si128(r, _mm_or_si128(_mm_slli_epi16(g, 5), _mm_slli_epi16(b, 10)));
}

// Whether constant modulation factors need modulate8's clamp.
inline bool modulation_clamps(int mr, int mg, int mb) { return mr > 16 || mg > 16 || mb > 16; }

// Writes eight textured pixels over dst (in place); lanes with texel 0 keep dst. Returns the lanes
// that kept dst (all ones), so that a row can gather them with one AND a step. Clamp: modulate8's.
template <bool Clamp = true>
__attribute__((always_inline)) inline __m128i tex_write8_kept(uint16_t* dst, __m128i t, const Modulation8& m,
                                                             const TexWriteState& st) {
    const __m128i d = _mm_loadu_si128((const __m128i*)dst);
    __m128i skip = _mm_cmpeq_epi16(t, _mm_setzero_si128());
    __m128i c = st.raw ? _mm_and_si128(t, _mm_set1_epi16(0x7FFF)) : modulate8<Clamp>(t, m);
    if (st.semi) c = select16(_mm_srai_epi16(t, 15), blend8(d, c, st.mode), c);
    if (st.check) skip = _mm_or_si128(skip, _mm_srai_epi16(d, 15));
    // Bit 15 is the texel's own, or set by the set-mask flag.
    c = _mm_or_si128(c, _mm_or_si128(_mm_and_si128(t, _mm_set1_epi16((short)0x8000)), st.set_mask));
    _mm_storeu_si128((__m128i*)dst, select16(skip, d, c));
    return skip;
}

// tex_write8_kept as a nonzero bit mask when any lane was written.
__attribute__((always_inline)) inline int tex_write8(uint16_t* dst, __m128i t, const Modulation8& m,
                                                     const TexWriteState& st) {
    return ~_mm_movemask_epi8(tex_write8_kept(dst, t, m, st)) & 0xFFFF;
}

// The eight-pixel steps of flat_write_run from first while eight pixels are left, for one blend mode
// (Mode < 0: no blending) and mask check: the tests are made once a run, not once a step. Returns
// whether any pixel was written and leaves first at the rest.
template <int Mode, bool Check>
__attribute__((always_inline)) inline bool flat_write_steps(uint16_t*& first, uint16_t* last, __m128i c,
                                                            __m128i set) {
    const __m128i fixed = _mm_or_si128(c, set);
    __m128i kept = _mm_set1_epi16(-1);
    for (; last - first >= 8; first += 8) {
        const __m128i d = _mm_loadu_si128((const __m128i*)first);
        const __m128i v = Mode < 0 ? fixed : _mm_or_si128(blend8(d, c, Mode), set);
        if constexpr (Check) {
            const __m128i skip = _mm_srai_epi16(d, 15);
            _mm_storeu_si128((__m128i*)first, select16(skip, d, v));
            kept = _mm_and_si128(kept, skip);
        } else {
            _mm_storeu_si128((__m128i*)first, v);
            kept = _mm_setzero_si128();
        }
    }
    return _mm_movemask_epi8(kept) != 0xFFFF;
}

// put_flat_px over [first, last) in one colour, eight pixels a step: a blend or a mask check reads
// each pixel, so these fills cannot be plain stores. Returns whether any pixel was written.
inline bool flat_write_run(uint16_t* first, uint16_t* last, uint16_t colour) {
    const bool semi = g_semi_trans_enabled, check = g_mask_check_bit;
    const __m128i c = _mm_set1_epi16((short)colour), set = _mm_set1_epi16(g_mask_set_bit ? (short)0x8000 : 0);
    bool wrote = false;
    if (last - first >= 8) {
        const int mode = semi ? g_semi_trans_mode & 3 : -1;
        switch (mode * 2 + check) {
            case -2: wrote = flat_write_steps<-1, false>(first, last, c, set); break;
            case -1: wrote = flat_write_steps<-1, true>(first, last, c, set); break;
            case 0: wrote = flat_write_steps<0, false>(first, last, c, set); break;
            case 1: wrote = flat_write_steps<0, true>(first, last, c, set); break;
            case 2: wrote = flat_write_steps<1, false>(first, last, c, set); break;
            case 3: wrote = flat_write_steps<1, true>(first, last, c, set); break;
            case 4: wrote = flat_write_steps<2, false>(first, last, c, set); break;
            case 5: wrote = flat_write_steps<2, true>(first, last, c, set); break;
            case 6: wrote = flat_write_steps<3, false>(first, last, c, set); break;
            default: wrote = flat_write_steps<3, true>(first, last, c, set); break;
        }
    }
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
__attribute__((always_inline)) inline int tex_write_run8(uint16_t* p, int keep, int room, __m128i tex,
                                                         const Modulation8& m, const TexWriteState& st) {
    if (room >= 8) return tex_write8(p, tex, m, st);  // lanes past the span are written back as read
    alignas(16) uint16_t tail[8] = {};
    for (int k = 0; k < keep; ++k) tail[k] = p[k];
    const int any = tex_write8(tail, tex, m, st);
    for (int k = 0; k < keep; ++k) p[k] = tail[k];
    return any;
}

// tex_write_run8 for raw texels with no blending and no mask check: a lane keeps the pixel where
// its texel is 0, else stores the texel with the set-mask bit.
__attribute__((always_inline)) inline int opaque_write_run8(uint16_t* p, int keep, int room, __m128i tex,
                                                            const TexWriteState& st) {
    if (room < 8) return tex_write_run8(p, keep, room, tex, Modulation8{tex, tex, tex}, st);  // raw: not read
    const __m128i d = _mm_loadu_si128((const __m128i*)p);
    const __m128i skip = _mm_cmpeq_epi16(tex, _mm_setzero_si128());
    _mm_storeu_si128((__m128i*)p, select16(skip, d, _mm_or_si128(tex, st.set_mask)));
    return ~_mm_movemask_epi8(skip) & 0xFFFF;
}

}  // namespace sw
