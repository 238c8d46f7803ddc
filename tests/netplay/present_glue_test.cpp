// The presentation glue over a fake netplay core and a scripted clock: the split-screen crop, live
// presents during a catch-up, the present-gap list and the local view's display aspect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "host/present/video_state.h"
#include "netplay/present/netplay_present.h"

namespace {

// Runs the presentation glue against scripted answers instead of a real netplay core. The
// callbacks in kFake read the global f whenever the glue calls them, so a test changes the session
// or moves the clock by assigning to f between calls. SetUp installs the callbacks and sets the
// view globals, and TearDown puts back the aspect values it saved, since those outlive a test. The
// glue also remembers things between calls, such as the last live frame and the collected gaps, so
// the order of steps within a test matters.
struct Fake {
    int active = 1;
    int port = 0;
    int split = 1;
    uint64_t now = 1000;
    uint32_t sim = 1;
};
Fake f;

// The entries go by position: active, port, split, clock in milliseconds, current tick, and a
// fixed 77 that appears as the target in the catch-up log.
const NetplayPresentOps kFake = {
    [] { return f.active; }, [] { return f.port; }, [] { return f.split; }, [] { return f.now; },
    [] { return f.sim; },    [] { return 77u; },
};

class Glue : public ::testing::Test {
protected:
    void SetUp() override {
        f = Fake{};
        unsetenv("PSX_NETPLAY_TIMING");
        netplay_set_present_ops(&kFake);
        g_netplay_local_viewport = 1;
        g_netplay_local_viewport_aspect = 0;
        // Saved as numerator, denominator, adaptive flag; TearDown restores them by these
        // positions.
        aspect_ = {g_video_aspect_num, g_video_aspect_den, g_ws_adaptive_view};
    }
    void TearDown() override {
        netplay_set_present_ops(nullptr);
        unsetenv("PSX_NETPLAY_TIMING");
        g_netplay_local_viewport = 0;
        g_netplay_local_viewport_aspect = 0;
        g_video_aspect_num = aspect_[0];
        g_video_aspect_den = aspect_[1];
        g_ws_adaptive_view = aspect_[2];
    }
    std::vector<int32_t> aspect_;
};

TEST_F(Glue, TheCropKeepsThisPlayersHalfRowByRow) {
    struct Case {
        int width, port, split, viewport;
        bool cropped;
        // first_column is the source column expected at column 0 after the crop. For width 641
        // each half is 641 / 2 = 320 wide, and the right one starts at 641 - 320 = 321.
        int new_width, first_column;
    } cases[] = {
        {641, 1, 1, 1, true, 320, 321},  // the odd column goes to neither half
        {641, 0, 1, 1, true, 320, 0},
        {640, 1, 1, 1, true, 320, 320},
        {1, 0, 1, 1, false, 1, 0},    // too narrow to split
        {640, 2, 1, 1, false, 640, 0},  // a third port has no half
        {640, 0, 0, 1, false, 640, 0},  // no split screen seen in the last frame
        {640, 0, 1, 0, false, 640, 0},  // the title has no local view
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " port " << c.port);
        f.port = c.port;
        f.split = c.split;
        g_netplay_local_viewport = c.viewport;
        const int rows = 3;
        // Each pixel holds its row in the upper 16 bits and its column in the lower 16, so a
        // misplaced one tells where it came from: row 2, column 321 is 0x00020141.
        std::vector<uint32_t> px((size_t)c.width * rows);
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < c.width; ++x) px[(size_t)r * c.width + x] = (uint32_t)(r << 16 | x);
        int w = c.width;
        EXPECT_EQ(crop_present_to_netplay_local_viewport(px.data(), &w, rows), c.cropped ? 1 : 0);
        ASSERT_EQ(w, c.new_width);
        if (!c.cropped) continue;
        // The crop works in place and packs the rows at the new width, so with width 641 row 1 now
        // starts at index 320 instead of 641.
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(px[(size_t)r * w + x], (uint32_t)(r << 16 | (c.first_column + x))) << r << "," << x;
    }
    // Split screen is still on from the last row, so the inactive session alone prevents the crop
    // here.
    f.active = 0;
    f.port = 0;
    g_netplay_local_viewport = 1;
    std::vector<uint32_t> px(8);
    int w = 8;
    EXPECT_EQ(crop_present_to_netplay_local_viewport(px.data(), &w, 1), 0) << "netplay is off";
    EXPECT_EQ(netplay_local_viewport_slot(), -1);
}

