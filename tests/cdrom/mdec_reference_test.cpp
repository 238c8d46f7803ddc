// The MDEC's output, every depth, against the decoder written in mdec_reference.h from the console's
// published rules. Exact to the byte: a constant off by one fails. The colour equations are held
// against their published decimal form too, and the level of flat blocks through every output form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "mdec/mdec.h"
#include "core/timing/clock.h"
#include "mdec_encoder.h"
#include "mdec_reference.h"

namespace {

constexpr uint32_t kData = 0x1F801820, kCtrl = 0x1F801824;

using mdec_ref::Tables;
using mdec_ref::ref_decode;

// ---- the device under test, driven through its ports ---------------------------------------------

void send(uint32_t w) { mdec_write(kData, w); }

void load(const Tables& t) {
    send(0x40000001u);
    uint8_t both[128];
    std::memcpy(both, t.qy, 64);
    std::memcpy(both + 64, t.qc, 64);
    for (int i = 0; i < 128; i += 4) send(both[i] | both[i + 1] << 8 | both[i + 2] << 16 | uint32_t(both[i + 3]) << 24);
    send(0x60000000u);
    for (int i = 0; i < 64; i += 2) send(uint16_t(t.scale[i]) | uint32_t(uint16_t(t.scale[i + 1])) << 16);
}

std::vector<uint8_t> decode(const std::vector<uint16_t>& in, int depth, bool is_signed, bool bit15) {
    std::vector<uint16_t> h(in);
    if (h.size() & 1) h.push_back(0xFE00);
    send(0x20000000u | uint32_t(depth) << 27 | uint32_t(is_signed) << 26 | uint32_t(bit15) << 25 | uint32_t(h.size() / 2));
    for (size_t i = 0; i < h.size(); i += 2) send(h[i] | uint32_t(h[i + 1]) << 16);
    std::vector<uint8_t> out;
    while (mdec_dma_read_ready()) {
        const uint32_t w = mdec_read(kData);
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
    }
    return out;
}

// The scale table games load; quantisation entries that grow with the frequency, and a colour table
// with zero entries (their terms vanish).
Tables game_tables() {
    Tables t{};
    const std::vector<uint16_t> s = mdec_test::scale_table_halfwords();
    for (int i = 0; i < 64; ++i) t.scale[i] = int16_t(s[i]);
    for (int i = 0; i < 64; ++i) {
        t.qy[i] = uint8_t(i == 0 ? 2 : 4 + i / 4);
        t.qc[i] = uint8_t(i == 0 ? 3 : i % 7 == 0 ? 0 : 6 + i / 3);
    }
    return t;
}

uint16_t dc_word(int q, int v) { return uint16_t(q << 10 | (v & 0x3FF)); }
uint16_t ac_word(int run, int v) { return uint16_t(run << 10 | (v & 0x3FF)); }

// The blocks the checks run: a flat block, single AC terms at several places (stripes and checks),
// and blocks of many terms.
std::vector<std::vector<uint16_t>> block_cases() {
    std::vector<std::vector<uint16_t>> cases;
    for (int q : {1, 0})
        for (int dc : {0, 1, -1, 37, -200, 511, -512}) cases.push_back({dc_word(q, dc), 0xFE00});
    struct Term {
        int pos, value, q;
    } terms[] = {{1, 40, 4}, {2, -40, 4}, {3, 90, 2}, {5, 25, 8}, {9, -100, 3}, {20, 60, 5}, {35, 77, 9}, {63, -300, 1},
                 {14, 511, 63}, {27, -512, 63}, {1, 40, 0}, {7, 100, 0}, {8, -90, 0}, {13, 60, 0}, {63, 200, 0}};
    for (const Term& t : terms) cases.push_back({dc_word(t.q, 20), ac_word(t.pos - 1, t.value), 0xFE00});
    std::mt19937 rng(11);
    for (int n = 0; n < 24; ++n) {
        std::vector<uint16_t> b{dc_word(n % 4 == 1 ? 0 : int(rng() % 64), int(rng() % 1024) - 512)};
        int k = 0;
        while (true) {
            const int run = int(rng() % (n % 3 == 0 ? 2 : 6));
            if (k + run + 1 > 63) break;
            k += run + 1;
            b.push_back(ac_word(run, int(rng() % 1024) - 512));
        }
        if (k < 63 || n % 2) b.push_back(0xFE00);  // a block that fills position 63 may end without it
        cases.push_back(b);
    }
    return cases;
}

class MdecReference : public ::testing::Test {
protected:
    void SetUp() override {
        mdec_init();
        psx_cycles_reset_for_boot();
    }
};

TEST_F(MdecReference, MonochromeEightAndFourBitMatchTheReference) {
    const Tables t = game_tables();
    load(t);
    int index = 0;
    for (const auto& block : block_cases()) {
        for (bool is_signed : {false, true}) {
            const auto want8 = ref_decode(block, t, 1, is_signed, false);
            ASSERT_EQ(want8.size(), 64u);
            EXPECT_EQ(decode(block, 1, is_signed, false), want8) << "8-bit, case " << index << " signed " << is_signed;
            const auto want4 = ref_decode(block, t, 0, is_signed, false);
            ASSERT_EQ(want4.size(), 32u);
            EXPECT_EQ(decode(block, 0, is_signed, false), want4) << "4-bit, case " << index << " signed " << is_signed;
        }
        ++index;
    }
    // The packing itself, on a flat block: two pixels a byte, the left one low.
    const std::vector<uint16_t> flat{dc_word(0, 29 * 4), 0xFE00};
    const auto eight = decode(flat, 1, false, false);
    ASSERT_EQ(eight.size(), 64u);
    const auto four = decode(flat, 0, false, false);
    ASSERT_EQ(four.size(), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(four[i], uint8_t((eight[2 * i] >> 4) | (eight[2 * i + 1] & 0xF0))) << i;
}

// Flat blocks through the scale table games load (entry 0 of each basis 23170): a coefficient c
// gives the level c x 23170^2 / 2^32, about c / 8, rounded to the nearest.
TEST_F(MdecReference, FlatBlocksKeepTheirLevel) {
    Tables t = game_tables();
    struct Case {
        int q, qt0, dc;
        uint8_t level;  // 8-bit unsigned
    } cases[] = {
        {0, 2, 0, 128},      // nothing: mid-grey
        {0, 2, 64, 144},     // scale 0: the DC twice, 128 -> 15.9992 -> 16
        {1, 2, -100, 103},   // -200 -> -24.9988 -> -25
        {2, 3, 7, 131},      // 21 -> 2.6249 -> 3 (the DC does not take the scale)
        {5, 0, 200, 128},    // a zero entry: no DC at all
        {1, 4, 300, 255},    // 1200 clamps to 0x3FF: 127.74 -> 128 -> 127
        {0, 2, -512, 0},     // -1024: -127.995 -> -128
    };
    for (const Case& c : cases) {
        t.qy[0] = uint8_t(c.qt0);
        load(t);
        const auto out = decode({dc_word(c.q, c.dc), 0xFE00}, 1, false, false);
        ASSERT_EQ(out.size(), 64u);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], c.level) << "q " << c.q << " entry " << c.qt0 << " dc " << c.dc;
    }
    // A flat colour macroblock at level 0 is mid-grey in 15 bits: 16 of 31 in every field.
    t = game_tables();
    load(t);
    std::vector<uint16_t> mb;
    for (int b = 0; b < 6; ++b) mb.insert(mb.end(), {dc_word(b < 2 ? 3 : 1, 0), 0xFE00});
    const auto px = decode(mb, 3, false, false);
    ASSERT_EQ(px.size(), 512u);
    for (size_t i = 0; i < px.size(); i += 2) ASSERT_EQ(px[i] | px[i + 1] << 8, 0x4210) << i;
    // A brighter one: luminance 25 (-> 153), no colour: (153 & 0xFC) + 4 >> 3 = 19.
    mb.clear();
    for (int b = 0; b < 6; ++b) mb.insert(mb.end(), {dc_word(1, b < 2 ? 0 : 100), 0xFE00});
    const auto lit = decode(mb, 3, false, false);
    ASSERT_EQ(lit.size(), 512u);
    for (size_t i = 0; i < lit.size(); i += 2) ASSERT_EQ(lit[i] | lit[i + 1] << 8, 19 | 19 << 5 | 19 << 10) << i;
}

