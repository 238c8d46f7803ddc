// The launcher's entry without a display: the netplay hand-off, the window-size file, the boot
// timing marks, the script driver's command list, and no window at all.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_script.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// Runs fn in a child process; its exit status.
template <class F>
int in_child(F fn) {
    // Output still buffered at the fork would be copied into the child and printed twice, so it is
    // flushed first.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int status = fn();
        std::fflush(nullptr);
        // Leaves without running exit handlers or static destructors, which belong to the parent
        // test process. _exit does not flush stdio either, hence the flush before it.
        _exit(status);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An exit status carries eight bits, so fn must return 0 to 255. -1 means that the child was
    // ended by a signal. A failed expectation inside the child would not reach the parent, so
    // callers pass their findings through the status or a file.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct FakeNetplay {
    static int parse(void*, const char* text, char* error, int size) {
        // Refuses a record that starts with "bad", returning 1 with a reason. The quotes and the
        // tab in the reason make the status file show its escaping.
        if (std::strncmp(text, "bad", 3) == 0) return std::snprintf(error, size_t(size), "bad \"record\"\tline"), 1;
        return 0;
    }
    static int record(void*, TessorLauncherCNetplayLaunch* out) {
        out->active = 1;
        out->session_id = 42;
        out->local_slot = 1;
        return 1;
    }
};

TEST(LauncherEntry, NetplayHandOff) {
    ScratchCwd cwd;
    TessorLauncherCNetplayCallbacks table{};
    table.parse_launch = FakeNetplay::parse;
    table.launch_record = FakeNetplay::record;
    struct Case {
        const char* what;
        // The sizes sit on both sides of the limit: 4 * 1024 * 1024 is 4194304 bytes, which is
        // accepted, and one byte more is refused with the same message as an empty record.
        std::string contents;  // "" means no file
        bool with_table;
        int result;
        std::string status;
    } cases[] = {
        {"no netplay table", "ok", false, 1,
         "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; update the "
         "game\"}\n"},
        {"an empty record", "", true, 1, "@empty"},
        {"a record of 4 MiB + 1", std::string(4194305, 'r'), true, 1, "@empty"},
        {"a record of exactly 4 MiB", std::string(4194304, 'r'), true, 0, "{\"ok\":true}\n"},
        {"a record the game refuses", "bad", true, 1, "{\"ok\":false,\"why\":\"bad \\\"record\\\" line\"}\n"},
    };
    for (const Case& c : cases) {
        const std::string record = cwd.write("launch.rec", c.contents);
        // The cases share one record path, so the status of the case before must be removed or it
        // could pass for this one's.
        std::filesystem::remove(record + ".status");
        setenv("TESSOR_NETPLAY_LAUNCH", record.c_str(), 1);
        TessorLauncherCGameInfo info{};
        info.netplay = c.with_table ? &table : nullptr;
        TessorLauncherCSettings s{};
        s.volume = 33;
        char out[64] = "untouched";
        EXPECT_EQ(tessor_launcher_run_window("t", &s, &info, nullptr, "disc.cue", out, sizeof out), c.result) << c.what;
        // The variable is taken out of the environment whether the hand-off works or fails.
        EXPECT_EQ(std::getenv("TESSOR_NETPLAY_LAUNCH"), nullptr) << c.what;
        std::string want = c.status;
        if (want == "@empty") want = "{\"ok\":false,\"why\":\"the launch record " + record + " is empty or too large\"}\n";
        EXPECT_EQ(ScratchCwd::read(record + ".status"), want) << c.what;
        EXPECT_EQ(s.volume, 33);
        // Session 42 comes from the fake's record and reaches the settings after a success alone.
        // A refusal leaves the session at 0 and the output path as it was.
        EXPECT_EQ(s.netplay_launch.session_id, c.result == 0 ? 42u : 0u) << c.what;
        EXPECT_STREQ(out, c.result == 0 ? "disc.cue" : "untouched") << c.what;
    }
}

TEST(LauncherEntry, StatusJsonEscapes) {
    char out[64];
    // Quotes and backslashes gain a backslash, while control characters turn into one space each:
    // the blank and the \x01 after "e" give two spaces. The bytes of the UTF-8 letter pass
    // through.
    launcher_status_json("a\"b\\c\td\ne \x01\xC3\xA9", out, sizeof out);
    EXPECT_STREQ(out, "a\\\"b\\\\c d e  \xC3\xA9");
}

