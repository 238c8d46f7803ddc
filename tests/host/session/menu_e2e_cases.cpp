// The in-game menu over the running demo (its title plugin gives it rows of its own), also described
// as a two-disc game: F10 opens the menu in the game's OpenGL window, its widescreen row switches the
// picture, and its actions end the run as a player would end it. The sections: Display, Graphics,
// Audio, System (and Disc with two discs).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/themes/launcher_theme.h"
#include "x_game_run.h"

namespace fs = std::filesystem;

namespace {

using namespace x_game_run;

// The value of `key` in a settings file (the text after '=' on the key's line, trimmed), or "".
std::string setting(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) != 0) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.find_first_not_of(' ', key.size()) != eq) continue;
        const size_t a = line.find_first_not_of(' ', eq + 1);
        return a == std::string::npos ? "" : line.substr(a, line.find_last_not_of(' ') + 1 - a);
    }
    return "";
}

// The demo as a game of two discs (the same image twice).
fs::path two_disc_game(const std::string& name) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("quenvar_menu_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"QuenvarDemo.cue", "QuenvarDemo.bin", "QuenvarDemo_02.bin", "QNVR_000.01", "seeds.txt"})
        fs::copy_file(fs::path(DEMO_DIR) / f, dir / f);
    std::string toml = read_file(fs::path(DEMO_DIR) / "game.toml");
    const std::string disc = "disc = \"QuenvarDemo.cue\"";
    const size_t at = toml.find(disc);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) toml.replace(at, disc.size(), "discs = [\"QuenvarDemo.cue\", \"QuenvarDemo.cue\"]");
    std::ofstream(dir / "game.toml") << toml;
    return dir;
}

// The first and last screen columns where the picture shows (a pixel brighter than near-black), or
// {-1, -1}. The program's window sits at the screen's corner; a window wider than the screen runs off
// its right edge.
std::pair<int, int> picture_columns(const XScreenshot& shot) {
    int first = -1, last = -1;
    for (int x = 0; x < shot.width; ++x)
        for (int y = 0; y < shot.height; ++y) {
            const uint32_t p = shot.pixels[size_t(y) * size_t(shot.width) + size_t(x)];
            if (((p >> 16) & 0xFF) > 16 || ((p >> 8) & 0xFF) > 16 || (p & 0xFF) > 16) {
                if (first < 0) first = x;
                last = x;
                break;
            }
        }
    return {first, last};
}

