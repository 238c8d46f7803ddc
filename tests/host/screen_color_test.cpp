// Screen colour model: model names, the passthrough table and the modelled black and white points.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "host/screen_color.h"

namespace {

struct LutDeleter {
    void operator()(ColorLut* l) const { color_lut_destroy(l); }
};
using Lut = std::unique_ptr<ColorLut, LutDeleter>;

// A negative strength asks for the kind's own default, so make(kind) tests each model as it comes.
// With out at 0 or 1 the same kind gives different reds, as StrengthRules checks at its end.
Lut make(int kind, double strength = -1.0, uint32_t out = 0) {
    ColorLutConfig c{kind, strength, out};
    return Lut(color_lut_create(&c));
}

struct Rgb {
    int r, g, b;
};
// Red sits in the low five bits of c: 0x001F is full red with no green or blue. The three bytes
// start uninitialised and hold whatever the map call stores. The result is a copy, so it outlives
// a temporary table.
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
        int k = -1;
        EXPECT_EQ(screen_kind_from_name(c.name, &k), c.ok) << c.name;
        EXPECT_EQ(k, c.kind) << c.name;
    }
    // Starting at 9, a value no name maps to, shows that a null name leaves the output untouched.
    int k = 9;
    EXPECT_EQ(screen_kind_from_name(nullptr, &k), 0);
    EXPECT_EQ(screen_kind_from_name("crt", nullptr), 0);
    EXPECT_EQ(k, 9);
}

TEST(ScreenColor, PassthroughTable) {
    Lut tables[2] = {Lut(color_lut_create(nullptr)), make(SCREEN_RAW)};
    for (const Lut& l : tables) {
        ASSERT_TRUE(l);
        EXPECT_TRUE(color_lut_is_passthrough(l.get()));
        // 0x0421 sets bits 0, 5 and 10, so each channel is 1 of 31 and is expected as 8, while 31
        // becomes 255. 0xFFFF is white with bit 15 set as well.
        Rgb w = map(l, 0x7FFF), o = map(l, 0x0421), m = map(l, 0xFFFF);
        // A channel cannot exceed 255, so a sum of 765 proves that all three are full.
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
    EXPECT_EQ(map(make(SCREEN_TRINITRON), 0x001F).r, 255) << "the gain above 1 is clipped";
}

// Both tables must exist, since they are dereferenced. The comparison covers the whole table only
// while rgb is an array member; for a pointer, sizeof would give the pointer's size.
bool same_table(const Lut& a, const Lut& b) { return std::memcmp(a->rgb, b->rgb, sizeof a->rgb) == 0; }

TEST(ScreenColor, StrengthRules) {
    EXPECT_TRUE(same_table(make(SCREEN_CRT, 5.0), make(SCREEN_CRT, 1.0))) << "strength above 1 acts as 1";
    EXPECT_TRUE(same_table(make(SCREEN_CRT, -3.0), make(SCREEN_CRT, 0.0))) << "negative: crt default 0";
    EXPECT_TRUE(same_table(make(SCREEN_COMPOSITE, -1.0), make(SCREEN_COMPOSITE, 0.25)));
    EXPECT_FALSE(same_table(make(SCREEN_CRT, 1.0), make(SCREEN_CRT, 0.0)));
    // For this kind the strength makes no difference: both ends of the range build the same table.
    EXPECT_TRUE(same_table(make(SCREEN_TRINITRON, 0.0), make(SCREEN_TRINITRON, 1.0)));
    // A mid grey gets darker with the steeper gamma.
    EXPECT_LT(map(make(SCREEN_CRT, 1.0), 0x3DEF).g, map(make(SCREEN_CRT, 0.0), 0x3DEF).g);
    // Display P3 output gives a different (less saturated) red.
    EXPECT_LT(map(make(SCREEN_CRT, -1, 1), 0x001F).r, map(make(SCREEN_CRT, -1, 0), 0x001F).r);
}

}  // namespace