TEST_F(MdecReference, ColourMacroblocksMatchTheReferenceInBothDepths) {
    const Tables t = game_tables();
    load(t);
    // Macroblocks of six blocks: the block cases in turn, so chroma and luminance each see flat,
    // single-term and many-term blocks.
    const auto blocks = block_cases();
    std::vector<uint16_t> stream;
    for (size_t m = 0; m < blocks.size(); ++m)
        for (int b = 0; b < 6; ++b) {
            const auto& blk = blocks[(m * 5 + size_t(b) * 7) % blocks.size()];
            stream.insert(stream.end(), blk.begin(), blk.end());
            if (stream.back() != 0xFE00) stream.push_back(0xFE00);
        }
    for (int depth : {2, 3})
        for (bool is_signed : {false, true})
            for (bool bit15 : {false, true}) {
                if (depth == 2 && bit15) continue;
                const auto want = ref_decode(stream, t, depth, is_signed, bit15);
                ASSERT_EQ(want.size(), blocks.size() * (depth == 2 ? 768u : 512u));
                const auto got = decode(stream, depth, is_signed, bit15);
                ASSERT_EQ(got.size(), want.size());
                size_t first = 0;
                while (first < got.size() && got[first] == want[first]) ++first;
                EXPECT_EQ(first, got.size()) << "depth " << depth << " signed " << is_signed << " bit15 " << bit15
                                             << ": first difference at byte " << first;
            }
}

