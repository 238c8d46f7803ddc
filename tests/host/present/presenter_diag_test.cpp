// Presenter diagnostics switches: the cadence-line interval and the benchmark window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/timing/video_timing.h"
#include "host/present/presenter_diag.h"

namespace {

TEST(PresenterDiag, IntervalIsClampedAndOnlyDecimalIntegersCount) {
    struct Case {
        const char* text;
        uint32_t ms;
    };
    const Case cases[] = {{"100", 250}, {"700000", 600000}, {"5000", 5000}, {"5s", 0}, {"", 0}, {"x", 0}, {"-3", 250}};
    for (const Case& c : cases) EXPECT_EQ(runtime_perf_parse_interval(c.text), c.ms) << c.text;
}

TEST(PresenterDiag, BenchWindowNeedsStartBelowEnd) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {{"100:200", true}, {"1:2", true},  {"0:100", false}, {"100:50", false},
                          {"100", false},    {"100:x", false}, {"100:100", false}, {":5", false}};
    for (const Case& c : cases) {
        uint64_t a = 0, b = 0;
        EXPECT_EQ(runtime_perf_parse_bench_window(c.text, &a, &b) != 0, c.ok) << c.text;
        if (c.ok) {
            EXPECT_LT(a, b);
        }
    }
}

// A frame is late once it comes more than one and a half guest frames after the one before it.
TEST(PresenterDiag, FrameIsLateHalfAFramePastItsRefresh) {
    struct Case {
        uint64_t gap_us;
        uint32_t frame_cycles;
        int late;
    };
    // An NTSC frame of 564480 cycles lasts 16.667 ms (late past 25.0 ms), a PAL one of 677376 cycles
    // 20 ms (late past 30 ms); 0 stands for NTSC.
    const Case cases[] = {{16667, PSX_NTSC_VBLANK_CYCLES, 0}, {24990, PSX_NTSC_VBLANK_CYCLES, 0},
                          {25010, PSX_NTSC_VBLANK_CYCLES, 1}, {33333, PSX_NTSC_VBLANK_CYCLES, 1},
                          {29990, PSX_PAL_VBLANK_CYCLES, 0},  {30010, PSX_PAL_VBLANK_CYCLES, 1},
                          {25010, 0, 1},                       {0, PSX_NTSC_VBLANK_CYCLES, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(runtime_perf_frame_is_late(c.gap_us, 1000000, c.frame_cycles), c.late)
            << c.gap_us << " us, " << c.frame_cycles << " cycles";
}

// The bench line's mean and 99th percentile (nearest rank) of the gaps between frames.
TEST(PresenterDiag, FrameStatsAreTheMeanAndTheNearestRank99thPercentile) {
    struct Case {
        const char* name;
        size_t shorts, longs;  // gaps of 16,667 us and of 50,000 us, longs first
        double p99_ms;
    };
    const Case cases[] = {{"one gap", 1, 0, 16.667},
                          {"100 gaps, one long: rank 99 is short", 99, 1, 16.667},
                          {"100 gaps, two long: rank 99 is long", 98, 2, 50.0},
                          {"200 gaps, two long: rank 198 is short", 198, 2, 16.667},
                          {"200 gaps, three long: rank 198 is long", 197, 3, 50.0},
                          {"one long gap alone", 0, 1, 50.0}};
    for (const Case& c : cases) {
        std::vector<uint64_t> gaps(c.longs, 50000);
        gaps.insert(gaps.end(), c.shorts, 16667);
        double mean = -1, p99 = -1;
        runtime_perf_frame_stats(gaps.data(), gaps.size(), 1000000, &mean, &p99);
        const double want_mean = (16.667 * double(c.shorts) + 50.0 * double(c.longs)) / double(c.shorts + c.longs);
        EXPECT_NEAR(mean, want_mean, 1e-9) << c.name;
        EXPECT_NEAR(p99, c.p99_ms, 1e-9) << c.name;
    }
    double mean = -1, p99 = -1;
    runtime_perf_frame_stats(nullptr, 0, 1000000, &mean, &p99);
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(p99, 0.0);
}

TEST(PresenterDiag, OneBenchLineAtTheEndFrame) {
    char* out_buf = nullptr;
    size_t out_len = 0;
    FILE* out = open_memstream(&out_buf, &out_len);
    runtime_perf_configure("1", "5s", "100:200", out, stderr);
    for (uint64_t frame = 1; frame <= 300; ++frame) {
        runtime_perf_body_begin();
        runtime_perf_tick(frame);
        runtime_perf_body_end();
        EXPECT_EQ(runtime_perf_bench_done(), frame >= 200 ? 1 : 0) << "frame " << frame;
    }
    std::fclose(out);
    const std::string text(out_buf, out_len);
    std::free(out_buf);
    EXPECT_EQ(text.find("quenvar: runtime perf diagnostics enabled: interval=5000 ms, bench=100:200\n"), 0u) << text;
    const size_t bench = text.find("[BENCH] window=100:200 frames=100 wall_ms=");
    ASSERT_NE(bench, std::string::npos) << text;
    EXPECT_EQ(text.find("[BENCH]", bench + 1), std::string::npos);
    const size_t stats = text.find(" mean_frame_ms=", bench);
    ASSERT_NE(stats, std::string::npos) << text;
    EXPECT_NE(text.find(" p99_frame_ms=", stats), std::string::npos) << text;
    EXPECT_TRUE(runtime_perf_bench_done());
    runtime_perf_configure(nullptr, nullptr, nullptr, stdout, stderr);
}

// The window's rate is timed between the refreshes that release its first and last frames: a last frame
// that presents for 20 ms after a first one that presents nothing makes the shown span 20 ms longer,
// not the rate lower. A present in the middle of the window does not move the span.
TEST(PresenterDiag, TheRateIsTimedBetweenTheFramesReleases) {
    char* out_buf = nullptr;
    size_t out_len = 0;
    FILE* out = open_memstream(&out_buf, &out_len);
    runtime_perf_configure("1", "5s", "10:20", out, stderr);
    const uint64_t freq = SDL_GetPerformanceFrequency();
    for (uint64_t frame = 1; frame <= 25; ++frame) {
        runtime_perf_body_begin();
        runtime_perf_tick(frame);
        if (frame == 15 || frame == 20) {
            usleep(20000);
            runtime_perf_add_present(freq * 20 / 1000);
        }
        runtime_perf_body_end();
    }
    std::fclose(out);
    const std::string text(out_buf, out_len);
    std::free(out_buf);
    runtime_perf_configure(nullptr, nullptr, nullptr, stdout, stderr);
    const size_t bench = text.find("[BENCH] window=10:20 frames=10 wall_ms=");
    ASSERT_NE(bench, std::string::npos) << text;
    double wall = 0, release = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + bench, "[BENCH] window=10:20 frames=10 wall_ms=%lf", &wall), 1) << text;
    const char* r = std::strstr(text.c_str() + bench, " release_wall_ms=");
    ASSERT_NE(r, nullptr) << text;
    ASSERT_EQ(std::sscanf(r, " release_wall_ms=%lf", &release), 1) << text;
    EXPECT_GE(wall, 40.0) << text;
    EXPECT_NEAR(release, wall - 20.0, 0.01) << text;
}

