// The admission barrier and the soft exit over a fake netplay core and a scripted clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "netplay/match/match_control.h"
#include "netplay/match/match_texts.h"

namespace {

// What the fake core answers and what the barrier did to it. The fields above the counters are set
// by a test before it enters the loop; passes, calls and exit_status are read afterwards.
struct Fake {
    uint64_t now = 1000;
    bool running = true;
    int32_t lead = 0;
    int32_t lead_step = 0;  // added to the lead on every pass
    // Zero means that no mismatch was noted.
    uint32_t mismatch_since = 0;
    bool disconnect = false;
    int admit_after = -1;  // passes until the core admits; -1 never
    int passes = 0;
    std::vector<std::string> calls;
    // Stays -1 as long as nothing asked for the process to end.
    int exit_status = -1;
};
// The operations are lambdas without captures, so they reach their state through this global.
// SetUp replaces it before each test.
Fake f;

NetplayMatchOps fake_ops() {
    // Starting from the default set leaves a usable entry in any operation that is not replaced
    // below.
    NetplayMatchOps o = netplay_default_match_ops();
    o.active = [] { return 1; };
    o.is_running = [] { return f.running ? 1 : 0; };
    o.admit_wait_info = [](char* stall, size_t size, uint32_t* sim, int32_t* lead) {
        if (stall && size) stall[0] = '\0';
        // The simulated frame is the same on every pass, so a change of the lead is the only
        // progress the barrier can see here.
        if (sim) *sim = 7;
        if (lead) *lead = f.lead;
    };
    // One pump is one pass, and it alone moves the clock, by 500 ms. sleep_ms and wait_recv do
    // nothing, so ninety seconds of waiting cost no real time.
    o.pump = [] {
        ++f.passes;
        f.lead += f.lead_step;
        f.now += 500;
    };
    o.touch_peer_liveness = [] { f.calls.push_back("touch"); };
    o.peer_disconnected = [](uint32_t) { return f.disconnect ? 1 : 0; };
    o.in_load_barrier = [] { return 0; };
    o.boot_mismatch_since_ms = [] { return f.mismatch_since; };
    o.consume_load_apply_failed = [] { return 0; };
    o.input_desync = [](uint32_t*, uint32_t*, uint32_t*) { return 0; };
    o.needs_local_sample = [] { return 0; };
    o.tip_holding = [] { return 0; };
    // pump counts the pass first, so admit_after = 3 admits once the third pump has run.
    o.poll_admit = [] { return f.admit_after >= 0 && f.passes >= f.admit_after ? 1 : 0; };
    o.flush_resume = [] {};
    o.wait_recv = [](int) {};
    o.shutdown = [] { f.calls.push_back("shutdown"); };
    o.now_ms = [] { return f.now; };
    o.sleep_ms = [](uint32_t) {};
    o.poll_host_events = [] { return 0; };
    // The real end of the process would stop the loop; here the test asks the loop to leave.
    o.end_process = [](int status) {
        f.exit_status = status;
        psx_request_return_to_lobby();
    };
    return o;
}

class Barrier : public ::testing::Test {
protected:
    // The variable is cleared before the operations are installed, and the tests set their own
    // value after that. This works because the limit is read on first use and not at installation.
    void SetUp() override {
        f = Fake{};
        ops_ = fake_ops();
        unsetenv("PSX_NET_ADMIT_STALL_MS");
        netplay_set_match_ops(&ops_);
        g_netplay_from_lobby = 0;
        g_netplay_exit_reason_text = nullptr;
        psx_clear_return_to_lobby();
    }
    void TearDown() override {
        // The operations were handed over by address, so they are withdrawn before the fixture
        // that holds them goes away.
        netplay_set_match_ops(nullptr);
        psx_clear_return_to_lobby();
        unsetenv("PSX_NET_ADMIT_STALL_MS");
    }
    NetplayMatchOps ops_{};
};

TEST_F(Barrier, StallLimitIsReadOnceAndClamped) {
    struct Case {
        const char* value;
        uint32_t limit;
    };
    // Both bounds, 2000 and 600000, are accepted. A value outside them or no number at all gives
    // the default of 20000 and not the nearer bound: 1999 becomes 20000.
    const Case cases[] = {{"1999", 20000}, {"2000", 2000}, {"600000", 600000}, {"600001", 20000}, {"x", 20000}};
    for (const Case& c : cases) {
        // Installing the operations again makes the limit be read afresh; otherwise every case
        // would see the answer of the first.
        netplay_set_match_ops(&ops_);
        setenv("PSX_NET_ADMIT_STALL_MS", c.value, 1);
        EXPECT_EQ(netplay_admit_stall_limit_ms(), c.limit) << c.value;
        setenv("PSX_NET_ADMIT_STALL_MS", "5000", 1);
        EXPECT_EQ(netplay_admit_stall_limit_ms(), c.limit) << "read once";
    }
}

TEST_F(Barrier, AdmittedFrameLeavesWithoutEndingTheMatch) {
    f.admit_after = 3;
    netplay_barrier_admit(0);
    EXPECT_EQ(f.passes, 3);
    EXPECT_EQ(f.exit_status, -1);
    // The single entry also proves that shutdown was not called.
    EXPECT_EQ(f.calls, std::vector<std::string>{"touch"}) << "liveness is touched on the first pass only";
}

TEST_F(Barrier, AConstantLeadEndsTheMatchAfterTheLimit) {
    setenv("PSX_NET_ADMIT_STALL_MS", "2000", 1);
    netplay_barrier_admit(0);
    EXPECT_EQ(f.exit_status, 1);
    EXPECT_STREQ(g_netplay_exit_reason_text, "The match ended: the players' games stopped running in step.");
    // The clock moves in steps of 500 ms, so the limit is noticed at the end of a pass; the upper
    // bound allows three passes beyond it.
    EXPECT_GE(f.now - 1000, 2000u);
    EXPECT_LE(f.now - 1000, 3500u);
}

TEST_F(Barrier, AGrowingLeadKeepsRestartingTheClock) {
    setenv("PSX_NET_ADMIT_STALL_MS", "2000", 1);
    // The lead differs on every pass, so no stretch of 2000 ms without a change ever builds up.
    f.lead_step = 1;
    f.admit_after = 40;  // 20 s of waiting, far past the limit
    netplay_barrier_admit(0);
    EXPECT_EQ(f.exit_status, -1);
    EXPECT_EQ(f.passes, 40);
}

TEST_F(Barrier, ALinkThatNeverComesUpEndsAfterNinetySeconds) {
    f.running = false;
    netplay_barrier_admit(0);
    EXPECT_EQ(f.exit_status, 1);
    EXPECT_STREQ(g_netplay_exit_reason_text, "The match ended: could not connect to the other player in time.");
    // Before the match runs, a limit of its own applies: the wait outlasts the 20000 ms stall
    // default, at 500 ms a pass at least 180 passes.
    EXPECT_GE(f.now - 1000, 90000u);
}

TEST_F(Barrier, ADisconnectWithAPendingBootMismatchIsABootMismatch) {
    f.disconnect = true;
    f.mismatch_since = 0x7FFFFFFF;  // noted, but not yet held for 3 s on the host's clock
    netplay_barrier_admit(0);
    // Both conditions hold at once, and the mismatch decides the sentence although a disconnect
    // has one of its own.
    EXPECT_STREQ(g_netplay_exit_reason_text, netplay_exit_reason_text("netplay_boot_mismatch"));
    EXPECT_EQ(f.exit_status, 1);
}

TEST_F(Barrier, SoftExitStatusesAndTheLobby) {
    struct Case {
        const char* reason;
        int from_lobby;
        int status;
        bool has_text;
    };
    // A status of -1 means that the process is not ended: the same link stall gives 1 when started
    // directly and only a return when started from the lobby. The sentence is set in both.
    const Case cases[] = {
        {"sdl_window_close", 0, 0, false}, {"netplay_barrier_escape", 0, 0, false}, {"menu_quit", 0, 0, false},
        {"netplay_link_stall", 0, 1, true}, {"netplay_start_failed", 0, 1, false},  {"netplay_link_stall", 1, -1, true},
    };
    for (const Case& c : cases) {
        // Called by hand to clear the fake, the sentence and the lobby request left by the case
        // before. The lobby flag must be set after it, since SetUp zeroes that too.
        SetUp();
        g_netplay_from_lobby = c.from_lobby;
        netplay_soft_exit(c.reason);
        EXPECT_EQ(f.exit_status, c.status) << c.reason;
        EXPECT_EQ(g_netplay_exit_reason_text != nullptr, c.has_text) << c.reason;
        EXPECT_EQ(f.calls.back(), "shutdown") << c.reason;
        // True in every case, by two routes: from the lobby the soft exit asks for the return,
        // otherwise the fake end_process does.
        EXPECT_EQ(psx_return_to_lobby_requested() != 0, c.from_lobby != 0 || c.status >= 0) << c.reason;
    }
}

TEST(BarrierInert, ReturnsAtOnceWithThisBuildsCore) {
    // Null brings back the operations of this build, whose core is inactive, so the call has to
    // return without the fake clock.
    netplay_set_match_ops(nullptr);
    netplay_barrier_admit(0);
    SUCCEED();
}

TEST(StartFailure, TheNoLibrarySentenceAndItsLogLine) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.slot = 1;
    testing::internal::CaptureStderr();
    const std::string text = netplay_start_failure(-1, cfg);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "This build has no netplay: it was built without the netplay library.");
    // The three escapes are a UTF-8 dash. The peer is empty because the defaults name none.
    EXPECT_EQ(log, "quenvar: netplay start failed (-1) \xE2\x80\x94 " + text + " (slot=1 bind=0.0.0.0:7777 peer=)\n");
}

}  // namespace
