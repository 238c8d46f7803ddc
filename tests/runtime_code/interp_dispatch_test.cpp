// The interpreter's dispatch: one block for kernel-area entries, the instruction guard, the
// recursion limit, span failures, and unrunnable addresses.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/generated/dispatch.h"

#include "tests/guest/no_bios.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

using namespace rc_test;
using Dispatch = rc_test::Machine;

constexpr uint32_t T0 = 8, T1 = 9;

// First in the program: the limit is read once, at the first dispatch.
TEST(DispatchLimits, RecursionLimitHasAFloorOf32) {
    setenv("PSX_RECURSION_LIMIT", "10", 1);
    EXPECT_EQ(dirty_ram_recursion_limit(), 32u);
}

TEST_F(Dispatch, AKernelAreaEntryInterpretsOneBlock) {
    code(0x80002000u, {addiu(T0, 0, 1), j(0x80002100u), addiu(T1, 0, 2)});
    code(0x80002100u, {addiu(T0, 0, 99)});
    const uint64_t blocks = g_dirty_ram_blocks_run;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80002000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80002100u);
    EXPECT_EQ(cpu.gpr[T0], 1u);
    EXPECT_EQ(cpu.gpr[T1], 2u);
    EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1);
}

TEST_F(Dispatch, OverlaySpaceChainsBlocksUntilCleanCode) {
    // Above the overlay floor every page is changed code: the jump's target goes on in one dispatch.
    code(0x80100000u, {addiu(T0, 0, 1), j(0x80100100u), kNop});
    code(0x80100100u, {addiu(T1, 0, 5), jr(31), kNop});
    cpu.gpr[31] = 0;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[T1], 5u);
}

TEST_F(Dispatch, AnEndlessLoopYieldsAtTheInstructionGuard) {
    code(0x80100000u, {beq(0, 0, -1), kNop});
    const uint64_t yields = g_dirty_ram_guard_yields;
    const uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, 0), 1);
    EXPECT_EQ(cpu.pc, 0x80100000u);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    EXPECT_EQ(g_dirty_ram_insns_run - insns, 2u * 1000000u) << "a million branches with their delay slots";
}

TEST_F(Dispatch, UnrunnableAddressesAreHandedBack) {
    code(0x80100000u, {0x4C000000u});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80100000u, 0), 0) << "a refused first instruction (COP3)";
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x1F800000u, 0), 0) << "the scratchpad";
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x1F000000u, 0), 0) << "the empty expansion region";
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0xC0050000u, 0), 0) << "kseg2 is no RAM";
    code(0x80100200u, {addiu(T0, 0, 1), addiu(T0, 0, 2)});
    EXPECT_EQ(dirty_ram_dispatch(&cpu, 0x80100202u, 0), 0) << "a misaligned address in changed code";
    // A refusal later in the block ends the dispatch with pc 0 and is recorded.
    code(0x80100100u, {addiu(T0, 0, 1), 0x13u << 26});
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x80100100u, 0), 1);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, 0x80100104u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, 0x80100100u);
}

TEST_F(Dispatch, SpanFailuresRecordTheirCase) {
    uint32_t rec[8];
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80100000u, 0x80100000u, 100), 0);
    dirty_ram_span_last_failure(rec);
    EXPECT_EQ(rec[0], uint32_t(SPAN_FAIL_ARGS));
    EXPECT_EQ(rec[1], 0x80100000u);
    EXPECT_EQ(rec[2], 0x80100000u);
    EXPECT_EQ(rec[3], 0x80100000u);
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80100000u, 0xA0100010u, 100), 0) << "segments differ";

    code(0x80050000u, {j(0x80060000u), kNop, kNop, kNop});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80050000u, 0x80050010u, 100), 0);
    dirty_ram_span_last_failure(rec);
    EXPECT_EQ(rec[0], uint32_t(SPAN_FAIL_LEFT)) << "a plain jump out of the span";
    EXPECT_EQ(rec[1], 0x80060000u);

    code(0x80050100u, {beq(0, 0, -1), kNop, kNop});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80050100u, 0x80050108u, 1000), 0);
    dirty_ram_span_last_failure(rec);
    EXPECT_EQ(rec[0], uint32_t(SPAN_FAIL_BUDGET));

    code(0x80050200u, {addiu(T0, 0, 3), addiu(T1, T0, 4), kNop});
    EXPECT_EQ(dirty_ram_run_span(&cpu, 0x80050200u, 0x80050208u, 1000), 1);
    EXPECT_EQ(cpu.gpr[T1], 7u);
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);
}

// Code that the CPU's own stores put into RAM below the floor (pages no one marked changed), in any
// segment that maps RAM, runs: its blocks chain across clean pages in one dispatch.
TEST_F(Dispatch, CodeStoredIntoCleanRamRunsInterpreted) {
    for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        SCOPED_TRACE(seg);
        const uint32_t a = seg | 0x00050000u, b = seg | 0x00061000u;
        const uint32_t words_a[] = {addiu(T0, 0, 1), j(b), addiu(T1, 0, 2), kNop, addiu(T0, T0, 10), jr(31), kNop};
        const uint32_t words_b[] = {addiu(T1, T1, 5), j(a + 16), kNop};
        for (uint32_t i = 0; i < 7; ++i) psx_write_word(a + 4 * i, words_a[i]);
        for (uint32_t i = 0; i < 3; ++i) psx_write_word(b + 4 * i, words_b[i]);
        ASSERT_EQ(dirty_ram_is_dirty(a & 0x1FFFFFFFu), 0) << "plain stores leave the page clean";
        ASSERT_EQ(dirty_ram_is_dirty(b & 0x1FFFFFFFu), 0);
        cpu.gpr[31] = 0x80070000u;
        const uint64_t blocks = g_dirty_ram_blocks_run;
        ASSERT_EQ(dirty_ram_dispatch(&cpu, a, 0x80070000u), 1);
        EXPECT_EQ(cpu.gpr[T0], 11u);
        EXPECT_EQ(cpu.gpr[T1], 7u);
        EXPECT_EQ(cpu.pc, 0x80070000u);
        EXPECT_EQ(g_dirty_ram_blocks_run, blocks + 1) << "one dispatch";
    }
}

// Code in the I/O ports runs what the ports answer: DMA channel 1's address register holds "jr a3",
// its count register a no-op.
TEST_F(Dispatch, CodeInTheIoPortsRunsWhatThePortsAnswer) {
    psx_write_word(0x1F801090u, jr(7));
    psx_write_word(0x1F801094u, kNop);
    ASSERT_EQ(psx_read_word(0x1F801090u), jr(7)) << "the register keeps the word";
    cpu.gpr[7] = 0x80050100u;
    ASSERT_EQ(dirty_ram_dispatch(&cpu, 0x1F801090u, 0x80050100u), 1);
    EXPECT_EQ(cpu.pc, 0x80050100u);
}

TEST_F(Dispatch, AJumpIntoUnmappedSpaceEndsWithAReportOfTheAddress) {
    code(0x80100000u, {jr(T0), kNop});
    cpu.gpr[T0] = 0x1F000000u;
    ASSERT_TRUE(psx_bios_activate(&guest_harness::kNoBios));
    // The child writes its crash report and freeze dump into a folder of its own, removed afterwards.
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("quenvar_dispatch_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto run = [&] {
        if (chdir(dir.c_str()) == 0) psx_dispatch(&cpu, 0x80100000u);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "unknown dispatch: addr=0x1F000000");
    std::filesystem::remove_all(dir);
    psx_bios_deactivate();
}

}  // namespace
