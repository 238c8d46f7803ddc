// Precise geometry from the player's settings file into the session: the keys reach the live video
// settings, the session arm decides on them (the environment over the file) and prints its line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/user_settings.h"
#include "gpu/gpu_diag.h"
#include "gte/gte.h"
#include "host/present/video_state.h"
#include "host/session/parts/pgxp.h"
#include "host/session/startup/startup_config.h"
#include "render_gl/gl_renderer.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

// A null value removes the variable, while an empty string keeps it set but empty. The tables
// depend on the difference: with a configured depth of 1, an unset PSX_PGXP_DEPTH leaves 1 and an
// empty one gives 0.
void set_env(const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
}

TEST(SessionPgxp, PlayerSettingsArmPreciseGeometry) {
    g_headless = true;
    ::unsetenv("PSX_PGXP_CPU_MODE");
    ::unsetenv("PSX_PGXP_CULLING");
    const fs::path dir = fs::temp_directory_path() / ("quenvar_session_pgxp_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The scale does not decide whether geometry correction is armed: at 1x it is still armed as
    // 1, and the printed line merely adds the hint about supersampling.
    struct Case {
        const char* what;
        const char* video;          // the [video] table of settings.toml
        const char* env_geometry;   // PSX_GEOMETRY_CORRECTION, null: unset
        const char* env_perspective;
        int scale;                  // the requested internal scale
        int geometry, perspective;  // what the session arms
        int settings_geometry;      // decision word 0: the configured switch as a flag
        const char* line;           // the start-up line, empty when none is printed
    } cases[] = {
        {"both on at 1x", "geometry_correction = true\nperspective_texturing = true\n", nullptr, nullptr, 1, 1, 1, -1,
         "quenvar: geometry correction on, perspective texturing on (needs [video] supersampling >= 2 to be visible)\n"},
        {"geometry on at 2x", "geometry_correction = true\n", nullptr, nullptr, 2, 1, 0, -1,
         "quenvar: geometry correction on, perspective texturing off\n"},
        {"perspective only needs no scale", "perspective_texturing = true\n", nullptr, nullptr, 1, 0, 1, 0,
         "quenvar: geometry correction off, perspective texturing on\n"},
        {"both off", "geometry_correction = false\nperspective_texturing = false\n", nullptr, nullptr, 1, 0, 0, 0, ""},
        {"keys absent", "supersampling = 2\n", nullptr, nullptr, 2, 0, 0, 0, ""},
        {"a wrongly typed key is absent, the next key still counts",
         "geometry_correction = \"yes\"\nperspective_texturing = true\n", nullptr, nullptr, 2, 0, 1, 0,
         "quenvar: geometry correction off, perspective texturing on\n"},
        {"the environment turns on what the file leaves off", "geometry_correction = false\n", "1", nullptr, 2, 1, 0, 0,
         "quenvar: geometry correction on, perspective texturing off\n"},
        {"the environment turns off what the file turns on",
         "geometry_correction = true\nperspective_texturing = true\n", "0", "", 1, 0, 0, -1, ""},
    };
    for (const Case& c : cases) {
        set_env("PSX_GEOMETRY_CORRECTION", c.env_geometry);
        set_env("PSX_PERSPECTIVE_TEXTURING", c.env_perspective);
        // Arming writes its result back into these globals, so each row starts from 0 again.
        // Otherwise the 1 left by "geometry on at 2x" would still stand when the next row, which
        // names only perspective_texturing, is read.
        g_video_geometry_correction = 0;  // the game description's default
        g_video_perspective_texturing = 0;
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before apply_player_settings reads it. Opening it also truncates the previous
        // row's text.
        std::ofstream(dir / "settings.toml") << "[video]\n" << c.video;
        StartupState st;
        st.runtime_dir = dir;
        st.argv0 = (dir / "quenvar").string();
        st.settings_path = dir / "settings.toml";
        // Zero is success, and the row with geometry_correction = "yes" must return it too: a
        // value of the wrong type is passed over, not treated as a failed load.
        ASSERT_EQ(apply_player_settings(st), 0) << c.what;
        int32_t decision[PGXP_SESSION_DECISION_WORDS];
        ::testing::internal::CaptureStdout();
        const SessionPgxp armed = arm_session_pgxp(false, c.scale, decision);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(armed.result.geometry_correction, c.geometry) << c.what;
        EXPECT_EQ(armed.result.perspective_texturing, c.perspective) << c.what;
        // The returned result alone would not show that anything was switched, so the live GTE and
        // GPU switches are read back as well.
        EXPECT_EQ(gte_geometry_correction_enabled(), c.geometry) << c.what;
        EXPECT_EQ(gpu_texture_correction_enabled(), c.perspective) << c.what;
        // Word 0 holds the file's setting before the environment is applied, with -1 for on. Where
        // the environment turns geometry on, it stays 0 although 1 is armed.
        EXPECT_EQ(decision[0], c.settings_geometry) << c.what;
        // Word 3 has three states: -1 for an unset variable, 0 for an empty one or one starting
        // with '0', and 1 for other text.
        EXPECT_EQ(decision[3], c.env_geometry ? (c.env_geometry[0] && c.env_geometry[0] != '0') : -1) << c.what;
        // The environment's word stands in for the setting for the rest of the run.
        EXPECT_EQ(g_video_geometry_correction, c.geometry) << c.what;
        EXPECT_EQ(g_video_perspective_texturing, c.perspective) << c.what;
        EXPECT_FALSE(armed.mod) << c.what;
        EXPECT_EQ(out, c.line) << c.what;
        // Reading the settings never rewrites them: the file still holds what the player wrote.
        std::ifstream in(dir / "settings.toml");
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, std::string("[video]\n") + c.video) << c.what;
    }
    ::unsetenv("PSX_GEOMETRY_CORRECTION");
    ::unsetenv("PSX_PERSPECTIVE_TEXTURING");
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    fs::remove_all(dir);
}

