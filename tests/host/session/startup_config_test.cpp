// The start-up configuration: game.toml and settings.toml values that reach the live state and the
// session, the lines start-up prints for them, and values that are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/guest_threads.h"
#include "core/idle/idle_skip.h"
#include "gte/gte.h"
#include "host/input/controller_outputs.h"
#include "host/input/input_config.h"
#include "host/input/input_sampling.h"
#include "host/present/paths/state.h"
#include "host/session/startup/startup_config.h"
#include "runtime_code/code/tracking.h"
#include "sio/sio.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

// Each case writes one fov_scale, applies the settings and reads the GTE's ratio back. An accepted
// value arrives as thousandths over 1000, so 1.5 becomes 1500/1000 and 8 becomes 8000/1000. A
// refused one leaves the ratio as it was before the call.
TEST(PlayerSettings, ProjectionScaleReachesTheGteOnlyWhenSane) {
    ::unsetenv("PSX_GTE_FOV_SCALE");  // the environment would win over the file
    g_headless = true;
    // The process id in the folder name keeps test processes that run at the same time from
    // overwriting each other's settings.toml.
    const fs::path dir = fs::temp_directory_path() / ("quenvar_settings_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        // Pasted into the file without quotes, so TOML reads it as a number and not as a string.
        const char* value;
        int num, den;  // the scale the GTE holds afterwards
        bool refused;
    };
    // The cases sit on both sides of the accepted range: 8 passes and 9 does not, and zero and a
    // negative value are refused too. "8" also shows that an integer is taken where "1.5" is a
    // float.
    const Case cases[] = {
        {"1.5", 1500, 1000, false}, {"8", 8000, 1000, false}, {"9", 1, 1, true}, {"0", 1, 1, true}, {"-2", 1, 1, true},
    };
    for (const Case& c : cases) {
        // Put back before every case, because the GTE keeps its ratio between calls. Without this
        // the "9" case would read the 8000/1000 left by "8" and not 1/1.
        gte_set_fov_scale(1, 1);
        // The temporary stream truncates the old file and closes at the end of the statement, so
        // the whole text is on disk before apply_player_settings opens it.
        std::ofstream(dir / "settings.toml") << "[video]\nfov_scale = " << c.value << "\n";
        StartupState st;
        st.runtime_dir = dir;
        st.argv0 = (dir / "quenvar").string();
        st.settings_path = dir / "settings.toml";
        ::testing::internal::CaptureStderr();
        // The status is 0 for refused values as well: a bad fov_scale costs a line on stderr, not
        // the start.
        ASSERT_EQ(apply_player_settings(st), 0);
        const std::string err = ::testing::internal::GetCapturedStderr();
        int num = 0, den = 0;
        gte_get_fov_scale(&num, &den);
        EXPECT_EQ(num, c.num) << c.value;
        EXPECT_EQ(den, c.den) << c.value;
        // Comparing the two booleans checks both directions: a refused value must print the
        // warning, and an accepted one must not.
        EXPECT_EQ(err.find("quenvar: settings.toml [video] fov_scale ") != std::string::npos, c.refused) << c.value << err;
    }
    fs::remove_all(dir);
}

