// MDEC kernels. All sums are 32-bit two's complement and wrap, exactly as the console's decoder
// computes them; the vector forms add the same products in another order (pairwise in
// _mm_madd_epi16), which wrapping addition does not notice, and skip only rows that are zero.
#include "mdec/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mdec_kernels {

namespace {

inline int32_t wrap(uint32_t v) { return int32_t(v); }
inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
inline uint32_t mul(int32_t a, int32_t b) { return uint32_t(a) * uint32_t(b); }

// Pass 2 rounding: ((sum x 256) + 0x400000) >> 23, clamped to a sample.
inline int16_t sample(uint32_t sum) { return int16_t(clamp(wrap(sum * 256u + 0x400000u) >> 23, -128, 127)); }
// Pass 1 rounding: (sum + 0x4000) >> 15, kept as a signed 16-bit value.
inline int16_t pass1(uint32_t sum) { return int16_t(wrap(sum + 0x4000u) >> 15); }

// The colour of one component: the low 9 bits as a signed number, clamped to -128..127.
inline int32_t component(int32_t v) {
    v = int32_t(uint32_t(v) << 23) >> 23;
    return clamp(v, -128, 127);
}

}  // namespace

void idct_plain(int16_t block[64], const ScaleTable& t) {
    int16_t tmp[8][8];  // tmp[i][r]
    for (int i = 0; i < 8; ++i)
        for (int r = 0; r < 8; ++r) {
            uint32_t sum = 0;
            for (int j = 0; j < 8; ++j) sum += mul(t.s[i * 8 + j], block[r * 8 + j]);
            tmp[i][r] = pass1(sum);
        }
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) {
            uint32_t sum = 0;
            for (int r = 0; r < 8; ++r) sum += mul(t.s[k * 8 + r], tmp[i][r]);
            block[i * 8 + k] = sample(sum);
        }
}

void idct_dc_only(int16_t block[64], const ScaleTable& t) {
    const int32_t dc = block[0];
    int16_t col[8];
    for (int i = 0; i < 8; ++i) col[i] = pass1(mul(t.s[i * 8], dc));
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 8; ++k) block[i * 8 + k] = sample(mul(t.s[k * 8], col[i]));
}

#if defined(__SSE2__)

namespace {

// 8 x int16 times one int16, as two vectors of four exact 32-bit products.
inline void mul_wide(__m128i v, __m128i scalar, __m128i& lo, __m128i& hi) {
    const __m128i pl = _mm_mullo_epi16(v, scalar), ph = _mm_mulhi_epi16(v, scalar);
    lo = _mm_unpacklo_epi16(pl, ph);
    hi = _mm_unpackhi_epi16(pl, ph);
}

inline bool all_zero(__m128i v) { return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF; }

void transpose8x8(__m128i r[8]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Four vectors of pairwise sums (from _mm_madd_epi16) reduced to one vector of their four totals.
inline __m128i reduce4(__m128i m0, __m128i m1, __m128i m2, __m128i m3) {
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(m2, m3), _mm_unpackhi_epi32(m2, m3));
    return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

// The eight dot products of `v` with the rows of `m` (eight products each), as two vectors of four.
inline void dot8(const __m128i m[8], __m128i v, __m128i& lo, __m128i& hi) {
    lo = reduce4(_mm_madd_epi16(m[0], v), _mm_madd_epi16(m[1], v), _mm_madd_epi16(m[2], v), _mm_madd_epi16(m[3], v));
    hi = reduce4(_mm_madd_epi16(m[4], v), _mm_madd_epi16(m[5], v), _mm_madd_epi16(m[6], v), _mm_madd_epi16(m[7], v));
}

}  // namespace

void idct_vector(int16_t block[64], const ScaleTable& t) {
    __m128i s[8];
    for (int k = 0; k < 8; ++k) s[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t.s) + k);
    // Pass 1: u[r][i] = tmp[i][r], the dot product of scale row i with coefficient row r. A zero
    // coefficient row gives a zero u[r].
    __m128i u[8];
    const __m128i round1 = _mm_set1_epi32(0x4000);
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8));
        if (all_zero(row)) {
            u[r] = _mm_setzero_si128();
            continue;
        }
        __m128i lo, hi;
        dot8(s, row, lo, hi);
        lo = _mm_srai_epi32(_mm_add_epi32(lo, round1), 15);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, round1), 15);
        // Keep the low 16 bits of each sum (sign-extended, so the saturating pack is exact).
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
        u[r] = _mm_packs_epi32(lo, hi);
    }
    // Pass 2: with tmp's rows (u transposed), out[i][k] is the dot product of scale row k with
    // tmp row i.
    transpose8x8(u);
    const __m128i round2 = _mm_set1_epi32(0x400000);
    const __m128i lo_clamp = _mm_set1_epi16(-128), hi_clamp = _mm_set1_epi16(127);
    for (int i = 0; i < 8; ++i) {
        __m128i out = _mm_setzero_si128();  // a zero row rounds to zero samples
        if (!all_zero(u[i])) {
            __m128i lo, hi;
            dot8(s, u[i], lo, hi);
            lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), round2), 23);
            hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), round2), 23);
            out = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lo_clamp), hi_clamp);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i * 8), out);
    }
}

