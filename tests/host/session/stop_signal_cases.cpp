// SIGTERM at random moments of a run, headless and in a window drawn by OpenGL (a software driver
// under the test's own X server): every process ends within 5 s of the signal with status 0, having
// written its exit trace and a run report that names the signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program. start() filters it into the child's
// environment.
extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Fifty runs in batches of five, half of them windowed, so many different moments are hit without
// starting everything at once.
constexpr int kRuns = 50;
constexpr int kAtOnce = 5;
constexpr auto kEndLimit = std::chrono::seconds(5);
constexpr int kLatestSignalMs = 2500;  // after the program's first line

// A file that doesn't exist reads as an empty string, not an error. step() relies on this while
// the output has not appeared yet, and a missing report simply fails its check.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One run in a runtime folder of its own (the program and our BIOS linked into bin/).
struct ProgramRun {
    fs::path root;
    bool windowed = false;
    bool launcher = false;  // a plain start: the launcher shows, and the signal comes once it is drawn
    int delay_ms = 0;
    // Stays -1 when the program could not be started; step() and the waiting loops take that as
    // nothing to wait for.
    pid_t pid = -1;
    // A default time_point means the event has not happened yet, which is how step() knows that
    // the first line is still awaited.
    Clock::time_point started{}, first_line{}, signalled{}, ended{};
    // The raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS.
    int status = -1;
    bool signal_sent = false, done = false;

