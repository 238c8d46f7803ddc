// The setters' accepted and rejected arguments with their exact lines, the rumble pulse on the pad,
// the session start's reset and the frame hooks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "host/input/controller_outputs.h"
#include "host/input/input_mod_hooks.h"
#include "host/input/input_sampling.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/presenter_accel.h"
#include "host/present/video_state.h"
#include "host/session/session.h"
#include "mod_system/services/presentation_setters.h"
#include "render_gl/passes/txn.h"
#include "savestate/rewind/rewind.h"

using namespace QuenvarV4;

namespace {

// One call with everything it may print. Both streams are compared in full, so an accepted call
// must leave standard error silent and a refused one must leave standard output silent.
struct SetterCase {
    const char* what;
    std::function<int()> call;
    int result;
    const char* out;  // exact standard output
    const char* err;  // exact standard error
};

TEST(PresentationSetters, EachSetterAcceptsItsRangeWithOneLine) {
    // Starts on, so that the later check can tell that selecting 60 FPS left it alone.
    g_video_vsync = 1;
    // The rows run in order on shared globals, and the checks after the loop rely on that order.
    // Many sit next to a limit: 59 and 60 FPS, a budget of 257 where 256 is accepted elsewhere,
    // and 1024 against 1025 for the load multiplier. At 60 FPS a frame lasts 1000 / 60 = 16.6667
    // ms. An accepted load request prints nothing, because its line comes when the session applies
    // it.
    const SetterCase cases[] = {
        {"aspect 4:3", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1,
         "quenvar: mod selected fixed display aspect 4:3\n", ""},
        {"aspect 4:4", [] { return psx_mod_set_fixed_display_aspect(4, 4); }, 0, "",
         "quenvar: mod rejected invalid display aspect 4:4\n"},
        {"aspect 100:9", [] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0, "",
         "quenvar: mod rejected invalid display aspect 100:9\n"},
        {"rate 60", [] { return psx_mod_set_native_vblank_rate(60); }, 1,
         "quenvar: mod selected native guest VBlank pacing at 60 FPS (16.6667 ms/frame)\n", ""},
        {"rate 59", [] { return psx_mod_set_native_vblank_rate(59); }, 0, "",
         "quenvar: mod rejected invalid native VBlank rate 59 FPS\n"},
        {"rate 1001", [] { return psx_mod_set_native_vblank_rate(1001); }, 0, "",
         "quenvar: mod rejected invalid native VBlank rate 1001 FPS\n"},
        {"disc (0, 0)", [] { return psx_mod_set_disc_speed(0, 0); }, 0, "",
         "quenvar: mod rejected disc speed (divisor 0, instant budget 0)\n"},
        {"disc (0, 257)", [] { return psx_mod_set_disc_speed(0, 257); }, 0, "",
         "quenvar: mod rejected disc speed (divisor 0, instant budget 257)\n"},
        {"disc (1025, 1)", [] { return psx_mod_set_disc_speed(1025, 1); }, 0, "",
         "quenvar: mod rejected disc speed (divisor 1025, instant budget 1)\n"},
        {"load (1024, 60)", [] { return psx_mod_set_load_acceleration(1024, 60); }, 1, "", ""},
        {"load (1025, 0)", [] { return psx_mod_set_load_acceleration(1025, 0); }, 0, "",
         "quenvar: mod rejected load acceleration (multiplier 1025, release frames 0)\n"},
        {"load (4, 61)", [] { return psx_mod_set_load_acceleration(4, 61); }, 0, "",
         "quenvar: mod rejected load acceleration (multiplier 4, release frames 61)\n"},
        {"bezel", [] { return psx_mod_set_bezel_artwork("art/frame.png"); }, 1,
         "quenvar: mod selected bezel artwork art/frame.png\n", ""},
        {"bezel empty", [] { return psx_mod_set_bezel_artwork(""); }, 0, "",
         "quenvar: mod rejected empty bezel artwork path\n"},
        {"blend 1", [] { return psx_mod_set_frame_interpolation_blend(1); }, 1,
         "quenvar: frame-interpolation blend = motion-adaptive clarity\n", ""},
        {"blend 3", [] { return psx_mod_set_frame_interpolation_blend(3); }, 0, "",
         "quenvar: mod rejected invalid frame-interpolation blend 3\n"},
        {"fmv 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0, "",
         "quenvar: mod rejected invalid auto-skip-FMV value 2\n"},
        {"fmv 1", [] { return psx_mod_set_auto_skip_fmv(1); }, 1, "quenvar: mod enabled automatic FMV skipping\n", ""},
        {"source 1", [] { return psx_mod_set_frame_interpolation_source(1); }, 1,
         "quenvar: frame-interpolation source = guest frame flips\n", ""},
        {"source 2", [] { return psx_mod_set_frame_interpolation_source(2); }, 0, "",
         "quenvar: mod rejected invalid frame-interpolation source 2\n"},
        {"source 0", [] { return psx_mod_set_frame_interpolation_source(0); }, 1,
         "quenvar: frame-interpolation source = every guest VBlank\n", ""},
    };
    for (const SetterCase& c : cases) {
        // Capture is restarted for each row so that its output cannot mix with another's. Fetching
        // the text also ends the capture, which has to happen before the next one can begin.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int got = c.call();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, c.result) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
    }
    // 4:3 came first, and the refused 4:4 and 100:9 after it must not have touched it.
    EXPECT_EQ(g_video_aspect_num, 4);
    EXPECT_EQ(g_video_aspect_den, 3);
    EXPECT_EQ(g_video_vsync, 1) << "60 FPS keeps vsync";
    // The two refused load requests that followed, (1025, 0) and (4, 61), must leave both numbers
    // as they were.
    EXPECT_EQ(g_mod_load_wall_multiplier, 1024);
    EXPECT_EQ(g_mod_load_release_frames, 60);
    EXPECT_STREQ(g_bezel_path, "art/frame.png");
    EXPECT_EQ(g_frame_interpolation_source, 0) << "the rejected 2 left the 1 before it, the 0 after it replaced it";
    EXPECT_EQ(g_frame_interpolation_blend, 1);

    testing::internal::CaptureStdout();
    // Zero lies below the lowest accepted rate but has a meaning of its own: no cap, with a frame
    // period of 0 ms.
    EXPECT_EQ(psx_mod_set_native_vblank_rate(0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quenvar: mod selected uncapped native guest VBlank pacing\n");
    EXPECT_EQ(g_video_vsync, 0) << "any other rate turns vsync off";
    EXPECT_EQ(g_frame_period_ms, 0.0);
}

TEST(PresentationSetters, DiscSpeedRecordsADivisorOrAnInstantBudget) {
    // The largest accepted budget. A divisor of 0 selects the budget, so the two ways of speeding
    // up the disc exclude each other.
    EXPECT_EQ(psx_mod_set_disc_speed(0, 256), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 256);
    EXPECT_EQ(psx_mod_set_disc_speed(2, 99), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 2);
    // The 256 from the first call must not survive either: choosing a divisor puts the budget back
    // to -1.
    EXPECT_EQ(g_mod_disc_instant_rate, -1) << "a divisor ignores the budget";
}

// The presenter's side of the pulse is driven through this setter in the controller-output tests.
TEST(PresentationSetters, ARumbleRequestIsForPortZeroAndIsRestampedByALaterOne) {
    EXPECT_EQ(psx_mod_set_host_rumble(1, 1, 100), 0) << "only port 0";
    // The request is stamped with this counter, so the test moves it by hand to tell the two
    // stamps apart.
    g_rumble_vblank = 1000;
    // Unlike the setters that refuse a value out of range, this one accepts 999 and lowers it to
    // 255.
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 999), 1);
    EXPECT_EQ(g_mod_rumble.large_level, 255) << "strength is capped at 255";
    EXPECT_EQ(g_mod_rumble.small_on, 1);
    EXPECT_EQ(g_mod_rumble.vblank, 1000u);
    g_rumble_vblank = 2000;
    // The later request replaces the earlier one completely: stamp, small motor and large level,
    // even though the new level is weaker.
    ASSERT_EQ(psx_mod_set_host_rumble(0, 0, 10), 1);
    EXPECT_EQ(g_mod_rumble.vblank, 2000u);
    EXPECT_EQ(g_mod_rumble.small_on, 0);
    EXPECT_EQ(g_mod_rumble.large_level, 10);
}

TEST(PresentationSetters, TheSessionStartClearsEveryRequestAndAppliesLoadAcceleration) {
    // Three requests of different kinds, made only so that the reset has something to clear.
    psx_mod_set_load_acceleration(4, 12);
    psx_mod_set_disc_speed(3, 0);
    psx_mod_set_host_rumble(0, 1, 50);
    mod_session_reset_requests();
    // -1 stands for no request, which keeps it distinct from 0, a value that a disc divisor can
    // really have.
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
    EXPECT_EQ(g_mod_rumble.active, 0);
    EXPECT_FALSE(g_mod_native_vblank_rate);
    EXPECT_STREQ(g_bezel_path, "");

    // Applied straight after a reset, so there is nothing recorded to act on.
    mod_session_apply_load_requests();
    EXPECT_EQ(g_turbo_loads_enabled, 0) << "no request, no acceleration";
    // The setter only records the two numbers. The turbo settings change, and the line is printed,
    // when the requests are applied.
    psx_mod_set_load_acceleration(4, 12);
    testing::internal::CaptureStdout();
    mod_session_apply_load_requests();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quenvar: mod selected 4x load acceleration (12 release frames)\n");
    EXPECT_EQ(g_turbo_loads_enabled, 1);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 4);
    EXPECT_EQ(g_turbo_load_release_frames, 12);
    mod_session_reset_requests();
    // The reset also takes back acceleration that was already applied, so one session's setting
    // does not carry over into the next.
    EXPECT_EQ(g_turbo_loads_enabled, 0);
}