// A picture of the kind movies carry: colour ramps, a brightness ramp, saturated patches and a
// checker; colours stay within 30..225 so that no colour sum reaches the console's 9-bit wrap.
mdec_test::Picture colour_picture() {
    mdec_test::Picture p{64, 32, {}};
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const double h = x / 64.0 * 6.283, v = y / 32.0;
            int r = int(127 + 98 * std::sin(h)), g = int(127 + 98 * std::sin(h + 2.1)), b = int(127 + 98 * std::sin(h + 4.2));
            if (x >= 48 && y < 16) r = g = b = 30 + int(v * 390);
            if (x >= 48 && y >= 16) r = g = b = ((x / 2 + y / 2) & 1) ? 225 : 30;
            if (x < 8 && y < 8) r = 225, g = 30, b = 30;
            if (x < 8 && y >= 24) r = 30, g = 30, b = 225;
            p.px.push_back({std::clamp(r, 30, 225), std::clamp(g, 30, 225), std::clamp(b, 30, 225)});
        }
    return p;
}

// The colour path against the published equations (R = Y + 1.402 Cr, G = Y - 0.3437 Cb - 0.7143 Cr,
// B = Y + 1.772 Cb) over the reference's transformed blocks: every component of every macroblock
// within the integer forms' rounding of them, in 24 and 15 bits, signed and unsigned, and no level
// lost on average (the unsigned offset, the order Cr, Cb, Y1..Y4, the colour table for chroma).
TEST_F(MdecReference, ColourFollowsThePublishedEquationsWithoutLosingLevel) {
    const mdec_test::Encoder enc;
    Tables t{};
    const std::vector<uint8_t> q = enc.quant_table();
    const std::vector<uint16_t> s = mdec_test::scale_table_halfwords();
    for (int i = 0; i < 64; ++i) {
        t.scale[i] = int16_t(s[size_t(i)]);
        t.qy[i] = q[size_t(i)];
        t.qc[i] = uint8_t(i == 0 ? 3 : i % 5 == 0 ? 1 : q[size_t(i)]);  // the colour table differs
    }
    load(t);
    const std::vector<uint16_t> stream = enc.color(colour_picture());
    const std::vector<mdec_ref::Macroblock> mbs = mdec_ref::ref_macroblocks(stream, t);
    ASSERT_EQ(mbs.size(), 8u);
    for (int depth : {2, 3})
        for (bool is_signed : {false, true})
            for (bool bit15 : {false, true}) {
                if (depth == 2 && bit15) continue;
                SCOPED_TRACE(::testing::Message() << "depth " << depth << " signed " << is_signed << " bit15 " << bit15);
                const std::vector<uint8_t> out = decode(stream, depth, is_signed, bit15);
                const size_t mb_bytes = depth == 2 ? 768 : 512;
                ASSERT_EQ(out.size(), mbs.size() * mb_bytes);
                double worst = 0, sum = 0;
                int n = 0;
                for (size_t m = 0; m < mbs.size(); ++m)
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 16; ++x) {
                            double want[3];
                            mdec_ref::published_rgb(mdec_ref::ref_pixel(mbs[m], x, y), want);
                            const uint8_t* px = &out[m * mb_bytes + size_t(y * 16 + x) * (depth == 2 ? 3 : 2)];
                            const uint16_t w = uint16_t(px[0] | px[1] << 8);
                            if (depth == 3) {
                                ASSERT_EQ(w >> 15, bit15 ? 1 : 0);
                            }
                            for (int c = 0; c < 3; ++c) {
                                double e;
                                if (depth == 2) {
                                    // Signed output is the value itself, unsigned the value + 128.
                                    const int got = is_signed ? int(int8_t(px[c])) : int(px[c]) - 128;
                                    e = got - want[c];
                                } else {
                                    // Five bits a field, the signed form with the field's top bit
                                    // flipped; the level rounds to the nearest (255 saturates at 31).
                                    const int level = ((w >> (5 * c)) & 31) ^ (is_signed ? 16 : 0);
                                    const double u = want[c] + 128;
                                    e = u > 247.5 && level == 31 ? 0 : (level * 8 - u) / 8;
                                }
                                worst = std::max(worst, std::fabs(e));
                                sum += e;
                                ++n;
                            }
                        }
                if (depth == 2) EXPECT_LE(worst, 0.8) << "in 8-bit steps";
                else EXPECT_LE(worst, 0.65) << "in 5-bit steps";
                EXPECT_LT(std::fabs(sum / n), depth == 2 ? 0.1 : 0.15) << "mean " << sum / n;
            }
}

