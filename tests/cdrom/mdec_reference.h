// A decoder of MDEC streams written from the console's published rules, apart from the device's code:
// run-length words in the standard zigzag order (a scale of 0 takes each value twice, unzigzagged),
// the DC term times quantisation entry 0, the AC terms (v x entry x scale + 4) / 8, the clamp to
// -0x400..0x3FF, the two-pass IDCT over the scale table as the guest sends it with one rounding at
// the end, the colour equations and the output packings. Tests hold the device's output, and the
// demo's movie, against it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "cdrom/mdec_encoder.h"

namespace mdec_ref {

struct Tables {
    uint8_t qy[64], qc[64];
    int16_t scale[64];  // row f = the basis of frequency f, as the guest sends it
};

inline int sext10(uint16_t h) { return (h & 0x3FF) >= 0x200 ? int(h & 0x3FF) - 0x400 : int(h & 0x3FF); }
inline int clamp_i(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// One block: coefficients at [row = vertical frequency][column = horizontal frequency].
inline void ref_coefficients(const std::vector<uint16_t>& in, size_t& pos, const uint8_t* qt, int blk[64]) {
    for (int i = 0; i < 64; ++i) blk[i] = 0;
    while (in[pos] == 0xFE00) ++pos;
    uint16_t n = in[pos++];
    const int q_scale = n >> 10;
    int k = 0;
    int val = q_scale == 0 ? sext10(n) * 2 : sext10(n) * qt[0];
    for (;;) {
        val = clamp_i(val, -0x400, 0x3FF);
        blk[q_scale == 0 ? k : mdec_test::kZigzagJpeg[k]] = val;
        if (pos >= in.size()) break;
        n = in[pos++];
        k += (n >> 10) + 1;
        if (k > 63) break;
        val = q_scale == 0 ? sext10(n) * 2 : (sext10(n) * qt[k] * q_scale + 4) / 8;
    }
}

// Samples -128..127, row-major: two passes of sum(src[y + z*8] x scale[x + z*8]) into dst[x + y*8],
// the products summed exactly; the final sum has 32 fractional bits, rounded half up, wrapped to a
// signed 9-bit value and clamped.
inline void ref_idct(const int blk[64], const int16_t* scale, int out[64]) {
    int64_t a[64], b[64];
    for (int i = 0; i < 64; ++i) a[i] = blk[i];
    int64_t* src = a;
    int64_t* dst = b;
    for (int pass = 0; pass < 2; ++pass) {
        for (int x = 0; x < 8; ++x)
            for (int y = 0; y < 8; ++y) {
                int64_t sum = 0;
                for (int z = 0; z < 8; ++z) sum += src[y + z * 8] * scale[x + z * 8];
                dst[x + y * 8] = sum;
            }
        std::swap(src, dst);
    }
    for (int i = 0; i < 64; ++i) {
        const int64_t r = (src[i] >> 32) + ((src[i] >> 31) & 1);
        int v = int(r & 0x1FF);
        if (v >= 0x100) v -= 0x200;
        out[i] = clamp_i(v, -128, 127);
    }
}

inline int ref_component(int v) {
    v &= 0x1FF;
    if (v >= 0x100) v -= 0x200;
    return clamp_i(v, -128, 127);
}

// The decoder's output bytes for a whole stream at the given depth.
inline std::vector<uint8_t> ref_decode(const std::vector<uint16_t>& in, const Tables& t, int depth, bool is_signed, bool bit15) {
    std::vector<uint8_t> out;
    size_t pos = 0;
    auto more = [&] {
        size_t p = pos;
        while (p < in.size() && in[p] == 0xFE00) ++p;
        return p < in.size();
    };
    while (more()) {
        if (depth <= 1) {
            int c[64], y[64];
            ref_coefficients(in, pos, t.qy, c);
            ref_idct(c, t.scale, y);
            uint8_t px[64];
            for (int i = 0; i < 64; ++i) px[i] = uint8_t(is_signed ? y[i] : y[i] + 128);
            if (depth == 1) out.insert(out.end(), px, px + 64);
            else
                for (int i = 0; i < 64; i += 2) out.push_back(uint8_t((px[i] >> 4) | ((px[i + 1] >> 4) << 4)));
            continue;
        }
        int blocks[6][64];
        for (int b = 0; b < 6; ++b) {
            int c[64];
            ref_coefficients(in, pos, b < 2 ? t.qc : t.qy, c);
            ref_idct(c, t.scale, blocks[b]);
        }
        for (int py = 0; py < 16; ++py)
            for (int px = 0; px < 16; ++px) {
                const int yb = 2 + (py / 8) * 2 + px / 8;
                const int Y = blocks[yb][(py % 8) * 8 + px % 8];
                const int cr = blocks[0][(py / 2) * 8 + px / 2], cb = blocks[1][(py / 2) * 8 + px / 2];
                const int rgb[3] = {
                    ref_component(Y + ((359 * cr + 128) >> 8)),
                    ref_component(Y + ((((-88 * cb) & ~31) + (-183 * cr) + 128) >> 8)),
                    ref_component(Y + ((454 * cb + 128) >> 8)),
                };
                if (depth == 2) {
                    for (int c : rgb) out.push_back(uint8_t(is_signed ? c : c + 128));
                } else {
                    uint16_t w = 0;
                    for (int c = 0; c < 3; ++c) {
                        const int u = rgb[c] + 128;
                        w |= uint16_t(std::min(31, ((u & 0xFC) + 4) >> 3) << (5 * c));
                    }
                    if (is_signed) w ^= 0x4210;
                    if (bit15) w ^= 0x8000;
                    out.push_back(uint8_t(w));
                    out.push_back(uint8_t(w >> 8));
                }
            }
    }
    return out;
}

// The six transformed blocks of each colour macroblock in the stream, in the order they come: Cr
// and Cb (with the colour table), then Y1..Y4 (with the luminance table).
using Macroblock = std::array<std::array<int, 64>, 6>;
inline std::vector<Macroblock> ref_macroblocks(const std::vector<uint16_t>& in, const Tables& t) {
    std::vector<Macroblock> out;
    size_t pos = 0;
    for (;;) {
        while (pos < in.size() && in[pos] == 0xFE00) ++pos;
        if (pos >= in.size()) break;
        Macroblock m;
        for (int b = 0; b < 6; ++b) {
            int c[64];
            ref_coefficients(in, pos, b < 2 ? t.qc : t.qy, c);
            ref_idct(c, t.scale, m[size_t(b)].data());
        }
        out.push_back(m);
    }
    return out;
}

// Pixel (x, y) of a macroblock: its own luminance block's sample and the chroma of its 2 x 2 group.
struct Yuv {
    int y, cb, cr;
};
inline Yuv ref_pixel(const Macroblock& m, int x, int y) {
    const int yb = 2 + (y / 8) * 2 + x / 8, c = (y / 2) * 8 + x / 2;
    return {m[size_t(yb)][size_t((y % 8) * 8 + x % 8)], m[1][size_t(c)], m[0][size_t(c)]};
}

// The colour equations in their published decimal form, before the output offset and clamped to
// -128..127. (The console's 9-bit wrap of sums past -256..255 is left out: callers stay inside.)
inline void published_rgb(const Yuv& p, double rgb[3]) {
    rgb[0] = p.y + 1.402 * p.cr;
    rgb[1] = p.y - 0.3437 * p.cb - 0.7143 * p.cr;
    rgb[2] = p.y + 1.772 * p.cb;
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(rgb[i], -128.0, 127.0);
}

}  // namespace mdec_ref
