// The snapshot ring: depth limits, same-tick replacement, eviction of the smallest tick, drops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "savestate/rewind/snap_ring.h"

namespace {

// Exercises the ring with small heap blobs whose fill byte tells them apart. A successful store
// hands the blob to the ring, which is why the tests never free stored data and why blobs come
// from malloc. A refused store leaves ownership with the caller. The callback case takes the same
// path, with the save callback producing the blob and the load callback reading it.
uint8_t* blob(uint8_t fill, size_t n = 16) {
    auto* p = static_cast<uint8_t*>(std::malloc(n));
    std::memset(p, fill, n);
    return p;
}

TEST(SnapRing, DepthDefaultsAndCap) {
    RbeSnapRing* a = rbe_snap_ring_create(0);
    RbeSnapRing* b = rbe_snap_ring_create(1000);
    // Depth 0 selects the default of 40, and 1000 is cut to the limit of 512. A null ring reads as
    // depth 0 and may be destroyed.
    EXPECT_EQ(rbe_snap_ring_depth(a), 40u);
    EXPECT_EQ(rbe_snap_ring_depth(b), 512u);
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    rbe_snap_ring_destroy(a);
    rbe_snap_ring_destroy(b);
    rbe_snap_ring_destroy(nullptr);
}

TEST(SnapRing, FullRingEvictsTheSmallestTickAndSameTickReplaces) {
    RbeSnapRing* r = rbe_snap_ring_create(2);
    EXPECT_EQ(rbe_snap_ring_store(r, 10, blob(1), 16), 1);
    EXPECT_EQ(rbe_snap_ring_store(r, 20, blob(2), 16), 1);
    // The ring holds two entries, so storing 30 pushes out 10, the smallest tick.
    EXPECT_EQ(rbe_snap_ring_store(r, 30, blob(3), 16), 1);
    EXPECT_FALSE(rbe_snap_ring_has(r, 10));
    EXPECT_TRUE(rbe_snap_ring_has(r, 20) && rbe_snap_ring_has(r, 30));
    // Tick 20 is already there, so its blob is replaced and nothing is evicted, even though the
    // ring is full.
    EXPECT_EQ(rbe_snap_ring_store(r, 20, blob(9, 8), 8), 1);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    uint64_t len = 0;
    const uint8_t* d = rbe_snap_ring_peek(r, 20, &len);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(d[0], 9);
    EXPECT_EQ(rbe_snap_ring_peek(r, 99, &len), nullptr);
    // A miss also resets the length, which still held 8 from the hit before.
    EXPECT_EQ(len, 0u);
    // Refused stores leave the ring as it was and the data with the caller.
    uint8_t stack[4] = {};
    EXPECT_EQ(rbe_snap_ring_store(r, 40, nullptr, 16), 0);
    // Stack memory must never be freed, so a ring that took ownership here would break.
    EXPECT_EQ(rbe_snap_ring_store(r, 40, stack, 0), 0);
    EXPECT_EQ(rbe_snap_ring_count(r), 2u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, DropAfterAndUnsignedOrder) {
    RbeSnapRing* r = rbe_snap_ring_create(8);
    for (uint32_t t : {10u, 20u, 30u}) rbe_snap_ring_store(r, t, blob(uint8_t(t)), 16);
    // Ticks 20 and 30 lie above 15 and go; the return value is how many were dropped.
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 15), 2u);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    EXPECT_TRUE(rbe_snap_ring_has(r, 10));
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 0);
    // An empty ring answers 0, which could also be a real tick; the count tells the two apart.
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    rbe_snap_ring_store(r, 5, blob(5), 16);
    // As a signed number this tick would be negative and sort before 5. Unsigned order makes it
    // the newest.
    rbe_snap_ring_store(r, 0x80000000u, blob(6), 16);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 5u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 0x80000000u);
    rbe_snap_ring_clear(r);
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, CallbacksSaveAndLoad) {
    RbeSnapRing* r = rbe_snap_ring_create(4);
    int loaded_tick = -1;
    RbeSnapCallbacks cb{&loaded_tick,
                        [](void*, uint32_t, uint8_t** out, uint64_t* len) {
                            *out = blob(7);
                            *len = 16;
                            return 1;
                        },
                        [](void* ctx, uint32_t tick, const uint8_t* data, uint64_t len) {
                            *static_cast<int*>(ctx) = int(tick);
                            // Returns 5 and not 1 to show that the ring passes the callback's own
                            // result through.
                            return (data[0] == 7 && len == 16) ? 5 : 0;
                        }};
    EXPECT_EQ(rbe_snap_ring_save(r, 3, &cb), 1);
    EXPECT_EQ(rbe_snap_ring_load(r, 3, &cb), 5);
    EXPECT_EQ(loaded_tick, 3);
    // Tick 4 was never stored, so the load gives 0.
    EXPECT_EQ(rbe_snap_ring_load(r, 4, &cb), 0);
    EXPECT_EQ(rbe_snap_ring_save(r, 3, nullptr), 0);
    rbe_snap_ring_destroy(r);
}

}  // namespace
