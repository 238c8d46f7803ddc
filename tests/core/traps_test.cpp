/*
 * Raises guest traps directly, by calling the trap entry points on a prepared CPU state with no
 * scheduler loop running. Traps that the guest survives are checked through the registers, COP0
 * values and g_pc0_reason they leave behind. Fatal ones end the process, so they run in a child
 * and are judged by exit code and by the crash report read back afterwards. Code words and tables
 * that the traps look at are first written into guest RAM.
 */
#include "core/traps.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/core_test_support.h"
#include "core/crash_report.h"
#include "core/irq/interrupts.h"

namespace {

using core_test::FakeBios;
using core_test::GuestRam;

// Each test gets a new fixture, so changes to cpu or guest RAM don't reach the next test. Within
// one test they do persist, which is why the loops below set their inputs again for each case.
class Traps : public core_test::InTempDir {
protected:
    void SetUp() override {
        InTempDir::SetUp();
        core_test::reset_clock();
        psx_devices_set_table(core_test::FakeDevices::table());
        GuestRam::clear();
        FakeBios::reset();
        FakeBios::activate();
        interrupts_init();
        cpu = core_test::fresh_cpu();
        // The largest cycle value as the next service point means no device service comes due
        // while a trap is being examined.
        psx_next_service_cycle = ~0ull;
    }
    void TearDown() override {
        psx_bios_deactivate();
        psx_devices_set_table(nullptr);
        InTempDir::TearDown();
    }
    CPUState cpu;
};

// SR 0x401 is the global enable (bit 0) plus one interrupt mask (bit 10). Call 1 clears only bit
// 0, giving 0x400, and returns in v0 whether interrupts were on: 1 the first time, 0 when
// repeated. Call 2 starts from SR 0 and must set both bits. A return of 0 means the call was
// completed without entering a guest handler.
TEST_F(Traps, CriticalSectionSyscallsChangeSrInPlace) {
    cpu.cop0[PSX_COP0_SR] = 0x401;
    cpu.gpr[PSX_REG_A0] = 1;
    cpu.pc = 0x80001230u;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 1u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 3u);
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.gpr[PSX_REG_V0], 0u) << "already inside the critical section";

    cpu.cop0[PSX_COP0_SR] = 0;
    cpu.gpr[PSX_REG_A0] = 2;
    EXPECT_EQ(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
}

TEST_F(Traps, OtherSyscallsEnterTheGuestHandler) {
    // Static storage lets the captureless handler below write these while the test body reads them
    // after the call.
    static uint32_t epc, cause, sr;
    FakeBios::add(0x80, [](CPUState* c) {
        epc = c->cop0[PSX_COP0_EPC];
        cause = c->cop0[PSX_COP0_CAUSE];
        sr = c->cop0[PSX_COP0_SR];
        c->pc = 0;
        return 0;
    });
    GuestRam::ww(0x80, 0x3C1A8000u);  // the kernel's handler is installed
    cpu.cop0[PSX_COP0_SR] = 0x401;
    // All five exception code bits start set, so the expected 0x20 (code 8, shifted left by 2)
    // shows that the old code is replaced and not merely ORed over. SR goes from 0x401 to 0x404
    // because the mode bits are pushed up by two.
    cpu.cop0[PSX_COP0_CAUSE] = 0x7C;
    cpu.gpr[PSX_REG_A0] = 9;
    cpu.pc = 0x80001230u;
    EXPECT_NE(psx_syscall(&cpu, 0), 0);
    EXPECT_EQ(epc, 0x80001230u);
    EXPECT_EQ(cause, 0x20u);
    EXPECT_EQ(sr, 0x404u);
}

