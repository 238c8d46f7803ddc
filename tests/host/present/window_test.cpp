// Window helpers: the window size rule, the supersampling grammar, the internal-scale rule, game-mode
// detection, preset labels and the live video record.
#include <gtest/gtest.h>

#include "host/present/video_state.h"
#include "host/present/window.h"

namespace {

// Checks the window helpers, mostly as tables of inputs and expected results: sizes and aspects,
// supersampling text, internal scale, game-mode detection, labels and the icon path. Most helpers
// depend on their arguments alone. The scale and scanline tests work through process-wide settings
// and put values back for the tests that follow, and the icon lookup remembers its first answer,
// so those tests depend on what ran before them in the process.
TEST(Window, SizeForAnAspectRatio) {
    struct Case {
        int width;
        int aw, ah;
        bool known;
        int uw, uh;
        // Divisions round down, and the height follows from the rounded width: 400 usable lines at
        // 4:3 give 533 wide, then 533 * 3 / 4 = 399, not 400.
        int w, h;
    } cases[] = {
        {0, 4, 3, true, 1920, 1080, 960, 720},    // automatic on a 1080-line display
        {0, 4, 3, false, 0, 0, 640, 480},         // no bounds
        {300, 4, 3, true, 1920, 1080, 640, 480},  // at least 640 wide
        {3000, 4, 3, true, 1920, 1080, 1440, 1080},  // limited to the usable width, then the height
        {2000, 16, 9, true, 1920, 1080, 1920, 1080},
        {0, 4, 3, true, 800, 400, 533, 399},      // a small display undercuts the 640 floor
        {0, 16, 9, false, 0, 0, 853, 479},
    };
    for (const auto& c : cases) {
        // The width goes in as the request, 0 meaning automatic, and comes back as the result; the
        // height is output only.
        int w = c.width, h = 0;
        clamp_window_aspect_in(&w, &h, c.aw, c.ah, c.known, c.uw, c.uh);
        EXPECT_EQ(w, c.w) << c.width << " " << c.uw << "x" << c.uh;
        EXPECT_EQ(h, c.h) << c.width << " " << c.uw << "x" << c.uh;
    }
}

// A window made after 16:9 was chosen is 16:9 from the start; an adaptive view, a narrower or a
// broken aspect gives 4:3.
TEST(Window, NewWindowTakesTheChosenAspect) {
    const struct {
        int num, den, adaptive, w, h;
    } cases[] = {{16, 9, 0, 16, 9}, {21, 9, 0, 21, 9}, {4, 3, 0, 4, 3}, {16, 9, 1, 4, 3},
                 {3, 4, 0, 4, 3},   {0, 0, 0, 4, 3},   {16, 0, 0, 4, 3}};
    for (const auto& c : cases) {
        int w = 0, h = 0;
        present_window_aspect(c.num, c.den, c.adaptive, &w, &h);
        EXPECT_EQ(w, c.w) << c.num << ":" << c.den << " adaptive " << c.adaptive;
        EXPECT_EQ(h, c.h) << c.num << ":" << c.den << " adaptive " << c.adaptive;
    }
    // With the window size of settings.toml: 1280 wide, 720 high at 16:9 (not 960 at 4:3).
    int width = 1280, height = 0;
    // The usable area is large enough that neither side is limited, so 1280 * 9 / 16 = 720 comes
    // out directly.
    clamp_window_aspect_in(&width, &height, 16, 9, true, 4000, 4000);
    EXPECT_EQ(height, 720);
}

TEST(Window, SupersamplingGrammar) {
    struct Case {
        const char* text;
        // Thousandths, with 0 for rejected text. The range is 1 to 4 inclusive, a digit must come
        // first, one x or X may follow, and digits past the third decimal are cut: 1.2345 gives
        // 1234.
        int milli;
    } cases[] = {{"1.5", 1500}, {"1.25x", 1250}, {"2", 2000}, {"1.", 1000},   {"4", 4000},   {"4.001", 0},
                 {"0.999", 0},  {"1.2345", 1234}, {"1.5X", 1500}, {"101", 0}, {"-2", 0},     {".5", 0},
                 {" 2", 0},     {"2 ", 0},        {"", 0},      {"2xx", 0},  {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(psx_ss_parse_milli(c.text), c.milli) << (c.text ? c.text : "null");
}

TEST(Window, InternalScaleRule) {
    struct Case {
        int lines, ref, display, max, ss;
        // Lines times supersampling over the reference lines, rounded up, then held between 1 and
        // max. Rounding comes last: 1080 lines at 2000 give 2160 / 240 = 9, while rounding 4.5 up
        // first would give 10. A line count of -1 takes the display's lines, or scale 1 if those
        // are unknown, and a reference of 0 counts as 240.
        int scale;
    } cases[] = {
        {1080, 240, 0, 32, 1000, 5}, {1080, 240, 0, 32, 2000, 9}, {4320, 240, 0, 32, 4000, 32},
        {4320, 240, 0, 128, 4000, 72}, {-1, 240, 0, 32, 1000, 1},  {-1, 240, 2160, 32, 1000, 9},
        {1, 240, 2160, 32, 1000, 1},   {0, 240, 2160, 32, 2000, 1}, {720, 0, 0, 4, 1000, 3},
        {1080, 240, 0, 4, 1000, 4},    {240, 240, 0, 32, 1000, 1},  {241, 240, 0, 32, 1000, 2},
        {-1, 240, 1080, 32, 1500, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(psx_resolve_internal_scale_ss(c.lines, c.ref, c.display, c.max, c.ss), c.scale)
            << c.lines << " " << c.ss << " " << c.max;
}

TEST(Window, ApplyInternalResolutionPrefersTheEnvironmentAndSkipsWhenUnset) {
    // The scale is shared by the whole process, so it is kept here and put back at the end.
    const int saved = g_video_scale;
    g_video_internal_res = 0;
    g_video_internal_res_env = 0;
    g_video_scale = 3;
    apply_internal_resolution(1080);
    EXPECT_EQ(g_video_scale, 3) << "no line count: untouched";
    g_video_internal_res = 720;
    g_video_renderer = 0;
    apply_internal_resolution(1080);
    EXPECT_EQ(g_video_scale, 3);
    // Overrides the configured 720 lines: 1080 / 240 = 4.5 rounds up to 5, which the software
    // renderer's limit cuts to 4.
    g_video_internal_res_env = 1080;
    apply_internal_resolution(1080);
    EXPECT_EQ(g_video_scale, 4) << "software renderer: at most 4";
    // With the other renderer the same request is no longer cut and reaches 5.
    g_video_renderer = 1;
    apply_internal_resolution(1080);
    EXPECT_EQ(g_video_scale, 5);
    g_video_internal_res = g_video_internal_res_env = 0;
    g_video_scale = saved;
}

TEST(Window, GameModeDetection) {
    struct Case {
        // The last input is the command line's choice: 1 on, 0 off, -1 not given. The reasons show
        // the order of precedence: command line, PSX_GAME_MODE, gamescope session, Steam session,
        // then plain desktop.
        PsxGameModeInputs in;
        int mode;
        const char* reason;
    } cases[] = {
        {{nullptr, nullptr, nullptr, nullptr, 1}, 1, "--game-mode"},
        {{"1", "gamescope", nullptr, nullptr, 0}, 0, "--no-game-mode"},
        {{"00", nullptr, nullptr, nullptr, -1}, 1, "PSX_GAME_MODE"},
        {{"0", "gamescope", nullptr, "1", -1}, 0, "PSX_GAME_MODE"},
        {{"", "KDE:gamescope", nullptr, nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, "gamescope-0", nullptr, -1}, 1, "gamescope session"},
        {{nullptr, nullptr, "", "1", -1}, 1, "Steam gamepad session"},
        {{nullptr, "GNOME", nullptr, "0", -1}, 0, "desktop"},
    };
    for (const auto& c : cases) {
        const char* reason = nullptr;
        EXPECT_EQ(psx_game_mode_detect(&c.in, &reason), c.mode) << c.reason;
        EXPECT_STREQ(reason, c.reason);
    }
    const char* reason = nullptr;
    // Even without inputs a reason is stored, so a caller can print it.
    EXPECT_EQ(psx_game_mode_detect(nullptr, &reason), 0);
    EXPECT_STREQ(reason, "no environment");
}

TEST(Window, LabelsFiltersAndScanlines) {
    EXPECT_STREQ(psx_ir_label_for(2160), "4K");
    EXPECT_STREQ(psx_ir_label_for(-1), "Match display");
    // A line count without a preset has no label, so callers must be ready for null.
    EXPECT_EQ(psx_ir_label_for(1000), nullptr);
    EXPECT_EQ(psx_texture_filter_from_ui(3), 3);
    EXPECT_EQ(psx_texture_filter_from_ui(4), 0);
    psx_video_set_scanlines(1, 1.0f);
    float s = 0;
    EXPECT_EQ(psx_video_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 1.0f);
    // The on/off flag and the strength are handled separately: this call still switches scanlines
    // off although its strength is refused.
    psx_video_set_scanlines(0, 1.01f);
    EXPECT_EQ(psx_video_get_scanlines(&s), 0);
    EXPECT_FLOAT_EQ(s, 1.0f) << "out of range: the stored strength stays";
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    // The fraction 1.0 appears in the record as 100 percent.
    EXPECT_EQ(v.scanline_strength, 100);
    EXPECT_EQ(v.scanlines, 0);
    EXPECT_TRUE(g_video_boot_valid);
    // Puts back a middle strength, since the setting outlives this test.
    psx_video_set_scanlines(0, 0.5f);
}

}  // namespace

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The lookup is cached for the process, so this test holds only if nothing asked for the icon path
// earlier.
TEST(Window, IconPathIsFoundBesideTheProgramAndKeptForTheProcess) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / ("quenvar_icon_" + std::to_string(getpid()));
    fs::create_directories(root / "bin");
    fs::create_directories(root / "assets");
    std::ofstream(root / "assets" / "quenvar.png") << "png";  // ../assets from the program's folder
    // Removed so that a value inherited from the caller's environment cannot steer the search away
    // from the program's folder.
    unsetenv("APPIMAGE");
    const std::string argv0 = (root / "bin" / "quenvar").string();
    const std::string found = psx_window_icon_path(argv0.c_str());
    // The expected path keeps its ".." step, because path comparison goes by the text of the
    // elements and does not resolve them.
    EXPECT_EQ(fs::path(found), root / "bin" / ".." / "assets" / "quenvar.png");
    // A second icon now lies right beside the program, so a fresh search would have another file
    // to choose.
    std::ofstream(root / "bin" / "quenvar.png") << "png";
    EXPECT_EQ(psx_window_icon_path(argv0.c_str()), found) << "the first answer is kept";
    psx_apply_window_icon(nullptr, argv0.c_str());  // no window: nothing happens
    // The remembered path names a deleted file from here on, so later tests in this process cannot
    // load it.
    fs::remove_all(root);
}

}  // namespace
