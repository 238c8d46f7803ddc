// Screen colour model: model names, the passthrough table and the modelled black and white points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "host/present/screen_color.h"

namespace {

// Checks the colour tables that turn a 15-bit pixel into 8-bit red, green and blue. make builds a
// table for one screen kind, Lut owns it and destroys it at the end of its scope, and map reads a
// single colour back. The tests go from fixed points (raw values, black, white) through
// whole-table comparisons of the strength setting to a reference computed here in floating point.
// Red sits in the low five bits, green in the middle five and blue above them.
struct LutDeleter {
    void operator()(ColorLut* l) const { color_lut_destroy(l); }
};
using Lut = std::unique_ptr<ColorLut, LutDeleter>;

// A negative strength asks for the kind's own default, so make(kind) alone tests the model as it
// is normally set up.
Lut make(int kind, double strength = -1.0, uint32_t out = 0) {
    ColorLutConfig c{kind, strength, out};
    return Lut(color_lut_create(&c));
}

struct Rgb {
    int r, g, b;
};
Rgb map(const Lut& l, uint16_t c) {
    uint8_t r, g, b;
    color_lut_map555(l.get(), c, &r, &g, &b);
    return {r, g, b};
}

TEST(ScreenColor, KindNames) {
    struct Case {
        const char* name;
        int kind;
        int ok;
    } cases[] = {{"raw", 0, 1}, {"crt", 1, 1}, {"composite", 2, 1}, {"trinitron", 3, 1}, {"CRT", -1, 0}, {"", -1, 0}};
    for (const auto& c : cases) {
        // Starts at the value the rejected names expect, so a failed lookup must leave -1 behind.
        int k = -1;
        EXPECT_EQ(screen_kind_from_name(c.name, &k), c.ok) << c.name;
        EXPECT_EQ(k, c.kind) << c.name;
    }
    // 9 is not a value used for any name above, so finding it unchanged shows that a null name
    // writes nothing.
    int k = 9;
    EXPECT_EQ(screen_kind_from_name(nullptr, &k), 0);
    EXPECT_EQ(screen_kind_from_name("crt", nullptr), 0);
    EXPECT_EQ(k, 9);
}

TEST(ScreenColor, PassthroughTable) {
    // A null configuration has to give the same passthrough behaviour as an explicit raw one.
    Lut tables[2] = {Lut(color_lut_create(nullptr)), make(SCREEN_RAW)};
    for (const Lut& l : tables) {
        ASSERT_TRUE(l);
        EXPECT_TRUE(color_lut_is_passthrough(l.get()));
        // 0x0421 has a one in each component, and 1 of 31 becomes 8 of 255. 0xFFFF is white with
        // bit 15 set as well.
        Rgb w = map(l, 0x7FFF), o = map(l, 0x0421), m = map(l, 0xFFFF);
        // No component can exceed 255, so the sum reaches 765 only if all three are full.
        EXPECT_EQ(w.r + w.g + w.b, 3 * 255);
        EXPECT_EQ(o.r, 8);
        EXPECT_EQ(o.g, 8);
        EXPECT_EQ(o.b, 8);
        EXPECT_EQ(m.r, 255) << "the mask bit is ignored";
        Rgb red = map(l, 0x001F);
        EXPECT_EQ(red.r, 255);
        EXPECT_EQ(red.g, 0);
        EXPECT_EQ(red.b, 0);
    }
    EXPECT_FALSE(color_lut_is_passthrough(nullptr));
}

TEST(ScreenColor, ModelledBlackAndWhitePoints) {
    struct Case {
        int kind;
        // These follow from the black lift and white level in the reference test below. For the
        // CRT, linear 0.004 encodes to about 0.0507, and times 255 that is 12.9, so 13.
        int black, white;
    } cases[] = {{SCREEN_CRT, 13, 246}, {SCREEN_COMPOSITE, 29, 244}, {SCREEN_TRINITRON, 7, 249}};
    for (const auto& c : cases) {
        Lut l = make(c.kind);
        ASSERT_TRUE(l);
        EXPECT_FALSE(color_lut_is_passthrough(l.get()));
        Rgb k = map(l, 0x0000), w = map(l, 0x7FFF);
        EXPECT_EQ(k.r, c.black) << c.kind;
        EXPECT_EQ(k.g, c.black) << c.kind;
        EXPECT_EQ(k.b, c.black) << c.kind;
        EXPECT_EQ(w.r, c.white) << c.kind;
        EXPECT_EQ(w.g, c.white) << c.kind;
        EXPECT_EQ(w.b, c.white) << c.kind;
    }
    // Full red is 0.95 * 1.068716 = 1.015 in linear light, which must stop at 255 and not wrap.
    EXPECT_EQ(map(make(SCREEN_TRINITRON), 0x001F).r, 255) << "the gain above 1 is clipped";
}

// Compares the colour bytes alone, so two tables built from different configurations still count
// as equal when their output is.
bool same_table(const Lut& a, const Lut& b) { return std::memcmp(a->rgb, b->rgb, sizeof a->rgb) == 0; }

TEST(ScreenColor, StrengthRules) {
    EXPECT_TRUE(same_table(make(SCREEN_CRT, 5.0), make(SCREEN_CRT, 1.0))) << "strength above 1 acts as 1";
    EXPECT_TRUE(same_table(make(SCREEN_CRT, -3.0), make(SCREEN_CRT, 0.0))) << "negative: crt default 0";
    EXPECT_TRUE(same_table(make(SCREEN_COMPOSITE, -1.0), make(SCREEN_COMPOSITE, 0.25)));
    EXPECT_FALSE(same_table(make(SCREEN_CRT, 1.0), make(SCREEN_CRT, 0.0)));
    // The Trinitron model ignores strength: both ends of the range give one table.
    EXPECT_TRUE(same_table(make(SCREEN_TRINITRON, 0.0), make(SCREEN_TRINITRON, 1.0)));
    // A mid grey gets darker with the steeper gamma.
    EXPECT_LT(map(make(SCREEN_CRT, 1.0), 0x3DEF).g, map(make(SCREEN_CRT, 0.0), 0x3DEF).g);
    // Display P3 output gives a different (less saturated) red.
    EXPECT_LT(map(make(SCREEN_CRT, -1, 1), 0x001F).r, map(make(SCREEN_CRT, -1, 0), 0x001F).r);
}

// A reference for single colours from the model's decoding steps and the conversion matrix rows
// (six places), so a wrong matrix, gamma or black lift shows up; one step of quantisation is allowed
// for the rounding of the rows.
TEST(ScreenColor, ModelledColoursFollowTheConversionMatrix) {
    struct Model {
        int kind;
        double gamma, white, black;
        // Each row sums to 1 within rounding, so greys stay neutral; rows give output red, green
        // and blue.
        double m[3][3];
    } models[] = {
        {SCREEN_CRT, 2.4, 0.92, 0.004,
         {{0.939542, 0.050181, 0.010277}, {0.017772, 0.965793, 0.016435}, {-0.001622, -0.004370, 1.005991}}},
        {SCREEN_COMPOSITE, 2.5, 0.9, 0.012,
         {{0.939542, 0.050181, 0.010277}, {0.017772, 0.965793, 0.016435}, {-0.001622, -0.004370, 1.005991}}},
        {SCREEN_TRINITRON, 2.35, 0.95, 0.002,
         {{1.068716, -0.078610, 0.009894}, {0.024106, 0.960071, 0.015823}, {0.001734, 0.029741, 0.968525}}},
    };
    const uint16_t colours[] = {0x001F, 0x03E0, 0x7C00, 0x4210, 0x1234, 0x7FE0, 0x0C63, 0x56B5};
    for (const Model& mo : models) {
        Lut l = make(mo.kind);
        ASSERT_TRUE(l);
        for (uint16_t c : colours) {
            // Blue needs no mask because every colour in the list has bit 15 clear.
            const int comp[3] = {c & 31, (c >> 5) & 31, c >> 10};
            double lin[3];
            for (int i = 0; i < 3; ++i) lin[i] = std::min(1.0, std::pow(comp[i] / 31.0, mo.gamma) * mo.white);
            int want[3];
            for (int i = 0; i < 3; ++i) {
                double v = mo.m[i][0] * lin[0] + mo.m[i][1] * lin[1] + mo.m[i][2] * lin[2];
                // The matrix can leave the range: on the CRT, pure red gives a blue of about
                // -0.0015.
                v = std::clamp(v, 0.0, 1.0);
                // Lifts black without moving full white: 0 becomes mo.black and 1 stays 1.
                const double y = mo.black + (1.0 - mo.black) * v;
                // The sRGB transfer curve, with its straight segment near black; only the
                // Trinitron's black of 0.002 is low enough to use it.
                double e = y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1.0 / 2.4) - 0.055;
                want[i] = (int)(std::clamp(e, 0.0, 1.0) * 255.0 + 0.5);
            }
            const Rgb got = map(l, c);
            EXPECT_NEAR(got.r, want[0], 1) << mo.kind << " " << std::hex << c;
            EXPECT_NEAR(got.g, want[1], 1) << mo.kind << " " << std::hex << c;
            EXPECT_NEAR(got.b, want[2], 1) << mo.kind << " " << std::hex << c;
        }
    }
}

}  // namespace