// Two passes over the same path: first with all three keys given, then with an empty [video]
// table, which shows the defaults a player gets without them.
TEST(PlayerSettings, RewindSettingsReachTheSession) {
    g_headless = true;
    const fs::path dir = fs::temp_directory_path() / ("quenvar_settings_rw_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "settings.toml") << "[video]\nrewind = true\nrewind_depth = 150\nrewind_interval = 8\n";
    StartupState st;
    st.runtime_dir = dir;
    st.argv0 = (dir / "quenvar").string();
    st.settings_path = dir / "settings.toml";
    ASSERT_EQ(apply_player_settings(st), 0);
    EXPECT_TRUE(st.values.rewind);
    EXPECT_EQ(st.values.rewind_depth, 150);
    EXPECT_EQ(st.values.rewind_interval, 8);
    std::ofstream(dir / "settings.toml") << "[video]\n";
    // A second, untouched state is needed here; reusing st would leave true, 150 and 8 in it and
    // could hide a default that is never applied.
    StartupState unset;
    unset.runtime_dir = dir;
    unset.argv0 = st.argv0;
    unset.settings_path = st.settings_path;
    ASSERT_EQ(apply_player_settings(unset), 0);
    EXPECT_FALSE(unset.values.rewind) << "off unless the player turns it on";
    EXPECT_EQ(unset.values.rewind_depth, 50);
    EXPECT_EQ(unset.values.rewind_interval, 15);
    fs::remove_all(dir);
}

// Live settings back to their start-of-process values, so that every case starts alike.
void reset_live_settings() {
    // The settings checked below are process-wide globals, so what one case sets would still be
    // there for the next. Some values are chosen to differ from what a case expects, which proves
    // that start-up wrote the setting.
    g_video_renderer = 1;
    g_video_internal_res = g_video_internal_res_env = 0;
    g_video_scale = 1;
    g_video_ref_lines = 240;
    g_video_ss_milli = 1000;
    g_video_texfilter = g_video_fmv_filter = 0;
    g_video_scanlines = 0;
    g_video_scanline_strength = 0.5f;
    g_video_aa = 1;
    g_video_dynres = 0;
    g_video_dynres_min = 720;
    g_frame_generation = g_frame_generation_method = 0;
    g_render_thread = g_present_thread = 0;
    g_frame_interpolation = g_frame_interpolation_fps = 0;
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    // Neither on nor off: the case for the default expects 0, so it passes only if start-up really
    // replaces this -1.
    g_idle_skip_enabled = g_idle_skip_ext = -1;
    g_turbo_audio_sink_config_enabled = g_turbo_audio_sink_enabled = 0;
    // Differs from both floors the cases expect, 0x20000 and 0x120000, so a pass that left the
    // floor alone would be noticed.
    g_overlay_region_floor = 0x98000u;
    g_text_image_lo = 0x10000u;
    // These codes have the form the direct shortcut case spells out, 1000 plus button bits: 1272
    // is 1000 + (1 << 8) + (1 << 4). The repair case expects this same number back for a
    // meaningless code.
    g_hotkey_pad_rewind = 1272;
    g_hotkey_pad_save_state_menu = 2040;
    g_hotkey_pad_fast_forward = 1528;
    g_hotkey_pad_fast_forward_toggle = 0;
    g_title_direct_shortcut = g_title_direct_button = -1;
    controller_anti_deadzone = 0;
    g_jogcon_ffb = g_jogcon_ffb_invert = false;
}

// What one start_up call leaves behind. The state, text and scale are kept here, but the globals
// are not, so a check has to read them before the next start_up call resets them.
struct Outcome {
    StartupState st;
    std::string out, err;  // what start-up printed on stdout and stderr
    int scale = 0;
};

// Runs both configuration passes and the session's scale choice (display of display_px lines).
Outcome start_up(const fs::path& dir, const std::string& game, const std::string& settings, int display_px) {
    // Must come before the configuration passes, since they write into the same globals.
    reset_live_settings();
    std::ofstream(dir / "game.exe") << "";
    // The case's own text is appended after the [recompiler] table, so it has to open with a table
    // header of its own; a bare key would land in [recompiler]. The load address and text size
    // here also fix the default overlay floor that is checked later: 0x10000 + 0x10000 = 0x20000.
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Table Game\"\nid = \"SLUS-00001\"\nexe = \"game.exe\"\n"
                                        "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                                        "text_size = \"0x10000\"\nstack_base = \"0x801FFFF0\"\n"
                                        "[recompiler]\nseeds = \"seeds.txt\"\n"
                                     << game;
    // Written even when the case has no settings, so that an empty file replaces the one from the
    // case before.
    std::ofstream(dir / "settings.toml") << settings;
    Outcome o;
    o.st.runtime_dir = dir;
    o.st.argv0 = (dir / "quenvar").string();
    o.st.settings_path = dir / "settings.toml";
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The exception is kept as text and not let through, because leaving here would skip the end
    // of both captures, and gtest allows only one capture of a stream at a time.
    std::string error;
    try {
        apply_game_description(o.st, dir / "game.toml");
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Runs after the game description because the player's values go over the title's; the other
    // way round, the title would win.
    const int settings_status = apply_player_settings(o.st);
    // Still inside the capture, since the cases look for the lines about the chosen scale. The 4
    // is the highest scale allowed, named in the output as the software maximum.
    o.scale = choose_session_scale(display_px, 4, "software");
    // Text still waiting in the stdio buffer has to reach the captured descriptor before the
    // capture is read.
    std::fflush(stdout);
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    // Checked only after both captures have ended, so a failure message shows up in the test's
    // output and not in the captured text. EXPECT is needed because gtest's ASSERT macros return
    // without a value, which a function returning Outcome can't do.
    EXPECT_EQ(error, "") << "the game description was refused";
    EXPECT_EQ(settings_status, 0);
    return o;
}

// A table of small configurations, each run through start_up from the same starting values. A case
// gives the two files' extra text and the display height, then names the state and the printed
// lines it expects.
TEST(StartupConfiguration, EveryValueReachesTheSessionWithItsLines) {
    ::unsetenv("PSX_IDLE_SKIP");
    ::unsetenv("PSX_IDLE_SKIP_EXT");
    g_headless = true;
    const fs::path dir = fs::temp_directory_path() / ("quenvar_startup_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        std::string game, settings;
        // Height of the display in lines; 0 stands for a display that is not known yet, as the
        // first "match display" case shows.
        int display_px;
        // May be empty when a case cares only about its printed lines.
        std::function<void(const Outcome&)> check;
        std::vector<std::string> lines;  // each printed, on stdout or stderr
    };
    const Case cases[] = {
        {"the game's internal resolution sets the scale", "[video]\ninternal_resolution = \"720p\"\n", "", 0,
         [](const Outcome& o) {
             EXPECT_EQ(g_video_internal_res, 720);
             // 720 / 240 is exactly 3. The next case divides 1000 by 480, about 2.08, and also
             // expects 3, so a fraction rounds up: the picture never has fewer lines than were
             // asked for.
             EXPECT_EQ(o.scale, 3);
         },
         {"quenvar: internal resolution 720p (reference 240 lines): 3x requested\n",
          "quenvar: supersampling 3x (antialiasing on, texture filter nearest)\n"}},
        {"reference lines divide the line count", "[video]\ninternal_resolution = 1000\nresolution_reference_lines = 480\n",
         "", 0, [](const Outcome& o) { EXPECT_EQ(o.scale, 3); },
         {"quenvar: internal resolution 1000 lines (reference 480 lines): 3x requested\n"}},
        {"settings supersampling alone drops the game's line count", "[video]\ninternal_resolution = \"1080p\"\n",
         "[video]\nsupersampling = 2\n", 0,
         [](const Outcome& o) {
             // The player's factor would be useless if the title's 1080 lines stayed: 1080 / 240 =
             // 4.5 would then decide the scale. Start-up therefore clears the line count when the
             // settings name only supersampling.
             EXPECT_EQ(g_video_internal_res, 0);
             EXPECT_EQ(o.scale, 2);
         },
         {"quenvar: supersampling 2x (antialiasing on, texture filter nearest)\n"}},
        {"with both, the settings' line count wins and is clamped", "",
         "[video]\nsupersampling = 2\ninternal_resolution = \"1080p\"\n", 0,
         [](const Outcome& o) {
             EXPECT_EQ(g_video_internal_res, 1080);
             // 1080 / 240 = 4.5 rounds up to 5 and is then cut to the software limit of 4. Only
             // the scale is clamped; the requested 1080 lines stay recorded.
             EXPECT_EQ(o.scale, 4);
         },
         {"quenvar: supersampling 5x clamped to 4x (software maximum)\n",
          "quenvar: internal resolution 1080p (reference 240 lines): 4x requested\n"}},
        {"match display waits for the window when the display is unknown", "[video]\ninternal_resolution = \"display\"\n",
         "", 0, [](const Outcome& o) { EXPECT_EQ(o.scale, 1); },
         {"quenvar: internal resolution Match display (reference 240 lines): measured when the game window opens\n"}},
        {"match display against a 720-line display", "[video]\ninternal_resolution = \"display\"\n", "", 720,
         [](const Outcome& o) { EXPECT_EQ(o.scale, 3); },
         {"quenvar: internal resolution Match display (reference 240 lines): 3x requested\n"}},
        {"supersampling factor", "[video]\nsupersample = 1.5\n", "", 0,
         [](const Outcome&) { EXPECT_EQ(g_video_ss_milli, 1500); },
         {"quenvar: supersample 1.5x on the internal-resolution target\n"}},
        {"texture filter from the game, the player's over it", "[video]\ntexture_filtering = \"bilinear\"\n", "", 0,
         [](const Outcome&) { EXPECT_EQ(g_video_texfilter, 1); },
         {"quenvar: supersampling 1x (antialiasing on, texture filter bilinear)\n"}},
        {"the player's texture filter", "[video]\ntexture_filtering = \"bilinear\"\n",
         "[video]\ntexture_filtering = \"nearest\"\n", 0, [](const Outcome&) { EXPECT_EQ(g_video_texfilter, 0); }, {}},
        {"precise geometry from the game, the player's switches over it",
         "[video]\ngeometry_correction = true\npgxp_cpu_mode = true\npgxp_tolerance = 2\npgxp_position_fallback = false\n"
         "pgxp_preserve_projection = true\npgxp_mod_only = true\npgxp_depth_buffer = true\npgxp_color_correction = true\n"
         "pgxp_seam = \"wide\"\npgxp_depth_threshold = 100\n",
         "[video]\ngeometry_correction = false\nperspective_texturing = true\n", 0,
         [](const Outcome&) {
             // The files are merged key by key: the player's false beats the title's true,
             // perspective texturing comes from the settings alone, and the pgxp keys the settings
             // don't mention keep the title's values.
             EXPECT_EQ(g_video_geometry_correction, 0);
             EXPECT_EQ(g_video_perspective_texturing, 1);
             EXPECT_EQ(g_video_pgxp_cpu_mode, 1);
             EXPECT_FLOAT_EQ(g_video_pgxp_tolerance, 2.0f);
             // The _set flags record that a key was present, apart from its value. That separates
             // a fallback switched off on purpose from one nobody mentioned, which is on with its
             // flag at 0 in the next case.
             EXPECT_EQ(g_video_pgxp_tolerance_set, 1);
             EXPECT_EQ(g_video_pgxp_position_fallback, 0);
             EXPECT_EQ(g_video_pgxp_position_fallback_set, 1);
             EXPECT_EQ(g_video_pgxp_preserve_projection, 1);
             EXPECT_EQ(g_video_pgxp_mod_only, 1);
             EXPECT_EQ(g_video_pgxp_depth_buffer, 1);
             EXPECT_EQ(g_video_pgxp_color_correction, 1);
             EXPECT_EQ(g_video_pgxp_seam, 2);
             EXPECT_FLOAT_EQ(g_video_pgxp_depth_threshold, 100.0f);
         },
         {}},
        {"precise geometry defaults without keys", "", "", 0,
         [](const Outcome&) {
             // reset_live_settings does not touch the geometry and pgxp globals, and the case just
             // before this one changed them. The values below therefore hold only if the
             // configuration passes write the defaults themselves, so the order of these two cases
             // matters.
             EXPECT_EQ(g_video_geometry_correction, 0);
             EXPECT_EQ(g_video_perspective_texturing, 0);
             EXPECT_EQ(g_video_pgxp_cpu_mode, 0);
             EXPECT_EQ(g_video_pgxp_tolerance_set, 0);
             EXPECT_EQ(g_video_pgxp_position_fallback, 1);
             EXPECT_EQ(g_video_pgxp_position_fallback_set, 0);
             EXPECT_EQ(g_video_pgxp_mod_only, 0);
             EXPECT_EQ(g_video_pgxp_depth_buffer, 0);
             EXPECT_EQ(g_video_pgxp_seam, 0);
             EXPECT_FLOAT_EQ(g_video_pgxp_depth_threshold, 4096.0f);
         },
         {}},
        {"scanlines and their strength", "[video]\nscanlines = true\nscanline_strength = 0.25\n",
         "[video]\nscanline_strength = 0.75\n", 0,
         [](const Outcome&) {
             // The switch comes from the title and the strength from the player, whose 0.75
             // replaces the title's 0.25. Naming one key of a table doesn't drop the title's
             // others.
             EXPECT_EQ(g_video_scanlines, 1);
             EXPECT_FLOAT_EQ(g_video_scanline_strength, 0.75f);
         },
         {}},
        {"dynamic resolution", "[video]\ndynamic_resolution = true\n", "[video]\ndynamic_resolution_min = \"1080p\"\n", 0,
         [](const Outcome&) {
             EXPECT_EQ(g_video_dynres, 1);
             EXPECT_EQ(g_video_dynres_min, 1080);
         },
         {}},
        {"render thread, present thread and frame generation",
         "[video]\nrender_thread = true\npresent_thread = true\nframe_generation = true\n",
         "[video]\npresent_thread = false\n", 0,
         [](const Outcome&) {
             // Only present_thread appears in the settings, so only it changes; the other two keep
             // the title's true.
             EXPECT_EQ(g_render_thread, 1);
             EXPECT_EQ(g_present_thread, 0);
             EXPECT_EQ(g_frame_generation, 1);
         },
         {}},
        {"the title's pad mode and dead zone", "[controller]\np1_mode = \"digital\"\ndeadzone = 5000\n", "", 0,
         [](const Outcome& o) {
             EXPECT_EQ(o.st.values.p1_mode, 2);
             EXPECT_EQ(o.st.values.p1_mode_effective, 2);
             EXPECT_EQ(o.st.values.p1_deadzone, 5000);
             // The single deadzone key fills both the first pad's value and the general setting.
             EXPECT_EQ(o.st.values.deadzone_setting, 5000);
         },
         {}},
        {"the player's pad mode over the title's", "[controller]\np1_mode = \"digital\"\n",
         "[controller]\np1_mode = \"analog\"\n", 0,
         [](const Outcome& o) {
             // The title's own mode (2, digital) is kept beside the effective one, which follows
             // the player (1, analog) as long as the title doesn't lock it.
             EXPECT_EQ(o.st.values.p1_mode, 2);
             EXPECT_EQ(o.st.values.p1_mode_effective, 1);
             EXPECT_FALSE(o.st.values.pad_mode_locked);
         },
         {}},
        {"a locked digital title keeps its mode", "[controller]\np1_mode = \"digital\"\nlock_mode = true\n",
         "[controller]\np1_mode = \"analog\"\n", 0,
         [](const Outcome& o) {
             // The same two files as the case before plus lock_mode, and now the player's "analog"
             // has no effect. The lock reaches the multitap too, both in the session's values and
             // in the live sio state.
             EXPECT_EQ(o.st.values.p1_mode_effective, 2);
             EXPECT_TRUE(o.st.values.pad_mode_locked);
             EXPECT_FALSE(o.st.values.multitap_analog);
             EXPECT_EQ(sio_get_multitap_analog(), 0);
         },
         {}},
        {"settings hotkey codes, repaired to their defaults when meaningless", "",
         "[hotkeys]\nrewind_pad = 50\nsave_state_menu_pad = 0\nfast_forward_pad = 1500\nfast_forward_toggle_pad = 1000\n",
         0,
         [](const Outcome&) {
             // 50 means no hotkey and goes back to the default 1272, while 0 is a valid choice and
             // stays. 1500 is kept as given; 1000, the base with no button bit added, falls back
             // to the toggle's default of 0.
             EXPECT_EQ(g_hotkey_pad_rewind, 1272);
             EXPECT_EQ(g_hotkey_pad_save_state_menu, 0);
             EXPECT_EQ(g_hotkey_pad_fast_forward, 1500);
             EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 0);
         },
         {}},
        {"the title's direct shortcut takes its hotkey",
         "[controller]\ndirect_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"back\"\n", "", 0,
         [](const Outcome&) {
             // "back" is button 4, so the code is 1000 + 16 = 1016 and replaces the usual 1528.
             EXPECT_EQ(g_hotkey_pad_fast_forward, 1000 + (1 << 4));
             EXPECT_EQ(g_title_direct_shortcut, 2);
             EXPECT_EQ(g_title_direct_button, 4);
         },
         {}},
        {"the title's anti-dead zone and force feedback, the player's switch over it",
         "[controller]\nanti_deadzone = 8000\nexperimental_jogcon_force_feedback = true\n"
         "experimental_jogcon_force_feedback_invert = true\n",
         "[controller]\njogcon_force_feedback = false\n", 0,
         [](const Outcome&) {
             EXPECT_EQ(controller_anti_deadzone, 8000);
             // The player's switch turns the effect off but leaves the title's invert flag alone.
             // Both lines are expected, because the title's pass has already announced its default
             // when the settings are read.
             EXPECT_FALSE(g_jogcon_ffb);
             EXPECT_TRUE(g_jogcon_ffb_invert);
         },
         {"quenvar: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player setting "
          "overrides)\n",
          "quenvar: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n"}},
        {"the title's multitap", "[controller]\nmultitap = false\n", "", 0,
         [](const Outcome& o) { EXPECT_FALSE(o.st.values.multitap); }, {}},
        {"the player's multitap over the title's", "[controller]\nmultitap = false\n", "[controller]\nmultitap = true\n", 0,
         [](const Outcome& o) { EXPECT_TRUE(o.st.values.multitap); }, {}},
        {"deprecated load acceleration keys", "[runtime]\nturbo_loads = true\noffer_turbo_loads = false\n", "", 0, nullptr,
         {"quenvar: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored; load acceleration is off "
          "unless the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n"}},
        {"the turbo audio sink", "[runtime]\nturbo_audio_sink = true\n", "", 0,
         [](const Outcome&) {
             EXPECT_EQ(g_turbo_audio_sink_config_enabled, 1);
             // The configured choice and the running state are separate globals, and start-up has
             // to set both.
             EXPECT_EQ(g_turbo_audio_sink_enabled, 1);
         },
         {"quenvar: turbo_audio_sink enabled (opt-in)\n"}},
        {"idle skip off by default", "", "", 0, [](const Outcome&) { EXPECT_EQ(g_idle_skip_enabled, 0); },
         {"quenvar: idle_skip disabled\n"}},
        {"idle skip with store counters and no sites", "[runtime]\nidle_skip = true\nidle_skip_store_counters = true\n", "",
         0,
         [](const Outcome&) {
             EXPECT_EQ(g_idle_skip_enabled, 1);
             // The extension counts as on although no site is listed; the printed line tells the
             // user that nothing will be skipped.
             EXPECT_EQ(g_idle_skip_ext, 1);
         },
         {"quenvar: idle_skip enabled\n",
          "quenvar: idle_skip store-counter loops on, 0 audited site(s) -- none listed, so nothing is skipped\n"}},
        {"the overlay region floor", "[runtime]\noverlay_region_floor = \"0x120000\"\n", "", 0,
         [](const Outcome&) { EXPECT_EQ(g_overlay_region_floor, 0x120000u); },
         {"quenvar: overlay_region_floor = 0x120000 (game text end), text_image_lo = 0x10000\n"}},
        {"the floor at the game's text end", "", "", 0, [](const Outcome&) { EXPECT_EQ(g_overlay_region_floor, 0x20000u); },
         {"quenvar: overlay_region_floor = 0x20000 (game text end), text_image_lo = 0x10000\n"}},
        // The window carries the game's name unless the title asks for its own.
        {"the window title", "", "", 0, [](const Outcome& o) { EXPECT_EQ(o.st.values.window_title, "Table Game"); }, {}},
        {"a window title of the game's own", "[runtime]\nwindow_title = \"Table Game (test)\"\n", "", 0,
         [](const Outcome& o) { EXPECT_EQ(o.st.values.window_title, "Table Game (test)"); }, {}},
        {"a title shortcut with an unknown button",
         "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"nosuchbutton\"\n", "", 0, nullptr,
         {"quenvar: [controller] direct_shortcut 'rewind' / button 'nosuchbutton' not recognised; ignored\n"}},
    };
    for (const Case& c : cases) {
        // Adds the case's name to any failure below, which would otherwise show only the shared
        // line of this loop.
        SCOPED_TRACE(c.name);
        const Outcome o = start_up(dir, c.game, c.settings, c.display_px);
        // Some cases pass nullptr, and calling an empty std::function throws.
        if (c.check) c.check(o);
        // Joined so that a case need not say which stream its line goes to. Each expected text is
        // matched whole, with its line end.
        const std::string all = o.out + o.err;
        for (const std::string& line : c.lines) EXPECT_NE(all.find(line), std::string::npos) << line << "in:\n" << all;
        // Looked for on stdout alone, and in every case: the title's name and id come from the
        // fixed part of game.toml, so no case can change them.
        EXPECT_NE(o.out.find("quenvar: loaded game config " + (dir / "game.toml").string() + " (Table Game, SLUS-00001)\n"),
                  std::string::npos);
        // Works both ways: the warning must appear in the one case with the made-up button and in
        // no other.
        EXPECT_EQ(all.find("not recognised") != std::string::npos,
                  c.game.find("nosuchbutton") != std::string::npos) << "a known button is no warning";
    }
    // A known shortcut button is taken without a word.
    EXPECT_EQ(start_up(dir, "[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"back\"\n", "", 0)
                  .err.find("not recognised"),
              std::string::npos);
    // The title's scheduler choice is the default the first read sees: host fibers.
    start_up(dir, "[runtime]\nhle_scheduler = false\n", "", 0);
    // Read only after start_up has applied hle_scheduler = false, because the configured default
    // matters to the first read.
    EXPECT_EQ(psx_hle_scheduler_enabled(), 0) << "the default reached the scheduler";
    // Leaves the globals as the cases found them, so that tests running later in this process
    // don't inherit the last configuration.
    reset_live_settings();
    fs::remove_all(dir);
}

}  // namespace
