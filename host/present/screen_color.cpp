// Screen colour tables: decode each 5-bit channel with the model's gamma and white level, convert from
// the model's primaries to the output's (both D65, so no adaptation), lift the black, sRGB-encode.
#include "host/present/screen_color.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// CIE xy chromaticities of the red, green and blue primaries.
struct Primaries {
    double rx, ry, gx, gy, bx, by;
};
constexpr double kWhiteX = 0.3127, kWhiteY = 0.329;
constexpr Primaries kSmpteC{0.63, 0.34, 0.31, 0.595, 0.155, 0.07};
constexpr Primaries kTrinitron{0.625, 0.34, 0.28, 0.595, 0.155, 0.07};
constexpr Primaries kSrgb{0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
constexpr Primaries kP3{0.68, 0.32, 0.265, 0.69, 0.15, 0.06};

// gamma and white_level shape the linear input before the matrix; black_level is applied after it,
// in encode.
struct Model {
    Primaries prim;
    double gamma;
    double white_level;
    double black_level;
};

using Mat = double[3][3];

// Cofactors divided by the determinant, so m must be invertible. The elements are copied out
// first, which lets out be the same matrix as m.
void invert(const Mat m, Mat out) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], i = m[2][2];
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    out[0][0] = A / det, out[0][1] = -(b * i - c * h) / det, out[0][2] = (b * f - c * e) / det;
    out[1][0] = B / det, out[1][1] = (a * i - c * g) / det, out[1][2] = -(a * f - c * d) / det;
    out[2][0] = C / det, out[2][1] = -(a * h - b * g) / det, out[2][2] = (a * e - b * d) / det;
}

// RGB to XYZ for the primaries with the D65 white at Y = 1.
void rgb_to_xyz(const Primaries& p, Mat out) {
    const double xs[3] = {p.rx, p.gx, p.bx}, ys[3] = {p.ry, p.gy, p.by};
    Mat m;
    // Each column is a primary's XYZ at Y = 1, which leaves only its strength to be found.
    for (int c = 0; c < 3; ++c) {
        m[0][c] = xs[c] / ys[c];
        m[1][c] = 1.0;
        m[2][c] = (1 - xs[c] - ys[c]) / ys[c];
    }
    const double w[3] = {kWhiteX / kWhiteY, 1.0, (1 - kWhiteX - kWhiteY) / kWhiteY};
    Mat inv;
    invert(m, inv);
    double s[3];
    // Solves for the three strengths that make R = G = B = 1 add up to the white point; they then
    // scale the columns.
    for (int r = 0; r < 3; ++r) s[r] = inv[r][0] * w[0] + inv[r][1] * w[1] + inv[r][2] * w[2];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = m[r][c] * s[c];
}

// A negative strength selects the model's default: 0 for CRT, 0.25 for composite, where gamma
// becomes 2.4 + 0.4 x 0.25 = 2.5. Strengths above 1 count as 1, and the last model ignores
// strength.
Model model_for(int kind, double strength) {
    switch (kind) {
        case SCREEN_CRT: {
            const double s = strength < 0 ? 0.0 : strength;
            return {kSmpteC, 2.4 + 0.4 * std::min(s, 1.0), 0.92, 0.004};
        }
        case SCREEN_COMPOSITE: {
            const double s = strength < 0 ? 0.25 : strength;
            return {kSmpteC, 2.4 + 0.4 * std::min(s, 1.0), 0.9, 0.012};
        }
        default: return {kTrinitron, 2.35, 0.95, 0.002};
    }
}

uint8_t encode(double v, double black) {
    // The change of primaries can push a channel below 0 or above 1 when the output cannot show
    // the colour.
    v = std::clamp(v, 0.0, 1.0);
    // Lifts black while keeping full white at 1. With a black level of 0.012, an input of 0
    // encodes to 29.
    const double y = black + (1 - black) * v;
    double s = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
    s = std::clamp(s, 0.0, 1.0);
    return (uint8_t)(s * 255.0 + 0.5);
}

}  // namespace

extern "C" {

// The position in the table is the kind, so its order must match the SCREEN_ constants. The match
// is case-sensitive, and an unknown name leaves kind_out untouched.
int screen_kind_from_name(const char* name, int* kind_out) {
    if (!name || !kind_out) return 0;
    static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind_out = i;
            return 1;
        }
    return 0;
}

// The caller owns the table and frees it with color_lut_destroy; null means the allocation failed.
ColorLut* color_lut_create(const ColorLutConfig* config) {
    ColorLut* lut = new (std::nothrow) ColorLut;
    if (!lut) return nullptr;
    const int kind = config ? config->kind : SCREEN_RAW;
    // Unknown kinds are treated as raw. A null config also ends here, so config can be read below.
    if (kind < SCREEN_CRT || kind > SCREEN_TRINITRON) {
        for (uint32_t n = 0; n < COLOR_LUT_ENTRIES; ++n) {
            const uint32_t c[3] = {n & 31, (n >> 5) & 31, n >> 10};
            // Repeating the top bits at the bottom stretches 5 bits over the full 8-bit range: 31
            // becomes 255 and 16 becomes 132.
            for (int i = 0; i < 3; ++i) lut->rgb[n * 3 + i] = (uint8_t)((c[i] << 3) | (c[i] >> 2));
        }
        lut->passthrough = 1;
        return lut;
    }
    const Model m = model_for(kind, config->strength);
    Mat src, dst, dst_inv, conv;
    rgb_to_xyz(m.prim, src);
    rgb_to_xyz(config->output_primaries == COLOR_LUT_OUTPUT_P3 ? kP3 : kSrgb, dst);
    invert(dst, dst_inv);
    // Model RGB goes to XYZ and from there to output RGB, in one matrix applied to linear values.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            conv[r][c] = dst_inv[r][0] * src[0][c] + dst_inv[r][1] * src[1][c] + dst_inv[r][2] * src[2][c];
    double linear[32];
    // A channel has just 32 levels, so the power function runs 32 times rather than for each table
    // entry.
    for (int c = 0; c < 32; ++c) linear[c] = std::min(1.0, std::pow(c / 31.0, m.gamma) * m.white_level);
    for (uint32_t n = 0; n < COLOR_LUT_ENTRIES; ++n) {
        // Red sits in the low five bits and blue in the top ones, the layout color_lut_map555
        // looks up.
        const double in[3] = {linear[n & 31], linear[(n >> 5) & 31], linear[n >> 10]};
        for (int r = 0; r < 3; ++r)
            lut->rgb[n * 3 + r] = encode(conv[r][0] * in[0] + conv[r][1] * in[1] + conv[r][2] * in[2], m.black_level);
    }
    lut->passthrough = 0;
    return lut;
}

void color_lut_destroy(ColorLut* lut) { delete lut; }

int color_lut_is_passthrough(const ColorLut* lut) { return lut && lut->passthrough ? 1 : 0; }

// Bit 15 is masked off, so 0x8000 reads the same entry as 0. The table must not be null here.
void color_lut_map555(const ColorLut* lut, uint16_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    const uint8_t* c = lut->rgb + (colour & 0x7FFF) * 3;
    *r = c[0];
    *g = c[1];
    *b = c[2];
}

}  // extern "C"
