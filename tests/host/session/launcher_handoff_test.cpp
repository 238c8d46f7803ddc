// The launcher hand-off: what the player settles in the launcher reaches settings.toml, and the host's
// own start-up reader of that file gives the launcher the same values back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/input/input_sampling.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/paths/state.h"
#include "host/present/video_state.h"
#include "host/quality/quality_state.h"
#include "host/session/launcher/handoff.h"
#include "host/session/launcher/stage.h"
#include "launcher/model/launcher_model.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

// Gives each test a StartupState whose paths lie in a temporary folder named after the process id;
// TearDown removes the folder, so no settings.toml passes from one test to the next. Of the shared
// globals SetUp touches only g_headless and what quality_state_reset covers, so a test sets the
// others it depends on itself.
struct Handoff : ::testing::Test {
    void SetUp() override {
        g_headless = true;
        dir = fs::temp_directory_path() / ("quenvar_handoff_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        st.runtime_dir = dir;
        st.argv0 = (dir / "quenvar").string();
        st.settings_path = dir / "settings.toml";
        quality_state_reset();
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // A record every choice differs from (its texts empty).
    static TessorLauncherCSettings unlike_any() {
        TessorLauncherCSettings b;
        // launcher_save_choices writes what differs from its third argument. An int filled this
        // way is 0x7f7f7f7f, which no test chooses, so with this record as the baseline every such
        // choice counts as changed.
        std::memset(&b, 0x7f, sizeof b);
        // Filled with 0x7f these texts would have no terminator, so each gets its first byte
        // cleared.
        b.bios_path[0] = b.memcard_path[0][0] = b.memcard_path[1][0] = 0;
        for (auto& g : b.pad_guid) g[0] = 0;
        return b;
    }
    fs::path dir;
    StartupState st;
};

// Takes one set of choices through the whole circle: launcher record to settings.toml, file to
// globals and st.values, and from those to a second launcher record that must match the first.
TEST_F(Handoff, ChoicesSurviveTheFileAndTheHostsReader) {
    TessorLauncherCSettings chosen{};
    chosen.renderer_index = 0;
    chosen.render_scale = 3;
    chosen.internal_resolution = 720;
    chosen.antialiasing = 1;
    chosen.texture_filter = 3;
    chosen.fmv_filter = 2;
    chosen.geometry_correction = 1;
    chosen.scanlines = 1;
    chosen.scanline_strength_pct = 35;
    chosen.fullscreen = 1;
    chosen.vsync = 3;  // adaptive
    chosen.spu_hq = 1;
    chosen.rewind_enabled = 1;
    chosen.rewind_depth = 150;
    chosen.rewind_interval = 12;
    chosen.source[0] = 1;
    chosen.source[2] = 2;
    chosen.pad_mode[2] = 2;
    chosen.deadzone[2] = 40;
    std::snprintf(chosen.pad_guid[2], 40, "%s", "030000005e0400008e02000010010000");
    chosen.memcard_enabled[0] = 1;
    chosen.memcard_enabled[1] = 0;
    launcher_save_choices(st, chosen, unlike_any());
    ASSERT_TRUE(fs::exists(st.settings_path));

    // Reads the file just written into the globals and st.values; 0 is success, and without it the
    // checks below would say nothing about the file.
    ASSERT_EQ(apply_player_settings(st), 0);
    // The two sides number the same choice differently: the launcher's 3 for adaptive is the
    // host's -1.
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_EQ(g_video_fmv_filter, 1) << "the launcher counts FMV filters from 1";
    EXPECT_TRUE(st.values.rewind);
    EXPECT_EQ(st.values.rewind_interval, 12);
    EXPECT_FALSE(st.values.memcard_enable2);
    // Starts zeroed, so each nonzero value found below must have come from the session and not
    // from chosen.
    TessorLauncherCSettings back{};
    launcher_settings_from_session(st, back);
    EXPECT_EQ(back.renderer_index, 0);
    EXPECT_EQ(back.render_scale, 3);
    EXPECT_EQ(back.internal_resolution, 720);
    EXPECT_EQ(back.antialiasing, 1);
    EXPECT_EQ(back.texture_filter, 3);
    EXPECT_EQ(back.fmv_filter, 2);
    EXPECT_EQ(back.geometry_correction, 1);
    EXPECT_EQ(back.scanlines, 1);
    EXPECT_EQ(back.scanline_strength_pct, 35);
    EXPECT_EQ(back.fullscreen, 1);
    EXPECT_EQ(back.vsync, 3);
    EXPECT_EQ(back.spu_hq, 1);
    EXPECT_EQ(back.source[2], 2);
    EXPECT_STREQ(back.pad_guid[2], chosen.pad_guid[2]);
    EXPECT_EQ(back.pad_mode[2], 2);
    EXPECT_EQ(back.deadzone[2], 40);
    EXPECT_EQ(back.source[1], 0);
}

// Every interval the launcher's rewind control offers is one settings.toml keeps and the host reads back
// the same: an offer the file rounds away would come back as another value on the next start.
TEST_F(Handoff, EveryOfferedRewindIntervalSurvivesTheFile) {
    TessorLauncherCGameInfo info{};
    info.console_label = "PLAYSTATION";
    info.rewind_supported = 1;
    TessorLauncherCSettings seed{};
    seed.rewind_interval = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), &seed, &info, nullptr);
    // The walk has to start at 1, because coming back to 1 is what ends it.
    ASSERT_EQ(m->settings.rewind_interval, 1);
    int offered = 0;
    // The start value is also the stop value, so the test stands at the end of the loop; at the
    // top it would stop before checking anything.
    do {
        const int v = m->settings.rewind_interval;
        TessorLauncherCSettings chosen = m->settings;
        launcher_save_choices(st, chosen, unlike_any());
        // The file is read into a copy, so an interval read in one pass is not already in the
        // state the next pass starts from.
        StartupState again = st;
        ASSERT_EQ(apply_player_settings(again), 0);
        EXPECT_EQ(again.values.rewind_interval, v) << "offered interval " << v;
        EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), std::to_string(v).c_str());
        launcher_model_cycle_rewind_interval(m.get());
        // Counted after the step, so the return from 30 to 1 makes the sixth. The limit ends a
        // cycle that never meets 1 again instead of looping forever.
        ASSERT_LT(++offered, 10) << "the control never comes back to 1";
    } while (m->settings.rewind_interval != 1);
    EXPECT_EQ(offered, 6) << "1, 4, 8, 12, 15 and 30";
}

