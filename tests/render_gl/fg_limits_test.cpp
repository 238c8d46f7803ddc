// The breaker's growing holds, the cost model's probing back-off and the ceiling's drop and slow
// recovery, as timelines.
#include <gtest/gtest.h>

#include "render_gl/frame_gen/limits.h"

namespace {

TEST(FgBreaker, HoldsGrowWhileTroubleRepeats) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8, 2);
    EXPECT_EQ(fg_breaker_open(&b, 0), 1);
    fg_breaker_trip(&b, 10, "first");
    EXPECT_DOUBLE_EQ(b.hold, 0.5);
    EXPECT_EQ(fg_breaker_open(&b, 10.49), 0);
    EXPECT_EQ(fg_breaker_open(&b, 10.5), 1);
    // During the hold: counted, but the hold is not lengthened.
    fg_breaker_trip(&b, 10.2, "during");
    EXPECT_DOUBLE_EQ(b.held_until, 10.5);
    EXPECT_EQ(b.trips, 2u);
    EXPECT_STREQ(b.reason, "during");
    // 1.5 s after the hold ended: double.
    fg_breaker_trip(&b, 12.0, "again");
    EXPECT_DOUBLE_EQ(b.hold, 1.0);
    EXPECT_DOUBLE_EQ(b.held_until, 13.0);
    // Quick trips right after each hold: 2, 4, then 8 and it stays there.
    double expect[] = {2, 4, 8, 8};
    for (double h : expect) {
        fg_breaker_trip(&b, b.released_at + 0.1, "quick");
        EXPECT_DOUBLE_EQ(b.hold, h);
    }
    // 3 s after the end: back to the base hold.
    fg_breaker_trip(&b, b.released_at + 3, "late");
    EXPECT_DOUBLE_EQ(b.hold, 0.5);
}

TEST(FgBreaker, FifthQuickTripHoldsEightSeconds) {
    FgBreaker b;
    fg_breaker_init(&b, 0.5, 8, 2);
    double now = 0;
    for (int i = 0; i < 5; i++) {
        fg_breaker_trip(&b, now, "quick");
        now = b.released_at + 1.5;
    }
    EXPECT_DOUBLE_EQ(b.hold, 8);
}

TEST(FgCost, SmoothsAndSkipsColdSamples) {
    FgCostModel m;
    fg_cost_init(&m, 2, 16);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 0, 0.004), 0);  // unknown
    fg_cost_cold(&m, 2);
    fg_cost_cold(&m, 1);  // does not shorten
    fg_cost_add(&m, 0.050, 0);
    fg_cost_add(&m, 0.050, 0);
    EXPECT_EQ(m.cold_skipped, 2u);
    EXPECT_EQ(m.samples, 0u);
    fg_cost_add(&m, 0, 0);  // ignored, not even counted as cold
    fg_cost_add(&m, 0.002, 0);
    fg_cost_add(&m, 0.003, 0);
    EXPECT_DOUBLE_EQ(m.estimate, 0.8 * 0.002 + 0.2 * 0.003);
    m.clamp_outliers = 1;
    double e = m.estimate;
    fg_cost_add(&m, 1.0, 0);
    EXPECT_DOUBLE_EQ(m.estimate, 0.8 * e + 0.2 * 4 * e);
}

TEST(FgCost, ProbesWithGrowingBackOff) {
    const double limit = 0.004;
    FgCostModel m;
    fg_cost_init(&m, 2, 16);
    fg_cost_add(&m, 0.005, limit);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 100.0, limit), 0.005);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 101.9, limit), 0.005);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 102.0, limit), 0);  // 2 s over: a probe, once
    EXPECT_EQ(m.probes, 1u);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 102.1, limit), 0.005);
    // The probe's sample replaces the estimate; still over: the window doubles.
    fg_cost_add(&m, 0.006, limit);
    EXPECT_DOUBLE_EQ(m.estimate, 0.006);
    EXPECT_DOUBLE_EQ(m.back_off, 4);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 105.9, limit), 0.006);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 106.0, limit), 0);
    EXPECT_EQ(m.probes, 2u);
    // A cheap probe resets the window and clears the over mark.
    fg_cost_add(&m, 0.003, limit);
    EXPECT_DOUBLE_EQ(m.estimate, 0.003);
    EXPECT_DOUBLE_EQ(m.back_off, 2);
    EXPECT_DOUBLE_EQ(m.over_since, -1);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 200, limit), 0.003);
}

TEST(FgCost, ProbeWithoutSampleEndsAfterBackOff) {
    const double limit = 0.004;
    FgCostModel m;
    fg_cost_init(&m, 2, 16);
    fg_cost_add(&m, 0.005, limit);
    fg_cost_estimate(&m, 0, limit);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 2, limit), 0);
    // No frame was measured: after the back-off the probe ends and a new over period starts.
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 4, limit), 0.005);
    EXPECT_EQ(m.probing, 0);
    EXPECT_DOUBLE_EQ(m.over_since, 4);
    EXPECT_DOUBLE_EQ(fg_cost_estimate(&m, 6, limit), 0);
    EXPECT_EQ(m.probes, 2u);
}

TEST(FgCeiling, DropsAfterFailureAndRecoversSlowly) {
    FgCeiling c;
    fg_ceiling_init(&c, 15, 2);
    EXPECT_EQ(fg_ceiling_get(&c, 0), 15);
    fg_ceiling_trip(&c, 1, 5);  // one failed frame counts as two: ceiling 1
    EXPECT_EQ(fg_ceiling_get(&c, 5), 1);
    EXPECT_EQ(fg_ceiling_get(&c, 6.9), 1);
    EXPECT_EQ(fg_ceiling_get(&c, 15), 6);  // 10 s: five steps up
    fg_ceiling_trip(&c, 0, 15);            // nothing
    EXPECT_EQ(fg_ceiling_get(&c, 16.9), 6);
    fg_ceiling_trip(&c, 9, 17);  // above the ceiling: only the time moves
    EXPECT_EQ(fg_ceiling_get(&c, 18.9), 6);
    fg_ceiling_trip(&c, 4, 19);
    EXPECT_EQ(fg_ceiling_get(&c, 19), 3);
    EXPECT_EQ(fg_ceiling_get(&c, 1000), 15);  // never past the maximum
}

}  // namespace
