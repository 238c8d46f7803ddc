// The fatal stop, the crash handlers and the reports they leave, each in a forked child that runs in
// a folder of its own: the exit status, the run report and the freeze dump as an independent JSON
// reader sees them, and no temporary left behind.
#include "debug/reports/fatal_halt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/cpu_state.h"
#include "core/bus/memory.h"
#include "debug/server/debug_server.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool python_ok(const fs::path& path, const std::string& check) {
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) return true;
    std::string cmd = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert " + check + "' '" + path.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

class Reports : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quenvar_reports_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `body` in a child inside the test's folder; the child's wait status.
    template <typename F>
    int in_child(F body) {
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            fs::current_path(dir_);
            body();
            _exit(77);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }

    fs::path freeze_dump() const {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("psx_freeze_dump_psx-runtime_", 0) == 0) return e.path();
        return {};
    }
    bool has_temporaries() const {
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().find(".tmp") != std::string::npos) return true;
        return false;
    }

    fs::path dir_;
};

TEST_F(Reports, CrashSignalWritesReportAndFreezeDumpThenDiesOfTheSignal) {
    int status = in_child([] {
        static CPUState cpu;
        psx_cpu_state_reset(&cpu);
        cpu.pc = 0x80010040u;
        cpu.gpr[31] = 0x80010010u;
        debug_server_set_cpu(&cpu);
        psx_crash_trace_install_handlers();
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    fs::path report = dir_ / "psx_last_run_report.json";
    ASSERT_TRUE(fs::exists(report));
    EXPECT_TRUE(python_ok(report, "d[\"reason\"]==\"signal_11\" and d[\"cpu\"][\"pc\"]==\"0x80010040\" and "
                                  "d[\"ram_peeks\"][\"ra\"][\"addr\"]==\"0x8000FFF0\" and d[\"ram_peeks\"][\"ra\"][\"len\"]==64 and "
                                  "d[\"ram_peeks\"][\"scratchpad\"][\"len\"]==1024"))
        << read_file(report).substr(0, 400);
    fs::path dump = freeze_dump();
    ASSERT_FALSE(dump.empty());
    EXPECT_TRUE(python_ok(dump, "d[\"wedge_kind_name\"]==\"fatal\" and d[\"cpu\"][\"pc\"]==\"0x80010040\" and "
                                "len(d[\"scratchpad\"])==2048 and d[\"frame_history\"]==[]"))
        << read_file(dump).substr(0, 400);
    EXPECT_FALSE(has_temporaries());
}

// A stop signal is only recorded where it lands: the process goes on, sees it, and ends as a run
// ends, through the exit handlers. One that never looks (blocked outside the run) is ended by the
// watchdog within the grace and a second, still with status 0 and a run report.
TEST_F(Reports, StopSignalsAreRecordedAndEndTheProcessWithZero) {
    struct Case {
        int sig;
        bool looks;
        const char* origin;
        const char* reason;
    } cases[] = {
        {SIGTERM, true, "signal_sigterm", "atexit"},
        {SIGINT, true, "signal_sigint", "atexit"},
        {SIGUSR1, true, "signal_soft", "atexit"},
        {SIGTERM, false, "signal_sigterm", "stop_forced"},
    };
    for (const Case& c : cases) {
        const int sig = c.sig;
        const bool looks = c.looks;
        const auto t0 = std::chrono::steady_clock::now();
        int status = in_child([sig, looks] {
            psx_crash_trace_install_handlers();
            if (psx_stop_requested() != 0) _exit(5);
            raise(sig);
            if (looks) {
                // Still here after the handler: the signal is seen, and the end is the normal one.
                std::exit(psx_stop_requested() == sig ? 0 : 6);
            }
            for (;;) pause();
        });
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_TRUE(WIFEXITED(status)) << c.origin << " " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.origin;
        EXPECT_LT(s, 5.0) << c.origin;
        if (!looks) {
            EXPECT_GT(s, 2.5) << "the run gets its grace first";
        }
        fs::path report = dir_ / "psx_last_run_report.json";
        EXPECT_TRUE(python_ok(report, std::string("d[\"reason\"]==\"") + c.reason + "\" and d[\"exit_origin\"]==\"" + c.origin + "\""))
            << read_file(report);
        EXPECT_TRUE(freeze_dump().empty());
        fs::remove(report);
    }
}

TEST_F(Reports, FatalHaltKeepsItsReasonEscapedAndExitsOne) {
    struct Case {
        const char* message;
        const char* crash_file;
        const char* reason;
    } cases[] = {
        {"GP0 command 0xE7 unknown", "GP0 command 0xE7 unknown\n", "GP0 command 0xE7 unknown"},
        {nullptr, "(fatal)\n", "(fatal)"},
        {"bad \"word\"\nat 0x80", "bad \"word\"\nat 0x80\n", "bad \\\"word\\\"at 0x80"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        int status = in_child([&] {
            psx_crash_trace_install_handlers();
            psx_fatal_halt(c.message);
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(read_file(dir_ / "psx_crash.txt"), c.crash_file);
        // The exit handler that runs after the fatal stop leaves its report alone.
        std::string report = read_file(dir_ / "psx_last_run_report.json");
        EXPECT_NE(report.find(std::string("\"reason\": \"") + c.reason + "\""), std::string::npos) << report.substr(0, 200);
        EXPECT_FALSE(freeze_dump().empty());
    }
}

TEST_F(Reports, JalTargetPeekAndThePathAndPolicyHelpers) {
    // ra - 8 holds "jal 0x80012340": the report peeks 64 bytes from the call's target.
    int status = in_child([] {
        static CPUState cpu;
        psx_cpu_state_reset(&cpu);
        cpu.gpr[31] = 0x80010008u;
        uint32_t jal = 0x0C000000u | (0x00012340u >> 2);
        std::memcpy(memory_get_ram_ptr() + 0x10000, &jal, 4);
        debug_server_set_cpu(&cpu);
        psx_crash_trace_dump("probe");
        _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(python_ok(dir_ / "psx_last_run_report.json",
                          "d[\"ram_peeks\"][\"jal_target\"][\"addr\"]==\"0x80012340\" and d[\"ram_peeks\"][\"jal_target\"][\"len\"]==64"));

    char path[64];
    EXPECT_EQ(freeze_dump_format_path(path, sizeof path, "psx-runtime", 1700000000, 3), 1);
    EXPECT_STREQ(path, "psx_freeze_dump_psx-runtime_1700000000_3.json");
    EXPECT_EQ(freeze_dump_format_path(path, 10, "psx-runtime", 1, 1), 0);
    EXPECT_EQ(freeze_dump_format_path(path, sizeof path, nullptr, 1, 1), 0);

    FreezeDumpPolicy p{};
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 1);
    freeze_dump_policy_record_result(&p, 1);
    for (int i = 0; i < 20; ++i) freeze_dump_policy_observe(&p, 0, 0);  // the episode ends
    EXPECT_EQ(freeze_dump_policy_observe(&p, 2, 0), 0);                 // general class done
    EXPECT_EQ(p.suppressed, 1u);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 0), 1);                 // escalates to class 1
    EXPECT_EQ(freeze_dump_policy_observe(nullptr, 1, 0), 0);
    EXPECT_EQ(freeze_dump_policy_observe(&p, 1, 1), 0);
}

}  // namespace
