// NCLIP history queries and the per-site statistics table used by native overlay code.
#include <set>
#include <vector>

#include "gte_fixture.h"

using namespace gte_test;

namespace {

class GteNclipStats : public testing::Test {
protected:
    void SetUp() override {
        gte_nclip_stats_reset();
        gte_nclip_exact_set_enabled(1);
    }
    void TearDown() override { gte_nclip_stats_reset(); }
};

}  // namespace

TEST_F(GteNclipStats, ExactSignFallsBackToTheNativeSignWithoutPrecisePositions) {
    Gte g;
    g.d(SXY0, xy(0, 0));
    g.d(SXY1, xy(0, 10));
    g.d(SXY2, xy(10, 0));
    g.run(0x06);
    const int32_t mac0 = static_cast<int32_t>(g.d(MAC0));
    ASSERT_EQ(mac0, -100);

    int matched = -1;
    EXPECT_EQ(gte_nclip_exact_sign(mac0, 0x80012340u, &matched), -1);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(gte_nclip_exact_sign(0, 0x80012340u, &matched), 0);
    EXPECT_EQ(gte_nclip_exact_sign(55, 0x80099990u, &matched), 1);
    int sign = 7;
    EXPECT_FALSE(gte_nclip_native_wide_sign(mac0, &sign));
    EXPECT_FALSE(gte_nclip_native_wide_previous_sign(mac0, &sign));
    EXPECT_EQ(sign, 7);

    GteNclipStat items[4];
    ASSERT_EQ(gte_nclip_site_stats(items, 4), 2);
    std::set<uint32_t> keys;
    for (int i = 0; i < 2; ++i) {
        keys.insert(items[i].key);
        EXPECT_EQ(items[i].calls, items[i].key == 0x80012340u ? 2u : 1u);
        EXPECT_EQ(items[i].third, items[i].calls);   // no usable precise sign: every call falls back
    }
    EXPECT_EQ(keys, (std::set<uint32_t>{0x80012340u, 0x80099990u}));
    EXPECT_EQ(gte_nclip_site_stats(items, 1), 1);   // capacity limits the copy

    // Inside the replay sandbox nothing is counted.
    gte_replay_side_effects_begin();
    gte_nclip_exact_sign(mac0, 0x80077770u, &matched);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_nclip_site_stats(items, 4), 2);

    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(items, 4), 0);
}

TEST_F(GteNclipStats, SiteTableHoldsAtMost256Sites) {
    // Keys that collide in the probe sequence still find free slots until the table is full.
    int matched;
    for (uint32_t i = 0; i < 300; ++i) gte_nclip_exact_sign(1, 0x80000000u + 4 * i, &matched);
    std::vector<GteNclipStat> items(300);
    ASSERT_EQ(gte_nclip_site_stats(items.data(), 300), 256);
    std::set<uint32_t> keys;
    for (int i = 0; i < 256; ++i) keys.insert(items[i].key);
    EXPECT_EQ(keys.size(), 256u);

    // A key already present is still found and counted with the table full.
    const uint32_t present = items[17].key;
    gte_nclip_exact_sign(1, present, &matched);
    gte_nclip_site_stats(items.data(), 300);
    uint32_t calls = 0;
    for (int i = 0; i < 256; ++i)
        if (items[i].key == present) calls = items[i].calls;
    EXPECT_EQ(calls, 2u);
}

TEST(GteDomeProbe, CountsDeepProjections) {
    reset_projection_settings();
    gte_dome_probe(1, 1500);
    for (int z : {1000, 2000, 3000, 1499}) {
        Gte g;
        g.diagonal(RT11RT12, 0x1000);
        g.c(H, 100);
        g.vec(0, 0, 0, static_cast<int16_t>(z));
        g.run(0x01 | kSf);
    }
    uint32_t sites[4], counts[4], extents[4];
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, extents, 4), 1);
    EXPECT_EQ(sites[0], 0u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(extents[0], 3000u);
    gte_dome_probe(1, 0);   // switching on again clears the entries, keeps the threshold
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, extents, 4), 0);
    reset_projection_settings();
}
