// MDEC kernels. The transform sums its products exactly, as the console's decoder does: the first
// pass in 32 bits (a coefficient of at most 0x400 times a 16-bit basis word, eight times, fits),
// the second in 64; the vector form splits each first-pass sum in three parts whose products sum
// exactly in 32 bits and puts the parts back together with the same rounding.
#include "mdec/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mdec_kernels {

namespace {

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Basis word k at sample n, as the guest sent it.
inline int32_t basis(const ScaleTable& t, int k, int n) { return t.s[n * 8 + k]; }

// The second pass's sum (32 fractional bits) to a sample: rounded at bit 31, wrapped to 9 bits,
// clamped.
inline int16_t sample(int64_t sum) {
    const int32_t r = int32_t((sum >> 32) + ((sum >> 31) & 1));
    return int16_t(clamp(int32_t(uint32_t(r) << 23) >> 23, -128, 127));
}

// The colour of one component: the low 9 bits as a signed number, clamped to -128..127.
inline int32_t component(int32_t v) {
    v = int32_t(uint32_t(v) << 23) >> 23;
    return clamp(v, -128, 127);
}

}  // namespace

void idct_plain(int16_t block[64], const ScaleTable& t) {
    // tmp[y][x]: coefficient column y through the vertical basis, at sample x.
    int32_t tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int32_t sum = 0;
            for (int z = 0; z < 8; ++z) sum += int32_t(block[z * 8 + y]) * basis(t, z, x);
            tmp[y * 8 + x] = sum;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int64_t sum = 0;
            for (int z = 0; z < 8; ++z) sum += int64_t(tmp[z * 8 + y]) * basis(t, z, x);
            block[y * 8 + x] = sample(sum);
        }
}

void idct_dc_only(int16_t block[64], const ScaleTable& t) {
    const int32_t dc = block[0];
    int32_t col[8];
    for (int y = 0; y < 8; ++y) col[y] = dc * basis(t, 0, y);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) block[y * 8 + x] = sample(int64_t(col[y]) * basis(t, 0, x));
}

#if defined(__SSE2__)

namespace {

// 8 x int16 times one int16, as two vectors of four exact 32-bit products.
inline void mul_wide(__m128i v, __m128i scalar, __m128i& lo, __m128i& hi) {
    const __m128i pl = _mm_mullo_epi16(v, scalar), ph = _mm_mulhi_epi16(v, scalar);
    lo = _mm_unpacklo_epi16(pl, ph);
    hi = _mm_unpackhi_epi16(pl, ph);
}

// The table last seen, laid out for the two passes: a decode uses one table for all its blocks.
// rows: basis z over the eight samples (row z); pairs: rows 2p and 2p + 1 interleaved, samples 0-3
// and 4-7, for the second pass's pairwise products.
struct BasisRows {
    alignas(16) int16_t source[64];
    alignas(16) int16_t rows[64];
    __m128i pairs[4][2];
    bool valid;
};

const BasisRows& basis_rows(const ScaleTable& t) {
    static BasisRows b;
    if (b.valid && std::memcmp(b.source, t.s, sizeof b.source) == 0) return b;
    std::memcpy(b.source, t.s, sizeof b.source);
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 8; ++x) b.rows[z * 8 + x] = t.s[x * 8 + z];
    for (int p = 0; p < 4; ++p) {
        const __m128i r0 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.rows + 2 * p * 8));
        const __m128i r1 = _mm_load_si128(reinterpret_cast<const __m128i*>(b.rows + (2 * p + 1) * 8));
        b.pairs[p][0] = _mm_unpacklo_epi16(r0, r1);
        b.pairs[p][1] = _mm_unpackhi_epi16(r0, r1);
    }
    b.valid = true;
    return b;
}

// One part of the second pass for one output row: the pairs (part[2p][y], part[2p + 1][y]) as
// 32-bit lanes of `pair[p]`, lane `L`, times the basis pairs.
template <int L>
inline void part_row(const __m128i pair[4], const __m128i (&basis)[4][2], __m128i& lo, __m128i& hi) {
    lo = hi = _mm_setzero_si128();
    for (int p = 0; p < 4; ++p) {
        const __m128i v = _mm_shuffle_epi32(pair[p], _MM_SHUFFLE(L, L, L, L));
        lo = _mm_add_epi32(lo, _mm_madd_epi16(basis[p][0], v));
        hi = _mm_add_epi32(hi, _mm_madd_epi16(basis[p][1], v));
    }
}

}  // namespace