// A frame is shown when its VBlank's wait and present are done, and it is late when that comes more
// than one and a half frames after the frame before it was shown. A late frame is listed with its own
// emulation, wait and present. A frame that emulates longer than half a frame after one that waited is
// shown on time and not listed. Frames on time are not listed (on a busy machine others may be, but with
// nothing charged to them).
TEST(PresenterDiag, LateFramesAreTheOnesShownLateWithTheirOwnWork) {
    char* out_buf = nullptr;
    size_t out_len = 0;
    FILE* out = open_memstream(&out_buf, &out_len);
    runtime_perf_configure("1", "5s", "10:25", out, stderr);
    const uint64_t freq = SDL_GetPerformanceFrequency();
    for (uint64_t frame = 1; frame <= 30; ++frame) {
        if (frame == 14) usleep(40000);  // frame 14 emulates long
        if (frame == 17) usleep(8000);   // frame 17 emulates half a frame, after frame 16 waited
        if (frame == 20) usleep(12000);  // frame 20 emulates 12 ms and presents 16 ms
        runtime_perf_body_begin();
        runtime_perf_tick(frame);
        if (frame == 12) runtime_perf_add_pacer(freq * 3 / 1000);
        if (frame == 14) {
            usleep(5000);
            runtime_perf_add_present(freq * 5 / 1000);
        }
        if (frame == 16) {
            usleep(20000);
            runtime_perf_add_pacer(freq * 20 / 1000);
        }
        if (frame == 20) {
            usleep(16000);
            runtime_perf_add_present(freq * 16 / 1000);
        }
        if (frame == 23) {  // a held frame that compiles a draw state for 30 ms
            usleep(30000);
            runtime_perf_add_warm(freq * 30 / 1000);
        }
        runtime_perf_body_end();
    }
    std::fclose(out);
    const std::string text(out_buf, out_len);
    std::free(out_buf);
    runtime_perf_configure(nullptr, nullptr, nullptr, stdout, stderr);
    const size_t bench = text.find("[BENCH] window=10:25 frames=15 ");
    ASSERT_NE(bench, std::string::npos) << text;
    bool listed14 = false, listed20 = false, listed23 = false;
    for (size_t at = text.find("[BENCH_LATE] "); at != std::string::npos; at = text.find("[BENCH_LATE] ", at + 1)) {
        ASSERT_GT(at, bench) << "listed after the window's line";
        unsigned long long frame = 0;
        double gap = 0, guest = 0, pacer = 0, present = 0;
        ASSERT_EQ(std::sscanf(text.c_str() + at, "[BENCH_LATE] frame=%llu gap_ms=%lf guest_ms=%lf pacer_ms=%lf present_ms=%lf",
                              &frame, &gap, &guest, &pacer, &present),
                  5)
            << text;
        EXPECT_GT(frame, 10u);
        EXPECT_LE(frame, 25u);
        EXPECT_GT(gap, 25.0);
        EXPECT_NE(frame, 17u) << "shown 8 ms after frame 16: on time\n" << text;
        double warm = -1, rest = -1;
        const char* w = std::strstr(text.c_str() + at, " warm_ms=");
        ASSERT_NE(w, nullptr) << text;
        ASSERT_EQ(std::sscanf(w, " warm_ms=%lf rest_ms=%lf", &warm, &rest), 2) << text;
        EXPECT_NEAR(warm, frame == 23 ? 30.0 : 0.0, 0.01) << "frame " << frame;
        if (frame == 23) {
            listed23 = true;
            EXPECT_LT(rest, gap - 29.9) << "the warm-up is not in the rest";
        }
        if (frame == 14) {
            listed14 = true;
            EXPECT_GE(guest, 39.0);
            EXPECT_EQ(pacer, 0.0);
            EXPECT_NEAR(present, 5.0, 0.01);
        } else if (frame == 20) {
            listed20 = true;
            EXPECT_GE(guest, 11.0);
            EXPECT_EQ(pacer, 0.0);
            EXPECT_NEAR(present, 16.0, 0.01);
        } else {
            EXPECT_NEAR(pacer, frame == 16 ? 20.0 : 0.0, 0.01) << "frame " << frame;
            EXPECT_EQ(present, 0.0) << "frame " << frame;
        }
        EXPECT_GE(gap, guest + present - 0.01);
    }
    EXPECT_TRUE(listed14) << text;
    EXPECT_TRUE(listed20) << text;
    EXPECT_TRUE(listed23) << text;
}

}  // namespace