TEST_F(Glue, ACatchUpShowsALiveFrameAtMostEvery150MsAndLogsOncePerTick) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(netplay_replay_catchup_should_live_present(24), 0) << "too close to the frontier";
    // 25 is the smallest distance that shows a frame. The refusal just before, at the same clock
    // time, does not start the 150 ms wait.
    EXPECT_EQ(netplay_replay_catchup_should_live_present(25), 1);
    f.now += 149;
    EXPECT_EQ(netplay_replay_catchup_should_live_present(40), 0);
    // The wait runs from the last frame shown, so the refusal at 149 ms does not restart it.
    f.now += 1;
    EXPECT_EQ(netplay_replay_catchup_should_live_present(40), 1) << "150 ms later";
    f.now += 150;
    f.sim = 2;
    EXPECT_EQ(netplay_replay_catchup_should_live_present(30), 1);
    // Three frames were shown but two lines are expected, because the second frame fell in tick 1,
    // which had already been logged.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "quenvar: rb catchup frontier_rem=25 sim=1 target=77 present=live\n"
              "quenvar: rb catchup frontier_rem=30 sim=2 target=77 present=live\n");
}

TEST_F(Glue, PresentGapsAreKeptUpTo128UntilTheStatisticsTakeThem) {
    netplay_note_present();
    uint32_t p95 = 9, mx = 9;
    EXPECT_EQ(netplay_present_gaps_take(&p95, &mx), 0) << "timing is off without PSX_NETPLAY_TIMING";
    setenv("PSX_NETPLAY_TIMING", "1", 1);
    // Installing the callbacks again makes the glue look at the variable anew; it was unset when
    // SetUp installed them.
    netplay_set_present_ops(&kFake);
    netplay_note_present();  // the first present only sets the baseline
    // The list holds 128 gaps and keeps the earliest, so 129 to 140 are dropped.
    for (uint32_t gap = 1; gap <= 140; ++gap) {
        f.now += gap;
        netplay_note_present();
    }
    // 128 gaps were kept: 1..128. Element (n x 95 - 95) / 100 of the sorted list is the 95th percentile.
    ASSERT_EQ(netplay_present_gaps_take(&p95, &mx), 1);
    // (12160 - 95) / 100 is 120 in integer division, and index 120 of the sorted gaps 1, 2, 3...
    // holds 121.
    EXPECT_EQ(p95, (uint32_t)((128 * 95 - 95) / 100 + 1));
    EXPECT_EQ(mx, 128u);
    EXPECT_EQ(netplay_present_gaps_take(&p95, &mx), 0) << "taking empties the list";
    // The baseline moves on even while the list is full. Had it stopped after gap 128, this gap
    // would be 1614 + 5 instead of 5.
    f.now += 5;
    netplay_note_present();
    ASSERT_EQ(netplay_present_gaps_take(&p95, &mx), 1) << "the list grows again";
    EXPECT_EQ(p95, 5u);
    EXPECT_EQ(mx, 5u);
}

TEST_F(Glue, TheLocalViewsAspectCodeSetsTheDisplayAspect) {
    struct Case {
        int code, num_before, den_before;
        bool netplay_on;
        int num, den, adaptive;
    } cases[] = {
        {1, 4, 3, true, 16, 9, 0},
        {2, 4, 3, true, 21, 9, 0},
        {4, 21, 9, true, 21, 9, 0},
        {4, 64, 27, true, 16, 9, 0},  // only an exact 21:9 keeps the wide class
        {3, 4, 3, true, 16, 9, 1},    // 16:9 first, then adaptive up to 21:9
        {1, 4, 3, false, 4, 3, 0},    // without netplay nothing changes
        {0, 4, 3, true, 4, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " from " << c.num_before << ":" << c.den_before);
        g_video_aspect_num = c.num_before;
        g_video_aspect_den = c.den_before;
        // Cleared for each row, so an adaptive flag set by code 3 cannot carry over into the next
        // one.
        g_ws_adaptive_view = 0;
        g_netplay_local_viewport_aspect = c.code;
        testing::internal::CaptureStdout();
        apply_netplay_local_viewport_aspect(c.netplay_on);
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_video_aspect_num, c.num);
        EXPECT_EQ(g_video_aspect_den, c.den);
        EXPECT_EQ(g_ws_adaptive_view, c.adaptive);
        if (c.adaptive) {
            EXPECT_EQ(g_ws_adaptive_max_num, 21);
            EXPECT_NE(log.find("quenvar: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n"),
                      std::string::npos)
                << log;
        }
    }
}

}  // namespace
