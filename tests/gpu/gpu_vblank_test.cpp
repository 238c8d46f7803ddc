// VBlank tick, the presenter hand-off and the GPUSTAT poll hack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>

#include "core/irq/interrupts.h"
#include "gpu/gpu_diag.h"
#include "recording_backend.h"

namespace {

// Drives the VBlank tick, the deferred-present calls and GPUSTAT polling, and checks the counters
// and statistics they leave behind. The fixture resets the GPU on a recording renderer, zeroes the
// shared counters and registers the callback, which counts each call and can arm a further present
// from inside itself. The counters are file-wide, so a test relies on SetUp having run first, and
// TearDown unregisters the callback again.
int g_presents = 0;
int g_rearm = 0;

void present() {
    ++g_presents;
    // The budget makes a re-arming chain end. With 2, the first and second calls arm another
    // present and the third does not, so one flush gives three presents.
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

TEST_F(Vblank, DrawOffsetStatisticsMoveToTheLastFrameAtVblank) {
    gpu_vblank_tick();  // start from a clean frame
    // The offset's y sits in 11 bits from bit 11 up. -3 goes in as 0x7FD and must come back
    // sign-extended as the minimum.
    for (int y : {5, -3, 40}) gpu_write_gp0(0xE5000000u | ((uint32_t)y & 0x7FF) << 11);
    int32_t mn, mx, n;
    gpu_vblank_tick();
    gpu_get_draw_offset_stats(&mn, &mx, &n);
    EXPECT_EQ(mn, -3);
    EXPECT_EQ(mx, 40);
    EXPECT_EQ(n, 3);
    gpu_vblank_tick();  // a frame without offsets keeps the last statistics
    gpu_get_draw_offset_stats(&mn, &mx, &n);
    EXPECT_EQ(n, 3);
}

TEST_F(Vblank, SplitScreenHalvesAgeAcrossFrames) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);  // 320 wide
    gpu_write_gp0(0xE3000000u);  // left half 0..159
    gpu_write_gp0(0xE4000000u | 239u << 10 | 159u);
    gpu_vblank_tick();
    uint8_t left, right;
    uint16_t w, h;
    gpu_get_split_screen(&left, &right, &w, &h);
    EXPECT_EQ(left, 0);
    // No draw area has covered the right half yet, which reads as 255 rather than as an age.
    EXPECT_EQ(right, 255);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    gpu_vblank_tick();
    gpu_get_split_screen(&left, &right, nullptr, nullptr);
    EXPECT_EQ(left, 1);
    gpu_write_gp0(0xE3000000u | 160u);  // right half 160..319
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    gpu_vblank_tick();
    gpu_get_split_screen(&left, &right, nullptr, nullptr);
    EXPECT_EQ(left, 2);
    EXPECT_EQ(right, 0);
}

TEST_F(Vblank, PollCountResetsEveryFrameAndPollHackForcesVblankOnlyWhenEnabled) {
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    const uint64_t raised0 = gpu_pollhack_raise_count();
    for (int i = 0; i < 999; ++i) (void)gpu_read_gpustat();
    gpu_vblank_tick();  // resets the count
    // The tick has just raised bit 0, so it is cleared here to let the later check see the forced
    // VBlank alone.
    i_stat = 0;
    // Without the reset at the tick, these polls would continue from 999 and pass the threshold on
    // the first one.
    for (int i = 0; i < 999; ++i) (void)gpu_read_gpustat();
    EXPECT_EQ(gpu_pollhack_raise_count(), raised0);
    const uint32_t lcf = gpu_read_gpustat() >> 31;  // the 1000th poll forces a VBlank first
    EXPECT_EQ(gpu_pollhack_raise_count(), raised0 + 1);
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_EQ(lcf, 0u) << "the tick set lcf to 1; the forced VBlank flipped it back";
    unsetenv("PSX_POLLHACK_VBLANK");
}

}  // namespace
