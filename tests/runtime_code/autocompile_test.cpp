// Background compilation: the result line rule, runs of small tool scripts (success, no result line,
// failed shards, an unterminated line), the back-off schedule, a tool that ignores SIGTERM, and
// arguments that carry spaces, quotes, $(...) and ';' to the tool unchanged with no shell between.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime_code/overlays/autocompile.h"

namespace {

namespace fs = std::filesystem;

// The marker has to start in the first column and the three counts have to follow it. After them,
// trailing spaces and further name=integer words are allowed. A bare word, a fraction such as
// t=1.5 or a letter glued to a number refuses the whole line.
TEST(CompileResultLine, Grammar) {
    const struct {
        const char* line;
        int ok;
    } cases[] = {
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1   ", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 seconds_total=12 bytes_2=9", 1},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 done", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1 t=1.5", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0 skipped=1x", 0},
        {"PSX_SHARD_RESULT ok=3 failed=0", 0},
        {"  PSX_SHARD_RESULT ok=3 failed=0 skipped=1", 0},
    };
    for (const auto& c : cases) {
        // The 9s match none of the expected counts, so a parser that returns 1 without filling its
        // outputs fails here.
        uint32_t ok = 9, failed = 9, skipped = 9;
        EXPECT_EQ(autocompile_parse_result_line(c.line, &ok, &failed, &skipped), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(ok, 3u);
            EXPECT_EQ(failed, 0u);
            EXPECT_EQ(skipped, 1u);
        }
    }
}