TEST(LauncherEntry, WindowFile) {
    // Both keys must be present and be whole numbers within the limits, which exclude 199 and
    // 16385. A carriage return at the end of a line is accepted, but a letter after the digits is
    // not, and a number too large for an int is refused.
    struct Case {
        const char* text;
        bool valid;
        int w, h;
    } cases[] = {
        {"logical_width=1300\nlogical_height=900\n", true, 1300, 900},
        {"logical_width=1300\r\nlogical_height=900\r\n", true, 1300, 900},
        {"logical_width=1300x\nlogical_height=900\n", false, 0, 0},
        {"logical_width=199\nlogical_height=900\n", false, 0, 0},
        {"logical_width=16385\nlogical_height=900\n", false, 0, 0},
        {"logical_width=1300\nlogical_width=abc\nlogical_height=900\n", false, 0, 0},  // a later bad line cancels
        {"logical_height=900\n", false, 0, 0},
        {"\x01\x02garbage\nlogical_width=99999999999999999999\nlogical_height=900\n", false, 0, 0},
    };
    // These texts hold a NUL, so they are built with their length, 40 bytes, since a plain C
    // string would end at the NUL.
    struct Raw {
        std::string text;
        bool valid;
    } raw[] = {
        {std::string("logical_width=1300\0x\nlogical_height=900\n", 40), false},  // a NUL is not a blank
        {std::string("\0\nlogical_width=1300\nlogical_height=900\n", 40), true},  // nor does it swallow a line
    };
    {
        ScratchCwd cwd;
        for (const Raw& r : raw) {
            const std::string p = cwd.write("launcher-window.ini", r.text);
            int w = 0, h = 0;
            EXPECT_EQ(bool(launcher_window_file_read(p.c_str(), &w, &h)), r.valid) << r.text.size();
        }
    }
    ScratchCwd cwd;
    for (const Case& c : cases) {
        const std::string p = cwd.write("launcher-window.ini", c.text);
        int w = 0, h = 0;
        EXPECT_EQ(bool(launcher_window_file_read(p.c_str(), &w, &h)), c.valid) << c.text;
        if (c.valid) {
            // Packs the two sizes into one number for a single comparison: 1300 and 900 become
            // 130000900. A height under 100000 cannot spill into the width.
            EXPECT_EQ(w * 100000 + h, c.w * 100000 + c.h) << c.text;
        }
    }
    // An over-long line is skipped whole, its tail is not read as a line of its own.
    const std::string p = cwd.write("launcher-window.ini", "#" + std::string(300, ' ') +
                                                               "logical_width=300\nlogical_width=640\nlogical_height=480\n");
    int w = 0, h = 0;
    ASSERT_TRUE(launcher_window_file_read(p.c_str(), &w, &h));
    EXPECT_EQ(w, 640);
    // Writing replaces the file as a whole, so nothing of the long line above remains.
    launcher_window_file_write(p.c_str(), 1000, 700);
    EXPECT_EQ(ScratchCwd::read(p), "# Launcher dimensions in logical UI units.\nlogical_width=1000\nlogical_height=700\n");
}

