// Texture banks and texture packets: banks are filled once, packets are recognised only inside
// their arenas, and the precision trailer is read within its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/bus/memory.h"
#include "mod_system/services/guest_memory.h"
#include "mod_system/services/texture_banks.h"

namespace {

// Exercises the texture-bank and texture-packet services through their public calls, from defining
// a bank or allocating an arena to reading the result back. Defined banks outlive the test that
// made them, so the tests keep to numbers of their own, such as 5 and 300. The resolver, the
// batching flag and the GPU-DMA fill level are shared by the whole process, and the tests that
// change them set them back at their end. Floats enter guest memory as bit patterns, which also
// lets NaN and infinity be written.
uint32_t float_bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

int g_resolver_calls = 0;
// Fills the bank through the ordinary define call and ignores both int pointers; the caller still
// sees a width of 2, which therefore comes from the definition.
void resolve_by_defining(unsigned bank, int*, int*) {
    ++g_resolver_calls;
    const uint16_t px[2] = {0x7C00, 0x03E0};
    psx_mod_define_texture_bank(bank, 2, 1, px);
    // Asking again from inside the resolver must not recurse.
    int w = 0, h = 0;
    // The neighbour is asked for because it is still empty; this bank is already filled and would
    // not need the resolver.
    mod_texture_bank_pixels(bank + 1, &w, &h);
}

TEST(TextureBanks, ABankIsDefinedOnceAndNeverReplaced) {
    std::vector<uint16_t> px(16);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(0x1000 + i);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 4, px.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 4, px.data()), 1) << "identical content is accepted again";
    std::vector<uint16_t> changed = px;
    // One flipped bit, 0x1009 to 0x1008, is enough to count as other content.
    changed[9] ^= 1;
    EXPECT_EQ(psx_mod_define_texture_bank(5, 4, 4, changed.data()), 0);
    // 2 by 8 is also 16 pixels with the same bytes, so only the shape can cause the refusal.
    EXPECT_EQ(psx_mod_define_texture_bank(5, 2, 8, px.data()), 0) << "another shape is another content";
    int w = 0, h = 0;
    const uint16_t* got = mod_texture_bank_pixels(0x10005u, &w, &h);
    ASSERT_NE(got, nullptr) << "the bank number is its low 16 bits";
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(std::memcmp(got, px.data(), 32), 0) << "the first content stays";

    struct Refused {
        uint32_t bank, width, height;
        const uint16_t* pixels;
    };
    // Each row has one fault. 0x10000 has zero in its low 16 bits, and the 1025 and 513 rows would
    // need far more than the 16 pixels px holds, so they must be refused before any pixel is read.
    for (const Refused& r : {Refused{0x10000u, 4, 4, px.data()}, Refused{6, 0, 4, px.data()},
                             Refused{6, 1025, 1, px.data()}, Refused{6, 1, 513, px.data()}, Refused{6, 4, 4, nullptr}})
        EXPECT_EQ(psx_mod_define_texture_bank(r.bank, r.width, r.height, r.pixels), 0) << r.bank;
    EXPECT_EQ(mod_texture_bank_pixels(6, &w, &h), nullptr);
    // The earlier query left 4 here, so the 0 shows that a failed query overwrites the width.
    EXPECT_EQ(w, 0);
    EXPECT_EQ(mod_texture_bank_pixels(0, &w, &h), nullptr);
}

TEST(TextureBanks, TheResolverFillsAnEmptyBankOnItsFirstQuery) {
    psx_mod_set_texture_bank_resolver(resolve_by_defining);
    int w = 0, h = 0;
    const uint16_t* px = mod_texture_bank_pixels(300, &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(px[1], 0x03E0);
    EXPECT_EQ(g_resolver_calls, 1) << "the nested query did not call the resolver again";
    mod_texture_bank_pixels(300, &w, &h);
    EXPECT_EQ(g_resolver_calls, 1) << "a filled bank needs no resolver";
    // Left installed, it would fill banks that other tests expect to find empty.
    psx_mod_set_texture_bank_resolver(nullptr);
}

TEST(TextureBanks, BatchingNeedsTheFlagNoMaskCheckAndAnOpaqueOrAdditiveMode) {
    psx_mod_set_texture_bank_batching(0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    EXPECT_EQ(psx_mod_set_texture_bank_batching(7), 1);
    struct Case {
        int selected, mask, mode, want;
    };
    // Every later row differs from the first in one argument, so each result has a single cause.
    for (const Case& c : {Case{1, 0, 0, 1}, Case{1, 0, 1, 1}, Case{1, 0, 2, 0}, Case{1, 0, 3, 1}, Case{1, 1, 0, 0},
                          Case{0, 0, 0, 0}})
        EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask, c.mode), c.want) << c.mode << " " << c.mask;
    psx_mod_set_texture_bank_batching(0);
}

