// The MDEC's output, every depth, against a decoder written here from the console's published rules:
// run-length words in the standard zigzag order (a scale of 0 takes each value twice, unzigzagged),
// the DC term times quantisation entry 0, the AC terms (v x entry x scale + 4) / 8, the clamp to
// -0x400..0x3FF, the two-pass IDCT over the scale table as the guest sends it with one rounding at
// the end, the colour equations and the output packings. Exact to the byte: a constant off by one
// fails.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mdec/mdec.h"
#include "core/timing/clock.h"
#include "mdec_encoder.h"

namespace {

constexpr uint32_t kData = 0x1F801820, kCtrl = 0x1F801824;

struct Tables {
    uint8_t qy[64], qc[64];
    int16_t scale[64];  // row f = the basis of frequency f, as the guest sends it
};

// ---- the reference decoder -------------------------------------------------------------------------

int sext10(uint16_t h) { return (h & 0x3FF) >= 0x200 ? int(h & 0x3FF) - 0x400 : int(h & 0x3FF); }
int clamp_i(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// One block: coefficients at [row = vertical frequency][column = horizontal frequency].
void ref_coefficients(const std::vector<uint16_t>& in, size_t& pos, const uint8_t* qt, int blk[64]) {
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
void ref_idct(const int blk[64], const int16_t* scale, int out[64]) {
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

int ref_component(int v) {
    v &= 0x1FF;
    if (v >= 0x100) v -= 0x200;
    return clamp_i(v, -128, 127);
}

// The decoder's output bytes for a whole stream at the given depth.
std::vector<uint8_t> ref_decode(const std::vector<uint16_t>& in, const Tables& t, int depth, bool is_signed, bool bit15) {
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

}  // namespace
