// Composition of several replacements over a draw's texels: sizes and scales, the base layer from
// VRAM through the palette, the alpha classes of replacement samples, the signature and the cache's
// limits. Expected pixels are worked out here from the rules, apart from the code.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cmath>
#include <vector>

#include "hd_textures/session/internal.h"

namespace {

using namespace hd_session;

struct Part {
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba;
    Part(uint32_t width, uint32_t height) : w(width), h(height), rgba(size_t(width) * height * 4) {}
    uint8_t* at(uint32_t x, uint32_t y) { return &rgba[(size_t(y) * w + x) * 4]; }
};

DuckTextureMatch match(uint64_t entry, int ou, int ov, int tw, int th, int cu, int cv, int cw, int ch, bool st = false) {
    DuckTextureMatch m{};
    m.entry = entry;
    m.origin_u = ou, m.origin_v = ov;
    m.tex_width = uint16_t(tw), m.tex_height = uint16_t(th);
    m.cover_u = cu, m.cover_v = cv, m.cover_w = uint16_t(cw), m.cover_h = uint16_t(ch);
    m.key.semitransparent = st ? 1 : 0;
    return m;
}

// 5-bit colour to 8 bits, rounded to nearest; alpha from the colour's zero and mask bit.
std::array<uint8_t, 4> expected_base(uint16_t c) {
    auto ch = [](uint32_t k) { return uint8_t(std::lround(k * 255.0 / 31.0)); };
    return {ch(c & 31), ch((c >> 5) & 31), ch((c >> 10) & 31), uint8_t(c == 0 ? 0 : (c & 0x8000) ? 128 : 255)};
}

class Compose : public testing::Test {
protected:
    std::array<uint8_t, 4> px(const Composition& c, uint32_t x, uint32_t y) {
        const uint8_t* p = &c.pixels[(size_t(y) * c.width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    HdTextureDrawQuery query(uint16_t page_x, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1,
                             uint16_t clut_x = 0, uint16_t clut_y = 0) {
        return {page_x, 0, mode, u0, u1, v0, v1, clut_x, clut_y, vram_.data(), vram_.size()};
    }
    CompositionRef build(const HdTextureDrawQuery& q, std::vector<DuckTextureMatch> m, std::vector<Part*> parts,
                         std::vector<uint64_t> signature = {}) {
        DecodedParts decoded;
        for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i]) decoded.parts[i] = {parts[i]->rgba.data(), parts[i]->w, parts[i]->h, parts[i]->w * 4, nullptr};
        uint16_t palette[256] = {};
        std::vector<uint64_t> sig = composition_signature(q, m.data(), m.size(), 0, palette);
        if (!signature.empty()) sig = signature;
        CompositionRef c = compose(session_, q, m.data(), decoded, m.size(), std::move(sig), palette, 0);
        for (DuckTexturePixels& p : decoded.parts) p = {};  // the parts belong to the test
        return c;
    }

    std::vector<uint16_t> vram_ = std::vector<uint16_t>(1024 * 512);
    Session session_;
};

// Two 2x replacements, one over the left half and one over the top of the right half of a 32 x 16
// texel draw: a 64 x 32 image whose bottom right keeps the VRAM texels under each pixel's centre.
TEST_F(Compose, TwoHalvesAtTwiceTheSizeLeaveTheGapToVram) {
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) vram_[y * 1024 + 100 + x] = uint16_t(0x8000 * ((x + y) & 1) + y * 977 + x * 31 + 1);
    Part a(32, 32), b(32, 16);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint8_t* p = a.at(x, y);
            p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 8), p[2] = 7, p[3] = 255;
            if (y < 16) {
                p = b.at(x, y);
                p[0] = 9, p[1] = uint8_t(x * 8), p[2] = uint8_t(y * 16), p[3] = 200;
            }
        }
    const HdTextureDrawQuery q = query(100, 2, 0, 31, 0, 15);
    const std::vector<DuckTextureMatch> m = {match(1, 0, 0, 16, 16, 0, 0, 16, 16), match(2, 16, 0, 16, 8, 16, 0, 16, 8)};
    CompositionRef c = build(q, m, {&a, &b});
    ASSERT_TRUE(c);
    ASSERT_EQ(c->width, 64u);
    ASSERT_EQ(c->height, 32u);
    EXPECT_EQ(c->part_mask, 3u);
    EXPECT_NE(c->key & (uint64_t(1) << 63), 0u);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            std::array<uint8_t, 4> want;
            if (x < 32) {
                const uint8_t* p = a.at(x, y);
                want = {p[0], p[1], p[2], 255};
            } else if (y < 16) {
                const uint8_t* p = b.at(x - 32, y);
                want = {p[0], p[1], p[2], 255};
            } else {
                want = expected_base(vram_[((2 * y + 1) / 4) * 1024 + 100 + (2 * x + 1) / 4]);
            }
            ASSERT_EQ(px(*c, x, y), want) << x << "," << y;
        }
    EXPECT_EQ(session_.counters.composition_builds, 1u);
    EXPECT_EQ(session_.counters.composition_pixels, 64u * 32u);
    EXPECT_EQ(session_.composition_bytes, 64u * 32u * 4u);

    // The signature: page, range, the sampled VRAM's and the palette's XXH3, the filter, the matches.
    uint16_t palette[256];
    const std::vector<uint64_t> sig = composition_signature(q, m.data(), m.size(), 1, palette);
    ASSERT_EQ(sig.size(), 25u);
    EXPECT_EQ(sig[0], 100u | uint64_t(2) << 32);
    EXPECT_EQ(sig[1], 0u | 0u << 8 | 31u << 16 | 15u << 24);
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            bytes.push_back(uint8_t(vram_[y * 1024 + 100 + x]));
            bytes.push_back(uint8_t(vram_[y * 1024 + 100 + x] >> 8));
        }
    EXPECT_EQ(sig[2], XXH3_64bits(bytes.data(), bytes.size()));
    EXPECT_EQ(sig[3], XXH3_64bits(nullptr, 0));
    EXPECT_EQ(sig[4], 1u);
    EXPECT_EQ(std::vector<uint64_t>(sig.begin() + 15, sig.end()),
              (std::vector<uint64_t>{2, 16, 0, 16, 8, 16, 0, 16, 8, 0}));

    // The same draw again is a hit; a mask of fewer ready parts is another image.
    EXPECT_EQ(find_composition(session_, c->signature, 3), c);
    EXPECT_EQ(session_.counters.composition_hits, 1u);
    EXPECT_EQ(find_composition(session_, c->signature, 1), nullptr);
}

