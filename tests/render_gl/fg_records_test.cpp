// Frame-generation primitive lists and their hash: growth that refuses cleanly, and FNV-1a over
// words byte by byte, checked against published values.
#include <gtest/gtest.h>

#include <cstring>

#include "render_gl/frame_gen/records.h"

namespace {

TEST(FgRecords, HashIsFnv1aOverLittleEndianBytes) {
    // "abcdefgh" as two little-endian words, and the published FNV-1a of "a" (one byte, so the
    // word's three zero bytes must hash too: computed apart as the bytes 61 00 00 00).
    const uint32_t abcdefgh[2] = {0x64636261u, 0x68676665u};
    EXPECT_EQ(fg_hash(FG_HASH_BASIS, abcdefgh, 2), 0x76daaa8du);
    uint32_t h = 0xe40c292cu;  // FNV-1a("a")
    for (int i = 0; i < 3; i++) h = (h ^ 0u) * 16777619u;
    const uint32_t a = 0x61;
    EXPECT_EQ(fg_hash(FG_HASH_BASIS, &a, 1), h);
    // Continuing a hash is hashing the concatenation.
    EXPECT_EQ(fg_hash(fg_hash(FG_HASH_BASIS, abcdefgh, 1), abcdefgh + 1, 1), 0x76daaa8du);
    EXPECT_EQ(fg_hash(1234, abcdefgh, 0), 1234u);
    EXPECT_EQ(fg_hash(1234, abcdefgh, -3), 1234u);
}

TEST(FgRecords, ListGrowsAndRefusesWithoutChange) {
    FgPrimList l = {};
    FgPrim p = {};
    for (uint32_t i = 0; i < 1500; i++) {
        p.op_index = i;
        ASSERT_EQ(fg_prims_add(&l, &p), 1);
    }
    EXPECT_EQ(l.capacity, 2048u);
    EXPECT_EQ(l.prims[1499].op_index, 1499u);

    // Fill to capacity, then the growth fails: nothing appended, the contents stay.
    while (l.count < l.capacity) ASSERT_EQ(fg_prims_add(&l, &p), 1);
    FgPrim* before = l.prims;
    fg_prims_inject_alloc_failure(0);
    EXPECT_EQ(fg_prims_add(&l, &p), 0);
    EXPECT_EQ(l.count, 2048u);
    EXPECT_EQ(l.capacity, 2048u);
    EXPECT_EQ(l.prims, before);
    EXPECT_EQ(l.prims[1499].op_index, 1499u);
    EXPECT_EQ(fg_prims_add(&l, &p), 1);  // the failure was once only
    fg_prims_inject_alloc_failure(-1);

    fg_prims_reset(&l);
    EXPECT_EQ(l.count, 0u);
    EXPECT_EQ(l.capacity, 4096u);
    fg_prims_free(&l);
    EXPECT_EQ(l.prims, nullptr);
    EXPECT_EQ(l.count + l.capacity, 0u);
    fg_prims_free(&l);  // twice is harmless
}

}  // namespace