TEST(LauncherEntry, BootTimingSwitch) {
    struct Case {
        const char* psx;
        const char* vkt;
        bool prints;
    } cases[] = {{"0", nullptr, false}, {nullptr, "1", true}, {nullptr, nullptr, false}, {"", "", false}, {"1", "0", true}};
    for (const Case& c : cases) {
        ScratchCwd cwd;
        const std::string log = cwd.file("err.txt");
        // Reopening stderr and changing the variables in a child leaves the test process as it
        // was, and the first mark of each case starts from zero.
        in_child([&] {
            if (!std::freopen(log.c_str(), "w", stderr)) return 1;
            c.psx ? setenv("PSX_LAUNCHER_BOOT_TIMING", c.psx, 1) : unsetenv("PSX_LAUNCHER_BOOT_TIMING");
            c.vkt ? setenv("VKT_BOOT_TIMING", c.vkt, 1) : unsetenv("VKT_BOOT_TIMING");
            launcher_boot_timing_mark("first");
            launcher_boot_timing_mark(nullptr);
            return 0;
        });
        const std::string text = ScratchCwd::read(log);
        if (c.prints) {
            // rfind with position 0 tests for a prefix: the first mark must open the log, with
            // both times at zero. The null mark after it prints a question mark as its name.
            EXPECT_EQ(text.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  first\n", 0), 0u) << text;
            EXPECT_NE(text.find("ms  ?\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
}

TEST(LauncherEntry, NoDisplayLeavesSettingsAlone) {
    ScratchCwd cwd;
    const std::string ini = cwd.write("config.ini", "[Graphics]\nWindowScale = 5\n");
    const int status = in_child([&] {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("TESSOR_NETPLAY_LAUNCH");
        TessorLauncherCGameInfo info{};
        info.console_label = "SUPER NINTENDO";
        info.config_ini_path = ini.c_str();
        TessorLauncherCSettings s{};
        // Differs from the 5 in the file, so settings loaded from it before the window failed
        // would show up in the comparison.
        s.window_scale = 2;
        const TessorLauncherCSettings before = s;
        char out[16] = "x";
        const int r = tessor_launcher_run_window(nullptr, &s, &info, nullptr, "game.sfc", out, sizeof out);
        const bool same = std::memcmp(&s, &before, sizeof s) == 0 && std::strcmp(out, "x") == 0;
        // Returns two findings in one status: the result times ten, plus 1 if the settings and the
        // output path are unchanged.
        return r * 10 + (same ? 1 : 0);
    });
    EXPECT_EQ(status, LAUNCHER_RESULT_NO_WINDOW * 10 + 1);
    EXPECT_FALSE(std::filesystem::exists(cwd.file("launcher-window.ini")));
    EXPECT_EQ(ScratchCwd::read(ini), "[Graphics]\nWindowScale = 5\n");
    EXPECT_EQ(tessor_launcher_relaunch_exe(nullptr, 0), 0);
    char exe[64];
    EXPECT_EQ(tessor_launcher_relaunch_exe(exe, sizeof exe), 0);
}

TEST(LauncherScript, CommandList) {
    struct Case {
        const char* what;
        std::string script;
        bool active;
        int steps_to_end;  // steps until the result turns 1
    } cases[] = {
        {"only separators and blanks", " ; ;;  ;", false, 0},
        {"wait 3 then quit: the quit runs on the third step after the wait", "wait:3;quit", true, 4},
        {"70 commands: the first 64 run, then the script is over", "", true, 65},
        {"commands that do not parse are consumed", "size:0x5;size:7;click:a;key:NoSuchKey;bogus", true, 6},
    };
    for (const Case& c : cases) {
        std::string script = c.script;
        // An empty script stands for the generated one of 70 commands, more than the 64 that are
        // kept. The last step only finds the list finished, which makes 65.
        if (script.empty())
            for (int i = 0; i < 70; ++i) script += "player:" + std::to_string(i % 8) + ";";
        setenv("VKT_SCRIPT", script.c_str(), 1);
        launcher_debug_init();
        EXPECT_EQ(bool(launcher_debug_active()), c.active) << c.what;
        if (!c.active) continue;
        auto m = std::make_unique<LauncherModel>();
        // The script steps work on a zeroed model, without a normal init.
        std::memset(m.get(), 0, sizeof *m);
        int steps = 0, over = 0;
        // The cap turns a script that never ends into a failed count instead of a hang.
        while (!over && steps < 200) {
            over = launcher_debug_step(nullptr, m.get());
            ++steps;
        }
        EXPECT_EQ(steps, c.steps_to_end) << c.what;
        // A script that runs out ends the launcher just as an explicit quit does.
        EXPECT_EQ(m->action, LAUNCHER_ACTION_QUIT) << c.what;
    }
    // A command that needs the model waits for one; later ones do not overtake it.
    setenv("VKT_SCRIPT", "view:settings;quit", 1);
    launcher_debug_init();
    // Without a model the view command must stay at the head of the queue, however often this is
    // called. The first step with a model then runs it, and the quit follows on the next.
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    auto m = std::make_unique<LauncherModel>();
    std::memset(m.get(), 0, sizeof *m);
    EXPECT_EQ(launcher_debug_step(nullptr, m.get()), 0);
    EXPECT_EQ(m->view, 1);
    EXPECT_EQ(launcher_debug_step(nullptr, m.get()), 1);
    unsetenv("VKT_SCRIPT");
}

}  // namespace
