// Planning of generated frames: the worked tables of slots per flip, frames per interval, spacing and
// the late-guest tracker.
#include <gtest/gtest.h>

#include "render_gl/frame_gen/plan.h"

namespace {

TEST(FgPlan, SlotsPerFlip) {
    struct Case {
        double period, hz;
        int slots;
    } cases[] = {
        {1 / 59.94, 60, 1},   // a hair short of one refresh still takes one
        {2 / 59.94, 60, 2},
        {1 / 30.0, 144, 5},   // 4.8 refreshes: five slots
        {1 / 30.0, 60, 2},
        {1 / 30.0, 120, 4},
        {1.0, 1000, 64},      // far past the last slot
        {0, 60, 0},
        {1 / 30.0, 0, 0},
        {-1, 60, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fg_slots(c.period, c.hz), c.slots) << c.period << " " << c.hz;
}

TEST(FgPlan, OutputRateGivesWholeSlots) {
    EXPECT_DOUBLE_EQ(fg_plan_hz(1 / 30.0, 144), 150);
    EXPECT_DOUBLE_EQ(fg_plan_hz(1 / 30.0, 120), 120);
    EXPECT_DOUBLE_EQ(fg_plan_hz(0, 144), 144);
    EXPECT_DOUBLE_EQ(fg_plan_hz(1 / 30.0, -5), -5);
}

TEST(FgPlan, FramesBetweenRealOnes) {
    struct Case {
        int max_n;
        double interval, rate, real, gen;
        int n;
    } cases[] = {
        {15, 1 / 30.0, 120, 0.004, 0.002, 3},    // budget for 12, capped to the 3 free slots
        {15, 1 / 30.0, 120, 0.004, 0, 1},        // cost unknown: one, to measure
        {15, 1 / 30.0, 120, 0.03, 0.002, 0},     // the real frame takes it all
        {15, 1 / 30.0, 120, 0.004, 0.01, 2},     // floor(0.02433 / 0.01)
        {2, 1 / 30.0, 120, 0.004, 0.002, 2},     // the ceiling caps
        {15, 1 / 30.0, 120, -1, 0.002, 3},       // a negative real cost counts as 0
        {15, 1 / 30.0, 120, 0.02, 0, 0},         // unknown cost, less than a third left
        {15, 1 / 60.0, 60, 0, 0.001, 0},         // one slot: nothing fits between
        {15, 1 / 30.0, 120, 0.004, 0.05, 0},
        {0, 1 / 30.0, 120, 0, 0.001, 0},
        {15, 0, 120, 0, 0.001, 0},
        {15, 1 / 30.0, 0, 0, 0.001, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fg_plan(c.max_n, c.interval, c.rate, c.real, c.gen, FG_PLAN_SHARE), c.n)
            << c.max_n << " " << c.real << " " << c.gen;
    }
}

TEST(FgPlan, StepDueAndPhase) {
    EXPECT_DOUBLE_EQ(fg_step_s(3, 1 / 30.0, 120), 1 / 120.0);
    EXPECT_DOUBLE_EQ(fg_step_s(3, 0.04, 0), 0.01);
    EXPECT_DOUBLE_EQ(fg_step_s(0, 0.04, 0), 0.04);
    EXPECT_DOUBLE_EQ(fg_step_s(0, -1, 0), 0);

    // Just behind the last due time: the cadence is kept.
    EXPECT_EQ(fg_next_due(1000, 1300, 1000), 2000u);
    // Half a step or more behind, ahead of it, or no last time: restart from now.
    EXPECT_EQ(fg_next_due(1000, 1500, 1000), 2500u);
    EXPECT_EQ(fg_next_due(2000, 1300, 1000), 2300u);
    EXPECT_EQ(fg_next_due(0, 1300, 1000), 2300u);

    EXPECT_DOUBLE_EQ(fg_clock_phase(100, 150, 1000), 0.25);
    EXPECT_DOUBLE_EQ(fg_clock_phase(500, 484, 1000), 0.984);
    EXPECT_DOUBLE_EQ(fg_clock_phase(500, 485, 1000), 0);
    EXPECT_DOUBLE_EQ(fg_clock_phase(5, 5, 0), 0);
}

TEST(FgPlan, PaceNoticesALateFrame) {
    const double period = 1 / 30.0, tol = 2 / 30.0;
    FgPace p = {};
    EXPECT_EQ(fg_pace_note(&p, 1.0, 0, tol), 0);
    EXPECT_EQ(p.started, 0);                            // no period: no start
    EXPECT_EQ(fg_pace_note(&p, 1.0, period, tol), 0);   // starts
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + period);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + period, period, tol), 0);  // on time: the expectation moves on
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 2 * period);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + 2 * period + tol * 0.9, period, tol), 0);  // late within tolerance
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 3 * period);
    EXPECT_EQ(fg_pace_note(&p, 1.0 + 3 * period + tol * 1.1, period, tol), 1);  // late
    EXPECT_DOUBLE_EQ(p.expected, 1.0 + 4 * period + tol * 1.1);
    // Far early (a skipped wait): re-anchored, not late.
    double early = p.expected - 1.5 * period;
    EXPECT_EQ(fg_pace_note(&p, early, period, tol), 0);
    EXPECT_DOUBLE_EQ(p.expected, early + period);
}

}  // namespace
