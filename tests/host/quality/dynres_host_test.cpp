// Dynamic resolution on the host: the set-up line with its floor and ceiling, forcing, applying a level,
// the status report's members in order, and the per-VBlank sampling with its holds, driven by a fake
// renderer and a fake clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <SDL.h>

#include "core/fntrace.h"
#include "gpu/gpu.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "host/quality/dynres_host.h"
#include "render_gl/scale/dynres.h"

namespace {

// The fake renderer: a level, a ceiling, a ledger, and the steps asked of it.
struct FakeRenderer {
    int ceiling = 4;
    int scale = 4;
    // While set, a step request is still recorded but returns false, and neither the scale nor the
    // clock moves.
    bool refuse = false;
    bool render_thread = false;
    std::vector<int> steps;
    uint64_t ledger[6] = {};
} g_fake;

uint64_t g_ticks = 1;  // the fake clock: 1 MHz
// One tick is one microsecond at this frequency, so the tests turn ticks into the controllers'
// seconds with double(g_ticks) / 1e6.
uint64_t fake_counter() { return g_ticks; }
uint64_t fake_frequency() { return 1000000; }
void fake_sleep(uint32_t) {}

// The entries are matched by position, so the order here must follow the members of
// DynresRendererOps. The lambdas capture nothing, which lets them convert to plain function
// pointers; their state lives in g_fake and g_ticks.
const DynresRendererOps kFakeOps{
    [] { return g_fake.ceiling; },
    [](int level) {
        // Recorded before the refusal check, so a test can tell a refused attempt from one that
        // was never made.
        g_fake.steps.push_back(level);
        if (g_fake.refuse) return false;
        g_fake.scale = level;
        // Moving the clock inside the call is what gives the step a measurable duration: these
        // 3000 ticks come back as a cost_ms of 3.0 and a step_cost of 3000.
        g_ticks += 3000;  // a step costs 3 ms
        return true;
    },
    [](GlDynresStats* out) {
        *out = GlDynresStats{};
        out->scale = g_fake.scale;
        out->ceiling = g_fake.ceiling;
    },
    [] { return g_fake.render_thread ? 1 : 0; },
    nullptr,
    nullptr,
    [](uint64_t* out) {
        for (int i = 0; i < 6; ++i) out[i] = g_fake.ledger[i];
    },
    nullptr,
    nullptr,
    nullptr,
};

// The code under test works on globals (g_dynres, the video settings, the pacer clock, the
// renderer ops), so each test starts from the values in SetUp and changes only what it needs
// before calling setup(). Time moves only through g_ticks, which keeps the expected hold ends
// exact.
class DynresHostTest : public ::testing::Test {
protected:
    // The fake clock and renderer go in before any dynres_setup() call, because set-up already
    // asks the renderer for its ceiling. The defaults give a floor of 720 / 240 = 3 under a
    // ceiling of 4.
    void SetUp() override {
        g_fake = FakeRenderer{};
        g_ticks = 1;
        const PacerClock clock{fake_counter, fake_frequency, fake_sleep};
        frame_pacer_set_clock(&clock);
        dynres_set_renderer_ops(&kFakeOps);
        ::unsetenv("PSX_DYNRES_FORCE");
        ::unsetenv("PSX_DYNRES_TRACE");
        g_gl_active = true;
        g_video_dynres = 1;
        g_video_dynres_min = 720;
        g_video_ref_lines = 240;
        g_video_internal_res = 0;
        // 15.625 ms, the same interval the tests pass to vblank(), so a plain frame counts as on
        // time.
        g_frame_period_ms = 1000.0 / 64.0;
    }
    // Globals outlive a test, so clearing enabled here is what lets a later test start with the
    // feature not running.
    void TearDown() override {
        dynres_set_renderer_ops(nullptr);
        frame_pacer_set_clock(nullptr);
        g_gl_active = false;
        g_video_dynres = 0;
        g_dynres.enabled = false;
    }
    // Runs set-up and returns what it printed; an empty string means it stayed silent.
    std::string setup() {
        ::testing::internal::CaptureStdout();
        dynres_setup();
        return ::testing::internal::GetCapturedStdout();
    }
    // Dynamic resolution set up over a displaying GPU in a started game, past its first VBlank.
    void start_sampling() {
        gpu_init();
        gpu_write_gp1(0x03000000);
        // The game counts as started both here and in the sampling state after setup(). If the two
        // differed, the next sample would see a game entry and begin its five-second hold.
        fntrace_set_game_started(1);
        g_video_dynres_min = 240;
        setup();
        g_dynres.sampling.game_started = true;
        // The first VBlank has no earlier one to measure from, so it is spent here and the
        // caller's next one is a real sample.
        vblank(15.625);
    }
    static void vblank(double ms) {
        // Milliseconds to ticks: 15.625 becomes exactly 15625, so the cast drops nothing.
        g_ticks += uint64_t(ms * 1000.0);
        dynres_vblank_sample();
    }
    // Returns the bare member list, without enclosing braces.
    std::string status() {
        char buf[kDynresStatusMax];
        psx_dynres_status_json(buf, sizeof buf);
        return buf;
    }
};

// Each case changes the globals left by the one before and runs set-up again, so the order of the
// cases matters. The floor is the requested lines divided by the reference lines, rounded up and
// then limited to the ceiling: 1080 / 240 = 4.5 gives 5, limited to 4.
TEST_F(DynresHostTest, SetUpLineFloorAndCeiling) {
    EXPECT_EQ(setup(), "quenvar: dynamic resolution on: 3x..4x (720..960 lines)\n");
    EXPECT_TRUE(g_dynres.enabled);
    EXPECT_EQ(g_dynres.ctl.floor, 3);
    EXPECT_EQ(g_dynres.ctl.level, 4);  // stepping always starts at the ceiling
    EXPECT_EQ(g_dynres.rt.floor, 3);

    g_video_dynres_min = 1080;  // 5x, limited to the ceiling
    EXPECT_EQ(setup(), "quenvar: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n");
    EXPECT_FALSE(g_dynres.enabled);

    g_video_dynres_min = 1;  // native
    EXPECT_EQ(setup(), "quenvar: dynamic resolution on: 1x..4x (240..960 lines)\n");

    g_video_dynres_min = 720;
    g_video_ref_lines = 0;  // counts as 240 for the floor; the printed lines use 0
    EXPECT_EQ(setup(), "quenvar: dynamic resolution on: 3x..4x (0..0 lines)\n");
    g_video_ref_lines = 240;

    g_video_dynres_min = -1;  // match display, with an internal resolution of 480 lines set
    g_video_internal_res = 480;
    EXPECT_EQ(setup(), "quenvar: dynamic resolution on: 2x..4x (480..960 lines)\n");
    g_video_internal_res = 0;

    g_fake.ceiling = 1;
    EXPECT_EQ(setup(),
              "quenvar: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, or "
              "dual raster)\n");
    EXPECT_FALSE(g_dynres.enabled);
    // The ceiling is still 1 here, so the silence shows that switching the option off takes
    // precedence over the fixed-scale message.
    g_video_dynres = 0;
    EXPECT_EQ(setup(), "");
    g_fake.ceiling = 4;
    g_gl_active = false;
    EXPECT_EQ(setup(), "");
    EXPECT_FALSE(g_dynres.enabled);
}

TEST_F(DynresHostTest, MatchDisplayTakesTheDisplayHeight) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The dummy driver supplies a display mode without a real screen.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_DisplayMode mode;
    ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &mode), 0);
    // A ceiling of 8 leaves room for the display's own floor to show; at 4, a tall display would
    // just be limited to the ceiling.
    g_fake.ceiling = g_fake.scale = 8;
    g_video_dynres_min = -1;
    // Rounds up as set-up does: a height of 1080 gives 1319 / 240 = 5.
    const int floor = (mode.h + 239) / 240;
    setup();
    EXPECT_EQ(g_dynres.ctl.floor, std::min(floor, 8));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DynresHostTest, ForcingFromTheEnvironmentAndFromOutside) {
    EXPECT_EQ(psx_dynres_force(2), -1);  // not running
    // Makes the floor equal the ceiling, a range that is inert without a force. That is how the
    // ignored values below are recognised: they leave enabled false.
    g_video_dynres_min = 1080;
    ::setenv("PSX_DYNRES_FORCE", "3", 1);
    EXPECT_EQ(setup(), "quenvar: dynamic resolution on: 4x..4x (960..960 lines)\n");
    EXPECT_TRUE(g_dynres.enabled);  // enabled even with floor = ceiling
    EXPECT_EQ(g_fake.steps, (std::vector<int>{4}));  // the force limited to floor..ceiling, stepped at once
    EXPECT_FALSE(g_dynres.sampling.step.noted);
    for (const char* ignored : {"0", "abc", "-2"}) {
        ::setenv("PSX_DYNRES_FORCE", ignored, 1);
        setup();
        EXPECT_FALSE(g_dynres.enabled) << ignored;
    }
    ::unsetenv("PSX_DYNRES_FORCE");

    g_video_dynres_min = 240;
    setup();
    // Drops the steps made by the earlier set-ups, so only the ones from psx_dynres_force()
    // remain.
    g_fake.steps.clear();
    EXPECT_EQ(psx_dynres_force(2), 2);
    EXPECT_EQ(g_fake.steps, (std::vector<int>{2}));
    EXPECT_EQ(g_dynres.ctl.forced, 2);
    EXPECT_TRUE(g_dynres.sampling.step.noted);
    EXPECT_EQ(g_dynres.sampling.step.old_level, 4);
    EXPECT_NEAR(g_dynres.sampling.step.cost_ms, 3.0, 1e-9);
    EXPECT_EQ(g_dynres.sampling.step_cost, 3000u);
    // Limited to the ceiling, as 9 is above 4.
    EXPECT_EQ(psx_dynres_force(9), 4);
    EXPECT_EQ(psx_dynres_force(0), 4);  // released, the level kept
    EXPECT_EQ(g_dynres.ctl.forced, 0);
    // -1 is none of the expected results, so an output left unwritten would fail its check.
    int enabled = -1, scale = -1, floor = -1, ceiling = -1;
    psx_dynres_summary(&enabled, &scale, &floor, &ceiling);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(scale, 4);
    EXPECT_EQ(floor, 1);
    EXPECT_EQ(ceiling, 4);
    // Each output is optional; this call only has to return.
    psx_dynres_summary(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(DynresHostTest, ApplyingALevel) {
    setup();
    dynres_apply_level(4);  // the level in force: nothing
    EXPECT_TRUE(g_fake.steps.empty());
    g_fake.refuse = true;
    dynres_apply_level(3);
    EXPECT_EQ(g_fake.steps, (std::vector<int>{3}));
    EXPECT_FALSE(g_dynres.sampling.step.noted);  // refused: nothing noted, tried again next time
    EXPECT_EQ(g_dynres.sampling.step_cost, 0u);
    g_fake.refuse = false;
    // Read after the refused step, so the check below covers the accepted step alone.
    const double estimate = g_dynres.ctl.step_cost;
    dynres_apply_level(3);
    EXPECT_TRUE(g_dynres.sampling.step.noted);
    // The estimate moves 0.3 of the way to the measured cost: from 4 ms towards 3 ms gives 3.7 ms.
    EXPECT_NEAR(g_dynres.ctl.step_cost, estimate + 0.3 * (0.003 - estimate), 1e-12);
}

// Lists the top-level keys in the order they appear, so comparing vectors checks the order as well
// as the names.
std::vector<std::string> keys_of(const std::string& members) {
    std::vector<std::string> keys;
    // The colon must follow the closing quote, which keeps string values such as "start" from
    // being taken for keys.
    const std::regex key("\"([a-z_0-9]+)\":");
    std::string rest = members;
    // Only top-level keys: drop the up_blocked object's inner members.
    rest = std::regex_replace(rest, std::regex("\\{[^}]*\\}"), "{}");
    for (std::sregex_iterator it(rest.begin(), rest.end(), key), end; it != end; ++it) keys.push_back((*it)[1]);
    return keys;
}

// The two controllers report different member lists, and rt_active chooses between them. It is set
// by hand here, so no render thread has to be faked.
TEST_F(DynresHostTest, StatusMembersInOrder) {
    const std::vector<std::string> level_form = {
        "enabled",      "requested",     "ceiling",       "floor",        "level",       "internal_lines",
        "forced",       "load",          "late",          "vblank_hz",    "scaled_share", "hold",
        "hold_s",       "last_reason",   "downs",         "ups",          "undos",       "relapses",
        "windows",      "held_windows",  "steps",         "deferred",     "last_from",   "last_to",
        "last_ms",      "last_interval_ms", "last_prep_ms", "last_seed_ms", "last_rects_ms", "last_wide_ms",
        "hr_reallocs",  "wide_reallocs", "step_cost_ms",  "down_blocked_s", "up_blocked"};
    const std::vector<std::string> render_thread_form = {
        "mode",         "enabled",        "requested",     "ceiling",     "floor",         "level",
        "internal_lines", "forced",       "load",          "budget",      "bp_share",      "guest_hz",
        "cpu_ms",       "gpu_ms",         "guest_bound",   "over",        "scaled_share",  "hold",
        "hold_s",       "last_reason",    "downs",         "ups",         "undos",         "relapses",
        "windows",      "held_windows",   "guest_bound_windows", "thin_windows", "steps", "last_from",
        "last_to",      "last_ms",        "frames_measured", "gpu_frames", "frames_dropped", "down_blocked_s",
        "up_blocked",   "fast_downs",     "descent_armed"};
    g_video_dynres_min = 240;
    setup();
    const std::string level = status();
    EXPECT_EQ(keys_of(level), level_form) << level;
    EXPECT_EQ(level.rfind("\"enabled\":1,\"requested\":1,\"ceiling\":4,\"floor\":1,\"level\":4,\"internal_lines\":960,", 0),
              0u)
        << level;
    EXPECT_NE(level.find("\"hold\":\"\",\"hold_s\":0.00,\"last_reason\":\"start\""), std::string::npos) << level;
    EXPECT_NE(level.find("\"step_cost_ms\":4.000"), std::string::npos) << level;
    EXPECT_NE(level.find("\"up_blocked\":{}"), std::string::npos);

    // Up blocks are listed with one decimal, level by level.
    g_dynres.ctl.up_blocked_until[3] = double(g_ticks) / 1e6 + 12.25;
    // The array index is the level and becomes the key; the value is the time left, so 12.25 s is
    // printed as 12.2.
    EXPECT_NE(status().find("\"up_blocked\":{\"3\":12.2}"), std::string::npos) << status();

    g_dynres.rt_active = true;
    const std::string rt = status();
    EXPECT_EQ(keys_of(rt), render_thread_form) << rt;
    EXPECT_EQ(rt.rfind("\"mode\":\"render_thread\",", 0), 0u);
    EXPECT_NE(rt.find("\"budget\":0.850"), std::string::npos);

    char small[12];
    psx_dynres_status_json(small, sizeof small);
    // Output is cut to fit: eleven characters and the terminator fill the twelve bytes.
    EXPECT_STREQ(small, "\"mode\":\"ren");
    g_dynres.enabled = false;
    g_dynres.rt_active = false;
    // When disabled, the floor reads 0 and no blocks are listed, although the block on level 3 set
    // above is still in the controller.
    EXPECT_NE(status().find("\"floor\":0,"), std::string::npos);
    EXPECT_NE(status().find("\"up_blocked\":{}"), std::string::npos);
}

// One continuous timeline: holds and the clock carry over from step to step, so moving or removing
// a step changes the hold ends checked after it.
TEST_F(DynresHostTest, SamplingHolds) {
    gpu_init();
    gpu_write_gp1(0x03000000);  // display on
    gpu_write_gp1(0x08000000);  // 15-bit
    fntrace_set_game_started(0);
    g_video_dynres_min = 240;
    setup();
    vblank(15.625);
    EXPECT_EQ(g_dynres.sampling.last_sample, g_ticks);  // the first VBlank only takes the baseline
    EXPECT_EQ(g_dynres.ctl.win_frames, 0);
    EXPECT_TRUE(g_fake.steps.empty());

    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "boot");
    EXPECT_EQ(g_dynres.ctl.win_frames, 0);  // suppressed
    fntrace_set_game_started(1);
    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "game entry");
    const double now = double(g_ticks) / 1e6;
    EXPECT_NEAR(g_dynres.ctl.hold_until, now + 5.0, 1e-9);

    // A state load: a 2-second hold that does not shorten a longer one.
    dynres_note_state_loaded();
    // Noting a load only leaves a request pending; this VBlank turns it into a hold and clears it.
    // Two seconds from here ends before the game-entry hold does, so the later end stays.
    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "savestate load");
    EXPECT_NEAR(g_dynres.ctl.hold_until, now + 5.0, 1e-9);
    EXPECT_EQ(g_dynres.sampling.pending_load_hold, 0);
    g_ticks += 6000000;  // past the holds
    dynres_note_state_loaded();
    vblank(15.625);
    EXPECT_NEAR(g_dynres.ctl.hold_until, double(g_ticks) / 1e6 + 2.0, 1e-9);

    // 24-bit display and a disabled one: every sample suppressed.
    g_ticks += 3000000;
    // Bit 4 of the GP1 display mode command selects 24-bit colour.
    gpu_write_gp1(0x08000010);
    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "FMV or no display");
    EXPECT_EQ(g_dynres.ctl.win_frames, 0);
    gpu_write_gp1(0x08000000);
    // 15-bit colour is restored first, so the disabled display is the only cause left for the
    // hold.
    gpu_write_gp1(0x03000001);
    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "FMV or no display");
    gpu_write_gp1(0x03000000);

    // Fast-forward frames are not measured either.
    g_ticks += 2000000;
    s_presentation_fast_forward = 1;
    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "fast-forward");
    s_presentation_fast_forward = 0;

    // Measured at last: frames go into the window, and the hold reason clears once the hold ends.
    for (int i = 0; i < 80; ++i) vblank(15.625);
    // A hold of zero seconds still discards the partly filled window, which makes the frame counts
    // below exact.
    dynres_hold(&g_dynres.ctl, double(g_ticks) / 1e6, 0);  // start from an empty window
    vblank(15.625);
    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "");
    EXPECT_EQ(g_dynres.ctl.win_frames, 2);
    EXPECT_NEAR(g_dynres.ctl.win_busy, 2 * 0.015625, 1e-9);  // no pacer wait: all of it work
    dynres_note_pacer_wait(5000);
    vblank(15.625);
    // The noted wait of 5000 ticks is taken off the next interval: 46.875 ms over three frames
    // less 5 ms leaves 41.875 ms of work.
    EXPECT_NEAR(g_dynres.ctl.win_busy, 3 * 0.015625 - 0.005, 1e-9);
}

