#include "core/scheduler.h"

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/crash_report.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"

namespace {

using core_test::FakeBios;
using core_test::GuestRam;

class Scheduler : public core_test::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        core_test::reset_clock();
        psx_devices_set_table(core_test::FakeDevices::table());
        GuestRam::clear();
        FakeBios::reset();
        FakeBios::activate();
        interrupts_init();
        psx_clear_return_to_lobby();
    }
    void TearDown() override {
        psx_bios_deactivate();
        psx_devices_set_table(nullptr);
        InTempDir::TearDown();
    }
};

int g_top_runs = 0;
int top_level_returns(CPUState* c) {
    g_top_runs += 1;
    c->pc = 0;
    return 0;
}

TEST_F(Scheduler, TopLevelReturnWithoutThreadTablesEndsTheRun) {
    FakeBios::add(0x1FC00000, top_level_returns);
    CPUState cpu = core_test::fresh_cpu();
    g_top_runs = 0;
    psx_scheduler_run(&cpu);
    EXPECT_EQ(g_top_runs, 1);
    EXPECT_EQ(g_sched_escape.kind, PSX_ESCAPE_FINISHED);
    EXPECT_EQ(g_in_scheduler_run, 0);
}

// Leaves the guest in the middle of everything and checks what the loop repaired.
struct Seen {
    int32_t depth;
    uint32_t bail;
    int32_t defer;
    uint32_t batch;
} g_seen;
int g_resumed = 0;

int messes_up_then_resumes(CPUState*) {
    g_psx_cyc_bb_defer = 3;
    g_psx_cyc_batch = 17;
    g_psx_call_bail = 1;
    g_psx_dispatch_depth = 5;
    psx_scheduler_resume_at(0xBFC07000u);
}

int resumed_here(CPUState* c) {
    g_resumed += 1;
    g_seen = {g_psx_dispatch_depth, g_psx_call_bail, g_psx_cyc_bb_defer, g_psx_cyc_batch};
    c->pc = 0;
    return 0;
}

TEST_F(Scheduler, EscapeBackIntoTheLoopClearsDepthBailDeferAndBatch) {
    FakeBios::add(0x1FC06000, messes_up_then_resumes);
    FakeBios::add(0x1FC07000, resumed_here);
    CPUState cpu = core_test::fresh_cpu();
    cpu.pc = 0xBFC06000u;
    g_resumed = 0;
    psx_scheduler_run(&cpu);
    ASSERT_EQ(g_resumed, 1);
    EXPECT_EQ(g_seen.depth, 1) << "only the loop that runs the resumed code";
    EXPECT_EQ(g_seen.bail, 0u);
    EXPECT_EQ(g_seen.defer, 0);
    EXPECT_EQ(g_seen.batch, 0u);
    EXPECT_EQ(psx_scheduler_top_level_resume_active(), 1);
    psx_scheduler_top_level_resume_clear();
}

int asks_for_the_lobby(CPUState*) {
    g_psx_cyc_bb_defer = 2;
    psx_request_return_to_lobby();
    return 0;
}

TEST_F(Scheduler, ReturnToLobbyLeavesTheRun) {
    FakeBios::add(0x1FC00000, asks_for_the_lobby);
    CPUState cpu = core_test::fresh_cpu();
    psx_scheduler_run(&cpu);
    EXPECT_EQ(g_sched_escape.kind, PSX_ESCAPE_LOBBY);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    psx_clear_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
}

TEST_F(Scheduler, LobbyRequestOutsideTheRunOnlySetsTheFlag) {
    psx_request_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
    EXPECT_EQ(psx_return_to_lobby_requested(), 0);
}

TEST_F(Scheduler, ResumeAtANonDispatchablePcHalts) {
    struct { uint32_t pc; const char* text; } cases[] = {
        {0, "savestate restore: non-dispatchable resume PC 0x00000000\n"},
        {0x80000048u, "savestate restore: non-dispatchable resume PC 0x80000048\n"},
    };
    for (auto& c : cases) {
        EXPECT_EXIT(psx_scheduler_resume_at(c.pc), ::testing::ExitedWithCode(1), "non-dispatchable");
        EXPECT_EQ(crash_text(), c.text);
    }
}

TEST_F(Scheduler, DispatchableExcludesZeroAndTheSentinel) {
    EXPECT_FALSE(psx_is_dispatchable(0));
    EXPECT_FALSE(psx_is_dispatchable(0x80000048u));
    EXPECT_TRUE(psx_is_dispatchable(0x80000050u));
}

