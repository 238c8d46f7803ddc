// The blending clock as timelines: presents per second over whole source intervals, the restart after
// a long gap, dropped late presents, and the flip tracker learning a two-VBlank period.
#include <gtest/gtest.h>

#include <cmath>

#include "render_gl/passes/interp_schedule.h"

namespace {

constexpr uint64_t kFreq = 10000000;  // 10 MHz

// Presents over `seconds` of back-to-back source intervals, each begun at its expected end.
int presents_over(double source_hz, double present_hz, double seconds) {
    FrameInterpolationSchedule s{};
    uint64_t now = kFreq;  // any non-zero start
    const uint64_t stop = now + (uint64_t)(seconds * kFreq);
    int n = 0;
    while (now < stop) {
        if (!frame_interpolation_schedule_begin(&s, now, kFreq, source_hz, present_hz)) return -1;
        uint64_t at = 0;
        float phase = 0;
        while (frame_interpolation_schedule_next(&s, now, &at, &phase)) {
            EXPECT_GE(at, now);
            now = at;
            ++n;
        }
        now = frame_interpolation_schedule_end(&s);
    }
    return n;
}

TEST(InterpSchedule, PresentsAtTheTargetRateOverWholeIntervals) {
    struct Case {
        double source, present;
        int want;
    };
    for (const Case& c : {Case{59.94, 144.0, 144}, Case{60.0, 120.0, 120}, Case{50.0, 144.0, 144}, Case{60.0, 60.0, 60}}) {
        const int n = presents_over(c.source, c.present, 10.0);
        EXPECT_NEAR(n / 10.0, c.want, 1.0) << c.source << " on " << c.present;
    }
}

TEST(InterpSchedule, RefusesRatesOutOfRangeAndZeroesTheRecord) {
    struct Case {
        uint64_t freq;
        double source, present;
    };
    for (const Case& c : {Case{0, 60, 120}, Case{kFreq, NAN, 120}, Case{kFreq, 60, INFINITY}, Case{kFreq, 0.5, 120},
                          Case{kFreq, 1001, 1001}, Case{kFreq, 60, 1001}, Case{kFreq, 120, 60},
                          Case{100, 60, 144}}) {  // 100 ticks/s: a present interval under one tick
        FrameInterpolationSchedule s{1, 2, 3, 4, 5, 6, 7};
        EXPECT_EQ(frame_interpolation_schedule_begin(&s, 5000, c.freq, c.source, c.present), 0)
            << c.freq << " " << c.source << " " << c.present;
        EXPECT_EQ(s.source_end, 0.0);
        EXPECT_EQ(s.present_interval, 0.0);
        EXPECT_EQ(s.phase_end, 0.0);
    }
    FrameInterpolationSchedule s{};
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 5000, kFreq, 1.0, 1000.0), 1) << "both limits are inclusive";
}

TEST(InterpSchedule, ContinuesSeamlesslyButRestartsAfterFourIntervals) {
    FrameInterpolationSchedule s{};
    const double S = kFreq / 60.0;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, kFreq, 60, 120), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, 1000);
    EXPECT_DOUBLE_EQ(s.interval_end, 1000 + S);
    // Begun a little late: the next interval starts where the last was expected to end.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, (uint64_t)(1000 + S + 500), kFreq, 60, 120), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, 1000 + S);
    EXPECT_DOUBLE_EQ(s.interval_end, 1000 + 2 * S);
    // More than four intervals after the expected end: a fresh start at now.
    const uint64_t late = (uint64_t)(1000 + 2 * S + 4 * S + 10);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late, kFreq, 60, 120), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, (double)late);
    EXPECT_DOUBLE_EQ(s.next_present, late + kFreq / 120.0);
    // An end stored beyond now + one interval (the clock went back) restarts as well.
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, late - (uint64_t)(2 * S), kFreq, 60, 120), 1);
    EXPECT_DOUBLE_EQ(s.interval_start, (double)(late - (uint64_t)(2 * S)));
}

// A frame that comes one to four intervals after the last one's expected end (a hitch: the first
// presents of a run compile their shaders) still gets its presents: continuing from the old end would
// give an interval wholly past, and the frame would never be shown.
TEST(InterpSchedule, AFrameBegunAWholeIntervalLateStartsAfreshAndIsPresented) {
    const double S = kFreq / 60.0;
    for (const double late_by : {1.05, 1.5, 2.0, 3.9}) {
        FrameInterpolationSchedule s{};
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, 1000, kFreq, 60, 180), 1);
        const uint64_t now = (uint64_t)(s.source_end + late_by * S);
        ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, kFreq, 60, 180), 1);
        EXPECT_DOUBLE_EQ(s.interval_start, (double)now) << late_by;
        EXPECT_GT(s.interval_end, (double)now) << late_by;
        int presents = 0;
        uint64_t at = 0;
        float phase = 0;
        while (frame_interpolation_schedule_next(&s, now, &at, &phase)) ++presents;
        EXPECT_EQ(presents, 3) << "three presents a 60 Hz interval at 180 Hz, " << late_by << " intervals late";
    }
}