// Quotes group and touching pieces join: 'it' then "'" then 's' gives the single word it's. An
// empty pair of quotes still yields a word, and shell operators come out as ordinary words.
TEST(CompileCommandWords, SplitWithoutAShell) {
    const struct {
        const char* cmd;
        std::vector<std::string> words;
    } cases[] = {
        {"tool --a b", {"tool", "--a", "b"}},
        {"  tool\t'a b'  \"c d\" ", {"tool", "a b", "c d"}},
        {"tool 'it'\"'\"'s' \"say \\\"hi\\\"\"", {"tool", "it's", "say \"hi\""}},
        {"tool $(rm -rf x) ; echo `id` && y | z > w", {"tool", "$(rm", "-rf", "x)", ";", "echo", "`id`", "&&", "y", "|", "z", ">", "w"}},
        {"tool a\\ b", {"tool", "a b"}},
        {"tool ''", {"tool", ""}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> w;
        ASSERT_TRUE(autocompile_split_words(c.cmd, w)) << c.cmd;
        EXPECT_EQ(w, c.words) << c.cmd;
    }
    // A quote left open refuses the command instead of closing it at the end of the text.
    std::vector<std::string> w;
    EXPECT_FALSE(autocompile_split_words("tool 'open", w));
    EXPECT_FALSE(autocompile_split_words("tool \"open", w));
}

// Milliseconds, moved only by the tests, so back-off delays pass without waiting. The value is
// shared by all tests and never goes back. A step of 10000000 exceeds the longest delay, 300000.
uint64_t g_now = 1000000;
uint64_t fake_clock() { return g_now; }

// The process id in the folder name keeps parallel test processes apart. Tests within one process
// reuse the same path, which TearDown empties each time.
class OverlayCompile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) / ("ac_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        autocompile_set_clock(fake_clock);
    }
    void TearDown() override {
        // Shut down before the folder goes, since a tool still running has its script in there.
        autocompile_shutdown();
        autocompile_set_clock(nullptr);
        fs::remove_all(dir_);
    }
    // A tool script; its body runs under /bin/sh.
    std::string script(const std::string& name, const std::string& body) {
        const fs::path p = dir_ / name;
        // The temporary stream closes at the end of this statement. The script is then complete
        // and no longer open for writing, which Linux requires before it will execute a file.
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
        return p.string();
    }
    // Starts a run and collects it; false when the run was refused.
    bool run_once() {
        // A run is also reported as false when it is still busy after 2000 rounds of 2 ms, about
        // four seconds. Polling is what collects the finished tool, so waiting without it would
        // not do.
        if (!autocompile_request()) return false;
        for (int i = 0; i < 2000 && autocompile_busy(); ++i) {
            autocompile_poll_main();
            if (autocompile_busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return !autocompile_busy();
    }
    std::string read(const fs::path& p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

// Success needs a complete result line, no failed shards and exit code 0 together. In the last
// case a good result line follows 2000 characters without a break, and the run still counts as
// failed.
TEST_F(OverlayCompile, RunsSucceedOnlyWithAResultLineAndNoFailedShards) {
    const struct {
        const char* what;
        const char* body;
        bool success;
    } cases[] = {
        {"exit 0 without a result line", "echo compiling\nexit 0\n", false},
        {"ok 3, failed 0, skipped 1", "echo PSX_SHARD_RESULT ok=3 failed=0 skipped=1\n", true},
        {"a failed shard", "echo PSX_SHARD_RESULT ok=3 failed=1 skipped=1\n", false},
        {"a result line without its line feed", "printf 'PSX_SHARD_RESULT ok=1 failed=0 skipped=0'\n", false},
        {"a non-zero exit", "echo PSX_SHARD_RESULT ok=1 failed=0 skipped=0\nexit 3\n", false},
        {"an overlong line", "head -c 2000 /dev/zero | tr '\\0' x; echo\necho PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        autocompile_configure(script("t" + std::to_string(n++) + ".sh", c.body).c_str(), dir_.c_str());
        g_now += 10000000;  // past any back-off
        // Read after configuring and before the run, so the comparisons below measure this run
        // alone.
        const uint32_t fails = autocompile_consecutive_failures();
        const uint32_t rescans = autocompile_rescans();
        ASSERT_TRUE(run_once());
        EXPECT_EQ(autocompile_rescans(), rescans + 1) << "every run is followed by a rescan";
        if (c.success) EXPECT_EQ(autocompile_consecutive_failures(), 0u);
        else EXPECT_EQ(autocompile_consecutive_failures(), fails + 1);
    }
    uint32_t ok = 0;
    // The table above counts a run without the final line feed as failed, yet its counts can still
    // be read afterwards. Null is passed for the counts not wanted.
    autocompile_configure(script("last.sh", "printf 'PSX_SHARD_RESULT ok=7 failed=0 skipped=0'\n").c_str(), nullptr);
    g_now += 10000000;
    ASSERT_TRUE(run_once());
    EXPECT_EQ(autocompile_shard_result(&ok, nullptr, nullptr), 1) << "found in the saved output";
    EXPECT_EQ(ok, 7u);
}

TEST_F(OverlayCompile, BackOffDoublesToFiveMinutes) {
    autocompile_configure(script("fail.sh", "exit 1\n").c_str(), nullptr);
    // The delay after failure n is 1000 * 2^(n-1) ms. The ninth gives 256000; the tenth would give
    // 512000 and is held at 300000.
    const uint64_t expect[] = {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000};
    for (size_t i = 0; i < std::size(expect); ++i) {
        ASSERT_TRUE(run_once()) << i;
        EXPECT_EQ(autocompile_last_exit(), 1);
        EXPECT_EQ(autocompile_retry_ms(), expect[i]) << "failure " << i + 1;
        // The clock has not moved since the failure, so this request falls inside the delay. It
        // must not count as a run, or the total of 11 below would be wrong.
        EXPECT_FALSE(autocompile_request()) << "no run before the retry time";
        // Advancing by exactly the delay has to be enough: the next round's run is accepted at the
        // retry time itself.
        g_now += expect[i];
    }
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    // After eleven failures the reason still speaks of 3, the count at which it was written. The
    // running count is in the status JSON.
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("failed 3 consecutive runs (last exit 1)"), std::string::npos);
    char json[4096];
    ASSERT_GT(autocompile_status_json(json, sizeof json), 0);
    EXPECT_NE(std::string(json).find("\"consecutive_fails\":11"), std::string::npos) << json;
}

TEST_F(OverlayCompile, AToolThatIgnoresTermIsKilledAfterThreeSeconds) {
    const fs::path started = dir_ / "started";
    // The shell's children inherit an ignored signal, so sleep ignores TERM too. The file is
    // touched after the trap is set, so its appearance shows that the tool is ready to ignore the
    // signal.
    autocompile_configure(script("stubborn.sh", "trap '' TERM\ntouch '" + started.string() + "'\nsleep 30\n").c_str(), nullptr);
    ASSERT_TRUE(autocompile_request());
    for (int i = 0; i < 500 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(started));
    const auto t0 = std::chrono::steady_clock::now();
    autocompile_shutdown();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Measured on the real clock, as the fake one stands still. The upper bound lies far below the
    // script's 30 second sleep, so a shutdown that merely waited for the tool would fail.
    EXPECT_GE(s, 2.8);
    EXPECT_LT(s, 5.0);
    EXPECT_FALSE(autocompile_busy());
    // A tool ended by a signal reports 128 plus the signal number, as shells do; SIGKILL is 9,
    // giving 137.
    EXPECT_EQ(autocompile_last_exit(), 128 + 9);
}

TEST_F(OverlayCompile, ArgumentsReachTheToolAsTheyAreAndRunNothingElse) {
    // A tool folder whose name needs quoting, an argument file, and hostile arguments.
    const fs::path odd = dir_ / "my tools $(touch pwned1); 'x\"";
    fs::create_directories(odd);
    const fs::path out = dir_ / "args.txt";
    const std::string tool = (odd / "tool.sh").string();
    {
        // The output path travels in the environment, so the argument list holds nothing but the
        // words under test. Each argument gets its own line.
        std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$ARGS_OUT\"\n"
                               "printf '%s\\n' \"$PSX_OVERLAY_ARCH_ABI $PSX_OVERLAY_LIVE_AUTOCOMPILE\" >> \"$ARGS_OUT\"\n"
                               "echo PSX_SHARD_RESULT ok=1 failed=0 skipped=0\n";
        fs::permissions(tool, fs::perms::owner_all);
    }
    ::setenv("ARGS_OUT", out.c_str(), 1);
    const std::vector<std::string> args = {tool, "--captures", (dir_ / "a b/c'd\"e.json").string(), "$(touch pwned2)",
                                           "x; touch pwned3", "`touch pwned4`"};
    autocompile_configure_argv(args, dir_.c_str());
    ASSERT_TRUE(run_once());
    EXPECT_EQ(autocompile_consecutive_failures(), 0u);
    std::string expect;
    // Starts at 1 because "$@" leaves out the tool's own path.
    for (size_t i = 1; i < args.size(); ++i) expect += args[i] + "\n";
    // The test sets neither of these two variables; the run must supply them to the tool.
    expect += "linux-x64 1\n";
    EXPECT_EQ(read(out), expect);

    // The same through a configured command line, quoted as a player would write it.
    // The tool path itself holds a single quote: write it with the close-escape-reopen idiom.
    std::string quoted_tool = "'";
    for (char c : tool) quoted_tool += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted_tool += "'";
    autocompile_configure((quoted_tool + " 'a b' \"c'd\" '$(touch pwned5)' 'y;touch pwned6'").c_str(), dir_.c_str());
    g_now += 10000000;
    ASSERT_TRUE(run_once());
    // The script's first redirection truncates the file, so only the second run's arguments are
    // left in it.
    EXPECT_EQ(read(out), "a b\nc'd\n$(touch pwned5)\ny;touch pwned6\nlinux-x64 1\n");
    // A relative touch lands in the working directory of whatever ran it, so both likely folders
    // are searched.
    for (int i = 1; i <= 6; ++i) {
        EXPECT_FALSE(fs::exists(dir_ / ("pwned" + std::to_string(i)))) << i;
        EXPECT_FALSE(fs::exists(odd / ("pwned" + std::to_string(i)))) << i;
    }
    ::unsetenv("ARGS_OUT");
}

TEST_F(OverlayCompile, AMissingInterpreterDegradesAtConfiguration) {
    autocompile_configure("/nonexistent/python3 compile.py", nullptr);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("\"/nonexistent/python3\" is missing"), std::string::npos);
    // The degraded reason is there before any run, but it does not refuse one. The run ends with
    // 127, the shell's code for a command not found.
    ASSERT_TRUE(run_once());
    EXPECT_EQ(autocompile_last_exit(), 127);
    EXPECT_EQ(autocompile_consecutive_failures(), 1u);
}

TEST(OverlayBackend, Resolution) {
    ::unsetenv("PSX_OVERLAY_BACKEND");
    // A result of 1 means gcc and 3 means tcc. Asking for gcc by name gives 1 even without a
    // toolchain; only auto looks at the second argument.
    EXPECT_EQ(overlay_backend_resolve("gcc", 0), 1);
    EXPECT_EQ(overlay_backend_resolve("tcc", 1), 3);
    EXPECT_EQ(overlay_backend_resolve("auto-no-gcc", 1), 3);
    EXPECT_EQ(overlay_backend_resolve("", 1), 1);
    EXPECT_EQ(overlay_backend_resolve(nullptr, 0), 3);
    // The message describes the latest call, here null, which is treated as auto.
    EXPECT_STREQ(overlay_backend_message(), "backend resolved: want=auto effective=tcc (gcc_toolchain=0)");
    ::setenv("PSX_OVERLAY_BACKEND", "auto", 1);
    EXPECT_EQ(overlay_backend_resolve("gcc", 0), 3) << "auto with no compiler";
    ::setenv("PSX_OVERLAY_BACKEND", "bogus", 1);
    // An unknown value is passed over and the argument decides. Falling back to auto would give 1
    // here, since a toolchain is present.
    EXPECT_EQ(overlay_backend_resolve("tcc", 1), 3);
    ::unsetenv("PSX_OVERLAY_BACKEND");
}

}  // namespace
