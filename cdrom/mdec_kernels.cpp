// MDEC kernels. The transform sums its products exactly, as the console's decoder does: the first
// pass in 32 bits (a coefficient of at most 0x400 times a 16-bit basis word, eight times, fits),
// the second in 64; the vector form runs the second pass in doubles, whose 53-bit mantissa holds
// every product and partial sum exactly, so it rounds at the same place.
#include "cdrom/mdec_kernels.h"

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

}  // namespace

void idct_vector(int16_t block[64], const ScaleTable& t) {
    // Basis rows (row z = basis z over the eight samples), as 16-bit words and as doubles.
    alignas(16) int16_t rows[64];
    for (int z = 0; z < 8; ++z)
        for (int x = 0; x < 8; ++x) rows[z * 8 + x] = t.s[x * 8 + z];
    __m128d drow[8][4];
    for (int z = 0; z < 8; ++z)
        for (int h = 0; h < 4; ++h) drow[z][h] = _mm_set_pd(rows[z * 8 + 2 * h + 1], rows[z * 8 + 2 * h]);
    // Pass 1, a row of eight samples per coefficient column; zero coefficients add nothing.
    alignas(16) int32_t tmp[64];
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
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp + y * 8), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(tmp + y * 8 + 4), hi);
    }
    // Pass 2 in doubles: every sum is an integer below 2^47 in magnitude. Adding 2^31 rounds at
    // bit 31; adding 2^47 as well keeps it positive, so truncation is the floor.
    const __m128d bias = _mm_set1_pd(2147483648.0 + 140737488355328.0), scale = _mm_set1_pd(1.0 / 4294967296.0);
    const __m128i offset = _mm_set1_epi32(1 << 15);
    const __m128i lo_clamp = _mm_set1_epi16(-128), hi_clamp = _mm_set1_epi16(127);
    for (int y = 0; y < 8; ++y) {
        __m128d acc[4] = {_mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd()};
        for (int z = 0; z < 8; ++z) {
            const int32_t v = tmp[z * 8 + y];
            if (!v) continue;
            const __m128d m = _mm_set1_pd(double(v));
            for (int h = 0; h < 4; ++h) acc[h] = _mm_add_pd(acc[h], _mm_mul_pd(drow[z][h], m));
        }
        __m128i q[4];
        for (int h = 0; h < 4; ++h)
            q[h] = _mm_sub_epi32(_mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(acc[h], bias), scale)), offset);
        __m128i lo = _mm_unpacklo_epi64(q[0], q[1]), hi = _mm_unpacklo_epi64(q[2], q[3]);
        // The low 9 bits as a signed number, then the clamp.
        lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
        hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
        const __m128i out = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(lo, hi), lo_clamp), hi_clamp);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + y * 8), out);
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