struct MenuE2e : ::testing::Test {
    XKeys keys;
    void SetUp() override {
        if (!keys.ready()) GTEST_SKIP() << "no X test extension";
    }
    // F10 puts the menu's window on the screen, in the "psx" theme's window colour, where it was not.
    void expect_f10_shows_the_menu() {
        const LauncherColor bg = launcher_theme_by_name("psx").bg;
        XScreenshot before, open;
        ASSERT_TRUE(before.take(keys.x11, keys.display));
        keys.press("F10");
        // The menu shows from the next present; a loaded machine may take a few seconds to draw one.
        size_t menu_px = 0;
        for (int i = 0; i < 40 && menu_px <= 20000u; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            ASSERT_TRUE(open.take(keys.x11, keys.display));
            menu_px = open.count_near(bg.r, bg.g, bg.b, 6);
        }
        EXPECT_GT(menu_px, 20000u) << "the menu's window is on the screen";
        EXPECT_GT(menu_px, 4 * before.count_near(bg.r, bg.g, bg.b, 6) + 1000) << "and was not before F10";
    }
    // The game folders of this test process (two_disc_game) go with the test.
    void TearDown() override {
        const std::string suffix = "_" + std::to_string(getpid());
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(::testing::TempDir(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("quenvar_menu_", 0) == 0 && name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                fs::remove_all(e.path(), ec);
        }
    }
};

TEST_F(MenuE2e, CloseGamePressedTwiceEndsTheRunWithZero) {
    GameRun run;
    run.start(two_disc_game("close"));
    ASSERT_TRUE(run.wait_for_text("in-game menu ready (tessor-ui)", 60)) << read_file(run.out);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // F10, then System (fourth section), then its last row: Close game, twice.
    for (const char* k : {"F10", "Down", "Down", "Down", "Return", "Down", "Down", "Down", "Down", "Down", "Return"})
        keys.press(k);
    EXPECT_EQ(run.wait_exit(1), -1) << "one press only asks for confirmation";
    keys.press("Return");
    EXPECT_EQ(run.wait_exit(30), 0) << read_file(run.out);
}

// As a player starts it: the launcher's PLAY boots the disc, F10 shows the menu in the game's window
// (in the theme's window colour on the screen), and Close game twice ends the run with 0.
TEST_F(MenuE2e, LauncherPlayThenTheMenuClosesTheGame) {
    GameRun run;
    run.start_through_launcher(two_disc_game("play"));
    ASSERT_TRUE(run.wait_for_text("in-game menu ready (tessor-ui)", 90)) << read_file(run.out);
    EXPECT_NE(read_file(run.out).find("[launcher] SDL runtime"), std::string::npos) << read_file(run.out);
    EXPECT_EQ(read_file(run.out).find("launcher closed"), std::string::npos) << read_file(run.out);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    expect_f10_shows_the_menu();
    for (const char* k : {"Down", "Down", "Down", "Return", "Down", "Down", "Down", "Down", "Down", "Return"}) keys.press(k);
    EXPECT_EQ(run.wait_exit(1), -1) << "one press only asks for confirmation";
    keys.press("Return");
    EXPECT_EQ(run.wait_exit(30), 0) << read_file(run.out);
}

// The demo as it ships (one disc): F10 opens its menu, and the Widescreen row of Display switches the
// picture to 16:9 and back while the game runs, the picture filling the reshaped window each time.
TEST_F(MenuE2e, TheDemosWidescreenRowSwitchesThePictureWhilePlaying) {
    const fs::path dir = fs::path(::testing::TempDir()) / ("quenvar_menu_wide_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* f : {"QuenvarDemo.cue", "QuenvarDemo.bin", "QuenvarDemo_02.bin", "QNVR_000.01", "seeds.txt", "game.toml"})
        fs::copy_file(fs::path(DEMO_DIR) / f, dir / f);
    GameRun run;
    run.start(dir);
    ASSERT_TRUE(run.wait_for_text("in-game menu ready (tessor-ui)", 60)) << read_file(run.out);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The columns the picture takes once they satisfy `done` (a loaded machine may take seconds to
    // show the next frame), or the last seen.
    auto columns_when = [&](auto done) {
        std::pair<int, int> c{-1, -1};
        XScreenshot shot;
        for (int i = 0; i < 40 && !(c.first >= 0 && done(c)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (shot.take(keys.x11, keys.display)) c = picture_columns(shot);
        }
        return c;
    };
    // 4:3 in the 1024 x 768 screen: the picture (inside the demo's own dark border) stops short of
    // the right edge.
    const std::pair<int, int> narrow = columns_when([](std::pair<int, int> c) { return c.second < 1000; });
    EXPECT_LT(narrow.first, 64);
    EXPECT_LT(narrow.second, 1000);
    for (const char* k : {"F10", "Return", "Down", "Right"}) keys.press(k);
    EXPECT_TRUE(run.wait_for_text("quenvar: mod selected fixed display aspect 16:9", 10)) << read_file(run.out);
    for (const char* k : {"Escape", "Escape"}) keys.press(k);
    // 16:9: the window grows to 1365 wide and the picture fills it, drawn wide; neither pillarboxed
    // (starting some 200 columns in) nor cut down to a smaller scale.
    const std::pair<int, int> wide =
        columns_when([](std::pair<int, int> c) { return c.first < 64 && c.second == 1023; });
    EXPECT_LT(wide.first, 64) << "the picture starts at the window's left";
    EXPECT_EQ(wide.second, 1023) << "and runs past the screen's right edge";
    for (const char* k : {"F10", "Return", "Down", "Left"}) keys.press(k);
    EXPECT_TRUE(run.wait_for_text("quenvar: mod selected fixed display aspect 4:3", 10)) << read_file(run.out);
    for (const char* k : {"Escape", "Escape"}) keys.press(k);
    const std::pair<int, int> back = columns_when([](std::pair<int, int> c) { return c.second < 1000; });
    EXPECT_EQ(back, narrow) << "back at 4:3";
    EXPECT_EQ(run.wait_exit(1), -1) << "the game goes on";
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// With the render thread on, F10 still draws the menu over the game; a change of FMV filtering in
// Graphics is applied live while the menu is open, and what was applied is kept in the game folder's
// settings.toml at once.
TEST_F(MenuE2e, WithTheRenderThreadFmvFilteringReachesTheLiveValue) {
    const fs::path dir = two_disc_game("fmv");
    fs::create_symlink(QUENVAR_PROGRAM_PATH, dir / "quenvar");
    fs::create_symlink(QUENVAR_BIOS_ROM_PATH, dir / "QuenvarBIOS.rom");
    std::ofstream(dir / "settings.toml") << "[video]\nrender_thread = true\nfmv_filter = \"nearest\"\n";
    GameRun run;
    run.program = (dir / "quenvar").string();
    run.start(dir);
    ASSERT_TRUE(run.wait_for_text("in-game menu ready (tessor-ui)", 60)) << read_file(run.out);
    ASSERT_TRUE(run.wait_for_text("quenvar: render thread on", 30)) << read_file(run.out);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    expect_f10_shows_the_menu();
    // Graphics, then its third row (FMV filtering), one choice to the right.
    for (const char* k : {"Down", "Return", "Down", "Down", "Right"}) keys.press(k);
    bool kept = false;
    for (int i = 0; i < 100 && !kept; ++i) {
        kept = setting(read_file(dir / "settings.toml"), "fmv_filter") == "\"bilinear\"";
        if (!kept) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(kept) << read_file(dir / "settings.toml") << read_file(run.out);
    EXPECT_EQ(run.wait_exit(1), -1) << "the game goes on";
    EXPECT_EQ(setting(read_file(dir / "settings.toml"), "render_thread"), "true");
}

}  // namespace
