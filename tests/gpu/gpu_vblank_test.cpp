// VBlank tick, the presenter hand-off and the GPUSTAT poll hack.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/interrupts.h"
#include "gpu/gpu_diag.h"
#include "recording_backend.h"

namespace {

int g_presents = 0;
int g_rearm = 0;

void present() {
    ++g_presents;
    if (g_rearm > 0) {
        --g_rearm;
        gpu_vblank_arm_deferred_present();
    }
}

class Vblank : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install();
        g_presents = 0;
        g_rearm = 0;
        i_stat = 0;
        gpu_vblank_clear_deferred_present();
        gpu_set_vblank_callback(present);
    }
    void TearDown() override { gpu_set_vblank_callback(nullptr); }
};

TEST_F(Vblank, TickRaisesVblankAndPresentsAtOnceWithoutNetplay) {
    gpu_vblank_tick();
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(g_presents, 1);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_tick();
    EXPECT_EQ(g_presents, 1);
}

TEST_F(Vblank, DeferredPresentRunsUntilTheCallbackStopsRearming) {
    gpu_vblank_arm_deferred_present();
    EXPECT_EQ(gpu_vblank_present_pending(), 1);
    g_rearm = 2;
    gpu_vblank_flush_present();
    EXPECT_EQ(g_presents, 3);
    EXPECT_EQ(gpu_vblank_present_pending(), 0);
    gpu_vblank_flush_present();
    EXPECT_EQ(g_presents, 3) << "nothing pending";
}

TEST_F(Vblank, PollCountResetsEveryFrameAndPollHackForcesVblankOnlyWhenEnabled) {
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    const uint64_t raised0 = gpu_pollhack_raise_count();
    for (int i = 0; i < 999; ++i) (void)gpu_read_gpustat();
    gpu_vblank_tick();  // resets the count
    i_stat = 0;
    for (int i = 0; i < 999; ++i) (void)gpu_read_gpustat();
    EXPECT_EQ(gpu_pollhack_raise_count(), raised0);
    const uint32_t lcf = gpu_read_gpustat() >> 31;  // the 1000th poll forces a VBlank first
    EXPECT_EQ(gpu_pollhack_raise_count(), raised0 + 1);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(lcf, 0u) << "the tick set lcf to 1; the forced VBlank flipped it back";
    unsetenv("PSX_POLLHACK_VBLANK");
}

}  // namespace