TEST_F(Scheduler, BailLedgerCountsRepeatsInOneSlot) {
    uint32_t ra, pc, ssp, gsp, unique;
    uint64_t count;
    psx_bail_ledger_top(&ra, &pc, &ssp, &gsp, &count, &unique);
    const uint32_t unique_before = unique;
    psx_bail_record(0x80012340u, 0x801FFE00u, 0xDEAD0000u, 0x801FFD00u);
    psx_bail_record(0x80012340u, 0x801FFE00u, 0xDEAD0000u, 0x801FFD00u);
    psx_bail_ledger_top(&ra, &pc, &ssp, &gsp, &count, &unique);
    EXPECT_EQ(unique - unique_before, 1u);
    EXPECT_EQ(ra, 0x80012340u);
    EXPECT_EQ(pc, 0xDEAD0000u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(g_bail_first_site_ra, 0x80012340u);
}

// A guest thread switch through the kernel's change-thread call: the switch escapes to the loop,
// which restores the target's registers from its control block and runs it; when the target's top
// level returns, the loop switches back to the thread it left.
constexpr uint32_t kTcbArray = 0x80002000u;
constexpr uint32_t kCell = 0x80001F00u;
std::vector<uint32_t> g_trace;

void write_tables() {
    GuestRam::ww(0x108, kCell);
    GuestRam::ww(0x110, kTcbArray);
    GuestRam::ww(0x114, 2 * 192);
    GuestRam::ww(kCell, kTcbArray);           // thread 0 is current
    GuestRam::ww(kTcbArray, 0x4000);
    GuestRam::ww(kTcbArray + 192, 0x4000);
    GuestRam::ww(kTcbArray + 192 + 0x88, 0xBFC09000u);  // thread 1 starts here
    GuestRam::ww(kTcbArray + 192 + 0x08 + 4 * 16, 0x1111);  // its s0
}

int main_thread(CPUState* c) {
    if (c->pc == 0xBFC08010u) {  // resumed behind the change-thread call
        g_trace.push_back(2);
        c->pc = 0;
        return 0;
    }
    g_trace.push_back(1);
    c->gpr[4] = 3;
    c->gpr[5] = kTcbArray + 192;
    c->gpr[31] = 0xBFC08010u;
    c->pc = 0xBFC08008u;  // address of the SYSCALL
    if (psx_syscall(c, 0)) return 0;
    c->pc = 0;
    return 0;
}
int main_thread_cont(CPUState* c) {
    c->pc = 0xBFC08010u;
    return main_thread(c);
}
int other_thread(CPUState* c) {
    g_trace.push_back(c->gpr[16]);
    c->pc = 0;
    return 0;
}

TEST_F(Scheduler, ChangeThreadSwitchesAndComesBack) {
    CPUState cpu = core_test::fresh_cpu();
    cpu.pc = 0xBFC08000u;  // no thread tables yet: the loop starts from pc
    g_trace.clear();
    // The tables appear once the guest runs, as the kernel sets them up.
    FakeBios::add(0x1FC08000, [](CPUState* c) { write_tables(); return main_thread(c); });
    FakeBios::add(0x1FC08010, main_thread_cont);
    FakeBios::add(0x1FC09000, other_thread);
    psx_scheduler_run(&cpu);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{1, 0x1111, 2}));
    EXPECT_EQ(GuestRam::rw(kCell), kTcbArray) << "back on thread 0";
    EXPECT_EQ(GuestRam::rw(kTcbArray + 0x88), 0xBFC08010u) << "thread 0 saved with resume = r31";
}

}  // namespace

namespace {

// A thread switch made by an interrupt handler while compiled code is on the host stack is deferred
// to the next check point, which saves the interrupted thread there and escapes to the loop.
int irq_main(CPUState* c) {
    write_tables();
    g_trace.push_back(1);
    GuestRam::ww(0x80, 0x3C1A8000u);  // vector: lui k0, 0x8000 ; addiu k0, k0, 0x6000
    GuestRam::ww(0x84, 0x275A6000u);
    interrupts_write_mask(1);
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
    c->cop0[PSX_COP0_SR] = 0x401;
    g_psx_cyc_bb_defer = 1;  // as inside a generated body
    psx_check_interrupts_at(c, 0x80010000u);
    g_trace.push_back(GuestRam::rw(kCell) == kTcbArray ? 2 : 99);  // switch deferred: still thread 0
    psx_check_interrupts_at(c, 0x80010040u);                      // escapes to the loop
    g_trace.push_back(98);
    c->pc = 0;
    return 0;
}

int irq_handler_switches(CPUState* c) {
    GuestRam::ww(kCell, kTcbArray + 192);  // the kernel makes thread 1 current
    interrupts_write_stat(0);
    uint32_t& sr = c->cop0[PSX_COP0_SR];
    sr = (sr & ~0x3Fu) | ((sr >> 2) & 0xF);
    psx_rfe_mark_escape();
    c->pc = c->cop0[PSX_COP0_EPC];
    return 0;
}

int thread1_checks_the_repair(CPUState* c) {
    g_trace.push_back(c->gpr[16]);
    g_trace.push_back(uint32_t(g_psx_cyc_bb_defer));
    c->pc = 0;
    return 0;
}

TEST_F(Scheduler, HandlerThreadSwitchIsDeferredThenEscapesToTheLoop) {
    FakeBios::add(0x1FC08000, irq_main);
    FakeBios::add(0x00006000, irq_handler_switches);
    FakeBios::add(0x1FC09000, thread1_checks_the_repair);
    CPUState cpu = core_test::fresh_cpu();
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    cpu.pc = 0xBFC08000u;
    g_trace.clear();
    psx_scheduler_run(&cpu);
    psx_irq_set_cause_ptr(nullptr);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{1, 2, 0x1111, 0}));
    EXPECT_EQ(GuestRam::rw(kTcbArray + 0x88), 0x80010040u) << "thread 0 saved at the deferring check point";
    EXPECT_EQ(GuestRam::rw(kCell), kTcbArray + 192);
}

}  // namespace