    void start() {
        // Leftovers have to go first: create_symlink fails on an existing name, and an old report
        // could pass for a new one.
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_symlink(QUENVAR_PROGRAM_PATH, root / "bin" / "quenvar");
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, root / "bin" / "QuenvarBIOS.rom");
        std::vector<std::string> args = {(root / "bin" / "quenvar").string()};
        if (launcher) {
            // no switches: the launcher is what a plain start shows
        } else if (windowed) {
            std::ofstream(root / "bin" / "settings.toml") << "[video]\nwindow_width = 640\n";
            args.insert(args.end(), {"--no-launcher", "--renderer", "opengl"});
        } else {
            args.push_back("--headless");
        }
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            // Variables with this prefix in the caller's shell could change the run, so they are
            // not handed on.
            if (kv.rfind("PSX_", 0) == 0) continue;
            // Headless runs get no display at all, so they can't come to depend on one.
            if (!windowed && !launcher && (kv.rfind("DISPLAY=", 0) == 0 || kv.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
            env.push_back(kv);
        }
        if (launcher) env.insert(env.end(), {"VKT_TEST_HIDDEN=1", "VKT_BOOT_TIMING=1"});
        // The pointers are taken only once args and env are complete; adding a string later could
        // move the others and leave these dangling. Both arrays must end with a null pointer.
        std::vector<char*> argv, envp;
        for (std::string& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        for (std::string& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
        const fs::path log = root / "output.txt";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The actions run in this order in the child: descriptor 1 is opened on the log, then 2 is
        // made a copy of it, so both streams share one file offset and don't overwrite each other.
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn_file_actions_addchdir_np(&fa, root.c_str());
        started = Clock::now();
        // posix_spawn returns its error number directly, and pid can't be relied on after a
        // failure, so it is set back to -1.
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }

    // One look at the run: signal it once its first line is out and its delay has passed; reap it.
    void step() {
        // Nothing may be sent or waited for after the reaping, as the system can give the same pid
        // to another process.
        if (done || pid < 0) return;
        const auto now = Clock::now();
        if (!signal_sent) {
            const char* ready = launcher ? "tui:first_swap" : "quenvar: main() entered\n";
            // The log is read again at each look until the marker shows, so first_line is the
            // moment it was seen, a polling interval or so after it was written.
            if (first_line == Clock::time_point{} && slurp(root / "output.txt").find(ready) != std::string::npos)
                first_line = now;
            if (first_line != Clock::time_point{} && now - first_line >= std::chrono::milliseconds(delay_ms)) {
                kill(pid, SIGTERM);
                signalled = now;
                signal_sent = true;
            } else if (now - started > std::chrono::seconds(30)) {
                kill(pid, SIGKILL);  // never came up: reaped below, reported by the checks
            }
        }
        int st = 0;
        // WNOHANG keeps one slow run from holding up the others in its batch.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ended = Clock::now();
            status = st;
            done = true;
        } else if (signal_sent && now - signalled > std::chrono::seconds(20)) {
            // Far beyond the allowed end time, so a late run still gets its real duration
            // measured. A run killed here fails the exit status check, and the waiting loop can
            // finish.
            kill(pid, SIGKILL);
        }
    }
};

TEST(StopSignal, SigtermAtRandomMomentsEndsEveryRunWithZeroAndItsExitTrace) {
    if (!fs::exists("/usr/bin/xvfb-run") || !std::getenv("DISPLAY")) GTEST_SKIP() << "no X server for the windowed runs";
    // Printed in every label, so that a failing set of delays can be generated again.
    const unsigned seed = unsigned(std::random_device{}());
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delay(0, kLatestSignalMs);
    const fs::path base = fs::temp_directory_path() / ("quenvar_stop_signal_" + std::to_string(getpid()));
    std::vector<ProgramRun> runs(kRuns);
    for (int i = 0; i < kRuns; ++i) {
        runs[i].root = base / std::to_string(i);
        runs[i].windowed = i % 2 == 1;
        runs[i].delay_ms = delay(rng);
    }
    for (int first = 0; first < kRuns; first += kAtOnce) {
        const int last = std::min(kRuns, first + kAtOnce);
        for (int i = first; i < last; ++i) runs[i].start();
        for (bool all_done = false; !all_done;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            all_done = true;
            for (int i = first; i < last; ++i) {
                runs[i].step();
                // A run that never started counts as finished here; otherwise the loop would wait
                // for it for ever.
                all_done = all_done && (runs[i].done || runs[i].pid < 0);
            }
        }
    }
    // Checked only when all runs have ended, so a failed ASSERT leaves no child process behind.
    for (const ProgramRun& r : runs) {
        const std::string label = std::string(r.windowed ? "window" : "headless") + " run " + r.root.filename().string() +
                                  ", signal " + std::to_string(r.delay_ms) + " ms after the first line (seed " +
                                  std::to_string(seed) + ")";
        ASSERT_GE(r.pid, 0) << label;
        const std::string out = slurp(r.root / "output.txt");
        EXPECT_TRUE(r.signal_sent) << label << "\n" << out;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << label << ": wait status " << r.status << "\n" << out;
        // Without a signal, signalled is still the default time and the difference would mean
        // nothing.
        if (r.signal_sent) {
            EXPECT_LT(r.ended - r.signalled, kEndLimit)
                << label << ": ended "
                << std::chrono::duration_cast<std::chrono::milliseconds>(r.ended - r.signalled).count() << " ms after the signal\n"
                << out;
        }
        // rfind with position 0 tests whether the text starts this way.
        EXPECT_EQ(slurp(r.root / "psx_cps_exit_trace.json").rfind("{\n  \"final_pc\": \"0x", 0), 0u) << label << "\n" << out;
        EXPECT_NE(out.find("quenvar runtime: execution completed, PC=0x"), std::string::npos) << label << "\n" << out;
        EXPECT_NE(slurp(r.root / "psx_last_run_report.json").find("\"exit_origin\": \"signal_sigterm\""), std::string::npos)
            << label << "\n" << out;
    }
    long slowest = 0;
    for (const ProgramRun& r : runs)
        if (r.signal_sent) slowest = std::max<long>(slowest, long(std::chrono::duration_cast<std::chrono::milliseconds>(r.ended - r.signalled).count()));
    std::printf("slowest end after the signal: %ld ms\n", slowest);
    if (std::getenv("QUENVAR_TEST_DUMP"))
        for (const ProgramRun& r : runs)
            std::printf("%s %d: signal at +%d ms, ended %ld ms after\n%s\n", r.windowed ? "window" : "headless", int(&r - runs.data()), r.delay_ms,
                        long(std::chrono::duration_cast<std::chrono::milliseconds>(r.ended - r.signalled).count()), slurp(r.root / "output.txt").c_str());
    std::error_code ec;
    // After a failure the run folders stay, with their output and reports, for a look at what went
    // wrong.
    if (!HasFailure() && !std::getenv("QUENVAR_TEST_DUMP")) fs::remove_all(base, ec);
}

// The launcher is closed by a stop signal as by its close button: status 0 within a second, without
// the watchdog's forced end.
TEST(StopSignal, SigtermWhileTheLauncherShowsEndsAtOnce) {
    if (!fs::exists("/usr/bin/xvfb-run") || !std::getenv("DISPLAY")) GTEST_SKIP() << "no X server for the launcher";
    for (int sig : {SIGTERM, SIGINT}) {
        ProgramRun r;
        r.root = fs::temp_directory_path() / ("quenvar_stop_launcher_" + std::to_string(getpid()) + "_" + std::to_string(sig));
        r.launcher = true;
        r.delay_ms = 200;
        r.start();
        while (!r.done && r.pid >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // step() sends SIGTERM by itself, so this check comes before it with the signal under
            // test and sets signal_sent, which makes step() skip its own and go on to the reaping.
            if (!r.signal_sent && r.first_line != Clock::time_point{} &&
                Clock::now() - r.first_line >= std::chrono::milliseconds(r.delay_ms)) {
                kill(r.pid, sig);
                r.signalled = Clock::now();
                r.signal_sent = true;
            }
            r.step();
        }
        const std::string out = slurp(r.root / "output.txt");
        ASSERT_TRUE(r.signal_sent) << out;
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "wait status " << r.status << "\n" << out;
        EXPECT_LT(r.ended - r.signalled, std::chrono::seconds(1)) << out;
        EXPECT_NE(out.find("quenvar: launcher closed; exiting."), std::string::npos) << out;
        EXPECT_EQ(out.find("did not end within"), std::string::npos) << out;
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(r.root, ec);
    }
}

}  // namespace