// A mod's request, game-description switches and netplay reach the arm through the live settings.
TEST(SessionPgxp, ModRequestAndGameSwitchesReachTheArm) {
    ::unsetenv("PSX_GEOMETRY_CORRECTION");
    ::unsetenv("PSX_PERSPECTIVE_TEXTURING");
    ::unsetenv("PSX_PGXP_CPU_MODE");
    ::setenv("PSX_PGXP_CULLING", "1", 1);
    // PSX_PGXP_CULLING asks for culling in every row. The culling column shows where that is
    // dropped: under netplay, and when the feature is reserved to mods and none asks.
    struct Case {
        const char* what;
        int mod_only, mod, netplay;
        int geometry, culling;
        const char* line;
    } cases[] = {
        {"configured on, offline", 0, 0, 0, 1, 1,
         "quenvar: geometry correction on, perspective texturing off, precise culling\n"},
        {"configured on, netplay has no culling", 0, 0, 1, 1, 0,
         "quenvar: geometry correction on, perspective texturing off\n"},
        {"reserved to mods, no request", 1, 0, 0, 0, 0, ""},
        {"reserved to mods, a mod asks", 1, 1, 0, 1, 1,
         "quenvar: geometry correction on, perspective texturing on, precise culling (PGXP mod)\n"},
    };
    for (const Case& c : cases) {
        // The configuration is the same for each row, geometry on and perspective off. So the mod
        // row's "perspective texturing on" does not come from this setting, and the 0 in the row
        // without a request shows that mod_only overrules the configured 1.
        g_video_geometry_correction = 1;
        g_video_perspective_texturing = 0;
        g_video_pgxp_cpu_mode = 0;
        g_video_pgxp_mod_only = c.mod_only;
        // 0.75 differs from the 0.5 restored below, so finding it in pgxp_tolerance() shows that
        // the setting was carried over, even in the row that arms nothing.
        g_video_pgxp_tolerance = 0.75f;
        g_video_pgxp_tolerance_set = 1;
        pgxp_mod_request(c.mod, 0, 1);
        int32_t decision[PGXP_SESSION_DECISION_WORDS];
        ::testing::internal::CaptureStdout();
        const SessionPgxp armed = arm_session_pgxp(c.netplay != 0, 2, decision);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(armed.result.geometry_correction, c.geometry) << c.what;
        EXPECT_EQ(armed.result.culling, c.culling) << c.what;
        EXPECT_EQ(armed.mod, c.mod != 0) << c.what;
        // In words 10 and 11 a set flag reads -1 and a clear one 0, unlike word 3, where -1 stands
        // for an unset variable.
        EXPECT_EQ(decision[10], c.mod_only ? -1 : 0) << c.what;
        EXPECT_EQ(decision[11], c.netplay ? -1 : 0) << c.what;
        EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.75f) << c.what;
        EXPECT_EQ(out, c.line) << c.what;
    }
    ::unsetenv("PSX_PGXP_CULLING");
    g_video_geometry_correction = 0;
    g_video_pgxp_mod_only = 0;
    g_video_pgxp_tolerance = 0.5f;
    g_video_pgxp_tolerance_set = 0;
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    pgxp_set_culling(0);
}

}  // namespace

