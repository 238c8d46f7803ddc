#include "core/fntrace.h"

#include <gtest/gtest.h>

#include "core/core_test_support.h"
#include "core/bus/memory.h"

namespace {

using core_test::GuestRam;

class FnTrace : public ::testing::Test {
protected:
    void SetUp() override {
        GuestRam::clear();
        cpu = core_test::fresh_cpu();
        fntrace_arm_clear();
        fntrace_clear();
        g_insn_log_frozen = 0;
    }
    CPUState cpu;
};

TEST_F(FnTrace, StackDomainRingRecordsOnlyMovesAcross64KiB) {
    cpu.gpr[29] = 0x801FFF00u;
    fntrace_record(&cpu, 0x80010000u);  // first sight: remembered
    const uint64_t seq = g_spdom_seq;
    struct { uint32_t sp; uint64_t recorded; } moves[] = {{0x801FFE00u, 0}, {0x800EFF00u, 1}, {0x800EF000u, 0}};
    for (auto m : moves) {
        const uint64_t before = g_spdom_seq;
        cpu.gpr[29] = m.sp;
        fntrace_record(&cpu, 0x80010000u);
        EXPECT_EQ(g_spdom_seq - before, m.recorded) << std::hex << m.sp;
    }
    const PsxStackDomainEntry& e = g_spdom_ring[seq & (PSX_SPDOM_RING_SIZE - 1)];
    EXPECT_EQ(e.prev_sp, 0x801FFE00u);
    EXPECT_EQ(e.new_sp, 0x800EFF00u);
}

TEST_F(FnTrace, DispatchToTheLowPageFreezesTheTraceForGood) {
    fntrace_arm(0x80020000u);
    fntrace_record(&cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace_seq, 1u);
    fntrace_record(&cpu, 0x80000080u);
    EXPECT_EQ(g_insn_log_frozen, 0u) << "0x80 is above the first 64 bytes";
    fntrace_record(&cpu, 0);
    EXPECT_EQ(g_insn_log_frozen, 1u);
    fntrace_record(&cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace_seq, 1u) << "armed targets are no longer traced";
}

TEST_F(FnTrace, GameEntryMarksTheStartOnce) {
    fntrace_set_game_range(0x80010000u, 0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&cpu, 0xBFC00400u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&cpu, 0x00010000u);  // same physical address as the entry
    EXPECT_EQ(fntrace_is_game_started(), 1);
    fntrace_restore_game_started(0);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "restoring a state with the flag 0 re-arms it";
    fntrace_record(&cpu, 0x80010000u);
    EXPECT_EQ(fntrace_is_game_started(), 1);
}

}  // namespace