TEST_F(Traps, FatalTrapsWriteTheirReport) {
    struct Case {
        const char* name;
        void (*run)(CPUState*);
        const char* report;
    };
    const Case cases[] = {
        {"syscall without handler",
         [](CPUState* c) { c->gpr[PSX_REG_A0] = 9; c->pc = 0x80001230u; psx_syscall(c, 0); },
         "SYSCALL 9 with no handler @ PC=0x80001230\n"},
        {"break", [](CPUState* c) { psx_break(c, 7, 0x80004000u); }, "BREAK @ PC=0x80004000, code=0x00007\n"},
        {"overflow", [](CPUState* c) { c->pc = 0xBFC01234u; psx_arith_overflow(c); }, "OVERFLOW @ PC=0xBFC01234\n"},
    };
    for (const Case& c : cases) {
        // The trap runs in a child process, so what it does to cpu is lost and the next case
        // starts from the same state. The full comparison of the report also shows that nothing
        // from an earlier case is left in front of it.
        EXPECT_EXIT(c.run(&cpu), ::testing::ExitedWithCode(1), "") << c.name;
        EXPECT_EQ(crash_text(), c.report) << c.name;
    }
}

TEST_F(Traps, MisalignedAccessReportShowsRegistersAndTheCallbackTable) {
    cpu.gpr[31] = 0x80001111u;
    cpu.gpr[16] = 0x16;
    // Entry 10 lies at 0x800DFF08, the word just before the mask at 0x800DFF0C.
    GuestRam::ww(0x800DFEE0u + 4 * 10, 0xCAFE0010u);
    GuestRam::ww(0x800DFF0Cu, 0x00000F0Fu);
    EXPECT_EXIT(psx_unaligned_access(&cpu, 0x80100002u, 0xBFC05000u), ::testing::ExitedWithCode(1), "ADEL");
    const std::string t = crash_text();
    EXPECT_EQ(t.rfind("ADEL: addr=0x80100002 PC=0xBFC05000 ra=0x80001111 v0=0x00000000 a0=0x00000000 t9=0x00000000 "
                      "(hit #1)\n  Callback table at 0x800DFEE0: [0]=0x00000000",
                      0),
              0u)
        << t;
    EXPECT_NE(t.find(" [10]=0xCAFE0010\n  Mask=0x00000F0F s0=0x00000016 s1=0x00000000 s2=0x00000000\n"),
              std::string::npos)
        << t;
}

// The jump case keeps the segment of the dispatched address: index 0x12345 times 4 is 0x48D14, in
// 0x80000000. A low half of 0x9230 is sign-extended by addiu, so 0x80010000 - 0x6DD0 gives
// 0x80009230.
TEST_F(Traps, UnknownTargetsDecodeSmallTrampolines) {
    struct Case {
        std::vector<uint32_t> words;
        uint32_t expect;
    };
    const Case cases[] = {
        {{0x08012345u}, 0x80048D14u},                                   // j
        {{0x3C088001u, 0x35082345u, 0x01000008u}, 0x80012345u},         // lui/ori/jr
        {{0x3C088001u, 0x25089230u, 0x01000008u}, 0x80009230u},         // lui/addiu/jr (negative low half)
        {{0x03E00008u}, 0x80001000u},                                   // jr ra
        {{0x2409FFF0u, 0x01200008u, 0x240A0005u}, 0xFFFFFFF0u},         // addiu t1, zero, -16; jr t1; addiu t2, zero, 5
    };
    for (const Case& c : cases) {
        // Without the clear, words of a longer trampoline would remain behind a shorter one and be
        // decoded with it.
        GuestRam::clear();
        for (size_t i = 0; i < c.words.size(); ++i) GuestRam::ww(0x10000 + 4 * i, c.words[i]);
        cpu.gpr[31] = 0x80001000u;
        psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000);
        EXPECT_EQ(cpu.pc, c.expect) << std::hex << c.words[0];
    }
    EXPECT_EQ(cpu.gpr[10], 5u) << "the delay slot's constant is loaded";
}

