// The software backend table and the gr_* forwards reaching the rasterizer through it.
#include "gpu/gr_backend.h"
#include "sw_fixture.h"

using SwBackend = SwRaster;

TEST_F(SwBackend, TableHasEveryOperationButTheFourItLacks) {
    EXPECT_STREQ(SW_BACKEND.name, "software");
    // Slots in table order after the name; 12 (dither), 41 (depth), 42 (HD note), 43 (upload window) are empty.
    const void* const* slots = reinterpret_cast<const void* const*>(&SW_BACKEND.init);
    for (int i = 1; i <= GR_BACKEND_OPERATION_COUNT; ++i) {
        const bool empty = i == 12 || i == 41 || i == 42 || i == 43;
        EXPECT_EQ(slots[i - 1] == nullptr, empty) << "slot " << i;
    }
}

TEST_F(SwBackend, ForwardsDrawIntoVramAndDitherChangesNothing) {
    gr_set_backend(GR_KIND_SOFTWARE);
    ASSERT_EQ(gr_current_table(), &SW_BACKEND);
    gr_init(vram.data());
    EXPECT_EQ(gr_wide_supported(), 1);
    auto draw = [&](int dither) {
        std::fill(vram.begin(), vram.end(), 0);
        gr_set_dither(dither);
        gr_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 40, 0, rgb15(31, 17, 5), 0, 30, rgb15(9, 31, 0));
        return vram;
    };
    const auto off = draw(0);
    EXPECT_GT(lit_count(), 500);
    EXPECT_EQ(draw(1), off);

    gr_vram_write(1024 + 3, 4, 0x1234);
    EXPECT_EQ(px(3, 4), 0x1234);
    EXPECT_EQ(gr_vram_read(3, 512 + 4), 0x1234);
    gr_wide_configure(400, 40);
    gr_wide_set_target(0);
    EXPECT_NE(sw::g_wide_cur, nullptr);
    gr_wide_disable_target();
    EXPECT_EQ(sw::g_wide_cur, nullptr);
}