void color_row_vector(const int16_t y[8], const int16_t cb[8], const int16_t cr[8], bool is_signed, uint8_t rgb[24]) {
    const __m128i yv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i cbv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
    const __m128i crv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
    const __m128i round = _mm_set1_epi32(128);
    auto finish = [&](__m128i lo, __m128i hi) {
        lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 8);
        hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 8);
        __m128i v = _mm_add_epi16(_mm_packs_epi32(lo, hi), yv);
        v = _mm_srai_epi16(_mm_slli_epi16(v, 7), 7);  // low 9 bits, signed
        return _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-128)), _mm_set1_epi16(127));
    };
    __m128i lo, hi;
    mul_wide(crv, _mm_set1_epi16(359), lo, hi);
    const __m128i r = finish(lo, hi);
    mul_wide(crv, _mm_set1_epi16(-183), lo, hi);
    const __m128i gcb = _mm_and_si128(_mm_mullo_epi16(cbv, _mm_set1_epi16(-88)), _mm_set1_epi16(int16_t(~31)));
    const __m128i sign = _mm_srai_epi16(gcb, 15);
    lo = _mm_add_epi32(lo, _mm_unpacklo_epi16(gcb, sign));
    hi = _mm_add_epi32(hi, _mm_unpackhi_epi16(gcb, sign));
    const __m128i g = finish(lo, hi);
    mul_wide(cbv, _mm_set1_epi16(454), lo, hi);
    const __m128i b = finish(lo, hi);
    const __m128i bias = is_signed ? _mm_setzero_si128() : _mm_set1_epi8(int8_t(0x80));
    alignas(16) uint8_t rg[16], bb[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rg), _mm_xor_si128(_mm_packs_epi16(r, g), bias));
    _mm_store_si128(reinterpret_cast<__m128i*>(bb), _mm_xor_si128(_mm_packs_epi16(b, b), bias));
    for (int p = 0; p < 8; ++p) {
        rgb[p * 3 + 0] = rg[p];
        rgb[p * 3 + 1] = rg[8 + p];
        rgb[p * 3 + 2] = bb[p];
    }
}

#else

void idct_vector(int16_t block[64], const ScaleTable& t) { idct_plain(block, t); }
void color_row_vector(const int16_t y[8], const int16_t cb[8], const int16_t cr[8], bool is_signed, uint8_t rgb[24]) {
    color_row_plain(y, cb, cr, is_signed, rgb);
}

#endif

