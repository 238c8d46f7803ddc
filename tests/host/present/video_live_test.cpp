// Live video settings: what an edit applies, what it reports for a restart, and what it persists.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "config/user_settings.h"
#include "host/present/video_live.h"
#include "host/present/video_state.h"
#include "host/present/window.h"

namespace fs = std::filesystem;

namespace {

// Edits a copy of the current video settings, applies it, and checks the globals, the returned
// restart bits and the settings file. The settings live in process-wide state, so the fixture puts
// the fields it relies on back to known values before each test and gives each process its own
// directory. A test that wants a file must set the path itself, after the fixture has cleared it.
struct VideoLive : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("quenvar_video_live_" + std::to_string(getpid()));
        fs::create_directories(dir);
        g_video_aa = 1;
        g_video_texfilter = 0;
        psx_video_set_scanlines(0, 0.5f);
        psx_video_set_settings_path(nullptr);
    }
    void TearDown() override {
        // The path is dropped before its directory goes, so a later edit in this process cannot
        // aim at a removed folder.
        psx_video_set_settings_path(nullptr);
        fs::remove_all(dir);
    }
    static PsxHostVideoSettings current() {
        PsxHostVideoSettings v{};
        psx_video_current(&v);
        return v;
    }
};

TEST_F(VideoLive, EditsApplyLiveFieldsAndReportRestartFields) {
    EXPECT_EQ(psx_video_apply_live(nullptr), 0);
    // Starting from the current values means that only the fields changed below differ from what
    // is in force.
    PsxHostVideoSettings e = current();
    EXPECT_EQ(psx_video_apply_live(&e), 0) << "an unchanged edit reports nothing";
    e.antialiasing = 0;
    e.texture_filter = 7;  // outside 0..3: nearest
    e.scanlines = 1;
    // The record holds whole percent while the scanline getter returns a fraction, so 100 reads
    // back as 1.0.
    e.scanline_strength = 100;
    EXPECT_EQ(psx_video_apply_live(&e), 0);
    EXPECT_EQ(g_video_aa, 0);
    EXPECT_EQ(g_video_texfilter, 0);
    float s = 0;
    EXPECT_EQ(psx_video_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 1.0f);
    e.scanline_strength = 101;
    psx_video_apply_live(&e);
    EXPECT_EQ(current().scanline_strength, 100) << "101 percent keeps the previous strength";
    PsxHostVideoSettings r = current();
    // Picks a renderer other than the current one, whichever that is.
    r.renderer = r.renderer == 0 ? 1 : 0;
    EXPECT_EQ(psx_video_apply_live(&r), VIDEO_RESTART_RENDERER);
    EXPECT_NE(g_video_renderer, r.renderer) << "the renderer is never changed live";
    // Restart bits compare the edit with the values the program started with, not with the
    // previous edit.
    r.renderer = g_video_boot.renderer;
    EXPECT_EQ(psx_video_apply_live(&r), 0) << "undoing the edit clears its restart bit";
    // One above the starting scale differs from it whatever it is. Two changed fields must return
    // both bits together.
    r.scale = g_video_boot.scale + 1;
    r.render_thread = !g_video_boot.render_thread;
    EXPECT_EQ(psx_video_apply_live(&r), VIDEO_RESTART_RESOLUTION | VIDEO_RESTART_THREADS);
}

TEST_F(VideoLive, PersistsTheThirteenKeysButNeverOverABrokenFile) {
    const fs::path path = dir / "settings.toml";
    {
        // The unnamed stream closes at the end of the statement, so the text is on disk before
        // anything reads it.
        std::ofstream(path) << "[video]\nvsync = \"off\"\n";
    }
    psx_video_set_settings_path(path.c_str());
    PsxHostVideoSettings e = current();
    e.antialiasing = 0;
    e.scanline_strength = 30;
    psx_video_apply_live(&e);
    const QuenvarV4::UserSettings s = QuenvarV4::load_user_settings(path);
    EXPECT_FALSE(s.parse_failed);
    EXPECT_TRUE(s.has_antialiasing);
    EXPECT_FALSE(s.antialiasing);
    EXPECT_TRUE(s.has_scanline_strength);
    // 30 percent in the record is stored as the fraction 0.3 in the file.
    EXPECT_DOUBLE_EQ(s.scanline_strength, 0.3);
    // The edit left these fields at their current values, yet their keys are written too.
    EXPECT_TRUE(s.has_renderer && s.has_present_thread && s.has_fullscreen && s.has_frame_generation);
    // A file that does not parse is left as it is.
    const std::string broken = "[video\nantialiasing = ";
    {
        std::ofstream(path, std::ios::trunc) << broken;
    }
    psx_video_apply_live(&e);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Compares the whole content, so even a partial rewrite of the unparsable file would show.
    EXPECT_EQ(text.str(), broken);
}

}  // namespace
