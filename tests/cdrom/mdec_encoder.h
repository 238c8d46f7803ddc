// A small encoder for MDEC streams, written from the decoder's definition in floating point: colour
// to Y/Cb/Cr, an orthonormal 8x8 DCT, quantisation and run-length coding in zigzag order. It makes
// test streams of known pictures; the decoder must give the picture back within its rounding.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mdec_test {

// The scale table games load (the DCT basis in 16 bits), row k = basis of frequency k.
inline std::vector<uint16_t> scale_table_halfwords() {
    std::vector<uint16_t> t(64);
    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n) {
            const double c = k == 0 ? std::sqrt(0.5) : 1.0;
            t[k * 8 + n] = uint16_t(int16_t(std::lround(c * std::cos((2 * n + 1) * k * M_PI / 16) * 32768.0)));
        }
    return t;
}

struct Rgb {
    int r, g, b;
};

// A picture of w x h pixels (multiples of 16), row-major.
struct Picture {
    int w, h;
    std::vector<Rgb> px;
    const Rgb& at(int x, int y) const { return px[size_t(y) * w + x]; }
};

constexpr int kZigzagJpeg[64] = {  // zigzag position -> row * 8 + column (JPEG order)
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

struct Encoder {
    int q = 4;          // quantiser scale in every DC word
    int dc_quant = 4;   // quantisation entry 0
    int ac_quant = 2;   // every other entry

    std::vector<uint8_t> quant_table() const {
        std::vector<uint8_t> t(64, uint8_t(ac_quant));
        t[0] = uint8_t(dc_quant);
        return t;
    }

    // One block of 64 samples (-128..127, row-major) as RLE halfwords, ended by 0xFE00.
    void block(const double* f, std::vector<uint16_t>& out) const {
        double F[64];
        for (int v = 0; v < 8; ++v)
            for (int u = 0; u < 8; ++u) {
                double s = 0;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x)
                        s += basis(v, y) * basis(u, x) * f[y * 8 + x];
                F[v * 8 + u] = s;
            }
        // The decoder's output is its coefficients' orthonormal inverse transform: a DC value v
        // becomes v e, an AC value (v x entry x q + 4) / 8.
        auto pick = [](double c, double step) {
            const int v = int(std::lround(c / step));
            return v < -511 ? -511 : v > 511 ? 511 : v;
        };
        const int dc = pick(F[0], double(dc_quant));
        out.push_back(uint16_t((q << 10) | (dc & 0x3FF)));
        int run = 0;
        for (int z = 1; z < 64; ++z) {
            const int jp = kZigzagJpeg[z];
            const int a = pick(F[jp], ac_quant * q / 8.0);
            if (a == 0) {
                ++run;
                continue;
            }
            out.push_back(uint16_t((run << 10) | (a & 0x3FF)));
            run = 0;
        }
        out.push_back(0xFE00);
    }

    // Colour macroblocks, columns of 16 pixels from top to bottom, then left to right (the order
    // movie players feed them); the stream is padded to a whole number of words.
    std::vector<uint16_t> color(const Picture& p) const {
        std::vector<uint16_t> out;
        for (int mx = 0; mx < p.w; mx += 16)
            for (int my = 0; my < p.h; my += 16) {
                double y[4][64], cb[64] = {}, cr[64] = {};
                for (int py = 0; py < 16; ++py)
                    for (int px = 0; px < 16; ++px) {
                        const Rgb& c = p.at(mx + px, my + py);
                        const double Y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
                        y[(py / 8) * 2 + px / 8][(py % 8) * 8 + px % 8] = Y - 128.0;
                        cb[(py / 2) * 8 + px / 2] += (c.b - Y) / 1.772 / 4.0;
                        cr[(py / 2) * 8 + px / 2] += (c.r - Y) / 1.402 / 4.0;
                    }
                block(cr, out);
                block(cb, out);
                for (auto& b : y) block(b, out);
            }
        if (out.size() % 2) out.push_back(0xFE00);
        return out;
    }

    // Monochrome blocks of a grey picture, left to right, top to bottom in 8 x 8 steps.
    std::vector<uint16_t> mono(const std::vector<int>& grey, int w, int h) const {
        std::vector<uint16_t> out;
        for (int by = 0; by < h; by += 8)
            for (int bx = 0; bx < w; bx += 8) {
                double f[64];
                for (int i = 0; i < 64; ++i) f[i] = grey[size_t(by + i / 8) * w + bx + i % 8] - 128.0;
                block(f, out);
            }
        if (out.size() % 2) out.push_back(0xFE00);
        return out;
    }

    // The picture as the stream carries it: each pixel's own luminance with the chroma its 2 x 2
    // group shares, back in R, G, B.
    static Rgb subsampled(const Picture& p, int x, int y) {
        double cb = 0, cr = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                const Rgb& c = p.at((x & ~1) + dx, (y & ~1) + dy);
                const double Y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
                cb += (c.b - Y) / 1.772 / 4.0;
                cr += (c.r - Y) / 1.402 / 4.0;
            }
        const Rgb& c = p.at(x, y);
        const double Y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
        return {int(std::lround(Y + 1.402 * cr)), int(std::lround(Y - 0.344 * cb - 0.714 * cr)),
                int(std::lround(Y + 1.772 * cb))};
    }

    static double basis(int k, int n) {
        const double c = k == 0 ? std::sqrt(0.125) : 0.5;
        return c * std::cos((2 * n + 1) * k * M_PI / 16);
    }
};

}  // namespace mdec_test
