// The launcher hand-off: what the player settles in the launcher reaches settings.toml, and the host's
// own start-up reader of that file gives the launcher the same values back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/present/frame_pacing.h"
#include "host/present/video_state.h"
#include "host/quality/quality_state.h"
#include "host/session/launcher_handoff.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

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
        std::memset(&b, 0x7f, sizeof b);
        b.bios_path[0] = b.memcard_path[0][0] = b.memcard_path[1][0] = 0;
        for (auto& g : b.pad_guid) g[0] = 0;
        return b;
    }
    fs::path dir;
    StartupState st;
};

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

    ASSERT_EQ(apply_player_settings(st), 0);
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_EQ(g_video_fmv_filter, 1) << "the launcher counts FMV filters from 1";
    EXPECT_TRUE(st.values.rewind);
    EXPECT_EQ(st.values.rewind_interval, 12);
    EXPECT_FALSE(st.values.memcard_enable2);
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

TEST_F(Handoff, VsyncOffAndVariableRefresh) {
    std::ofstream(st.settings_path) << "[video]\nvsync = \"vrr\"\n";
    TessorLauncherCSettings s{};
    s.vsync = 1;  // "on" in the launcher keeps the variable-refresh choice it cannot show
    launcher_save_choices(st, s, unlike_any());
    EXPECT_NE(read(st.settings_path).find("\"vrr\""), std::string::npos) << read(st.settings_path);
    s.vsync = 2;
    launcher_save_choices(st, s, unlike_any());
    EXPECT_NE(read(st.settings_path).find("\"immediate\""), std::string::npos) << read(st.settings_path);
}

TEST_F(Handoff, AFileThatDoesNotParseIsNeverWrittenOver) {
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
    TessorLauncherCSettings after = given;
    after.rewind_depth = 100;
    launcher_save_choices(st, after, given);
    const std::string text = read(st.settings_path);
    EXPECT_EQ(text.find("renderer"), std::string::npos) << text;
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
    g_video_ref_lines = 240;
    TessorLauncherCSettings s{};
    s.antialiasing = 1;
    s.volume = 77;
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
    quality_launcher_apply(1, &untouched);  // no Low preset
    quality_launcher_apply(3, nullptr);
    EXPECT_EQ(untouched.render_scale, 4);
    g_quality_presets.clear();
}

}  // namespace
