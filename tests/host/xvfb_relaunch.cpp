// Runs the test program under its own X server: before main, a program not yet under xvfb-run starts
// itself again through "xvfb-run -a" (listing the tests needs no display and is not relaunched).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "gl_driver_leaks.h"

namespace {

struct XvfbRelaunch {
    XvfbRelaunch() {
        if (std::getenv("QUENVAR_UNDER_XVFB")) return;
        std::ifstream f("/proc/self/cmdline", std::ios::binary);
        std::vector<std::string> args;
        for (std::string a; std::getline(f, a, '\0');) args.push_back(a);
        for (const auto& a : args)
            if (a.find("--gtest_list_tests") != std::string::npos) return;
        setenv("QUENVAR_UNDER_XVFB", "1", 1);
        if (const std::string asan = gl_driver_leaks::asan_options_for_gl_child(); !asan.empty())
            setenv("ASAN_OPTIONS", asan.c_str(), 1);
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return;
        self[n] = 0;
        // Parallel test processes start their search for a free server number at different places,
        // so that two of them rarely race for the same one.
        const std::string first = std::to_string(100 + getpid() % 20000);
        std::vector<std::string> cmd = {"xvfb-run", "-a", "-n", first, "-s", "-screen 0 1024x768x24", self};
        cmd.insert(cmd.end(), args.begin() + (args.empty() ? 0 : 1), args.end());
        std::vector<char*> argv;
        for (auto& c : cmd) argv.push_back(c.data());
        argv.push_back(nullptr);
        std::fflush(nullptr);
        execvp("xvfb-run", argv.data());
        std::perror("xvfb-run");
        std::_Exit(127);
    }
} s_relaunch;

}  // namespace
