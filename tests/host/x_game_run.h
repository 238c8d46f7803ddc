// A game run in a window of this test's X server, driven as a player would: key presses through the
// X test extension and the screen read back through Xlib, both loaded at run time (no development
// files needed).
#pragma once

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

namespace x_game_run {

namespace fs = std::filesystem;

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
    std::string program = QUENVAR_PROGRAM_PATH;  // a link in the game's folder makes that its runtime folder
    // Starts the program in `dir` with the display of this test, output into dir/output.txt; `env`
    // holds NAME=VALUE entries set for the child only.
    void start(const fs::path& folder, const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}) {
        dir = folder;
        out = dir / "output.txt";
        std::vector<std::string> argv_s = {program, "--no-launcher"};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(120);
            FILE* f = std::freopen(out.c_str(), "w", stdout);
            if (!f || dup2(fileno(stdout), 2) < 0) _exit(121);
            setenv("PSX_NO_LAUNCHER", "1", 1);
            for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
            std::vector<char*> argv;
            for (std::string& a : argv_s) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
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

}  // namespace x_game_run
