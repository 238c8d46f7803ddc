// The in-game menu over the running demo, described as a two-disc game: F10 opens the menu in the
// game's OpenGL window and its actions end the run as a player would end it.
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
#include <vector>

#include "launcher/themes/launcher_theme.h"

namespace fs = std::filesystem;

namespace {

// Key presses through the X server's test extension, loaded at run time (no development files needed).
struct XKeys {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    void* display = nullptr;
    void* (*open_display)(const char*) = nullptr;
    unsigned long (*string_to_keysym)(const char*) = nullptr;
    unsigned char (*keysym_to_keycode)(void*, unsigned long) = nullptr;
    int (*fake_key)(void*, unsigned, int, unsigned long) = nullptr;
    int (*flush)(void*) = nullptr;

    bool ready() {
        if (!x11 || !xtst) return false;
        open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
        string_to_keysym = reinterpret_cast<unsigned long (*)(const char*)>(dlsym(x11, "XStringToKeysym"));
        keysym_to_keycode = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(x11, "XKeysymToKeycode"));
        flush = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XFlush"));
        fake_key = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeKeyEvent"));
        if (!open_display || !string_to_keysym || !keysym_to_keycode || !flush || !fake_key) return false;
        display = open_display(nullptr);
        return display != nullptr;
    }
    void press(const char* name) {
        const unsigned code = keysym_to_keycode(display, string_to_keysym(name));
        fake_key(display, code, 1, 0);
        flush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        fake_key(display, code, 0, 0);
        flush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
};

std::string read_file(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct GameRun {
    pid_t pid = -1;
    fs::path dir, out;
    // Starts the program in `dir` with the display of this test, output into dir/output.txt.
    void start(const fs::path& folder) {
        dir = folder;
        out = dir / "output.txt";
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            FILE* f = std::freopen(out.c_str(), "w", stdout);
            if (!f || dup2(fileno(stdout), 2) < 0) _exit(121);
            setenv("PSX_NO_LAUNCHER", "1", 1);
            execl(QUENVAR_PROGRAM_PATH, QUENVAR_PROGRAM_PATH, "--no-launcher", static_cast<char*>(nullptr));
            _exit(122);
        }
    }
    // Starts the program through its launcher, whose script presses PLAY. The program is linked into
    // the game's folder so that the launcher's files (settings.toml, the binding files) land there.
    void start_through_launcher(const fs::path& folder) {
        dir = folder;
        out = dir / "output.txt";
        fs::create_symlink(QUENVAR_PROGRAM_PATH, dir / "quenvar");
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, dir / "QuenvarBIOS.rom");
        const std::string program = (dir / "quenvar").string();
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            FILE* f = std::freopen(out.c_str(), "w", stdout);
            if (!f || dup2(fileno(stdout), 2) < 0) _exit(121);
            unsetenv("PSX_NO_LAUNCHER");
            // "##play" of the 1100 x 880 launcher window.
            setenv("VKT_SCRIPT", "wait:3;click:971,819;wait:30", 1);
            setenv("VKT_TEST_HIDDEN", "1", 1);
            setenv("VKT_FORCE_USABLE_BOUNDS", "4000x4000", 1);
            execl(program.c_str(), program.c_str(), "--launcher", static_cast<char*>(nullptr));
            _exit(122);
        }
    }
    bool wait_for_text(const std::string& text, int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (read_file(out).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The exit status, or -1 after the deadline (the child is then killed).
    int wait_exit(int seconds) {
        for (int i = 0; i < seconds * 10; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return -1;
    }
    ~GameRun() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

// The whole screen through the X server, as 0xRRGGBB.
struct XScreenshot {
    // The leading fields of Xlib's image record.
    struct Image {
        int width, height, xoffset, format;
        char* data;
        int byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, depth, bytes_per_line, bits_per_pixel;
    };
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    bool take(void* x11, void* display) {
        auto root_of = reinterpret_cast<unsigned long (*)(void*)>(dlsym(x11, "XDefaultRootWindow"));
        auto get_image = reinterpret_cast<Image* (*)(void*, unsigned long, int, int, unsigned, unsigned, unsigned long, int)>(
            dlsym(x11, "XGetImage"));
        if (!root_of || !get_image) return false;
        Image* im = get_image(display, root_of(display), 0, 0, 1024, 768, ~0ul, 2 /* ZPixmap */);
        if (!im || im->bits_per_pixel != 32) return false;
        width = im->width;
        height = im->height;
        pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * size_t(width)], im->data + size_t(y) * size_t(im->bytes_per_line),
                        size_t(width) * 4);
        return true;
    }
    // Pixels within `tol` of the colour in every channel.
    size_t count_near(float r, float g, float b, int tol) const {
        size_t n = 0;
        for (uint32_t p : pixels)
            if (std::abs(int((p >> 16) & 0xFF) - int(r * 255.0f)) <= tol &&
                std::abs(int((p >> 8) & 0xFF) - int(g * 255.0f)) <= tol && std::abs(int(p & 0xFF) - int(b * 255.0f)) <= tol)
                ++n;
        return n;
    }
};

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

struct MenuE2e : ::testing::Test {
    XKeys keys;
    void SetUp() override {
        if (!keys.ready()) GTEST_SKIP() << "no X test extension";
    }
};

TEST_F(MenuE2e, CloseGamePressedTwiceEndsTheRunWithZero) {
    GameRun run;
    run.start(two_disc_game("close"));
    ASSERT_TRUE(run.wait_for_text("in-game menu ready (tessor-ui)", 60)) << read_file(run.out);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // F10, then System (third section), then its fourth row: Close game, twice.
    for (const char* k : {"F10", "Down", "Down", "Return", "Down", "Down", "Down", "Return"}) keys.press(k);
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
    const LauncherColor bg = launcher_theme_by_name("psx").bg;
    XScreenshot before, open;
    ASSERT_TRUE(before.take(keys.x11, keys.display));
    keys.press("F10");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(open.take(keys.x11, keys.display));
    const size_t menu_px = open.count_near(bg.r, bg.g, bg.b, 6);
    EXPECT_GT(menu_px, 20000u) << "the menu's window is on the screen";
    EXPECT_GT(menu_px, 4 * before.count_near(bg.r, bg.g, bg.b, 6) + 1000) << "and was not before F10";
    for (const char* k : {"Down", "Down", "Return", "Down", "Down", "Down", "Return"}) keys.press(k);
    EXPECT_EQ(run.wait_exit(1), -1) << "one press only asks for confirmation";
    keys.press("Return");
    EXPECT_EQ(run.wait_exit(30), 0) << read_file(run.out);
}

TEST_F(MenuE2e, ReturnToLauncherEndsTheGameRun) {
    GameRun run;
    run.start(two_disc_game("launcher"));
    ASSERT_TRUE(run.wait_for_text("in-game menu ready (tessor-ui)", 60)) << read_file(run.out);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const char* k : {"F10", "Down", "Down", "Return", "Down", "Down", "Return", "Return"}) keys.press(k);
    EXPECT_EQ(run.wait_exit(30), 0) << read_file(run.out);
    EXPECT_NE(read_file(run.out).find("quenvar: in-game menu -> frontend loop"), std::string::npos);
}

}  // namespace