// The base layer through a 4-bit palette, and the alpha classes of opaque and "ST" replacements.
TEST_F(Compose, PaletteAlphaAndReplacementAlphaClasses) {
    // Texels 0..15 of row 0 use palette entries 0..15 in order.
    for (uint32_t w = 0; w < 4; ++w)
        vram_[w] = uint16_t((4 * w) | (4 * w + 1) << 4 | (4 * w + 2) << 8 | (4 * w + 3) << 12);
    uint16_t* clut = &vram_[480 * 1024];
    clut[0] = 0;
    clut[1] = 0x8000 | 0x1F;
    clut[2] = 0x03E0;
    for (int i = 3; i < 16; ++i) clut[i] = 0x7C00;
    Part plain(4, 1), st(4, 1);
    const uint8_t plain_px[4][4] = {{1, 2, 3, 127}, {1, 2, 3, 128}, {50, 60, 70, 0}, {1, 1, 1, 255}};
    const uint8_t st_px[4][4] = {{10, 0, 0, 250}, {10, 0, 0, 200}, {0, 0, 0, 255}, {0, 0, 0, 0}};
    for (uint32_t i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) plain.at(i, 0)[k] = plain_px[i][k], st.at(i, 0)[k] = st_px[i][k];
    const HdTextureDrawQuery q = query(0, 0, 0, 15, 0, 0, 0, 480);
    CompositionRef c = build(q, {match(1, 8, 0, 4, 1, 8, 0, 4, 1), match(2, 12, 0, 4, 1, 12, 0, 4, 1, true)}, {&plain, &st});
    ASSERT_TRUE(c);
    ASSERT_EQ(c->width, 16u);
    ASSERT_EQ(c->height, 1u);
    using P = std::array<uint8_t, 4>;
    const P want[16] = {{0, 0, 0, 0},     {255, 0, 0, 128}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 255, 255},
                        {0, 0, 255, 255}, {0, 0, 255, 255}, {0, 0, 255, 255},
                        {0, 0, 0, 0},  // alpha 127 over an opaque base: transparent
                        {1, 2, 3, 255},   {0, 0, 0, 0},     {1, 1, 1, 255},
                        {10, 0, 0, 255},  {10, 0, 0, 128},  {0, 0, 0, 0},     {0, 0, 0, 0}};
    for (uint32_t x = 0; x < 16; ++x) EXPECT_EQ(px(*c, x, 0), want[x]) << x;
}