TEST_F(Traps, TableJumpTrampolineReadsItsTarget) {
    // lui t1, 0x8002 ; ori t1, t1, 0x0000 ; sll t2, t3, 2 ; addu t1, t1, t2 ; lw t1, 8(t1) ; nop ; jr t1
    const uint32_t words[] = {0x3C098002u, 0x35290000u, 0x000B5080u, 0x012A4821u, 0x8D290008u, 0, 0x01200008u};
    for (size_t i = 0; i < 7; ++i) GuestRam::ww(0x10000 + 4 * i, words[i]);
    cpu.gpr[11] = 3;
    // The load address is 0x80020000 + 3 * 4 + 8 = 0x80020014, so the result depends on the live
    // value of t3 and not on the code words alone.
    GuestRam::ww(0x20000 + 4 * 3 + 8, 0x80033330u);
    psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000);
    EXPECT_EQ(cpu.pc, 0x80033330u);
}

// The scratchpad is no code memory: a jump there is the bus error on fetch (code 6) at the target,
// in the segments that reach it, whatever words it holds; the mode stack is pushed.
TEST_F(Traps, AJumpIntoTheScratchpadIsABusErrorOnFetch) {
    for (uint32_t target : {0x1F800000u, 0x9F800100u, 0x1F8003FCu}) {
        cpu.cop0[PSX_COP0_SR] = 0x401u;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000400u;
        cpu.cop0[PSX_COP0_EPC] = 0;
        // An odd marker value, so a dispatch that left pc alone could not pass; the tests below do
        // the same with 5 and 9.
        cpu.pc = 7;
        psx_unknown_dispatch(&cpu, target, target & 0x1FFFFFFFu);
        EXPECT_EQ(cpu.pc, 0x80000080u) << std::hex << target;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], target);
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x00000418u) << "code 6, no branch delay, pending bits kept";
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x404u);
    }
    cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV;
    psx_unknown_dispatch(&cpu, 0x1F800010u, 0x1F800010u);
    EXPECT_EQ(cpu.pc, 0xBFC00180u) << "the ROM's vector while BEV is set";
}

TEST_F(Traps, QuietEndsAndFailFast) {
    psx_unknown_dispatch(&cpu, 0, 0);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u);
    cpu.pc = 5;
    psx_unknown_dispatch(&cpu, 0x80000E10u, 0xE10);
    EXPECT_EQ(cpu.pc, 0u);

    // Nothing recognisable: fail-fast by default.
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000), ::testing::ExitedWithCode(1), "FAIL-FAST");
    const std::string t = crash_text();
    EXPECT_EQ(t.rfind("FAIL-FAST unknown dispatch: addr=0x80010000 phys=0x00010000 ra=", 0), 0u) << t;
    EXPECT_NE(t.find("PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n"), std::string::npos) << t;
    // The sentinel outside a handler, with no asynchronous return pending, is just as unknown.
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80000048u, 0x48), ::testing::ExitedWithCode(1), "FAIL-FAST");
    // A misaligned target gets the long report.
    EXPECT_EXIT(psx_unknown_dispatch(&cpu, 0x80010002u, 0x10002), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80010002");
    EXPECT_EQ(crash_text().rfind("DISPATCH FATAL: misaligned target 0x80010002\n  aligned form: 0x80010000\n", 0), 0u);
}

// The child's registers vanish with it, so its verdict travels in the exit code: 0 for a quiet
// stop, 2 for a wrong state, both distinct from the 1 of a fail-fast exit. The value "0x" counts
// as off just as a plain 0 does.
TEST_F(Traps, FailFastOffTurnsUnknownTargetsIntoQuietStops) {
    // The switch is read once, at the first unrecognised target: run it in a child of its own.
    EXPECT_EXIT(
        {
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0x", 1);
            cpu.pc = 9;
            psx_unknown_dispatch(&cpu, 0x80010000u, 0x10000);
            std::exit(cpu.pc == 0 && g_pc0_reason == 4 ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
