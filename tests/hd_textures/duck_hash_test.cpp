// replacements-folder hashes against the xxHash library itself: XXH3-64 of the little-endian bytes.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <random>
#include <vector>

#include "hd_textures/duck_pack/duck_texture_pack.h"

namespace {

// Lays the bytes out by hand, low byte first, so the expected hash does not depend on the host's
// byte order: 0x1234 becomes 34 12.
uint64_t reference(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(uint8_t(w & 0xFF));
        bytes.push_back(uint8_t(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

// The standard fixes the output of mt19937, so a seed gives the same words on each run and
// platform.
std::vector<uint16_t> random_words(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> w(n);
    for (uint16_t& x : w) x = uint16_t(rng());
    return w;
}

// The sizes sit around the 1,024-word feed, where a split in the wrong place would show, and end
// at 524,288 words, the whole of VRAM (1024 x 512).
TEST(DuckHash, WordsAreTheLittleEndianBytes) {
    for (size_t n : {size_t(0), size_t(1), size_t(16), size_t(256), size_t(1023), size_t(1024), size_t(1025),
                     size_t(4097), size_t(524288)}) {
        SCOPED_TRACE(n);
        const std::vector<uint16_t> w = random_words(n, uint32_t(n));
        EXPECT_EQ(duck_texture_hash_words_le(w.data(), n), reference(w));
    }
    // Byte order matters: a word and its byte swap differ.
    const std::vector<uint16_t> one = {0x1234}, swapped = {0x3412};
    EXPECT_NE(duck_texture_hash_words_le(one.data(), 1), duck_texture_hash_words_le(swapped.data(), 1));
    // A null pointer with a count of 0 is a valid empty message and has a real hash, unlike the
    // null with a count of 1 below, which gives 0.
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), XXH3_64bits("", 0));
}

// 0 stands for "no hash". The limit is inclusive: 524,288 words are hashed and one more is
// refused.
TEST(DuckHash, WordsOutOfRangeGiveZero) {
    const std::vector<uint16_t> w = random_words(524289, 7);
    EXPECT_NE(duck_texture_hash_words_le(w.data(), 524288), 0u);
    EXPECT_EQ(duck_texture_hash_words_le(w.data(), 524289), 0u);
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 1), 0u);
}

TEST(DuckHash, RectangleRowsInOrder) {
    const std::vector<uint16_t> vram = random_words(1024 * 512, 11);
    // Copies a rectangle with VRAM's stride of 1,024 words and no bounds check, so it may be
    // called just for rectangles that fit.
    auto rows = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint16_t> out;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) out.push_back(vram[(y + r) * 1024 + x + c]);
        return out;
    };
    // Edges are exact: 1000 + 24 = 1024 fits and 25 words do not; row 511 is the last, so a height
    // of 2 there is refused. An empty rectangle gives 0, not the hash of an empty message.
    struct Case {
        uint32_t x, y, w, h;
        bool hashes;
    } cases[] = {
        {1000, 0, 24, 1, true},  {1000, 0, 25, 1, false}, {0, 511, 1024, 1, true}, {0, 511, 1024, 2, false},
        {0, 0, 1024, 512, true}, {17, 300, 200, 33, true}, {5, 5, 0, 1, false},    {5, 5, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.w << "," << c.h);
        const uint64_t h = duck_texture_hash_rect(vram.data(), vram.size(), c.x, c.y, c.w, c.h);
        if (!c.hashes) {
            EXPECT_EQ(h, 0u);
            continue;
        }
        const std::vector<uint16_t> words = rows(c.x, c.y, c.w, c.h);
        EXPECT_EQ(h, reference(words));
        EXPECT_EQ(h, duck_texture_hash_words_le(words.data(), words.size()));
    }
    // Arguments are 16-bit values.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0x10000 + 1000, 0x20000, 24, 1),
              reference(rows(1000, 0, 24, 1)));
    EXPECT_EQ(duck_texture_hash_rect(nullptr, vram.size(), 0, 0, 1, 1), 0u);
    // The buffer has to hold all of VRAM, even for a single word at the origin.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size() - 1, 0, 0, 1, 1), 0u);
}

// XXH3 streamed in pieces equals the whole message: rows fed one by one, words fed 1024 at a time.
TEST(DuckHash, AtOnceAndRowByRowAgree) {
    // Rows 40 to 42 are filled and the rest stays zero, so a row taken from the wrong place
    // changes the hash. At full width the three rows are contiguous and equal to block.
    std::vector<uint16_t> vram(1024 * 512);
    const std::vector<uint16_t> block = random_words(3 * 1024, 3);
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 1024; ++c) vram[(40 + r) * 1024 + c] = block[r * 1024 + c];
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 40, 1024, 3),
              duck_texture_hash_words_le(block.data(), block.size()));
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 40, 1024, 3), reference(block));
}

}  // namespace
