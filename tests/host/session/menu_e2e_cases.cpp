// The in-game menu over the running demo, described as a two-disc game: F10 opens the menu in the
// game's OpenGL window and its actions end the run as a player would end it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
