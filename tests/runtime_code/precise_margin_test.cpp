// PSX_PRECISE_MARGIN widens the distance at which a block is sliced (read once, so a program of its own).
#include <cstdlib>

#include "core/generated/dispatch.h"
#include "core/timing/video_timing.h"
#include "runtime_code/precise_slice.h"
#include "tests/runtime_code/machine_fixture.h"

namespace {

using namespace rc_test;
using SliceMargin = rc_test::Machine;

TEST_F(SliceMargin, AMarginReachesTheEvent) {
    setenv("PSX_PRECISE_MARGIN", "200", 1);
    code(0x80100000u, {addiu(8, 0, 1), jr(31), kNop});
    cpu.gpr[31] = 0;
    i_mask = 1;
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 100);
    g_psx_precise_slice = 1;
    EXPECT_EQ(psx_slice_block_impl(&cpu, 0x80100000u, 3, 0), 1) << "200 + 3 reaches the event 100 cycles away";
    EXPECT_EQ(cpu.gpr[8], 1u);
    g_psx_precise_slice = 0;
}

}  // namespace
