// The road of a frame through the real bus: ordering-table clear, a packet linked into the table,
// the linked-list DMA that feeds GP0 while the CPU is held, and the software rasterizer's pixels.
#include <gtest/gtest.h>

#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "gpu/dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"

namespace {

constexpr uint32_t kGp0 = 0x1F801810u, kGp1 = 0x1F801814u;

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override {
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_2MB);
        psx_cycles_reset_for_boot();
        g_psx_gcs_recip_q16 = 0x10000;
        psx_devices_set_table(nullptr);  // the linked devices
        i_stat = 0;
        gr_set_backend(GR_KIND_SOFTWARE);
        gpu_init();
        dma_init();
    }
    static uint16_t px(int x, int y) { return gpu_get_vram()[y * 1024 + x]; }
};

TEST_F(Pipeline, OrderingTableAndLinkedListDrawThroughTheBus) {
    psx_write_word(kGp1, 0x03000000u);                       // display on
    psx_write_word(kGp0, 0xE3000000u);                       // drawing area 0,0 ..
    psx_write_word(kGp0, 0xE4000000u | 239u << 10 | 319u);   // .. 319,239
    psx_write_word(kGp0, 0xE5000000u);
    // Ordering table of 8 slots at 0x80010000..0x8001001C, cleared by channel 6 from its last entry.
    psx_write_word(0x1F8010F0u, 0x0FFFFFFFu);
    psx_write_word(0x1F8010E0u, 0x8001001Cu);
    psx_write_word(0x1F8010E4u, 8);
    psx_write_word(0x1F8010E8u, 0x11000002u);
    EXPECT_EQ(psx_read_word(0x80010000u), 0x00FFFFFFu);
    EXPECT_EQ(psx_read_word(0x8001001Cu), 0x00010018u);
    // A fill packet (3 words) linked behind slot 5 (0x80010014).
    const uint32_t pkt = 0x80020000u;
    psx_write_word(pkt + 0, 0x03000000u | (psx_read_word(0x80010014u) & 0xFFFFFF));
    psx_write_word(pkt + 4, 0x020000FFu);  // red
    psx_write_word(pkt + 8, 0x00100020u);  // x 32, y 16
    psx_write_word(pkt + 12, 0x00080010u); // 16 x 8
    psx_write_word(0x80010014u, pkt & 0xFFFFFF);
    // And a flat triangle (4 words) behind slot 2.
    const uint32_t tri = 0x80020100u;
    psx_write_word(tri + 0, 0x04000000u | (psx_read_word(0x80010008u) & 0xFFFFFF));
    psx_write_word(tri + 4, 0x2000FF00u);  // green
    psx_write_word(tri + 8, 0x00640064u);  // (100, 100)
    psx_write_word(tri + 12, 0x00640078u); // (120, 100)
    psx_write_word(tri + 16, 0x00780064u); // (100, 120)
    psx_write_word(0x80010008u, tri & 0xFFFFFF);

    const uint64_t before = psx_cycle_count;
    psx_write_word(0x1F8010A0u, 0x8001001Cu);
    psx_write_word(0x1F8010A4u, 0);
    psx_write_word(0x1F8010A8u, 0x01000401u);
    EXPECT_EQ(psx_read_word(0x1F8010A8u) & (1u << 24), 0u) << "the walk ended before the store returned";
    EXPECT_EQ(psx_cycle_count - before, 8u + 4u + 5u) << "one cycle per word: 8 slot headers, the fill node 1 + 3, the triangle node 1 + 4";
    EXPECT_EQ(px(32, 16), 0x001F);
    EXPECT_EQ(px(47, 23), 0x001F);
    EXPECT_EQ(px(48, 16), 0x0000);
    EXPECT_EQ(px(102, 102), 0x03E0);
    EXPECT_EQ(psx_read_word(0x1F8010A0u), 0x00FFFFFFu);
}

TEST_F(Pipeline, UploadedClutTextureDrawsThroughThePort) {
    psx_write_word(kGp0, 0xE3000000u);
    psx_write_word(kGp0, 0xE4000000u | 511u << 10 | 1023u);
    // A 4-bit texture page at x 640: every texel is index 1 (0x1111 holds four of them).
    psx_write_word(kGp0, 0xA0000000u);
    psx_write_word(kGp0, 0x00000280u);
    psx_write_word(kGp0, 0x00100004u);  // 4 x 16 VRAM pixels = 16 x 16 texels
    for (int i = 0; i < 32; ++i) psx_write_word(kGp0, 0x11111111u);
    // Its CLUT at (0, 480): entry 1 is pure blue.
    psx_write_word(kGp0, 0xA0000000u);
    psx_write_word(kGp0, 0x01E00000u);
    psx_write_word(kGp0, 0x00010010u);
    psx_write_word(kGp0, 0x7C000000u);  // entries 0, 1
    for (int i = 0; i < 7; ++i) psx_write_word(kGp0, 0);
    psx_write_word(kGp0, 0xE100000Au);  // page x 10 (640), 4-bit
    psx_write_word(kGp0, 0x65808080u);  // textured rectangle, raw texture
    psx_write_word(kGp0, 0x000A000Au);  // at (10, 10)
    psx_write_word(kGp0, 0x78000000u);  // u 0, v 0, CLUT (0, 480)
    psx_write_word(kGp0, 0x00100010u);  // 16 x 16
    EXPECT_EQ(px(10, 10), 0x7C00);
    EXPECT_EQ(px(25, 25), 0x7C00);
    EXPECT_EQ(px(26, 10), 0x0000);
    EXPECT_EQ(psx_read_word(kGp1) & 0x1FF, 0x00Au) << "GPUSTAT shows the page";
}

}  // namespace