void color_row_plain(const int16_t y[8], const int16_t cb[8], const int16_t cr[8], bool is_signed, uint8_t rgb[24]) {
    for (int p = 0; p < 8; ++p) {
        const int32_t yy = y[p], b = cb[p], r = cr[p];
        const int32_t rc = component(yy + ((359 * r + 128) >> 8));
        const int32_t gc = component(yy + ((((-88 * b) & ~31) + (-183 * r) + 128) >> 8));
        const int32_t bc = component(yy + ((454 * b + 128) >> 8));
        const int32_t bias = is_signed ? 0 : 128;
        rgb[p * 3 + 0] = uint8_t(rc + bias);
        rgb[p * 3 + 1] = uint8_t(gc + bias);
        rgb[p * 3 + 2] = uint8_t(bc + bias);
    }
}

namespace {

// A scale table of the shape games load (the DCT basis scaled to 16 bits), as the decoder stores it.
ScaleTable check_table() {
    static const int16_t basis[64] = {
        23170, 23170, 23170, 23170, 23170, 23170, 23170, 23170, 32138, 27245, 18204, 6392, -6392, -18204,
        -27245, -32138, 30273, 12539, -12539, -30273, -30273, -12539, 12539, 30273, 27245, -6392, -32138,
        -18204, 18204, 32138, 6392, -27245, 23170, -23170, -23170, 23170, 23170, -23170, -23170, 23170,
        18204, -32138, 6392, 27245, -27245, -6392, 32138, -18204, 12539, -30273, 30273, -12539, -12539,
        30273, -30273, 12539, 6392, -18204, 27245, -32138, 32138, -27245, 18204, -6392,
    };
    ScaleTable t{};
    for (int i = 0; i < 64; ++i) t.s[(i % 8) * 8 + i / 8] = int16_t(basis[i] >> 3);
    return t;
}

[[noreturn]] void mismatch(const char* what, int index) {
    std::fprintf(stderr, "quenvar: MDEC self-check failed: %s differs from the plain form (case %d)\n", what, index);
    std::fflush(stderr);
    std::abort();
}

}  // namespace

void self_check(IdctFn idct, ColorRowFn color_row) {
    const ScaleTable t = check_table();
    uint32_t seed = 0x1234567u;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int n = 0; n < 512; ++n) {
        alignas(16) int16_t a[64] = {}, b[64];
        if (n < 8) {
            a[0] = int16_t(n * 100);
        } else {
            // Sparse blocks like real streams, and some dense ones with extreme values.
            const int count = n % 4 == 0 ? 64 : int(next() % 12) + 1;
            for (int c = 0; c < count; ++c) {
                const int idx = c == 0 ? 0 : int(next() % 64);
                a[idx] = int16_t(int32_t(next() % 32768) - 16384);
            }
        }
        std::memcpy(b, a, sizeof a);
        idct(a, t);
        bool dc_only = true;
        for (int i = 1; i < 64; ++i) dc_only = dc_only && b[i] == 0;
        if (dc_only) {
            alignas(16) int16_t c[64];
            std::memcpy(c, b, sizeof b);
            idct_dc_only(c, t);
            idct_plain(b, t);
            if (std::memcmp(b, c, sizeof b) != 0) mismatch("the DC shortcut", n);
        } else {
            idct_plain(b, t);
        }
        if (std::memcmp(a, b, sizeof a) != 0) mismatch("the vector IDCT", n);
    }
    for (int n = 0; n < 320; ++n) {
        int16_t y[8], cb[8], cr[8];
        for (int p = 0; p < 8; ++p) {
            y[p] = int16_t(int32_t(next() % 256) - 128);
            cb[p] = int16_t(int32_t(next() % 256) - 128);
            cr[p] = int16_t(int32_t(next() % 256) - 128);
        }
        uint8_t a[24], b[24];
        const bool is_signed = n >= 256;
        color_row(y, cb, cr, is_signed, a);
        color_row_plain(y, cb, cr, is_signed, b);
        if (std::memcmp(a, b, sizeof a) != 0) mismatch("the vector colour conversion", n);
    }
}

}  // namespace mdec_kernels