// Flat macroblocks of luminance Y and no colour through every output form: 24-bit Y + 128 (signed:
// Y), 15-bit ((Y + 128) & 0xFC) + 4 >> 3 at most 31 in each field (signed: its top bit flipped), bit
// 15 from the command. Level 0 is mid-grey: 128, and 16 of 31.
TEST_F(MdecReference, FlatMacroblocksKeepTheirLevelInEveryOutputForm) {
    load(game_tables());
    struct Case {
        int y;
        uint8_t rgb24;   // unsigned
        uint8_t level;   // 15-bit unsigned
    } cases[] = {{-128, 0, 0}, {-48, 80, 10}, {-1, 127, 16}, {0, 128, 16}, {3, 131, 16}, {4, 132, 17}, {25, 153, 19}, {127, 255, 31}};
    for (const Case& c : cases) {
        // Scale 0 takes the DC twice: 4Y gives 8Y, level Y.
        std::vector<uint16_t> mb;
        for (int b = 0; b < 6; ++b) mb.insert(mb.end(), {dc_word(0, b < 2 ? 0 : 4 * c.y), 0xFE00});
        for (bool is_signed : {false, true}) {
            const auto rgb = decode(mb, 2, is_signed, false);
            ASSERT_EQ(rgb.size(), 768u);
            const uint8_t want24 = uint8_t(is_signed ? c.rgb24 ^ 0x80 : c.rgb24);
            for (size_t i = 0; i < rgb.size(); ++i) ASSERT_EQ(rgb[i], want24) << "Y " << c.y << " signed " << is_signed;
            for (bool bit15 : {false, true}) {
                const auto w15 = decode(mb, 3, is_signed, bit15);
                ASSERT_EQ(w15.size(), 512u);
                const int l = c.level ^ (is_signed ? 16 : 0);
                const uint16_t want = uint16_t(l | l << 5 | l << 10 | (bit15 ? 0x8000 : 0));
                for (size_t i = 0; i < w15.size(); i += 2)
                    ASSERT_EQ(w15[i] | w15[i + 1] << 8, want) << "Y " << c.y << " signed " << is_signed << " bit15 " << bit15;
            }
        }
    }
}

}  // namespace
