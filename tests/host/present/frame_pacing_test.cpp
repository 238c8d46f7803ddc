// Frame pacing: panel matching, who owns the cadence, the driver-trust rule, and the wall-clock pacer
// against a fake clock.
#include <gtest/gtest.h>

#include <vector>

#include <SDL2/SDL.h>

#include "core/timing/video_timing.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/video_state.h"

namespace {

// 1000 / 59.94, the NTSC frame period in milliseconds.
constexpr double kNtsc = 16.683350016683352;

// Gives a test known cadence globals and resets them on scope exit, also after a failed ASSERT.
// The trust decision is dropped there too, since it depends on environment variables that tests
// change. The constructor does not set the panel rate.
struct CadenceState {
    CadenceState() {
        g_guest_frame_period_ms = kNtsc;
        g_frame_period_ms = kNtsc;
        g_video_vsync = 1;
        g_present_vsync_disabled = 0;
        g_frame_interpolation = 0;
        g_netplay_vsync_forced_off = false;
    }
    ~CadenceState() {
        g_guest_frame_period_ms = g_frame_period_ms = kNtsc;
        g_host_refresh_hz = 0;
        g_video_vsync = 1;
        frame_pacing_reset_vsync_trust();
    }
};

TEST(FramePacing, PanelMatchingAndCadenceOwner) {
    // NTSC runs at 59.94 Hz, so 61 Hz is under 2 percent away and matches, while 62 Hz is over 3
    // percent away. A 20 ms guest needs a 50 Hz panel. Even on a match, intervals 0 and 2 do not
    // own the cadence, and a panel rate of 0 means unknown.
    struct Case {
        double guest_period, panel;
        int vsync;
        int owns;
    } cases[] = {
        {kNtsc, 60.0, 1, 1},   {kNtsc, 61.0, 1, 1},  {kNtsc, 62.0, 1, 0}, {20.0, 60.0, 1, 0},
        {20.0, 50.0, -1, 1},   {kNtsc, 60.0, 0, 0},  {kNtsc, 60.0, 2, 0}, {kNtsc, 0.0, 1, 0},
    };
    // Without this, a run under WSL would distrust the driver and fail the rows that expect
    // ownership.
    setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
    for (const auto& c : cases) {
        CadenceState st;
        g_guest_frame_period_ms = g_frame_period_ms = c.guest_period;
        g_host_refresh_hz = c.panel;
        g_video_vsync = c.vsync;
        EXPECT_EQ(psx_present_vsync_owns_cadence(), c.owns) << c.guest_period << " " << c.panel << " " << c.vsync;
        // When vsync owns the cadence the chosen interval passes through unchanged, -1 included.
        EXPECT_EQ(present_effective_swap_interval(), c.owns ? c.vsync : 0);
        EXPECT_EQ(present_should_wall_pace(), 1) << "the pacer caps even under driver vsync";
    }
    {
        CadenceState st;
        g_host_refresh_hz = 60.0;
        g_present_vsync_disabled = 1;
        EXPECT_EQ(psx_present_vsync_owns_cadence(), 0) << "vsync turned off after slow presents";
        g_present_vsync_disabled = 0;
        g_frame_interpolation = 1;
        EXPECT_EQ(psx_present_vsync_owns_cadence(), 0);
        g_frame_interpolation = 0;
        g_frame_period_ms = 0;
        EXPECT_EQ(present_should_wall_pace(), 0);
    }
    unsetenv("PSX_TRUST_DRIVER_VSYNC");
}

// The panel probe with a real (dummy-driver) window; the panel rate comes from PSX_HOST_REFRESH_HZ.
TEST(FramePacing, ProbeDerivesThePacingPeriodFromThePanel) {
    // SDL picks its driver when video starts, so this must be set before the init call; the dummy
    // driver needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* win = SDL_CreateWindow("pacing", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    sdl_window = win;
    struct Case {
        double guest_period;
        const char* panel;
        // With 0 the row keeps the period left by the row before, so the order of the last three
        // matters: 60.05 is compared with 60 and ignored, so 60.06 is still compared with 60 and
        // applied.
        int apply;
        double period;  // pacing period after the probe
        double refresh;
    } cases[] = {
        {kNtsc, "60", 1, 1000.0 / 60.0, 60.0},   // NTSC on a 60 Hz panel: paced to the panel
        {kNtsc, "61", 1, 1000.0 / 61.0, 61.0},   // within 2 percent
        {kNtsc, "62", 1, kNtsc, 62.0},           // outside
        {20.0, "60", 1, 20.0, 60.0},             // PAL keeps 20 ms
        {kNtsc, "60", 1, 1000.0 / 60.0, 60.0},
        {kNtsc, "60.05", 0, 1000.0 / 60.0, 60.0},       // 0.05 Hz on the same display: ignored
        {kNtsc, "60.06", 0, 1000.0 / 60.06, 60.06},     // 0.06 Hz: applied
    };
    for (const Case& c : cases) {
        g_guest_frame_period_ms = c.guest_period;
        if (c.apply) g_frame_period_ms = c.guest_period;
        setenv("PSX_HOST_REFRESH_HZ", c.panel, 1);
        refresh_host_display_cadence(c.apply, 1);
        EXPECT_NEAR(g_frame_period_ms, c.period, 1e-9) << c.guest_period << " on " << c.panel;
        EXPECT_DOUBLE_EQ(g_host_refresh_hz, c.refresh) << c.panel;
    }
    unsetenv("PSX_HOST_REFRESH_HZ");
    sdl_window = nullptr;
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_guest_frame_period_ms = g_frame_period_ms = kNtsc;
    g_host_refresh_hz = 0;
    g_host_refresh_display_idx = -2;
}

TEST(FramePacing, GuestCadenceFollowsTheVideoStandard) {
    CadenceState st;
    // Syncing on both sides of the switch makes PAL a real change; a sync re-derives the periods
    // only when the standard differs from the last one it saw.
    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
    psx_video_timing_set_pal(1);
    sync_guest_cadence_to_video_standard();
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, 20.0);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 20.0);
    g_frame_period_ms = 19.0;  // as if paced to a panel since
    sync_guest_cadence_to_video_standard();
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 19.0) << "no new standard: nothing re-derived";
    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, kNtsc);
    EXPECT_DOUBLE_EQ(g_frame_period_ms, kNtsc);
    g_mod_native_vblank_rate = true;
    psx_video_timing_set_pal(1);
    sync_guest_cadence_to_video_standard();
    EXPECT_DOUBLE_EQ(g_guest_frame_period_ms, kNtsc) << "a mod keeps its own rate";
    // CadenceState covers neither this flag nor the video standard, so both are put back here for
    // the tests that follow.
    g_mod_native_vblank_rate = false;
    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
}