TEST(TextureBanks, PacketsCarryTheirBankOnlyInsideAnArenaAndTrailersAreChecked) {
    mod_gpu_dma_memory_used = 0;
    const uint32_t small = psx_mod_alloc_texture_packet_memory(76, 4);
    const uint32_t big = psx_mod_alloc_texture_packet_memory(160, 4);
    ASSERT_NE(small, 0u);
    ASSERT_NE(big, 0u);
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u) << "shorter than a packet and its tag";

    uint32_t words[9] = {0x34808080u, 0, 0x7FFF0000u, 0x12000000u, 0, 0, 0x34000000u, 0, 0};
    // In little-endian order byte 15 is the top of words[3], 0x12, and byte 27 the top of
    // words[6], 0x34; the first is the low half of the bank number.
    EXPECT_EQ(mod_texture_packet_bank(small, words, 9), 0x3412u) << "bytes 15 and 27 of the packet";
    EXPECT_EQ(mod_texture_packet_bank(small + 40, words, 9), 0x3412u) << "the packet ends exactly at the arena's end";
    EXPECT_EQ(mod_texture_packet_bank(small + 44, words, 9), 0u) << "no room for the packet in the arena";
    EXPECT_EQ(mod_texture_packet_bank(0x80010000u, words, 9), 0u) << "outside every arena";
    // Seven words still include both bank bytes, so the count alone refuses the packet.
    EXPECT_EQ(mod_texture_packet_bank(small, words, 7), 0u);
    words[0] = 0x30808080u;
    EXPECT_EQ(mod_texture_packet_bank(small, words, 9), 0u) << "not a shaded textured triangle";

    const float weights[3] = {1.0f, 0.5f, 0.25f};
    const float pos[6] = {2048.0f, -2048.0f, 10.5f, 20.25f, -3.0f, 0.0f};
    // The trailer follows the 36-byte packet: a tag at 36, three weights from 40 and six
    // coordinates from 52, ending at byte 76.
    auto write_trailer = [&](uint32_t packet) {
        psx_write_word(packet + 36, 0x48545031u);
        for (int i = 0; i < 3; ++i) psx_write_word(packet + 40 + 4 * i, float_bits(weights[i]));
        for (int i = 0; i < 6; ++i) psx_write_word(packet + 52 + 4 * i, float_bits(pos[i]));
    };
    write_trailer(small);
    write_trailer(big);
    float w3[3] = {}, p6[6] = {};
    EXPECT_EQ(mod_texture_packet_precision(small, w3, p6), 0) << "a 76-byte arena is too short for precision";
    ASSERT_EQ(mod_texture_packet_precision(big, w3, p6), 1) << "a weight of 1.0 and coordinates of 2048 are valid";
    EXPECT_EQ(w3[2], 0.25f);
    EXPECT_EQ(p6[1], -2048.0f);
    EXPECT_EQ(std::memcmp(p6, pos, sizeof pos), 0);

    struct Broken {
        uint32_t offset, word;
    };
    for (const Broken& b : {Broken{36, 0x31505448u}, Broken{40, float_bits(0.0f)}, Broken{44, float_bits(NAN)},
                            Broken{48, float_bits(1.0001f)}, Broken{72, float_bits(2048.5f)},
                            Broken{56, float_bits(INFINITY)}}) {
        // Writing the whole trailer again undoes the previous row's damage, leaving one bad word
        // at a time.
        write_trailer(big);
        psx_write_word(big + b.offset, b.word);
        EXPECT_EQ(mod_texture_packet_precision(big, w3, p6), 0) << "offset " << b.offset;
    }
    EXPECT_EQ(mod_texture_packet_precision(big + 88, w3, p6), 0) << "the trailer would pass the arena's end";

    // Sixteen arenas in all, whatever room the GPU-DMA arena has left.
    int more = 0;
    while (psx_mod_alloc_texture_packet_memory(64, 4) != 0) ++more;
    // Two arenas exist already and the refused 39-byte request used up none, so 16 - 2 = 14
    // remain.
    EXPECT_EQ(more, 14);
    EXPECT_GT(psx_mod_gpu_dma_memory_alloc(64, 4), 0u);
    mod_gpu_dma_memory_used = 0;
}

}  // namespace
