// The MDEC stream encoder. The decoder's arithmetic (the coefficient scaling and its rounding) is
// mirrored here so each coefficient is given the code whose decoded value lies nearest.
#include "tools/mkmovie/movie_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace QuenvarV4::mkmovie {

// Compresses RGB pictures into one run of 32-bit words. encode_movie checks its input, then writes
// a header, the quantiser tables, each picture behind its length, and a check word over all of it.
// encode_picture splits a picture into 8x8 blocks of brightness and colour difference, and
// encode_block transforms, quantises and run-length codes each one. Samples and coefficients are
// row-major while codes and quantiser entries follow the scan order, and this table, from scan
// position to row-major index, joins the two.
const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

constexpr uint8_t kIntraMatrix[64] = {  // row-major
    2,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

constexpr int kCosBits = 14;

// basis(k, n) = c(k) cos((2n + 1) k pi / 16) in 2.14 fixed point; c(0) = sqrt(1/8), else 1/2.
const std::array<int32_t, 64>& cosine_table() {
    // Filled on the first call and kept. Row k = 0 holds 5793 eight times, from sqrt(0.125) *
    // 16384 = 5792.6.
    static const std::array<int32_t, 64> table = [] {
        std::array<int32_t, 64> t{};
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n) {
                const double c = k == 0 ? std::sqrt(0.125) : 0.5;
                t[size_t(k * 8 + n)] = int32_t(std::lround(c * std::cos((2 * n + 1) * k * M_PI / 16) * (1 << kCosBits)));
            }
        return t;
    }();
    return table;
}

// What the decoder makes of a code: the coefficient itself (the orthonormal DCT's), clamped.
int32_t decoded_dc(int v, int entry) { return std::clamp(v * entry, -0x400, 0x3FF); }
// The division truncates toward zero, so rounding differs by sign: a product of 12 gives 2, but
// -12 gives -1. This is why nearest_code compares decoded values and does not rely on the quotient
// alone.
int32_t decoded_ac(int a, int scale) { return std::clamp((a * scale + 4) / 8, -0x400, 0x3FF); }

// The code in -511..511 whose decoded value is nearest `target`.
template <typename Decode>
int nearest_code(double target, double step, Decode decode) {
    // The quotient can miss by one because of the decoder's rounding, so its neighbours are tried
    // too. Code 0 is the starting choice and a tie keeps the earlier one. With target 7.5 and an
    // AC scale of 38 the step is 4.75 and the guess 2; codes 1 and 2 decode to 5 and 10, both 2.5
    // away, and 1 is kept. step must not be 0.
    const int guess = int(std::lround(target / step));
    int best = 0;
    double best_error = std::fabs(target);
    for (int v = guess - 1; v <= guess + 1; ++v) {
        const int c = std::clamp(v, -511, 511);
        const double e = std::fabs(target - double(decode(c)));
        if (e < best_error) {
            best = c;
            best_error = e;
        }
    }
    return best;
}

}  // namespace

// Reordered to the scan order in which encode_block indexes it: entry 3 is
// kIntraMatrix[kZigzag[3]] = kIntraMatrix[16] = 19.
const uint8_t kStandardQuant[64] = {
#define Q(z) kIntraMatrix[kZigzag[z]]
    Q(0),  Q(1),  Q(2),  Q(3),  Q(4),  Q(5),  Q(6),  Q(7),  Q(8),  Q(9),  Q(10), Q(11), Q(12),
    Q(13), Q(14), Q(15), Q(16), Q(17), Q(18), Q(19), Q(20), Q(21), Q(22), Q(23), Q(24), Q(25),
    Q(26), Q(27), Q(28), Q(29), Q(30), Q(31), Q(32), Q(33), Q(34), Q(35), Q(36), Q(37), Q(38),
    Q(39), Q(40), Q(41), Q(42), Q(43), Q(44), Q(45), Q(46), Q(47), Q(48), Q(49), Q(50), Q(51),
    Q(52), Q(53), Q(54), Q(55), Q(56), Q(57), Q(58), Q(59), Q(60), Q(61), Q(62), Q(63),
#undef Q
};

// Two one-dimensional passes, rows then columns, give 8 times the orthonormal coefficient. A flat
// block of 100 gives 2263 in each row's first entry and 6401 for the DC, which is 800.1 after
// division by 8. With samples in -128..127 the sums peak near 134 million, well inside 32 bits.
void forward_dct(const int16_t samples[64], int32_t coefficients[64]) {
    const auto& c = cosine_table();
    // Rows: t[y][u] keeps 3 fractional bits; columns: the result too.
    int32_t t[64];
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            int32_t s = 0;
            for (int x = 0; x < 8; ++x) s += c[size_t(u * 8 + x)] * samples[y * 8 + x];
            t[y * 8 + u] = (s + (1 << (kCosBits - 4))) >> (kCosBits - 3);
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            int32_t s = 0;
            for (int y = 0; y < 8; ++y) s += c[size_t(v * 8 + y)] * t[y * 8 + u];
            coefficients[v * 8 + u] = (s + (1 << (kCosBits - 1))) >> kCosBits;
        }
}