TEST_F(Handoff, VsyncOffAndVariableRefresh) {
    std::ofstream(st.settings_path) << "[video]\nvsync = \"vrr\"\n";
    TessorLauncherCSettings s{};
    s.vsync = 1;  // "on" in the launcher keeps the variable-refresh choice it cannot show
    launcher_save_choices(st, s, unlike_any());
    EXPECT_NE(read(st.settings_path).find("\"vrr\""), std::string::npos) << read(st.settings_path);
    // An explicit off is a choice the launcher can show, so it does reach the file, as
    // "immediate".
    s.vsync = 2;
    launcher_save_choices(st, s, unlike_any());
    EXPECT_NE(read(st.settings_path).find("\"immediate\""), std::string::npos) << read(st.settings_path);
}

TEST_F(Handoff, AFileThatDoesNotParseIsNeverWrittenOver) {
    // The table header lacks its closing bracket and the key its value, so the file cannot be
    // parsed. The save must then leave it byte for byte as it was, although the fullscreen choice
    // differs from the baseline.
    const std::string broken = "[video\nrenderer = ";
    std::ofstream(st.settings_path) << broken;
    TessorLauncherCSettings s{};
    s.fullscreen = 2;
    launcher_save_choices(st, s, unlike_any());
    EXPECT_EQ(read(st.settings_path), broken);
}

// What the player left alone is not pinned in the file: it keeps following the game's defaults.
TEST_F(Handoff, OnlyChangedValuesAreWritten) {
    std::ofstream(st.settings_path) << "[video]\nfullscreen = 1\n";
    TessorLauncherCSettings given{};
    given.renderer_index = 1;
    given.fullscreen = 1;
    given.rewind_depth = 50;
    // given is what the launcher was opened with and after is what it hands back. Only
    // rewind_depth differs, 50 against 100, so only that key is written; renderer_index is 1 in
    // both and adds no line.
    TessorLauncherCSettings after = given;
    after.rewind_depth = 100;
    launcher_save_choices(st, after, given);
    const std::string text = read(st.settings_path);
    EXPECT_EQ(text.find("renderer"), std::string::npos) << text;
    // The spaces are part of the search, so this also fixes how the writer aligns its keys.
    EXPECT_NE(text.find("rewind_depth      = 100"), std::string::npos) << text;
    EXPECT_NE(text.find("fullscreen"), std::string::npos) << "the player's own line stays: " << text;
}

