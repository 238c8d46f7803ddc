// Native dialogs through a fake zenity on PATH: what it is started with, and the extension check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/platform/launcher_dialogs.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// A zenity that records its arguments (one per line, NUL-free) and answers with $FAKE_ANSWER.
class FakeZenity {
public:
    // Puts a shell script named zenity first on PATH, so code that starts zenity by name reaches
    // it. The script logs its arguments and succeeds with the answer, or exits with 1 when
    // FAKE_ANSWER is unset or empty, as a cancelled dialog would.
    explicit FakeZenity(const ScratchCwd& cwd) : log_(cwd.file("zenity.log")) {
        const std::string bin = cwd.file("bin");
        std::filesystem::create_directories(bin);
        const std::string script = bin + "/zenity";
        cwd.write("bin/zenity",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n--next--\\n' \"$a\" >> \"$FAKE_LOG\"; done\n"
                  "printf '==end==\\n' >> \"$FAKE_LOG\"\n"
                  "[ -n \"$FAKE_ANSWER\" ] || exit 1\nprintf '%s\\n' \"$FAKE_ANSWER\"\n");
        // PATH lookup passes over a file without execute permission, so the mode is set before the
        // script can stand in.
        chmod(script.c_str(), 0755);
        // The value is copied into a string first, because the pointer from getenv may not outlive
        // the setenv below.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
        setenv("FAKE_LOG", log_.c_str(), 1);
    }
    ~FakeZenity() {
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("FAKE_ANSWER");
    }
    void answer(const char* a) { a ? setenv("FAKE_ANSWER", a, 1) : unsetenv("FAKE_ANSWER"); }
    // The argument lists of each start, in order.
    std::vector<std::vector<std::string>> calls() const {
        // Begins with one open list to collect arguments. An end mark closes it by opening the
        // next, so an empty list is always left over and is dropped before returning. No starts at
        // all gives an empty result.
        std::vector<std::vector<std::string>> out(1);
        std::string cur, all = ScratchCwd::read(log_);
        size_t pos = 0;
        while (pos < all.size()) {
            // Relies on each logged line ending in a newline, which the script's printf formats
            // guarantee.
            const size_t nl = all.find('\n', pos);
            const std::string line = all.substr(pos, nl - pos);
            pos = nl + 1;
            if (line == "--next--") {
                // Drops the newline that the script added after the argument, while newlines
                // inside it stay: "a\nb" is logged as two lines, gathered as "a\nb\n" and cut back
                // to "a\nb". An empty argument is gathered as one newline and becomes "".
                out.back().push_back(cur.substr(0, cur.empty() ? 0 : cur.size() - 1));
                cur.clear();
            } else if (line == "==end==") {
                out.emplace_back();
            } else {
                cur += line + "\n";
            }
        }
        out.pop_back();
        return out;
    }

private:
    std::string log_, old_path_;
};

TEST(LauncherDialogs, TitleIsOneArgumentAndRunsNothing) {
    ScratchCwd cwd;
    FakeZenity zenity(cwd);
    zenity.answer("/discs/Game.cue");
    // If a shell ever parsed the title, the substitutions would create these two files in the
    // scratch folder. The quotes also show that the text arrives unchanged.
    const std::string title = "Pick \"it\" $(touch pwned) `touch pwned2`";
    char buf[256];
    ASSERT_EQ(launcher_try_pick_file(title.c_str(), nullptr, 0, nullptr, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "/discs/Game.cue");
    const auto calls = zenity.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Comparing the whole list also proves that null patterns add no filter argument.
    const std::vector<std::string> want = {"--file-selection", "--title=" + title};
    EXPECT_EQ(calls[0], want);
    EXPECT_FALSE(std::filesystem::exists(cwd.file("pwned")));
    EXPECT_FALSE(std::filesystem::exists(cwd.file("pwned2")));
}

TEST(LauncherDialogs, ExtensionCheck) {
    const char* disc_patterns[] = {"*.cue", "*.chd"};
    const char* any[] = {"*"};
    struct Case {
        const char* answer;
        const char* const* patterns;
        int count;
        int result;
    } cases[] = {
        {"/d/GAME.CHD", disc_patterns, 2, 1},
        {"/d/game.bin", disc_patterns, 2, 0},
        {"/d/game.cuex", disc_patterns, 2, 0},  // only the whole extension counts
        {"/d.cue/game", disc_patterns, 2, 0},   // a dot in a folder is no extension
        {"/d/noext", any, 1, 1},
        {nullptr, disc_patterns, 2, 0},  // cancelled
    };
    // A new folder and fake for each case start an empty log, so the count of starts below belongs
    // to this case alone.
    for (const Case& c : cases) {
        ScratchCwd cwd;
        FakeZenity zenity(cwd);
        zenity.answer(c.answer);
        // The old text must be gone after a refusal or a cancel, not merely left unreported.
        char buf[128] = "stale";
        EXPECT_EQ(launcher_try_pick_file("Select disc", c.patterns, c.count, "Discs", buf, sizeof buf), c.result)
            << (c.answer ? c.answer : "cancel");
        EXPECT_STREQ(buf, c.result ? c.answer : "");
        const auto calls = zenity.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].back(), c.patterns == any ? "--file-filter=Discs | *" : "--file-filter=Discs | *.cue *.chd");
        // A refused file gets the warning box, also started with an argument vector.
        const bool refused = c.answer && !c.result;
        ASSERT_EQ(calls.size(), refused ? 2u : 1u);
        if (refused) {
            EXPECT_EQ(calls[1][0], "--warning");
            EXPECT_EQ(calls[1].back(),
                      "--text=That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                      "(for PlayStation discs, select the .cue sheet).");
        }
    }
    // Without room for a path the pickers return -1, which keeps a bad call apart from the 0 of a
    // cancel or a refusal.
    char small[4];
    EXPECT_EQ(launcher_try_pick_file("t", nullptr, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(launcher_try_pick_folder("t", small, 0), -1);
}

TEST(LauncherDialogs, PickerSelfTest) {
    ScratchCwd cwd;
    FakeZenity zenity(cwd);
    zenity.answer("/x/y.cue");
    for (const char* v : {"false", "0", ""}) {
        setenv("TESSOR_UI_PICKER_SELFTEST", v, 1);
        EXPECT_EQ(launcher_file_picker_selftest(), 0) << v;
    }
    setenv("TESSOR_UI_PICKER_SELFTEST", "1", 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(launcher_file_picker_selftest(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/x/y.cue]\n"
              "[picker-selftest] builtin_fallback=no\n");
    // The environment outlives the test, so the switch is cleared for the tests that run after it
    // in this process.
    unsetenv("TESSOR_UI_PICKER_SELFTEST");
}

}  // namespace
