/*
 * Checks psx_fatal_halt from outside: a death-test child process makes the call in a scratch
 * directory, and the parent then reads the crash file it left there.
 */
#include "debug/fatal_halt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

TEST(FatalHalt, LeavesTheReasonInTheCrashFileAndExitsWithOne) {
    ::testing::GTEST_FLAG(death_test_style) = "fast";
    const auto dir = std::filesystem::temp_directory_path() / ("quenvar_fatal_halt_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    // The crash file is looked up by relative name, and the child inherits this working directory.
    std::filesystem::current_path(dir);
    struct { const char* message; const char* file; } cases[] = {
        {"GP0 command 0xE7 unknown", "GP0 command 0xE7 unknown\n"},
        {nullptr, "(fatal)\n"},
    };
    for (auto& c : cases) {
        // Otherwise the null case could read the first case's text.
        std::filesystem::remove("psx_crash.txt");
        EXPECT_EXIT(psx_fatal_halt(c.message), ::testing::ExitedWithCode(1), "FATAL");
        std::ifstream f("psx_crash.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_EQ(ss.str(), c.file);
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

}  // namespace
