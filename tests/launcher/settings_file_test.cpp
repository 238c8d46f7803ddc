// "config.ini": what is read, what is written, and the files it must leave alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/model/launcher_settings_file.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

TessorLauncherCGameInfo snes_info(const std::string& path) {
    static std::string keep;
    keep = path;
    TessorLauncherCGameInfo info{};
    info.console_label = "Super Nintendo";
    info.config_ini_path = keep.c_str();
    info.vsync_supported = 1;
    return info;
}

TessorLauncherCSettings base() {
    TessorLauncherCSettings s{};
    s.window_scale = 2;
    s.vsync = 1;
    s.output_method = 0;
    return s;
}

TEST(LauncherSettingsFile, ReadsValuesAndSkipsBadOnes) {
    struct Case {
        const char* what;
        std::string text;
        int scale, vsync, output;
        std::string shader;
    } cases[] = {
        {"lower-case section and key", "[graphics]\nwindowscale = 3\n", 3, 1, 0, ""},
        {"above the maximum", "[Graphics]\nWindowScale=9\n", 2, 1, 0, ""},
        {"an inline comment", "[Graphics]\nWindowScale = 3 ; three\n", 3, 1, 0, ""},
        {"trailing letters", "[Graphics]\nWindowScale = 3x\n", 2, 1, 0, ""},
        {"vsync adaptive, output lower case", "[Graphics]\nVSync = adaptive\nOutputMethod = opengl\n", 2, 3, 2, ""},
        {"vsync yes is not a value", "[Graphics]\nVSync = yes\n", 2, 1, 0, ""},
        {"a key before any section", "WindowScale = 3\n[Graphics]\n", 2, 1, 0, ""},
        {"a header without its bracket", "[Graphics\nWindowScale = 3\n[Graphics]\nVSync=0\n", 2, 2, 0, ""},
        {"a gated row is not read", "[Graphics]\nShader = a.glsl\n", 2, 1, 0, ""},
        {"garbage bytes", std::string("\x01\x02=\xff\n[\x7f]\n==\n[Graphics]\n\x00=1\nWindowScale=4\n", 40), 4, 1, 0, ""},
        {"an over-long line is skipped whole",
         "[Graphics]\nWindowScale = " + std::string(5000, '7') + "\nWindowScale = 5\n", 5, 1, 0, ""},
        {"an over-long line whose tail looks like an entry",
         "[Graphics]\n#" + std::string(2100, ' ') + "WindowScale = 6\n", 2, 1, 0, ""},
    };
    for (const Case& c : cases) {
        ScratchCwd cwd;
        const std::string path = cwd.write("config.ini", c.text);
        TessorLauncherCGameInfo info = snes_info(path);
        TessorLauncherCSettings s = base();
        launcher_settings_load(&s, &info);
        EXPECT_EQ(s.window_scale, c.scale) << c.what;
        EXPECT_EQ(s.vsync, c.vsync) << c.what;
        EXPECT_EQ(s.output_method, c.output) << c.what;
        EXPECT_EQ(std::string(s.shader_path), c.shader) << c.what;
    }
}

TEST(LauncherSettingsFile, TextKeepsCommentCharacters) {
    ScratchCwd cwd;
    const std::string path = cwd.write("config.ini", "[Graphics]\nShader = crt.glsl ; sharp\n");
    TessorLauncherCGameInfo info = snes_info(path);
    info.shader_supported = 1;
    TessorLauncherCSettings s = base();
    launcher_settings_load(&s, &info);
    EXPECT_STREQ(s.shader_path, "crt.glsl ; sharp");
}

TEST(LauncherSettingsFile, SavesOnlyChanges) {
    ScratchCwd cwd;
    const std::string path = cwd.file("config.ini");
    TessorLauncherCGameInfo info = snes_info(path);
    TessorLauncherCSettings before = base();
    TessorLauncherCSettings now = before;
    launcher_settings_save(&now, &before, &info);
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing changed, nothing written
    cwd.write("config.ini", "# mine\n[Graphics]\n#VSync = 1\nFullscreen = 0\n\n[KeyMap]\nPause = P\n");
    now.vsync = 2;
    now.window_scale = 4;
    now.source[0] = 2;
    std::snprintf(now.msu1_dir, sizeof now.msu1_dir, "/music");  // gated off for this game
    launcher_settings_save(&now, &before, &info);
    EXPECT_EQ(ScratchCwd::read(path),
              "# mine\n[Graphics]\nVSync = 0\nFullscreen = 0\nWindowScale = 4\n\n[KeyMap]\nPause = P\n\n[Controller]\n"
              "SourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");
    // What was written reads back.
    TessorLauncherCSettings back = base();
    launcher_settings_load(&back, &info);
    EXPECT_EQ(back.vsync, 2);
    EXPECT_EQ(back.window_scale, 4);
    EXPECT_EQ(back.source[0], 2);
}

TEST(LauncherSettingsFile, PlayStationNeverTouchesTheFile) {
    ScratchCwd cwd;
    const std::string path = cwd.write("config.ini", "[Graphics]\nWindowScale = 5\n");
    TessorLauncherCGameInfo info = snes_info(path);
    info.console_label = "PLAYSTATION";
    TessorLauncherCSettings before = base(), now = base();
    launcher_settings_load(&now, &info);
    EXPECT_EQ(now.window_scale, 2);
    now.window_scale = 7;
    launcher_settings_save(&now, &before, &info);
    EXPECT_EQ(ScratchCwd::read(path), "[Graphics]\nWindowScale = 5\n");
}

}  // namespace
