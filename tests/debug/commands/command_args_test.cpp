// Paths a debug client names: confined to the working folder by their words and, once the folders
// that exist are resolved, by where a write through them would land.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "debug/commands/command_args.h"

namespace fs = std::filesystem;

namespace {

TEST(CommandArgs, ClientPathsStayInTheWorkingFolderThroughLinks) {
    const fs::path base = fs::temp_directory_path() / ("quenvar_confined_" + std::to_string(getpid()));
    fs::remove_all(base);
    const fs::path work = base / "work", outside = base / "outside";
    fs::create_directories(work / "dumps");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, work / "out");             // a folder link leading out
    fs::create_directory_symlink(work / "dumps", work / "here");     // one that stays inside
    fs::create_symlink(outside / "x.json", work / "leak.json");      // a dangling file link out
    fs::create_symlink(work / "dumps" / "y.json", work / "ok.json");  // a file link inside
    fs::create_directory_symlink("../outside", work / "relative");   // relative, and out
    const fs::path before = fs::current_path();
    fs::current_path(work);
    const struct {
        const char* path;
        bool confined;
    } cases[] = {
        {"shot.png", true},
        {"dumps/ring.json", true},
        {"new/folder/file.json", true},  // folders not made yet stay inside
        {"here/ring.json", true},
        {"ok.json", true},
        {"out/ring.json", false},
        {"out/new/ring.json", false},
        {"leak.json", false},
        {"relative/ring.json", false},
        {"dumps/../../outside/x", false},
        {"/tmp/x.png", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_server::path_is_confined(c.path), c.confined) << c.path;
    fs::current_path(before);
    std::error_code ec;
    fs::remove_all(base, ec);
}

}  // namespace
