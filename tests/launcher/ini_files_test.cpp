// Line-preserving edits of the launcher's INI files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/bindings/ini_files.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own scratch folder
// and no config.ini in it.
class IniWrite : public ::testing::Test {
protected:
    void put(const std::string& t) const { ScratchFolder::put(path_, t); }
    std::string get() const { return ScratchFolder::get(path_); }
    // Must stay declared before path_, because members are initialised in declaration order and
    // path_ is built from this folder.
    ScratchFolder scratch_{"ini"};
    std::string path_ = scratch_.path("config.ini");
};

TEST_F(IniWrite, EditsOneLineAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string before, section, key, value, after;
    };
    // The rows compare whole files, so side effects show too. CRLF endings come out as LF, the key
    // takes the caller's spelling, and the same key under [Other] is untouched. A "#" line naming
    // the key is replaced, while a ";" line is kept and the key is added below it. A new section
    // is set off by a blank line, except in an empty file.
    const Case cases[] = {
        {"replace, case-insensitive key",
         "; mine\r\n[KeyMap]\r\nfullscreen=Alt+Return\r\nunknown = 7 # keep\r\n[Other]\r\nfullscreen=x\r\n", "keymap",
         "Fullscreen", "F11", "; mine\n[KeyMap]\nFullscreen = F11\nunknown = 7 # keep\n[Other]\nfullscreen=x\n"},
        {"commented key reactivated", "[KeyMap]\n#  Reset = F1\n", "KeyMap", "Reset", "F2", "[KeyMap]\nReset = F2\n"},
        {"insert before trailing blanks", "[KeyMap]\na = 1\n\n\n[B]\n", "KeyMap", "b", "2",
         "[KeyMap]\na = 1\nb = 2\n\n\n[B]\n"},
        {"whole-key match", "[Pad]\nControlsP2 = x\n", "Pad", "Controls", "y", "[Pad]\nControlsP2 = x\nControls = y\n"},
        {"new section after a bare header", "[Other]", "KeyMap", "k", "v", "[Other]\n\n[KeyMap]\nk = v\n"},
        {"only the first of two sections", "[KeyMap]\n[KeyMap]\nk = old\n", "KeyMap", "k", "new",
         "[KeyMap]\nk = new\n[KeyMap]\nk = old\n"},
        {"blanks inside the brackets do not match", "[ KeyMap ]\nk = old\n", "KeyMap", "k", "v",
         "[ KeyMap ]\nk = old\n\n[KeyMap]\nk = v\n"},
        {"semicolon lines are ordinary", "[S]\n;k = old\n", "S", "k", "v", "[S]\n;k = old\nk = v\n"},
        {"null value", "", "S", "k", "", "[S]\nk = \n"},
    };
    for (const Case& c : cases) {
        put(c.before);
        // An empty value column is passed as a null pointer, which must write "k = " with nothing
        // after it.
        launcher_ini_kv_write(path_.c_str(), c.section.c_str(), c.key.c_str(), c.value.empty() ? nullptr : c.value.c_str());
        EXPECT_EQ(get(), c.after) << c.what;
    }
}

// Nothing is put at the path first, so this differs from the empty-file row above: the file itself
// has to be made.
TEST_F(IniWrite, AMissingFileIsCreated) {
    launcher_ini_kv_write(path_.c_str(), "KeyMap", "Reset", "F1");
    EXPECT_EQ(get(), "[KeyMap]\nReset = F1\n");
}

// A path that exists but cannot be read whole (here a folder, which opens but does not read) is left
// as it is, with one log line, rather than replaced by a file holding only the new key.
TEST_F(IniWrite, AnUnreadableFileIsNeverReplaced) {
    std::filesystem::create_directories(path_);
    // The file inside would be lost if the folder were deleted and made again, so its survival
    // shows more than the folder's existence does. The temporary stream closes, and so flushes, at
    // the end of the statement.
    std::ofstream(fs::path(path_) / "inside") << "kept";
    // Capturing has to begin before the write, since only output from here on reaches the log that
    // is searched below.
    testing::internal::CaptureStderr();
    launcher_ini_kv_write(path_.c_str(), "KeyMap", "k", "v");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_TRUE(fs::exists(fs::path(path_) / "inside"));
    EXPECT_NE(log.find("cannot be read"), std::string::npos) << log;
}

TEST(IniHelpers, ReadWholeAndTokenEq) {
    // Starts at 99 so that the 0 expected below proves read_whole sets the size even when it
    // returns null.
    size_t n = 99;
    EXPECT_EQ(read_whole("/nonexistent/quenvar", &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(token_eq("KeyMap", "keymap"));
    // The shared beginning is not enough: case is ignored, but the full length has to match.
    EXPECT_FALSE(token_eq("KeyMap", "keymap2"));
    EXPECT_FALSE(token_eq(nullptr, "a"));
}

}  // namespace