TEST_F(DynresHostTest, SamplingWindowResize) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    sdl_window = SDL_CreateWindow("dynres", 0, 0, 640, 480, 0);
    ASSERT_NE(sdl_window, nullptr);
    start_sampling();
    // There is no earlier size to compare with, so this call only records 640 by 480.
    vblank(15.625);  // the first size measurement holds nothing
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "");
    SDL_SetWindowSize(sdl_window, 800, 600);
    vblank(15.625);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "window resize");
    EXPECT_NEAR(g_dynres.ctl.hold_until, double(g_ticks) / 1e6 + 1.0, 1e-9);
    SDL_DestroyWindow(sdl_window);
    // The sampler reads this global, so it must not keep pointing at the destroyed window when
    // later tests run.
    sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DynresHostTest, RenderThreadSwitchReinitialisesAtTheCurrentLevel) {
    start_sampling();
    // Differs from the level controller's 4, so the check on rt.level proves that the new
    // controller starts from the renderer's scale and not from the ceiling.
    g_fake.scale = 3;
    g_fake.render_thread = true;
    vblank(15.625);
    EXPECT_TRUE(g_dynres.rt_active);
    EXPECT_EQ(g_dynres.rt.level, 3);
    EXPECT_EQ(g_dynres.rt.floor, 1);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "render thread started");
    EXPECT_NEAR(g_dynres.rt.hold_until, double(g_ticks) / 1e6 + 1.0, 1e-9);
    // Going back is a switch too, and gets its own hold reason.
    g_fake.render_thread = false;
    vblank(15.625);
    EXPECT_FALSE(g_dynres.rt_active);
    EXPECT_STREQ(g_dynres.sampling.hold_reason, "render thread stopped");
}

}  // namespace
