// GP1 display control, GPUSTAT and GPUREAD.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/gpu_internal.h"
#include "gpu/gpu_snapshot.h"
#include "recording_backend.h"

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
    gpu_write_gp1(0x09000001u);  // texture disable allowed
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
    EXPECT_EQ((s >> 29) & 3, 3u);
}

// Bit 25, the DMA request, follows the direction: 0 when off, 1 for CPU to GPU (the FIFO has room,
// a block may come), and for VRAM to CPU only while a read has pixels to send (bit 27).
TEST_F(Gp1, DmaRequestFollowsTheDirection) {
    struct Case {
        uint32_t dir;
        bool reading;
        uint32_t want;
    };
    const Case cases[] = {{0, false, 0}, {0, true, 0}, {1, false, 1}, {2, false, 1}, {3, false, 0}, {3, true, 1}};
    for (const Case& c : cases) {
        gpu_write_gp1(0x01000000u);  // command reset: no read left from the case before
        if (c.reading) {
            gpu_write_gp0(0xC0000000u);
            gpu_write_gp0(0x00000000u);
            gpu_write_gp0(0x00010002u);  // 2 x 1: one word to read
        }
        gpu_write_gp1(0x04000000u | c.dir);
        const uint32_t s = gpu_read_gpustat();
        EXPECT_EQ((s >> 25) & 1, c.want) << "direction " << c.dir << (c.reading ? ", reading" : "");
        EXPECT_EQ((s >> 27) & 1, c.reading ? 1u : 0u) << "direction " << c.dir;
        if (c.reading) {
            gpu_read_gpuread();
            EXPECT_EQ((gpu_read_gpustat() >> 25) & 1, c.dir == 0 || c.dir == 3 ? 0u : 1u)
                << "the read's last word taken, direction " << c.dir;
        }
    }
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
    v[7 * 1024 + 7] = 0x4444;
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(0x00070004u);
    gpu_write_gp0(0x00010003u);
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u) << "the high half is the pixel after the last";
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u) << "after the read, the last value repeats";
}

// Two pixels a word in row order across the rows; a read of an odd count ends with the pixel right
// of its last one, on the last row (wrapping at the VRAM's right edge).
TEST_F(Gp1, OddVramReadsEndWithThePixelAfterTheLast) {
    uint16_t* v = gpu_get_vram();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) v[y * 1024 + x] = (uint16_t)(y * 7 + x * 13 + 1);
    auto px = [&](int x, int y) { return (uint32_t)v[(y & 511) * 1024 + (x & 1023)]; };
    struct Case {
        int x, y, w, h;
    } cases[] = {{40, 9, 1, 1}, {40, 9, 3, 3}, {40, 9, 5, 1}, {1023, 30, 1, 1}, {1022, 511, 3, 1}, {8, 8, 3, 2}};
    for (const Case& c : cases) {
        gpu_write_gp0(0xC0000000u);
        gpu_write_gp0((uint32_t)c.y << 16 | (uint32_t)c.x);
        gpu_write_gp0((uint32_t)c.h << 16 | (uint32_t)c.w);
        std::vector<uint32_t> order;
        for (int r = 0; r < c.h; ++r)
            for (int k = 0; k < c.w; ++k) order.push_back(px(c.x + k, c.y + r));
        if (order.size() & 1) order.push_back(px(c.x + c.w, c.y + c.h - 1));
        for (size_t i = 0; i < order.size(); i += 2)
            EXPECT_EQ(gpu_read_gpuread(), order[i] | order[i + 1] << 16) << c.w << "x" << c.h << " word " << i / 2;
        EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u) << c.w << "x" << c.h;
    }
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

// Commands are bits 29-24 of the word; nothing a program writes stops the GPU. 0A-0F and 21-3F
// (and 20 with other values than the two it knows) change nothing a program can see.
TEST_F(Gp1, EveryCommandNumberIsTakenAndTheUndefinedOnesChangeNothing) {
    gpu_write_gp0(0xE1000123u);
    gpu_write_gp1(0x10000007u);
    const uint32_t status = gpu_read_gpustat();
    std::vector<uint32_t> quiet;
    for (uint32_t c = 0x0A; c <= 0x0F; ++c) quiet.push_back(c);
    for (uint32_t c = 0x20; c <= 0x3F; ++c) quiet.push_back(c);
    for (uint32_t c : quiet)
        for (uint32_t high : {0x00u, 0x40u, 0x80u, 0xC0u}) {
            gpu_write_gp1((c | high) << 24 | 0x00FFFFFFu);
            gpu_write_gp1((c | high) << 24 | 0x00000123u);
            EXPECT_EQ(gpu_read_gpustat(), status) << std::hex << (c | high);
            EXPECT_EQ(gpu_read_gpuread(), 2u) << std::hex << (c | high);
        }
    // The mirrors act as their command.
    gpu_write_gp1(0x83000000u);  // 03: display on
    EXPECT_EQ(gpu_read_gpustat() & (1u << 23), 0u);
    gpu_write_gp1(0x44000002u);  // 04: DMA direction 2
    EXPECT_EQ((gpu_read_gpustat() >> 29) & 3, 2u);
    gpu_write_gp1(0xD0000008u);  // 10: info 8
    EXPECT_EQ(gpu_read_gpuread(), 0u);
    gpu_write_gp1(0x40000000u);  // 00: reset
    EXPECT_EQ(gpu_read_gpustat(), (1u << 23) | (1u << 26) | (1u << 28));
}

// GP0 E1's bit 11 reaches GPUSTAT bit 15 only while GP1 09 (or the older GP1 20 with 501h) allows it;
// the permission is read at the next E1 and outlives GP1 00, not a power-on.
TEST_F(Gp1, TextureDisableNeedsItsPermission) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    struct Step {
        uint32_t gp1, e1;  // kNone: not written
        uint32_t bit15;
    } steps[] = {
        {kNone, 0xE1000800u, 0},       {0x09000001u, kNone, 0},       {kNone, 0xE1000800u, 1},
        {0x09000000u, kNone, 1},       {kNone, 0xE1000800u, 0},       {0x20000501u, 0xE1000800u, 1},
        {0x20000123u, 0xE1000800u, 1}, {0x20000504u, 0xE1000800u, 0}, {0xC9000001u, 0xE1000800u, 1},
        {kNone, 0xE1000000u, 0},       {0x00000000u, kNone, 0},       {kNone, 0xE1000800u, 1},
    };
    for (const Step& s : steps) {
        if (s.gp1 != kNone) gpu_write_gp1(s.gp1);
        if (s.e1 != kNone) gpu_write_gp0(s.e1);
        EXPECT_EQ((gpu_read_gpustat() >> 15) & 1, s.bit15) << std::hex << s.gp1 << " " << s.e1;
    }
    gpu_init();
    gpu_write_gp0(0xE1000800u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 15), 0u) << "power-on takes the permission back";
}

}  // namespace