namespace {

// The renderer's precise-geometry settings: the game's values, each environment variable over its own.
TEST(SessionPgxp, RendererSettingsWithEnvironmentOverrides) {
    struct Case {
        const char* what;
        const char* env_depth;  // PSX_PGXP_DEPTH, null: unset
        const char* env_color;
        const char* env_seam;
        int depth, color, seam;  // what the renderer holds
    } cases[] = {
        {"the configured values", nullptr, nullptr, nullptr, 1, 0, 1},
        {"flags over the configuration", "0", "1", nullptr, 0, 1, 1},
        {"an empty flag is off", "", nullptr, nullptr, 0, 0, 1},
        {"a seam mode from the environment, clamped by the renderer", nullptr, nullptr, "7", 1, 0, 2},
    };
    for (const Case& c : cases) {
        set_env("PSX_PGXP_DEPTH", c.env_depth);
        set_env("PSX_PGXP_COLOR", c.env_color);
        set_env("PSX_PGXP_SEAM", c.env_seam);
        // The apply call writes the environment's value back into the settings, so the configured
        // ones are put in again for each row. Without this the 0 from the empty-flag row would
        // remain where the seam row expects a depth of 1.
        g_video_pgxp_depth_buffer = 1;
        g_video_pgxp_color_correction = 0;
        g_video_pgxp_seam = 1;
        apply_session_pgxp_renderer();
        EXPECT_EQ(gl_renderer_get_pgxp_depth(), c.depth) << c.what;
        EXPECT_EQ(gl_renderer_get_pgxp_color_perspective(), c.color) << c.what;
        // Read from the renderer because the limit is applied there: the seam mode "7" comes back
        // as 2.
        EXPECT_EQ(gl_renderer_get_pgxp_seam(), c.seam) << c.what;
        EXPECT_EQ(g_video_pgxp_depth_buffer, c.depth) << c.what;
    }
    ::setenv("PSX_PGXP_DEPTH_THRESHOLD", "12.5", 1);
    apply_session_pgxp_renderer();
    EXPECT_FLOAT_EQ(g_video_pgxp_depth_threshold, 12.5f);
    // The variables must go before the last apply call, which hands the restored defaults to the
    // renderer. With one still set, that call would put its value back over the default.
    for (const char* name : {"PSX_PGXP_DEPTH", "PSX_PGXP_COLOR", "PSX_PGXP_SEAM", "PSX_PGXP_DEPTH_THRESHOLD"})
        ::unsetenv(name);
    g_video_pgxp_depth_buffer = g_video_pgxp_color_correction = g_video_pgxp_seam = 0;
    g_video_pgxp_depth_threshold = 4096.0f;
    apply_session_pgxp_renderer();
}

}  // namespace