TEST(FramePacing, CadenceLineNamesWhoPacesAndWhy) {
    // The period here is the pacing period; the guest period stays at NTSC. A period of 0 gives
    // the uncapped line even with vsync at 1 on a 60 Hz panel.
    struct Case {
        int vsync;
        double period, panel;
        bool wsl;
        const char* line;
    } cases[] = {
        {1, 1000.0 / 60.0, 60.0, false,
         "quenvar: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
        {1, 0.0, 60.0, false, "quenvar: present cadence: uncapped (no pacer, no vsync)\n"},
        {0, kNtsc, 60.0, false, "quenvar: present cadence: wall-clock pacer (16.6834 ms/frame)\n"},
        {1, kNtsc, 62.0, false,
         "quenvar: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 62 Hz panel\n"},
        {1, kNtsc, 0.0, false,
         "quenvar: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)\n"},
        {1, 1000.0 / 60.0, 60.0, true,
         "quenvar: present cadence: wall-clock pacer (16.6667 ms/frame); driver vsync off under WSL\n"},
    };
    for (const Case& c : cases) {
        CadenceState st;
        // Clears an inherited override first, since a value of 1 would outrank the WSL name in the
        // last row.
        unsetenv("PSX_TRUST_DRIVER_VSYNC");
        if (c.wsl)
            setenv("WSL_DISTRO_NAME", "Debian", 1);
        else
            setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
        // Has to come after the environment is set up, so that the decision is made from this
        // row's variables.
        frame_pacing_reset_vsync_trust();
        g_video_vsync = c.vsync;
        g_frame_period_ms = c.period;
        g_host_refresh_hz = c.panel;
        ::testing::internal::CaptureStdout();
        log_present_cadence();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
        unsetenv("WSL_DISTRO_NAME");
        unsetenv("PSX_TRUST_DRIVER_VSYNC");
    }
}

TEST(FramePacing, DriverTrustRule) {
    // A trust of 1 outranks the signs of WSL, while 0 does not. One sign is enough, be it the
    // interop path, the distro name or the version text; a null version is no sign.
    struct Case {
        const char *trust, *interop, *distro, *version;
        int unreliable;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Linux version 6.1.0 (debian)", 0},
        {nullptr, nullptr, nullptr, nullptr, 0},
        {nullptr, "/run/WSL/1_interop", nullptr, "Linux", 1},
        {nullptr, nullptr, "Debian", "Linux", 1},
        {nullptr, nullptr, nullptr, "Linux version 5.15.90.1-microsoft-standard-WSL2", 1},
        {"1", "/run/WSL/1_interop", nullptr, "microsoft", 0},
        {"0", "/run/WSL/1_interop", nullptr, "Linux", 1},
        {"", nullptr, nullptr, "WSL", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_pacing_vsync_unreliable_for(c.trust, c.interop, c.distro, c.version), c.unreliable)
            << (c.trust ? c.trust : "-") << " " << (c.version ? c.version : "-");
}

// The sleep is the whole milliseconds left minus one, which is spun: 10000 ticks give 10 - 1 = 9,
// 1500 give 1 - 1 = 0. The cap comes first, so 50000 becomes 16683 and 16 - 1 = 15. A passed
// deadline or a zero frequency gives 0.
TEST(FramePacing, SleepRule) {
    const uint64_t f = 1000000;  // microsecond ticks
    struct Case {
        uint64_t now, deadline, freq, max;
        uint32_t ms;
    } cases[] = {
        {0, 1500, f, 100000, 0},    // 1.5 ms left: pure spin
        {0, 10000, f, 100000, 9},   // 10 ms left: sleep 9
        {0, 2000, f, 100000, 1},    // 2 ms: sleep 1
        {5000, 5000, f, 100000, 0}, // at the deadline
        {6000, 5000, f, 100000, 0}, // past it
        {0, 50000, f, 16683, 15},   // never more than one period
        {0, 10000, 0, 100000, 0},   // no frequency
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.max), c.ms) << c.now << " " << c.deadline;
}

// A fake counter in microseconds; sleeps advance it by exactly the sleep, spins by 10 us a read.
uint64_t g_now = 0;
std::vector<uint32_t> g_sleeps;
int g_reads = 0;
// Reading does not move this clock; only fake_sleep does. A wait that has to spin would never end
// with it, so such a test needs a counter of its own.
uint64_t fake_counter() {
    ++g_reads;
    return g_now;
}
uint64_t fake_freq() { return 1000000; }
void fake_sleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    g_now += ms * 1000ull;
}