TEST_F(Handoff, QualityPresetWritesItsVideoValues) {
    QualityPreset high;
    high.name = psx_quality_name(2);
    high.config.supersampling = 2;
    high.config.internal_resolution = 0;  // derived from the scale and the reference lines
    high.config.antialiasing = false;
    high.config.texture_filtering = 1;
    high.config.fmv_filter = 3;
    high.config.render_thread = true;
    high.config.frame_interpolation_fps = 120;
    g_quality_presets = {high};
    // With 240 reference lines and a supersampling of 2, the resolution left at 0 is worked out as
    // 2 * 240 = 480.
    g_video_ref_lines = 240;
    TessorLauncherCSettings s{};
    s.antialiasing = 1;
    s.volume = 77;
    // The launcher counts presets one higher than psx_quality_name: its 3 finds the preset named
    // by 2. FMV filters shift the same way, 3 in the preset becoming 4 in the record.
    quality_launcher_apply(3, &s);
    EXPECT_EQ(s.render_scale, 2);
    EXPECT_EQ(s.internal_resolution, 480);
    EXPECT_EQ(s.antialiasing, 0);
    EXPECT_EQ(s.texture_filter, 1);
    EXPECT_EQ(s.fmv_filter, 4);
    EXPECT_EQ(s.render_thread, 1);
    EXPECT_EQ(s.interp_fps, 120);
    EXPECT_EQ(s.volume, 77) << "only video values";
    TessorLauncherCSettings untouched{};
    untouched.render_scale = 4;
    // A level without a preset changes nothing, and neither does a null record: the scale of 4
    // must still stand afterwards.
    quality_launcher_apply(1, &untouched);  // no Low preset
    quality_launcher_apply(3, nullptr);
    EXPECT_EQ(untouched.render_scale, 4);
    // The list is global and outlives this test, so the preset is taken out again for those that
    // follow.
    g_quality_presets.clear();
}

// What the launcher is shown from the values in force, and what its answer does to them.
TEST_F(Handoff, SeedRulesForScaleAspectAndHotkeys) {
    // The first five columns go into the globals, the last four are what the launcher must show.
    // Window scale is the width over 320 rounded down, at least 1: 1279 gives 3, 1280 gives 4, 319
    // gives 1. Aspect 0 is 4:3, 1 is 16:9 and 2 is 21:9, matched by ratio, so 32:18 counts as
    // 16:9, while 16:10 matches none and falls to 0. A pad code that is not accepted becomes its
    // action's default, 1272 for rewind and 0 for the toggle; 0 itself stays.
    struct Case {
        int win_w, aspect_num, aspect_den, rewind, toggle;
        int window_scale, display_aspect, rewind_shown, toggle_shown;
    } const cases[] = {
        {1279, 7, 3, 1000, 111, 3, 2, 1272, 111},  // 7:3 is 21:9; 1000 is no chord
        {1280, 16, 10, 27, 1001, 4, 0, 1272, 1001},
        {319, 32, 18, 0, 112, 1, 1, 0, 0},
        {960, 21, 9, -5, 26, 3, 2, 1272, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.win_w);
        g_video_win_w = c.win_w;
        g_video_aspect_num = c.aspect_num;
        g_video_aspect_den = c.aspect_den;
        g_hotkey_pad_rewind = c.rewind;
        g_hotkey_pad_fast_forward_toggle = c.toggle;
        TessorLauncherCSettings s{};
        launcher_settings_from_session(st, s);
        EXPECT_EQ(s.window_scale, c.window_scale);
        EXPECT_EQ(s.display_aspect, c.display_aspect);
        // The flag stands for 16:9 alone; 21:9 does not set it.
        EXPECT_EQ(s.widescreen, c.display_aspect == 1);
        EXPECT_EQ(s.shortcut_pads[0], c.rewind_shown);
        EXPECT_EQ(s.shortcut_pads[3], c.toggle_shown);
        // Handed back untouched, the live values come out normalised.
        launcher_settings_apply(s, st);
        EXPECT_EQ(g_hotkey_pad_rewind, c.rewind_shown);
        // Compares the ratio with 4:3 by cross-multiplying, which needs no division: 21:9 gives 63
        // against 36. The 16:10 case has become 4:3 by now.
        EXPECT_EQ(g_video_aspect_num * 3 == g_video_aspect_den * 4, c.display_aspect == 0);
    }
    // The launcher record carries only an index for the aspect, so 7:3 returns in the listed form
    // of the same ratio, 21:9.
    g_video_aspect_num = 7;
    g_video_aspect_den = 3;
    TessorLauncherCSettings s{};
    launcher_settings_from_session(st, s);
    launcher_settings_apply(s, st);
    EXPECT_EQ(g_video_aspect_num, 21);
    EXPECT_EQ(g_video_aspect_den, 9);
}

TEST_F(Handoff, DeadZoneGoesThroughPercent) {
    // Shown as 10 percent, and 10 percent comes back as 3276: the fraction is dropped, so even an
    // untouched dead zone can lose one unit on the way.
    st.values.p1_deadzone = 3277;
    st.values.p1_device = "keyboard";
    TessorLauncherCSettings s{};
    launcher_settings_from_session(st, s);
    EXPECT_EQ(s.deadzone[0], 10);
    launcher_settings_apply(s, st);
    EXPECT_EQ(st.values.p1_deadzone, 3276);
    EXPECT_EQ(st.values.p1_device, "keyboard");
}