TEST_F(Compose, TheLargestScaleWinsAndNeverGoesBelowOne) {
    Part half(12, 12), twice(16, 16), small(4, 4);
    for (Part* p : {&half, &twice, &small})
        for (size_t i = 3; i < p->rgba.size(); i += 4) p->rgba[i] = 255;
    const HdTextureDrawQuery q = query(0, 2, 0, 15, 0, 7);
    CompositionRef c = build(q, {match(1, 0, 0, 8, 8, 0, 0, 8, 8), match(2, 8, 0, 8, 8, 8, 0, 8, 8)}, {&half, &twice});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->width, 32u);
    EXPECT_EQ(c->height, 16u);
    c = build(q, {match(3, 0, 0, 8, 8, 0, 0, 8, 8)}, {&small});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->width, 16u);
    EXPECT_EQ(c->height, 8u);
    // Past the last VRAM column: no image; the page's last column is still in.
    EXPECT_EQ(build(query(960, 2, 0, 64, 0, 7), {match(4, 0, 0, 8, 8, 0, 0, 8, 8)}, {&small}), nullptr);
    EXPECT_TRUE(build(query(960, 2, 0, 63, 0, 7), {match(5, 0, 0, 8, 8, 0, 0, 8, 8)}, {&small}));
}

TEST_F(Compose, TheCacheKeeps256ImagesAnd64MiB) {
    Part one(1, 1);
    one.rgba = {1, 2, 3, 255};
    const HdTextureDrawQuery q = query(0, 2, 0, 0, 0, 0);
    const std::vector<DuckTextureMatch> m = {match(1, 0, 0, 1, 1, 0, 0, 1, 1)};
    std::vector<CompositionRef> held;
    for (uint64_t i = 0; i < 257; ++i) held.push_back(build(q, m, {&one}, {i}));
    EXPECT_EQ(session_.compositions.size(), 256u);
    EXPECT_EQ(find_composition(session_, {0}, 1), nullptr) << "the least recently used went";
    EXPECT_EQ(find_composition(session_, {1}, 1), held[1]);
    EXPECT_EQ(held[0]->pixels.size(), 4u) << "a held image outlives its eviction";
    EXPECT_NE(held[255]->key, held[256]->key);

    // 16 MiB images (256 x 256 texels at 8x): the fifth pushes the oldest out.
    session_.compositions.clear();
    session_.composition_bytes = 0;
    Part big(2048, 2048);
    const HdTextureDrawQuery wide = query(0, 2, 0, 255, 0, 255);
    const std::vector<DuckTextureMatch> whole = {match(1, 0, 0, 256, 256, 0, 0, 256, 256)};
    for (uint64_t i = 0; i < 5; ++i) ASSERT_TRUE(build(wide, whole, {&big}, {1000 + i}));
    EXPECT_EQ(session_.compositions.size(), 4u);
    EXPECT_EQ(session_.composition_bytes, uint64_t(64) << 20);
    EXPECT_EQ(find_composition(session_, {1000}, 1), nullptr);
    EXPECT_TRUE(find_composition(session_, {1001}, 1));
}

}  // namespace