// What a plugin asks for while it is activated holds for the session: the input set-up that the
// session start runs afterwards keeps it, and only the next session's reset clears it.
TEST(PresentationSetters, RequestsMadeDuringActivationSurviveTheSessionsInputSetUp) {
    // Both are moved away from 0 first, otherwise the zeros expected after the reset would prove
    // nothing.
    psx_mod_set_frame_interpolation_source(1);
    psx_mod_set_frame_interpolation_blend(2);
    mod_session_reset_requests();
    EXPECT_EQ(g_frame_interpolation_source, 0);
    EXPECT_EQ(g_frame_interpolation_blend, 0);
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);

    // Activation.
    ASSERT_EQ(psx_mod_set_controller_mode_override(0, 2), 1);
    // Shortcut number 1 is recorded as a bit, which is why the mask read later is 2.
    ASSERT_EQ(psx_mod_allow_direct_shortcut(1), 1);
    ASSERT_EQ(psx_mod_set_rewind_blocked(1), 1);
    ASSERT_EQ(psx_mod_set_render_pass_netplay(1), 1);
    // Set directly and not through a setter; the final reset has to clear it along with the
    // requests.
    g_p1_claimed_buttons = 0x10;

    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quenvar_session_input_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SessionValues v;
    v.p1_device = "keyboard";
    // Captured and discarded: what the set-up prints is not part of this test.
    testing::internal::CaptureStderr();
    // The step under test. It runs after the requests, as in a real session start, and must not
    // put their values back to defaults.
    configure_session_input(v, (dir / "quenvar").c_str());
    testing::internal::GetCapturedStderr();
    std::filesystem::remove_all(dir);
    EXPECT_EQ(g_mod_controller_mode_override[0], 2) << "the plugin's pad mode";
    // The argument is the configured mode, 1, and the plugin's override of 2 wins over it. After
    // the reset the same call returns the 1 it was given.
    EXPECT_EQ(mod_session_pad_mode(1), 2) << "and the pad is set up in it";
    EXPECT_EQ(g_direct_shortcut_allowed, 2u);
    EXPECT_EQ(psx_rewind_title_blocked(), 1);
    EXPECT_EQ(render_pass_netplay_enabled(), 1) << "render passes in netplay, as the plugin allowed";

    mod_session_reset_requests();
    EXPECT_EQ(render_pass_netplay_enabled(), 0);
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(mod_session_pad_mode(1), 1) << "no mod: the configured mode";
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    EXPECT_EQ(psx_rewind_title_blocked(), 0);
}

// The hooks are plain functions without captures, so they need a shared place to record their
// calls. The log exists from its first use until the program ends.
std::vector<int>& hook_log() {
    static std::vector<int> log;
    return log;
}
void second_hook() { hook_log().push_back(2); }
// Registers the second hook only on its very first run, when the log holds one entry. Without that
// condition each further frame would add another copy.
void first_hook() {
    hook_log().push_back(1);
    if (hook_log().size() == 1) mod_register_frame_hook(second_hook);
}

TEST(PresentationSetters, AFrameHookRegisteredDuringAPresentRunsFromTheNextOne) {
    // A null hook has to be ignored, because the runs below would otherwise call it.
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(first_hook);
    mod_run_frame_hooks();
    // The second hook was registered while this run was under way, so it must not be called yet.
    EXPECT_EQ(hook_log(), (std::vector<int>{1}));
    mod_run_frame_hooks();
    // The second run adds 1 from the first hook and then 2 from the new one, in order of
    // registration.
    EXPECT_EQ(hook_log(), (std::vector<int>{1, 1, 2}));
}

}  // namespace
