// Precise slices and the lockstep trace.
#include "core/generated/dispatch.h"
#include "core/timing/video_timing.h"
#include "runtime_code/lockstep.h"
#include "runtime_code/precise_slice.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

using namespace rc_test;
using Slice = rc_test::Machine;

// The next device event (a VBlank enabled in I_MASK) lies `ahead` cycles away.
void next_event_in(uint32_t ahead) {
    // Bit 0 is the VBlank interrupt. Clearing I_STAT leaves no interrupt already pending, so the
    // coming VBlank is the nearest event. `ahead` must not exceed the VBlank period, or the
    // subtraction would wrap.
    i_mask = 1;
    i_stat = 0;
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - ahead);
}

TEST_F(Slice, OnlyBlocksNearAnEventAreSlicedAndOnlyWhenSwitchedOn) {
    code(0x80100000u, {addiu(8, 0, 1), addiu(9, 0, 2), jr(31), kNop});
    // A zero return address makes the final jump end at pc 0, which is checked below as proof that
    // the slice reached the return.
    cpu.gpr[31] = 0;
    next_event_in(100);
    g_psx_precise_slice = 0;
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80100000u, 3, 0), 0) << "slicing off";
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, 0u) << "PSX_PRECISE_SLICE unset";
    g_psx_precise_slice = 1;
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80100000u, 3, 0), 0) << "3 instructions end 100 cycles before the event";
    // The counter is global, so the test compares it with its value just before the forced slice.
    const uint64_t fired = g_slice_fired;
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80100000u, 3, 1), 1) << "forced";
    EXPECT_EQ(g_slice_fired, fired + 1);
    EXPECT_EQ(cpu.gpr[9], 2u);
    EXPECT_EQ(cpu.pc, 0u) << "the slice ran to the return";
    EXPECT_EQ(g_slice_exit_reason, uint32_t(PSX_SLICE_EXIT_WANTED));
    EXPECT_EQ(g_precise_mode, 0);
    g_psx_precise_slice = 0;
}

TEST(Lockstep, TraceRecordsReplaysAndOverflows) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_read_hook(0x80001000u, 4, 0x11);
    ls_write_hook(0x80001004u, 2, 0x22);
    uint32_t n = 0;
    int saw = -1;
    ASSERT_EQ(ls_shadow_record_end(&n, &saw), 1);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(saw, 0);

    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    // A mismatch yields 0 instead of the recorded 0x11. In the report, `exp` holds the address
    // asked for during replay and `act` the recorded one.
    EXPECT_EQ(ls_read_hook(0x80001008u, 4, 0), 0u) << "a read at another address";
    uint32_t idx, kind, pc, addr, exp, act;
    EXPECT_EQ(ls_shadow_replay_end(&idx, &kind, &pc, &addr, &exp, &act), 0);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(exp, 0x80001008u);
    EXPECT_EQ(act, 0x80001000u);

    // Beginning again rewinds the same trace. A matching read returns the recorded value, not the
    // 0 passed in.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(ls_read_hook(0x80001000u, 4, 0), 0x11u);
    ls_write_hook(0x80001004u, 2, 0x22);
    EXPECT_EQ(ls_shadow_replay_end(&idx, &kind, &pc, &addr, &exp, &act), 1);

    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // One access more than the trace holds. The recording is then unusable as a whole, so a replay
    // must refuse to begin.
    for (uint32_t i = 0; i < LS_TRACE_MAX + 1; ++i) ls_read_hook(i * 4, 4, i);
    EXPECT_EQ(ls_trace_overflowed(), 1);
    EXPECT_EQ(ls_shadow_record_end(&n, &saw), 0) << "the 65,537th access overflows";
    EXPECT_EQ(ls_shadow_replay_begin(), 0);

    // An end without a begin stays at 0 and does not go negative, so the next begin still returns
    // 1.
    EXPECT_EQ(ls_suppress_end(), 0);
    EXPECT_EQ(g_ls_suppress_record, 0);
    EXPECT_EQ(ls_suppress_begin(), 1);
    EXPECT_EQ(ls_suppress_end(), 0);

    char buf[512];
    const int len = ls_get_func_json(buf, sizeof buf);
    EXPECT_GT(len, 0);
    EXPECT_EQ(std::string(buf).rfind("{\"found\":0,\"kind\":\"none\",", 0), 0u) << buf;
    EXPECT_EQ(std::string(buf).substr(size_t(len) - 3), "[]}");
}

}  // namespace