// The clock is static because the pacer is given its address and uses it after SetUp has returned.
// g_now starts above zero since a deadline of 0 means none is set.
struct PacerTest : ::testing::Test {
    void SetUp() override {
        static const PacerClock clock{fake_counter, fake_freq, fake_sleep};
        frame_pacer_set_clock(&clock);
        g_now = 1000000;
        g_sleeps.clear();
    }
    void TearDown() override { frame_pacer_set_clock(nullptr); }
};

TEST_F(PacerTest, FirstCallRebasesAndLaterCallsWaitForTheDeadline) {
    uint64_t deadline = 0;
    frame_pacer_wait(&deadline, 10.0);
    EXPECT_EQ(deadline, g_now + 10000) << "no deadline: re-base and return at once";
    EXPECT_TRUE(g_sleeps.empty());
    g_now += 2000;  // 8 ms of work left
    // Spinning must move the clock: the fake advances only by sleeps, so leave one 1 ms step to spin.
    struct Spin {
        // Each read costs 100 ticks. The first gives 1002100 against a deadline of 1010000, so 7.9
        // ms are left, 7 - 1 = 6 are slept and the rest is spun in 0.1 ms steps.
        static uint64_t counter() {
            g_now += 100;
            return g_now;
        }
    };
    static const PacerClock spin{Spin::counter, fake_freq, fake_sleep};
    frame_pacer_set_clock(&spin);
    const uint64_t before = deadline;
    frame_pacer_wait(&deadline, 10.0);
    ASSERT_FALSE(g_sleeps.empty());
    EXPECT_EQ(g_sleeps[0], 6u) << "7.9 ms left: sleep 6, one millisecond short";
    EXPECT_GE(g_now, before) << "returns only at the deadline";
    EXPECT_LT(g_now, before + 1000);
    // The next deadline counts from the old one, not from the time of return, so small overshoots
    // do not add up.
    EXPECT_EQ(deadline, before + 10000);
}

// At twelve periods behind, the backlog is dropped and the deadline becomes now plus one period.
// Eleven behind is worked off instead, one period a call.
TEST_F(PacerTest, TwelvePeriodsBehindRebasesElevenCatchUp) {
    const uint64_t p = 10000;
    {
        uint64_t deadline = g_now;
        g_now += 12 * p;
        frame_pacer_wait(&deadline, 10.0);
        EXPECT_EQ(deadline, g_now + p) << "12 periods behind: re-based";
    }
    {
        uint64_t deadline = g_now;
        g_now += 11 * p;
        const uint64_t start = deadline;
        // The clock stands still in the loop and only the deadline moves: the calls find it 11, 10
        // and so on down to 0 periods behind, which makes 12, and leave it one period ahead.
        int immediate = 0;
        // Every call returns at once until the deadline has caught up with the clock.
        while (deadline <= g_now) {
            frame_pacer_wait(&deadline, 10.0);
            ++immediate;
        }
        EXPECT_EQ(immediate, 12) << "11 missed periods and the current one are caught up";
        EXPECT_EQ(deadline, start + 12 * p);
        EXPECT_TRUE(g_sleeps.empty());
    }
}

}  // namespace