void idct_vector(int16_t block[64], const ScaleTable& t) {
    const BasisRows& b = basis_rows(t);
    const int16_t* rows = b.rows;
    // Pass 1, a row of eight samples per coefficient column; zero coefficients add nothing.
    __m128i tlo[8], thi[8];
    for (int y = 0; y < 8; ++y) {
        __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
        for (int z = 0; z < 8; ++z) {
            const int16_t c = block[z * 8 + y];
            if (!c) continue;
            __m128i pl, ph;
            mul_wide(_mm_load_si128(reinterpret_cast<const __m128i*>(rows + z * 8)), _mm_set1_epi16(c), pl, ph);
            lo = _mm_add_epi32(lo, pl);
            hi = _mm_add_epi32(hi, ph);
        }
        tlo[y] = lo;
        thi[y] = hi;
    }
    // Pass 2. Each first-pass sum t (29 bits) is a x 2^16 + c x 2^8 + d, with a signed and c, d in
    // 0..255: each part's products sum exactly in 32 bits, and with A, C, D those sums the sample is
    // (A + ((C + (D >> 8)) >> 8) + 2^15) >> 16, the same as rounding the whole sum at bit 31.
    // Rows of tmp as parts (16-bit, lane x = sample), then pairs of rows z = 2p, 2p + 1.
    __m128i pa[4][2], pc[4][2], pd[4][2];
    const __m128i m8 = _mm_set1_epi32(0xFF);
    for (int p = 0; p < 4; ++p) {
        __m128i ra[2], rc[2], rd[2];
        for (int k = 0; k < 2; ++k) {
            const int y = 2 * p + k;
            ra[k] = _mm_packs_epi32(_mm_srai_epi32(tlo[y], 16), _mm_srai_epi32(thi[y], 16));
            rc[k] = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(tlo[y], 8), m8), _mm_and_si128(_mm_srli_epi32(thi[y], 8), m8));
            rd[k] = _mm_packs_epi32(_mm_and_si128(tlo[y], m8), _mm_and_si128(thi[y], m8));
        }
        pa[p][0] = _mm_unpacklo_epi16(ra[0], ra[1]);
        pa[p][1] = _mm_unpackhi_epi16(ra[0], ra[1]);
        pc[p][0] = _mm_unpacklo_epi16(rc[0], rc[1]);
        pc[p][1] = _mm_unpackhi_epi16(rc[0], rc[1]);
        pd[p][0] = _mm_unpacklo_epi16(rd[0], rd[1]);
        pd[p][1] = _mm_unpackhi_epi16(rd[0], rd[1]);
    }
    const __m128i round = _mm_set1_epi32(1 << 15);
    const __m128i lo_clamp = _mm_set1_epi16(-128), hi_clamp = _mm_set1_epi16(127);
    auto finish = [&](int y, __m128i alo, __m128i ahi, __m128i clo, __m128i chi, __m128i dlo, __m128i dhi) {
        __m128i lo = _mm_srai_epi32(_mm_add_epi32(clo, _mm_srai_epi32(dlo, 8)), 8);
        __m128i hi = _mm_srai_epi32(_mm_add_epi32(chi, _mm_srai_epi32(dhi, 8)), 8);
        lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(alo, lo), round), 16);
        hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(ahi, hi), round), 16);
        // The low 9 bits as a signed number, then the clamp.
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
        const __m128i out = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lo_clamp), hi_clamp);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + y * 8), out);
    };
    // Output row y takes lane y % 4 of the pairs of its half (samples 0-3 or 4-7 of the rows).
#define QV_ROW(Y, H, L)                                                                                \
    do {                                                                                               \
        const __m128i qa[4] = {pa[0][H], pa[1][H], pa[2][H], pa[3][H]};                                \
        const __m128i qc[4] = {pc[0][H], pc[1][H], pc[2][H], pc[3][H]};                                \
        const __m128i qd[4] = {pd[0][H], pd[1][H], pd[2][H], pd[3][H]};                                \
        __m128i alo, ahi, clo, chi, dlo, dhi;                                                          \
        part_row<L>(qa, b.pairs, alo, ahi);                                                            \
        part_row<L>(qc, b.pairs, clo, chi);                                                            \
        part_row<L>(qd, b.pairs, dlo, dhi);                                                            \
        finish(Y, alo, ahi, clo, chi, dlo, dhi);                                                       \
    } while (0)
    QV_ROW(0, 0, 0);
    QV_ROW(1, 0, 1);
    QV_ROW(2, 0, 2);
    QV_ROW(3, 0, 3);
    QV_ROW(4, 1, 0);
    QV_ROW(5, 1, 1);
    QV_ROW(6, 1, 2);
    QV_ROW(7, 1, 3);
#undef QV_ROW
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
    for (int i = 0; i < 64; ++i) t.s[(i % 8) * 8 + i / 8] = basis[i];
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
            a[0] = int16_t(n * 146 - 0x400 * (n & 1));
        } else {
            // Sparse blocks like real streams, and some dense ones with extreme values.
            const int count = n % 4 == 0 ? 64 : int(next() % 12) + 1;
            for (int c = 0; c < count; ++c) {
                const int idx = c == 0 ? 0 : int(next() % 64);
                a[idx] = int16_t(int32_t(next() % 2048) - 1024);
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
