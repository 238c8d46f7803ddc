// Rewind over the running shell: capture cadence, eviction at depth, loading an older snapshot drops
// the newer ones and the run goes on from it; the settings tables and the browser's navigation.
#include "core/hooks/savestate_hooks.h"
#include "machine_fixture.h"
#include "savestate/rewind/rewind.h"

using namespace savestate_test;
using namespace savestate_detail;

namespace {

TEST(RewindSettings, SnappingAndEnvironmentTable) {
    struct Case {
        const char* interval_env;
        const char* depth_env;
        uint32_t interval, depth;
    } cases[] = {
        {"10", nullptr, 8, 50},  {"100", nullptr, 15, 50}, {"0", nullptr, 1, 50},  {nullptr, "2", 15, 50},
        {nullptr, "-1", 15, 200}, {nullptr, "175", 15, 150}, {nullptr, "75", 15, 50}, {nullptr, "125", 15, 100},
        {"-1", nullptr, 15, 50},  {"6", "0", 4, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.interval_env ? c.interval_env : "-") << " / "
                                        << (c.depth_env ? c.depth_env : "-"));
        const RewindSettings s = rewind_resolve(RewindPrefs{}, nullptr, c.interval_env, nullptr, c.depth_env);
        EXPECT_EQ(s.interval, c.interval);
        EXPECT_EQ(s.depth, c.depth);
        EXPECT_EQ(s.fmv_interval, 4u);
        EXPECT_FALSE(s.enabled);
    }
    RewindPrefs on;
    on.enabled_set = true;
    on.enabled = 1;
    EXPECT_TRUE(rewind_resolve(on, nullptr, nullptr, nullptr, nullptr).enabled);
    EXPECT_FALSE(rewind_resolve(on, "0", nullptr, nullptr, nullptr).enabled);
    EXPECT_TRUE(rewind_resolve(RewindPrefs{}, "1", nullptr, nullptr, nullptr).enabled);
    EXPECT_EQ(rewind_resolve(RewindPrefs{}, nullptr, nullptr, "0", nullptr).fmv_interval, 1u);
    EXPECT_EQ(rewind_resolve(RewindPrefs{}, nullptr, nullptr, "99", nullptr).fmv_interval, 16u);
    EXPECT_EQ(rewind_snap_interval(10), 8u);
    EXPECT_EQ(rewind_snap_interval(30), 30u) << "the launcher offers 30";
    EXPECT_EQ(rewind_snap_interval(29), 15u) << "only 30 itself is kept";
    EXPECT_EQ(rewind_snap_depth(75), 50u);
    EXPECT_EQ(rewind_snap_depth(125), 100u);
}

TEST(RewindSettings, CaptureCadence) {
    struct Case {
        bool has_last;
        uint32_t since, interval, fmv;
        bool fmv_playing, due;
    } cases[] = {
        {false, 0, 15, 4, false, true}, {true, 14, 15, 4, false, false}, {true, 15, 15, 4, false, true},
        {true, 4, 15, 4, true, true},   {true, 3, 15, 4, true, false},   {true, 1, 1, 4, true, true},
        {true, 3, 4, 8, true, false},   {true, 4, 4, 8, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewind_capture_due(c.has_last, c.since, c.interval, c.fmv, c.fmv_playing), c.due)
            << c.since << " frames, interval " << c.interval << " fmv " << c.fmv << (c.fmv_playing ? " playing" : "");
}

TEST(Rewind, CapturesEvictAtDepthAndALoadDropsTheNewerOnes) {
    CPUState cpu{};
    ASSERT_TRUE(boot_machine(cpu));
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    psx_rewind_configure(0x1234, 0x80010000u);
    ASSERT_EQ(psx_rewind_enabled(), 1);

    std::vector<uint64_t> shown;  // picture at each VBlank of the first run
    run(cpu, [&](int n) {
        shown.push_back(displayed_hash());
        psx_rewind_note_frame();
        if (n == 70) psx_request_return_to_lobby();
    });
    ASSERT_EQ(psx_rewind_snap_count(), 50u);  // one per frame, the oldest evicted
    EXPECT_EQ(psx_rewind_selected(), 49);
    const uint32_t newest = psx_rewind_tick_at(49);
    EXPECT_EQ(psx_rewind_tick_at(0), newest - 49);

    // Open the browser, walk back to the 10th snapshot and load it.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_nav_held(0, 0, 1, 0, 1000);  // accept held from before opening: no load
    psx_rewind_move(-39);
    EXPECT_EQ(psx_rewind_selected(), 10);
    const uint32_t tick = psx_rewind_tick_at(10);
    psx_rewind_nav_held(0, 0, 0, 0, 1010);
    psx_rewind_nav_held(0, 0, 1, 0, 1020);
    EXPECT_EQ(psx_rewind_is_open(), 0);

    std::vector<uint64_t> after;
    int frames = 0;
    run(cpu, [&](int) {
        after.push_back(displayed_hash());
        if (++frames == 1) {
            EXPECT_EQ(psx_rewind_snap_count(), 11u) << "newer snapshots were kept";
            EXPECT_EQ(psx_rewind_frame_counter(), tick);
        }
        psx_rewind_note_frame();
        if (frames == 10) psx_request_return_to_lobby();
    });
    // One more per frame again; the last frame's capture is still due when the run stops.
    EXPECT_EQ(psx_rewind_snap_count(), 20u);
    // The frame after the snapshot's tick shows what it showed the first time (the tick counts frames).
    ASSERT_GE(shown.size(), size_t(tick + 10));
    EXPECT_EQ(std::vector<uint64_t>(shown.begin() + tick, shown.begin() + tick + 10), after);
    psx_rewind_shutdown();
    psx_rewind_set_enabled(0);
}

TEST(Rewind, NavigationRepeatsAndEdges) {
    CPUState cpu{};
    ASSERT_TRUE(boot_machine(cpu));
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_configure(0x1234, 0x80010000u);
    run(cpu, [&](int n) {
        psx_rewind_note_frame();
        if (n == 12) psx_request_return_to_lobby();
    });
    ASSERT_GE(psx_rewind_snap_count(), 10u);
    const int last = int(psx_rewind_snap_count()) - 1;
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_nav_held(0, 0, 0, 0, 0);
    psx_rewind_nav_held(1, 0, 0, 0, 100);  // left edge: one step at once
    EXPECT_EQ(psx_rewind_selected(), last - 1);
    psx_rewind_nav_held(1, 0, 0, 0, 379);
    EXPECT_EQ(psx_rewind_selected(), last - 1);
    psx_rewind_nav_held(1, 0, 0, 0, 380);  // after 280 ms
    EXPECT_EQ(psx_rewind_selected(), last - 2);
    psx_rewind_nav_held(1, 0, 0, 0, 450);  // then every 70 ms
    EXPECT_EQ(psx_rewind_selected(), last - 3);
    psx_rewind_nav_held(1, 1, 0, 0, 460);  // right pressed while left held: right moves and takes over
    EXPECT_EQ(psx_rewind_selected(), last - 2);
    psx_rewind_nav_held(0, 0, 0, 1, 470);  // cancel closes
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(psx_rewind_present_tick(1000), -1);
    EXPECT_EQ(psx_rewind_present_tick(1180), -1);
    EXPECT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_needs_present(), 0);
    psx_rewind_shutdown();
    psx_rewind_set_enabled(0);
}

}  // namespace