TEST(InterpSchedule, WhollyLatePresentsAreDroppedAndALateOneShowsAtOnce) {
    FrameInterpolationSchedule s{};
    const double P = kFreq / 240.0;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, 100000, kFreq, 60, 240), 1);
    // Begun again 1.5 present intervals before the interval's expected end (a continuation): the
    // presents wholly past are dropped in whole steps and the latest due one is kept.
    const double next_before = s.next_present;
    const uint64_t now = (uint64_t)(s.source_end - 1.5 * P);
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, now, kFreq, 60, 240), 1);
    EXPECT_LE(s.next_present, (double)now);
    EXPECT_GT(s.next_present + P, (double)now);
    const double steps = (s.next_present - next_before) / P;
    EXPECT_NEAR(steps, std::round(steps), 1e-6);
    // Within an interval a late present is shown at once, at the phase of that moment.
    FrameInterpolationSchedule t{};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&t, 0 + kFreq, kFreq, 60, 120, 0.0, 1.0), 1);
    const uint64_t late = (uint64_t)(kFreq + kFreq / 120.0 + 1000);
    uint64_t at = 0;
    float phase = -1;
    ASSERT_EQ(frame_interpolation_schedule_next(&t, late, &at, &phase), 1);
    EXPECT_EQ(at, late);
    EXPECT_NEAR(phase, (double)(late - kFreq) / (kFreq / 60.0), 1e-5);
    ASSERT_EQ(frame_interpolation_schedule_next(&t, late, &at, &phase), 1);
    EXPECT_EQ(at, frame_interpolation_schedule_end(&t));
    EXPECT_FLOAT_EQ(phase, 1.0f);
    EXPECT_EQ(frame_interpolation_schedule_next(&t, late, &at, &phase), 0) << "two presents an interval at twice the rate";
}

TEST(InterpSchedule, PhasesAreClampedAndNeverRunBackwards) {
    FrameInterpolationSchedule s{};
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kFreq, kFreq, 60, 120, 0.75, 0.25), 1);
    EXPECT_DOUBLE_EQ(s.phase_start, 0.75);
    EXPECT_DOUBLE_EQ(s.phase_end, 0.75);
    ASSERT_EQ(frame_interpolation_schedule_begin_phase(&s, kFreq, kFreq, 60, 120, -2.0, 7.0), 1);
    EXPECT_DOUBLE_EQ(s.phase_start, 0.0);
    EXPECT_DOUBLE_EQ(s.phase_end, 1.0);
}

TEST(InterpSchedule, DueStepsToTheLatestPresentNotPastTheLimit) {
    FrameInterpolationSchedule s{};
    const double P = kFreq / 120.0;
    ASSERT_EQ(frame_interpolation_schedule_begin(&s, kFreq, kFreq, 60, 120), 1);
    uint64_t at = 0;
    EXPECT_EQ(frame_interpolation_schedule_due(&s, kFreq, &at, UINT64_MAX), 0) << "not yet";
    const uint64_t now = (uint64_t)(kFreq + 3.5 * P);
    ASSERT_EQ(frame_interpolation_schedule_due(&s, now, &at, UINT64_MAX), 1);
    EXPECT_EQ(at, (uint64_t)std::llround(kFreq + 3 * P));
    FrameInterpolationSchedule t{};
    ASSERT_EQ(frame_interpolation_schedule_begin(&t, kFreq, kFreq, 60, 120), 1);
    ASSERT_EQ(frame_interpolation_schedule_due(&t, now, &at, (uint64_t)(kFreq + 2.2 * P)), 1);
    EXPECT_EQ(at, (uint64_t)std::llround(kFreq + 2 * P)) << "the limit stops the stepping";
    EXPECT_DOUBLE_EQ(frame_interpolation_schedule_consume(&t), kFreq + 3 * P);
}

TEST(FlipTracker, LearnsTheFlipPeriodFromTheSecondFlip) {
    FrameFlipTracker t{};
    frame_flip_tracker_reset(&t);
    float a = -1, b = -1;
    // A game flipping every second VBlank.
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &a, &b), 0u);
    EXPECT_EQ(t.flip_period, 1u) << "the first flip has nothing to measure against";
    frame_flip_tracker_vblank(&t, 0, &a, &b);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 1, &a, &b), 0u);
    EXPECT_EQ(t.flip_period, 2u);
    EXPECT_FLOAT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(b, 0.5f);
    EXPECT_EQ(frame_flip_tracker_vblank(&t, 0, &a, &b), 1u);
    EXPECT_FLOAT_EQ(a, 0.5f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    // Seven VBlanks without a flip: the period is taken as 4 at most.
    for (int i = 0; i < 6; ++i) frame_flip_tracker_vblank(&t, 0, &a, &b);
    frame_flip_tracker_vblank(&t, 1, &a, &b);
    EXPECT_EQ(t.flip_period, 4u);
    EXPECT_EQ(t.flips, 3u);
    // Without a tracker the interval blends all the way.
    EXPECT_EQ(frame_flip_tracker_vblank(nullptr, 1, &a, &b), 0u);
    EXPECT_FLOAT_EQ(a, 0.0f);
    EXPECT_FLOAT_EQ(b, 1.0f);
    // A period of 0 is taken as 1; the VBlank count stops at 65535.
    FrameFlipTracker z{65535, 0, 0};
    EXPECT_EQ(frame_flip_tracker_vblank(&z, 0, &a, &b), 65535u);
    EXPECT_EQ(z.vblanks_since_flip, 65535u);
    EXPECT_FLOAT_EQ(a, 1.0f);
}

TEST(FlipTracker, ANewFrameIsAnyChangeOrAMovedOrigin) {
    struct Case {
        int changed, none, dirty, ox, oy, want;
    };
    for (const Case& c : {Case{0, 0, 0, 0, 240, 0}, Case{1, 0, 0, 0, 240, 1}, Case{0, 1, 0, 0, 240, 1},
                          Case{0, 0, 1, 0, 240, 1}, Case{0, 0, 0, 320, 240, 1}, Case{0, 0, 0, 0, 0, 1}})
        EXPECT_EQ(frame_flip_is_new_frame(c.changed, c.none, c.dirty, c.ox, c.oy, 0, 240), c.want)
            << c.changed << c.none << c.dirty << " " << c.ox << "," << c.oy;
}

}  // namespace
