// GP1 display control, GPUSTAT and GPUREAD.
#include <gtest/gtest.h>

#include <cstring>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_snapshot.h"
#include "recording_backend.h"
#include "private_dir.h"

namespace {

class Gp1 : public ::testing::Test {
protected:
    void SetUp() override { rec::install(); }
};

TEST_F(Gp1, StatusAfterResetHasExactlyDisabledAndReadyBits) {
    EXPECT_EQ(gpu_read_gpustat(), (1u << 23) | (1u << 26) | (1u << 28));
    gpu_write_gp1(0x03000000u);  // display on
    gpu_write_gp1(0x04000002u);  // DMA direction 2
    gpu_write_gp1(0x0800007Fu);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_read_gpustat(), (1u << 23) | (1u << 26) | (1u << 28)) << "GP1 00 restores the reset state";
}

TEST_F(Gp1, ResetSendsTheEmptyDrawingAreaToTheBackend) {
    // The registers say 0,0-0,0 after a reset; the backend, fresh from its own reset, must clip to
    // that too, or a command stream draws differently live and after a state load.
    gpu_write_gp0(0xE3000000u | 5u << 10 | 5u);
    gpu_write_gp0(0xE4000000u | 200u << 10 | 300u);
    rec::calls().clear();
    gpu_write_gp1(0x00000000u);
    const auto& calls = rec::calls();
    size_t init_at = calls.size(), area_at = calls.size();
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i] == "init") init_at = i;
        if (calls[i].rfind("draw_area", 0) == 0) area_at = i;
    }
    ASSERT_LT(init_at, calls.size());
    ASSERT_LT(area_at, calls.size()) << "no drawing area sent";
    EXPECT_GT(area_at, init_at) << "the area must follow the backend's reset";
    EXPECT_EQ(calls[area_at], "draw_area 0 0 0 0");
    EXPECT_EQ(gpu_core::g.draw_area_right, 0);
}

TEST_F(Gp1, StatusFields) {
    gpu_write_gp0(0xE1000FFFu);
    gpu_write_gp0(0xE6000003u);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x04000003u);
    gpu_write_gp1(0x080000FFu);
    const uint32_t s = gpu_read_gpustat();
    EXPECT_EQ(s & 0x7FF, 0x7FFu);
    EXPECT_EQ((s >> 11) & 3, 3u);
    EXPECT_EQ((s >> 14) & 1, 1u) << "reverse";
    EXPECT_EQ((s >> 15) & 1, 1u) << "texture disable";
    EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu) << "hres2, hres1, vres, PAL, 24-bit, interlace";
    EXPECT_EQ((s >> 23) & 1, 0u);
    EXPECT_EQ((s >> 25) & 1, 1u);
    EXPECT_EQ((s >> 29) & 3, 3u);
    gpu_write_gp1(0x04000000u);
    EXPECT_EQ((gpu_read_gpustat() >> 25) & 1, 0u);
}

TEST_F(Gp1, InfoQueriesLatchTheirValues) {
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    EXPECT_EQ(gpu_read_gpuread(), 2u) << "latch keeps its value";
    gpu_write_gp1(0x10000006u);
    EXPECT_EQ(gpu_read_gpuread(), 2u) << "index 6 leaves the latch";
    gpu_write_gp1(0x1F000008u);
    EXPECT_EQ(gpu_read_gpuread(), 0u);
}

TEST_F(Gp1, VramReadOfThreePixelsTakesTwoReads) {
    uint16_t* v = gpu_get_vram();
    v[7 * 1024 + 4] = 0x1111;
    v[7 * 1024 + 5] = 0x2222;
    v[7 * 1024 + 6] = 0x3333;
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(0x00070004u);
    gpu_write_gp0(0x00010003u);
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00003333u) << "after the read, the last value repeats";
}

TEST_F(Gp1, VerticalRangeReversedGivesZeroHeightAndKeepsPreviousHeight) {
    gpu_write_gp1(0x08000010u);  // 24-bit
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    gpu_write_gp1(0x07000000u | 16u << 10 | 256u);  // y2 < y1
    int hs, he, vs, ve;
    gpu_get_crtc_debug(&hs, &he, &vs, &ve, nullptr, nullptr);
    EXPECT_EQ(vs, 256);
    EXPECT_EQ(ve, 16);
    uint8_t snap[GPU_SNAPSHOT_BYTES];
    ASSERT_TRUE(gpu_snapshot_write(snap));
    uint32_t prev_h;
    std::memcpy(&prev_h, snap + 284, 4);
    EXPECT_EQ(prev_h, 240u) << "the reversed range keeps the last nonzero height";
    // Height 0 differs from 240: presents are held for three VBlanks.
    int skipped = 0;
    for (int i = 0; i < 5; ++i) {
        gpu_vblank_tick();
        skipped += gpu_depth24_present_hold_tick();
    }
    EXPECT_EQ(skipped, 3);
}

TEST_F(Gp1, DisplayModeSwitchesVideoStandardOnlyThroughGp1) {
    gpu_set_power_on_video_mode(1);
    gpu_init();
    EXPECT_NE(gpu_read_gpustat() & (1u << 20), 0u) << "power-on mode re-applied after init";
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 20), 0u) << "GP1 00 returns to NTSC";
    gpu_set_power_on_video_mode(0);
}

TEST_F(Gp1, ResetKeepsVram) {
    gpu_get_vram()[100] = 0x1234;
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_get_vram()[100], 0x1234);
    gpu_init();
    EXPECT_EQ(gpu_get_vram()[100], 0);
}

TEST_F(Gp1, DisplayAreaRemembersFourDistinctFrameBuffers) {
    gpu_core::ws_fb_n = 0;
    for (uint32_t x : {0u, 320u, 0u, 640u, 960u}) gpu_write_gp1(0x05000000u | x);
    ASSERT_EQ(gpu_core::ws_fb_n, 4);
    EXPECT_EQ((std::vector<int>(gpu_core::ws_fb_base, gpu_core::ws_fb_base + 4)), (std::vector<int>{0, 320, 640, 960}));
    gpu_write_gp1(0x05000000u | 128u);
    EXPECT_EQ((std::vector<int>(gpu_core::ws_fb_base, gpu_core::ws_fb_base + 4)), (std::vector<int>{320, 640, 960, 128}));
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_core::ws_fb_n, 4) << "no reset clears the list";
}

using Gp1Death = Gp1;

TEST_F(Gp1Death, UnknownCommandsHalt) {
    EXPECT_EXIT((enter_private_dir(), gpu_write_gp1(0x09000001u)), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x09 \\(word 0x09000001\\)");
    EXPECT_EXIT((enter_private_dir(), gpu_write_gp1(0x0F123456u)), ::testing::ExitedWithCode(1),
                "GPU GP1 unknown command 0x0F \\(word 0x0F123456\\)");
    EXPECT_EXIT((enter_private_dir(), gpu_write_gp1(0x20000000u)), ::testing::ExitedWithCode(1), "GPU GP1 unknown command 0x20");
    EXPECT_EXIT((enter_private_dir(), gpu_write_gp1(0xFF000000u)), ::testing::ExitedWithCode(1), "GPU GP1 unknown command 0x3F");
}

}  // namespace