// The first halfword has q in its upper bits and the DC code in the low ten; the DC is not scaled
// by q. Each later one has the count of zeros skipped and a non-zero code. After a code, two zeros
// and then -1 give 2 << 10 | 0x3FF = 0xBFF. Zeros after the last code are not written, as the
// end-of-block code covers them. The run is at most 62, so it fits six bits.
void encode_block(const int16_t samples[64], const uint8_t quant[64], int q, std::vector<uint16_t>& out) {
    int32_t f[64];
    forward_dct(samples, f);
    // forward_dct gives 8 times the coefficient the decoder wants.
    const int dc = nearest_code(f[0] / 8.0, quant[0], [&](int v) { return decoded_dc(v, quant[0]); });
    out.push_back(uint16_t((q << 10) | (dc & 0x3FF)));
    int run = 0;
    for (int z = 1; z < 64; ++z) {
        const int scale = quant[z] * q;
        const int a = nearest_code(f[kZigzag[z]] / 8.0, scale / 8.0, [&](int v) { return decoded_ac(v, scale); });
        if (a == 0) {
            ++run;
            continue;
        }
        out.push_back(uint16_t((run << 10) | (a & 0x3FF)));
        run = 0;
    }
    out.push_back(kEndOfBlock);
}

std::vector<uint16_t> encode_picture(const Picture& p, const uint8_t quant[64], int q) {
    std::vector<uint16_t> out;
    // Macroblocks go down each column before moving right. Both sides must be multiples of
    // kMacroblock, which encode_movie checks, or the 16-pixel loops would leave the picture.
    for (int mx = 0; mx < p.width; mx += kMacroblock)
        for (int my = 0; my < p.height; my += kMacroblock) {
            int16_t y[4][64];
            double cb[64] = {}, cr[64] = {};
            for (int py = 0; py < 16; ++py)
                for (int px = 0; px < 16; ++px) {
                    const uint8_t* c = &p.rgb[(size_t(my + py) * size_t(p.width) + size_t(mx + px)) * 3];
                    const double r = c[0], g = c[1], b = c[2];
                    const double lum = 0.299 * r + 0.587 * g + 0.114 * b;
                    // Picks one of four 8x8 blocks, then the place in it: px = 9, py = 3 is block
                    // 1, index 25. Subtracting 128 centres brightness on zero.
                    y[(py / 8) * 2 + px / 8][(py % 8) * 8 + px % 8] = int16_t(std::lround(lum - 128.0));
                    // Each 2x2 group of pixels shares one colour sample, so each adds a quarter.
                    // Rounding waits until the sum is complete.
                    cb[(py / 2) * 8 + px / 2] += (b - lum) / 1.772 / 4.0;
                    cr[(py / 2) * 8 + px / 2] += (r - lum) / 1.402 / 4.0;
                }
            int16_t cb16[64], cr16[64];
            for (int i = 0; i < 64; ++i) {
                cb16[i] = int16_t(std::lround(cb[i]));
                cr16[i] = int16_t(std::lround(cr[i]));
            }
            // Blocks carry no label, so the decoder knows them by this order: Cr, Cb, then
            // brightness top left, top right, bottom left, bottom right.
            encode_block(cr16, quant, q, out);
            encode_block(cb16, quant, q, out);
            for (const auto& block : y) encode_block(block, quant, q, out);
        }
    return out;
}

// Rotates left by five bits before each XOR, so the result depends on the order of the words as
// well as their values.
uint32_t movie_check_word(const uint32_t* words, size_t count) {
    uint32_t c = 0x51564E52u;
    for (size_t i = 0; i < count; ++i) c = (c << 5 | c >> 27) ^ words[i];
    return c;
}

// *words is replaced only after every check has passed; a failure sets *error and leaves *words
// alone.
bool encode_movie(const std::vector<Picture>& frames, const MovieOptions& o, std::vector<uint32_t>* words,
                  std::string* error) {
    if (frames.empty()) {
        *error = "a movie needs at least one frame";
        return false;
    }
    const int w = frames[0].width, h = frames[0].height;
    if (w <= 0 || h <= 0 || w % kMacroblock || h % kMacroblock || w > kMaxDimension || h > kMaxDimension) {
        *error = fmt::format("a movie is 16 to {} pixels wide and tall in steps of 16, not {}x{}", kMaxDimension, w, h);
        return false;
    }
    if (o.q < 1 || o.q > 63) {
        *error = fmt::format("the quantiser scale is 1 to 63, not {}", o.q);
        return false;
    }
    // The exact byte count matters because encode_picture indexes rgb without checks of its own.
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i].width != w || frames[i].height != h || frames[i].rgb.size() != size_t(w) * size_t(h) * 3) {
            *error = fmt::format("frame {} is not a {}x{} picture", i, w, h);
            return false;
        }
    std::vector<uint32_t>& out = *words;
    // Width is in the low half of the second word and height in the high half: 320x240 gives
    // 0x00F00140.
    out = {kMovieMagic, uint32_t(w) | uint32_t(h) << 16, uint32_t(frames.size()), o.vblanks_per_frame};
    // The same table is written twice, since the MDEC takes one for brightness and one for colour.
    // The first word is 0x13101002, from entries 2, 16, 16, 19.
    for (int table = 0; table < 2; ++table)
        for (int i = 0; i < 64; i += 4)
            out.push_back(kStandardQuant[i] | kStandardQuant[i + 1] << 8 | kStandardQuant[i + 2] << 16 |
                          uint32_t(kStandardQuant[i + 3]) << 24);
    for (const Picture& frame : frames) {
        // Padded with end-of-block codes to whole DMA blocks. This also makes the count even,
        // which the pairing below needs.
        std::vector<uint16_t> half = encode_picture(frame, kStandardQuant, o.q);
        while (half.size() % (2 * kDmaBlockWords)) half.push_back(kEndOfBlock);
        // The length in words, padding included, goes ahead of the picture's data.
        out.push_back(uint32_t(half.size() / 2));
        for (size_t i = 0; i < half.size(); i += 2) out.push_back(half[i] | uint32_t(half[i + 1]) << 16);
    }
    // Covers every word before it, header included, so it must be added last.
    out.push_back(movie_check_word(out.data(), out.size()));
    return true;
}

}  // namespace QuenvarV4::mkmovie
