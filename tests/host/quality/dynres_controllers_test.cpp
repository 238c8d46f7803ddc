// The dynamic-resolution controllers driven by synthetic load series: when they step down, when they
// do not, how useless steps are blocked and undone, relapse back-off, headroom, forcing, and the
// render-time controller's queue, thin-window, guest-bound, descent and strike rules.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "host/quality/dynres_controllers.h"

namespace {

constexpr double kPeriod = 1.0 / 64.0;  // exact in binary, so window ends fall on exact times
constexpr int kFramesPerWindow = 32;    // 0.5 s of guest periods
constexpr double kBusyLoad = 0.9 + 1e-9;  // 0.9, kept from rounding below the threshold by the sums

// Feeds the level controller whole windows of frames at a given load.
struct Level {
    DynresController c{};
    double now = 100.0;
    Level(int floor, int ceiling, int start) { dynres_init(&c, nullptr, floor, ceiling, start); }
    // One window at `load`; the first `late` frames arrive late. Returns the level after it.
    int window(double load, int late = 0) {
        int level = c.level;
        for (int i = 0; i < kFramesPerWindow; ++i) {
            const double interval = i < late ? kPeriod * 1.25 : kPeriod;
            now += interval;
            const DynresSample s{kPeriod, interval, load * kPeriod, 0};
            level = dynres_sample(&c, &s, now);
        }
        return level;
    }
    int windows(int n, double load, int late = 0) {
        for (int i = 0; i < n; ++i) window(load, late);
        return c.level;
    }
    // Idles until the level rises (or the time runs out); returns the seconds it took.
    double idle_until_up(double limit_s) {
        const double start = now;
        const int from = c.level;
        while (c.level == from && now - start < limit_s) window(0.2);
        return now - start;
    }
};

TEST(DynresLevel, TwoBusyWindowsStepDownAndNearMissesDoNot) {
    Level a(1, 4, 4);
    EXPECT_EQ(a.window(0.93), 4);
    EXPECT_EQ(a.window(0.95), 3);
    EXPECT_STREQ(a.c.reason, "busy for two windows");
    EXPECT_EQ(a.c.downs, 1u);

    Level b(1, 4, 4);
    b.window(0.91);
    EXPECT_EQ(b.window(0.95), 4);
    EXPECT_EQ(b.windows(5, 0.5), 4);  // quiet windows at the ceiling never step

    Level late(1, 4, 4);
    EXPECT_EQ(late.window(kBusyLoad, 2), 3);  // one window at the busy load with two late frames
    EXPECT_STREQ(late.c.reason, "busy with late frames");

    Level fixed(3, 3, 3);  // floor equals ceiling: the level never changes
    EXPECT_EQ(fixed.windows(10, 1.5, 10), 3);
}

// Repeats a down step that does not lower the load, once each block has run out.
void repeat_useless_steps(Level& l, std::initializer_list<double> blocks) {
    for (double expected : blocks) {
        while (l.now < l.c.down_blocked_until) l.window(0.5);
        ASSERT_EQ(l.window(kBusyLoad, 2), 3);
        l.window(0.85);
        l.window(0.85);
        EXPECT_NEAR(l.c.down_blocked_until - l.now, expected, 1e-9);
        l.windows(3, 0.85);
        EXPECT_EQ(l.c.level, 4);
    }
}

TEST(DynresLevel, AStepThatDidNotHelpIsUndoneAndDownStepsBlockedOnTheSchedule) {
    Level l(1, 4, 4);
    ASSERT_EQ(l.window(kBusyLoad, 2), 3);
    EXPECT_NEAR(l.c.chk_predicted, 0.9 * (9.0 / 16.0 * 0.6 + 0.4), 1e-6);  // 0.66375
    l.window(0.85);  // the first window after a step is only counted
    EXPECT_EQ(l.c.down_blocked_until, 0);
    l.window(0.85);  // judged: fell by 0.05 where 0.236 was predicted
    EXPECT_STREQ(l.c.reason, "down step did not lower the load (not resolution-bound)");
    EXPECT_NEAR(l.c.down_blocked_until - l.now, 30.0, 1e-9);
    EXPECT_EQ(l.c.level, 3);
    l.window(0.85);  // the undo is due one second after the judgement
    EXPECT_EQ(l.c.level, 3);
    l.window(0.85);
    EXPECT_EQ(l.c.level, 4);
    EXPECT_STREQ(l.c.reason, "undo");
    EXPECT_EQ(l.c.undos, 1u);

    // While blocked, busy windows do not step down; each later event doubles the block up to 480 s;
    // an event more than 300 s after the last starts again at 30 s.
    EXPECT_EQ(l.windows(10, 0.95, 3), 4);
    repeat_useless_steps(l, {60, 120, 240, 480, 30});
    DynresParams p;
    dynres_default_params(&p);
    p.down_block_reset_s = 1e6;
    Level capped(1, 4, 4);
    dynres_init(&capped.c, &p, 1, 4, 4);
    repeat_useless_steps(capped, {30, 60, 120, 240, 480, 480});
}

TEST(DynresLevel, AStepThatHelpedTeachesTheScaledShare) {
    Level l(1, 4, 4);
    l.window(kBusyLoad, 2);
    l.window(0.5);
    l.window(0.5);  // fell from 0.9 to 0.5: r = (0.5 / 0.9 - 1) / (9/16 - 1) = 1.016, limited to 0.95
    EXPECT_NEAR(l.c.scaled_share, 0.6 + 0.3 * (0.95 - 0.6), 1e-12);
    EXPECT_EQ(l.c.undo_level, 0);
}

TEST(DynresLevel, RelapsesBackOffUpStepsIntoTheLevel) {
    Level l(1, 4, 3);
    const double blocks[] = {10, 20, 40, 80, 160, 160};
    for (double expected : blocks) {
        l.idle_until_up(400);
        ASSERT_EQ(l.c.level, 4);
        l.windows(3, 0.95);  // the window holding the up step is only counted; then busy twice: back down
                             // inside 10 s
        ASSERT_EQ(l.c.level, 3);
        EXPECT_NEAR(l.c.up_blocked_until[4] - l.c.last_down_t, expected, 1e-9);
        EXPECT_GT(dynres_up_blocked_s(&l.c, 4, l.now), expected - 1);
    }
    EXPECT_EQ(l.c.relapses, 6u);
    EXPECT_EQ(dynres_up_blocked_s(&l.c, 33, l.now), 0);
}

TEST(DynresLevel, HeadroomNeedsLateFreeWindowsAndAFrameWithRoom) {
    Level l(1, 4, 3);
    l.windows(5, 0.2);  // 2.5 s of headroom
    EXPECT_NEAR(l.c.headroom, 2.5, 1e-9);
    l.window(0.2, 1);  // one late frame
    EXPECT_EQ(l.c.headroom, 0);
    l.windows(5, 0.2);
    EXPECT_EQ(l.c.up_ready, 0);  // 2.5 s again: not yet
    l.window(0.2);
    EXPECT_EQ(l.c.up_ready, 1);
    EXPECT_EQ(l.c.level, 3);
    // A frame without room for the step's cost does not take it; the next one with room does.
    l.now += kPeriod;
    const DynresSample full{kPeriod, kPeriod, kPeriod - 0.001, 0};
    EXPECT_EQ(dynres_sample(&l.c, &full, l.now), 3);
    l.now += kPeriod;
    const DynresSample room{kPeriod, kPeriod, 0.002, 0};
    EXPECT_EQ(dynres_sample(&l.c, &room, l.now), 4);
    EXPECT_STREQ(l.c.reason, "headroom");
    EXPECT_EQ(l.c.ups, 1u);
}

TEST(DynresLevel, HoldsGapsSuppressionAndForcing) {
    Level l(2, 8, 8);
    l.windows(1, 0.93);
    dynres_hold(&l.c, l.now, 2.0);
    EXPECT_EQ(l.c.prev_load, -1);
    EXPECT_EQ(l.windows(3, 0.99, 5), 8);  // held for 2 s: nothing measured
    l.now = l.c.hold_until;

    const DynresSample gap{kPeriod, kPeriod * 5, 0, 0};
    l.now += kPeriod * 5;
    dynres_sample(&l.c, &gap, l.now);
    EXPECT_STREQ(l.c.reason, "gap");
    EXPECT_NEAR(l.c.hold_until, l.now + 1.0, 1e-12);

    EXPECT_EQ(dynres_force(&l.c, 40), 8);
    EXPECT_EQ(dynres_force(&l.c, 1), 2);  // limited to the floor
    EXPECT_EQ(l.c.forced, 2);
    EXPECT_EQ(l.windows(4, 0.1), 2);  // a forced controller ignores samples
    EXPECT_EQ(dynres_force(&l.c, 0), 2);
    EXPECT_EQ(l.c.forced, 0);
    EXPECT_STREQ(l.c.reason, "force released");

    EXPECT_EQ(dynres_sample(&l.c, nullptr, l.now), 2);
    const DynresSample bad{0, kPeriod, 0, 0};
    EXPECT_EQ(dynres_sample(&l.c, &bad, l.now), 2);

    dynres_note_step_cost(&l.c, 0.014);
    EXPECT_NEAR(l.c.step_cost, 0.004 + 0.3 * 0.010, 1e-12);
    dynres_note_step_cost(&l.c, -1);
    EXPECT_NEAR(l.c.step_cost, 0.007, 1e-12);
    EXPECT_NEAR(dynres_predict(&l.c, 4, 2, 1.0), 0.25 * 0.6 + 0.4, 1e-12);
    EXPECT_EQ(dynres_predict(&l.c, 0, 2, 0.7), 0.7);
}

TEST(DynresLevel, InitLimitsTheRange) {
    DynresController c;
    dynres_init(&c, nullptr, 0, 40, 50);
    EXPECT_EQ(c.ceiling, 32);
    EXPECT_EQ(c.floor, 1);
    EXPECT_EQ(c.level, 32);
    EXPECT_STREQ(c.reason, "start");
    dynres_init(&c, nullptr, 9, 4, 1);
    EXPECT_EQ(c.floor, 4);
    EXPECT_EQ(c.level, 4);
}

// Feeds the render-time controller windows of 16 samples (0.25 s).
struct RenderTime {
    DynrtController c{};
    double now = 100.0;
    RenderTime(int floor, int ceiling, int start) { dynrt_init(&c, nullptr, floor, ceiling, start); }
    int window(double load, double wait_share = 0, int frames_per_sample = 1, double interval_factor = 1.0) {
        for (int i = 0; i < 16; ++i) {
            const double interval = kPeriod * interval_factor;
            now += interval;
            const DynrtSample s{kPeriod,    interval, frames_per_sample, load * kPeriod * frames_per_sample,
                                wait_share * interval, 0, 0};
            dynrt_sample(&c, &s, now);
        }
        return c.level;
    }
};

TEST(DynresRenderTime, QueueWaitStepsDownAfterOneWindow) {
    RenderTime r(1, 4, 4);
    EXPECT_EQ(r.window(0.3, 0.05), 3);
    EXPECT_STREQ(r.c.reason, "queue full (render thread behind)");
    RenderTime quiet(1, 4, 4);
    EXPECT_EQ(quiet.window(0.3, 0.049), 4);
}

TEST(DynresRenderTime, OverBudgetNeedsTwoWindowsUnlessUrgent) {
    RenderTime r(1, 8, 8);
    dynrt_init(&r.c, nullptr, 1, 8, 8);
    r.c.descent_armed = 0;  // plain steps
    EXPECT_EQ(r.window(0.9), 8);
    EXPECT_EQ(r.window(0.9), 7);
    EXPECT_STREQ(r.c.reason, "render cost over budget");
    RenderTime u(1, 8, 8);
    u.c.descent_armed = 0;
    EXPECT_EQ(u.window(1.2), 7);
    EXPECT_STREQ(u.c.reason, "render cost over the interval");
    RenderTime floor(4, 8, 4);
    floor.window(1.5);
    EXPECT_STREQ(floor.c.reason, "over budget at the floor");
    EXPECT_EQ(floor.c.level, 4);
}

TEST(DynresRenderTime, FastDescentPredictsFromArea) {
    RenderTime r(1, 8, 8);
    ASSERT_EQ(r.c.descent_armed, 1);
    // load 2.0 at 8x: the highest level with 2.0 * t^2 / 64 <= 0.78 is 4.
    EXPECT_EQ(r.window(2.0), 4);
    EXPECT_STREQ(r.c.reason, "fast descent (predicted from area)");
    EXPECT_EQ(r.c.fast_downs, 1u);
    EXPECT_EQ(dynrt_descent_target(&r.c, 8, 0.5), 7);
    EXPECT_EQ(dynrt_descent_target(&r.c, 8, 100.0), 1);
}

TEST(DynresRenderTime, ThinAndGuestBoundWindowsDoNotStep) {
    RenderTime thin(1, 4, 4);
    for (int w = 0; w < 4; ++w) {
        for (int i = 0; i < 16; ++i) {
            thin.now += kPeriod;
            const DynrtSample s{kPeriod, kPeriod, i < 7 ? 1 : 0, i < 7 ? 2.0 * kPeriod : 0, 0, 0, 0};
            dynrt_sample(&thin.c, &s, thin.now);
        }
    }
    EXPECT_EQ(thin.c.level, 4);
    EXPECT_EQ(thin.c.thin_windows, 4u);

    RenderTime guest(1, 4, 4);
    guest.window(0.5, 0, 1, 1.2);  // the guest runs slow while the render thread idles
    EXPECT_EQ(guest.c.guest_bound, 1);
    EXPECT_STREQ(guest.c.reason, "guest-bound (no step)");
    EXPECT_EQ(guest.c.level, 4);
}

TEST(DynresRenderTime, TwoUselessDownStepsAreUndoneAndBlocked) {
    RenderTime r(1, 8, 6);
    r.c.descent_armed = 0;
    EXPECT_EQ(r.window(1.2), 5);  // down: predicted to fall, but the cost stays
    r.window(1.2);                // counted only
    EXPECT_EQ(r.window(1.2), 4);  // judged: first strike, then urgent again
    EXPECT_EQ(r.c.strike, 1);
    EXPECT_EQ(r.c.strike_level, 6);
    r.window(1.2);
    EXPECT_EQ(r.window(1.2), 6);  // second strike: back to the larger from-level
    EXPECT_STREQ(r.c.reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_EQ(r.c.undos, 1u);
    EXPECT_NEAR(r.c.down_blocked_until - r.now, 20.0, 1e-9);
    EXPECT_EQ(r.window(1.2), 6);  // blocked
}

TEST(DynresRenderTime, HeadroomStepsUpAndForceClamps) {
    RenderTime r(1, 4, 2);
    int windows = 0;
    while (r.c.level == 2 && windows < 40) {
        r.window(0.2);
        ++windows;
    }
    EXPECT_EQ(r.c.level, 3);
    EXPECT_EQ(windows, 12);  // 3 s of headroom in 0.25 s windows
    EXPECT_STREQ(r.c.reason, "headroom");
    EXPECT_EQ(dynrt_force(&r.c, 40), 4);
    EXPECT_EQ(dynrt_force(&r.c, 0), 4);
    EXPECT_EQ(r.c.forced, 0);
    dynrt_arm_descent(&r.c);
    EXPECT_EQ(r.c.descent_armed, 1);
    EXPECT_EQ(r.c.descent_deadline, 0);
}

}  // namespace