// Indices the window hands back outside their lists leave what was in force, in the run and in the file.
TEST_F(Handoff, OutOfRangeIndicesKeepThePreviousSetting) {
    // Valid settings, none of which the bad indices below may replace. given is taken from them
    // first, so bad differs from it only in the fields spoiled on purpose.
    g_video_renderer = 0;
    g_fullscreen = 1;
    g_video_screen = 2;
    g_video_fmv_filter = 3;
    g_video_texfilter = 1;
    g_video_vsync = -1;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    st.values.p1_device = "gamepad";
    TessorLauncherCSettings given{};
    launcher_settings_from_session(st, given);
    TessorLauncherCSettings bad = given;
    bad.renderer_index = 9;
    bad.fullscreen = -1;
    bad.screen_model = 4;
    // FMV filters and vsync count from 1 in the launcher, so 0 lies below both lists.
    bad.fmv_filter = 0;
    // Not past the end but in a gap: the tests above carry 1 and 3 as valid texture filters.
    bad.texture_filter = 2;
    bad.vsync = 0;
    bad.display_aspect = 5;
    bad.source[0] = 3;
    launcher_settings_apply(bad, st);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(g_video_screen, 2);
    EXPECT_EQ(g_video_fmv_filter, 3);
    EXPECT_EQ(g_video_texfilter, 1);
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_EQ(st.values.p1_device, "gamepad");

    std::ofstream(st.settings_path) << "[video]\nrenderer = \"software\"\ncrt_filter = \"composite\"\n";
    // Against this baseline each bad index counts as changed, so the file's values survive because
    // the index is refused and not because nothing seemed to differ.
    launcher_save_choices(st, bad, unlike_any());
    const UserSettings us = load_user_settings(st.settings_path);
    ASSERT_FALSE(us.parse_failed) << read(st.settings_path);
    // Still "software", which reads as 0, and below it "composite", which reads as 2.
    EXPECT_EQ(us.renderer, 0);
    EXPECT_EQ(us.crt_filter, 2);
    // The file had no aspect ratio, and the refused index must not add one.
    EXPECT_FALSE(us.has_aspect_ratio);
}

TEST_F(Handoff, TitleShortcutReplacesItsPadDefault) {
    struct Case {
        int shortcut, button, direct;
        int32_t pads[4];
    } const cases[] = {
        {0, 0, 1, {1001, 2040, 1528, 0}},  // rewind on the first button
        {3, 33, 4, {1272, 2040, 1528, 1002}},  // button numbers wrap at 32
        {-1, 0, 0, {1272, 2040, 1528, 0}},
        {4, 0, 0, {1272, 2040, 1528, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut);
        int32_t pads[LAUNCHER_MAX_SHORTCUTS];
        // Returns the shortcut's number plus one, or 0 when it is outside 0 to 3 and the defaults
        // stay. A button becomes pad code 1001 plus its number modulo 32: 33 wraps to 1 and gives
        // 1002 in the last place.
        EXPECT_EQ(launcher_shortcut_defaults(c.shortcut, c.button, pads), c.direct);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pads[i], c.pads[i]) << i;
    }
}

TEST_F(Handoff, AnUnwritableSettingsFileIsReportedAndTheRunGoesOn) {
    std::ofstream(dir / "not_a_folder") << "x";
    // The parent of this path is an ordinary file, so settings.toml cannot be created there
    // whatever rights the user has.
    st.settings_path = dir / "not_a_folder" / "settings.toml";
    TessorLauncherCSettings s{};
    s.fullscreen = 2;
    ::testing::internal::CaptureStderr();
    launcher_save_choices(st, s, unlike_any());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not be written"), std::string::npos) << err;
    // The failed save does not stop the choice from taking effect in this run.
    launcher_settings_apply(s, st);
    EXPECT_EQ(g_fullscreen, 2);
}

// Without a display the window never opens: the run goes on with the values from before, and
// settings.toml is not written.
TEST_F(Handoff, NoWindowKeepsTheValuesFromBefore) {
    const char* display = std::getenv("DISPLAY");
    // Copied before the variable is unset, since the pointer from getenv need not stay valid after
    // that.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    g_video_renderer = 0;
    g_fullscreen = 1;
    g_hotkey_pad_rewind = 27;  // normalised only when the launcher answers
    st.values.p1_deadzone = 3277;
    // Here -1 tells the caller to carry on with the run.
    EXPECT_EQ(run_launcher_stage(st), -1);
    // The environment belongs to the whole process, so DISPLAY is put back for later tests.
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(g_hotkey_pad_rewind, 27);
    // A trip through the launcher record would have made this 3276 and the rewind code 1272; both
    // unchanged shows that no answer was applied.
    EXPECT_EQ(st.values.p1_deadzone, 3277);
    EXPECT_FALSE(fs::exists(st.settings_path));
}

}  // namespace
