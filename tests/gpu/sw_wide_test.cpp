// Software rasterizer wide surfaces: lifetime, lookup, the third draw and its mapping, clears, output.
#include "sw_fixture.h"

class SwWide : public SwRaster {
protected:
    // Surface pixel at 1x surface coordinates of the current scale.
    static uint16_t surf(const uint16_t* s, int x, int y) { return s[(size_t)y * sw::g_wide_w * sw::g_scale + x]; }
};

TEST_F(SwWide, ConfigureKeepsSurfacesOnlyForTheSameWidth) {
    sw_wide_configure(400, 40);
    uint16_t* a = sw_wide_set_target(0);
    ASSERT_NE(a, nullptr);
    sw_draw_flat_rect(10, 10, 1, 1, 0x1234);
    sw_wide_configure(400, 30);  // same width: surfaces and current kept, margin updated
    EXPECT_EQ(sw::g_wide_off, 30);
    EXPECT_EQ(sw::g_wide_cur, a);
    EXPECT_EQ(surf(a, 50, 10), 0x1234);
    sw_wide_configure(432, 40);  // new width: all freed, nothing current
    EXPECT_EQ(sw::g_wide_cur, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sw::g_wide_base[i], -1);
    uint16_t* b = sw_wide_set_target(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(surf(b, 50, 10), 0);  // fresh and black
    sw_wide_configure(0, 40);
    EXPECT_EQ(sw_wide_width(), 0);
    EXPECT_EQ(sw_wide_set_target(0), nullptr);
}

TEST_F(SwWide, AtMostFourFrameBuffers) {
    sw_wide_configure(400, 40);
    uint16_t* got[5];
    for (int i = 0; i < 5; ++i) got[i] = sw_wide_set_target(i * 320);
    for (int i = 0; i < 4; ++i) EXPECT_NE(got[i], nullptr) << i;
    EXPECT_EQ(got[4], nullptr);
    EXPECT_EQ(sw_wide_set_target(320), got[1]);  // found again
    sw_renderer_set_scale(2);                    // a scale change frees every surface
    EXPECT_EQ(sw::g_wide_cur, nullptr);
    EXPECT_EQ(sw::g_wide_base[0], -1);
}

TEST_F(SwWide, DrawsAreShiftedByTheMargin) {
    sw_wide_configure(400, 40);
    uint16_t* s = sw_wide_set_target(0);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x0001);
    EXPECT_EQ(surf(s, 40, 0), 0x0001);
    EXPECT_EQ(surf(s, 43, 0), 0x0001);
    EXPECT_EQ(surf(s, 39, 0), 0);
    EXPECT_EQ(surf(s, 44, 0), 0);
    sw_draw_line(5, 20, 7, 20, 0x0002);
    EXPECT_EQ(surf(s, 45, 20), 0x0002);
    EXPECT_EQ(surf(s, 47, 20), 0x0002);
    EXPECT_EQ(px(5, 20), 0x0002);  // the 1x draw happens as well

    // A rectangle covering the native picture spans the whole surface.
    sw_draw_flat_rect(0, 100, 320, 10, 0x0003);
    EXPECT_EQ(surf(s, 0, 100), 0x0003);
    EXPECT_EQ(surf(s, 399, 109), 0x0003);
    sw_draw_flat_rect(10, 120, 20, 1, 0x0004);  // a smaller one is only shifted
    EXPECT_EQ(surf(s, 49, 120), 0);
    EXPECT_EQ(surf(s, 50, 120), 0x0004);
    EXPECT_EQ(surf(s, 69, 120), 0x0004);
    EXPECT_EQ(surf(s, 70, 120), 0);

    // A frame buffer at x 320 shifts by its own base.
    uint16_t* s2 = sw_wide_set_target(320);
    sw_draw_flat_rect(330, 130, 1, 1, 0x0005);
    EXPECT_EQ(surf(s2, 50, 130), 0x0005);
    sw_wide_disable_target();
    sw_draw_flat_rect(331, 130, 1, 1, 0x0006);
    EXPECT_EQ(surf(s2, 51, 130), 0);
}

TEST_F(SwWide, ViewShiftAndPadsLimitColumns) {
    sw_wide_configure(400, 40);
    uint16_t* s = sw_wide_set_target(0);
    sw_wide_set_view(1, -10, 45, 300);
    sw_draw_flat_rect(0, 0, 200, 1, 0x0007);  // surface columns 30..229, clipped to 45..99
    for (int x = 0; x < 400; ++x) EXPECT_EQ(surf(s, x, 0) != 0, x >= 45 && x < 100) << x;
    sw_wide_set_view(0, -10, 45, 300);  // disabled view: everything taken as 0
    EXPECT_EQ(sw::view_shift, 0);
    EXPECT_EQ(sw::view_pad_left, 0);
}

TEST_F(SwWide, PreciseVerticesAtScale) {
    sw_renderer_set_scale(2);
    sw_wide_configure(400, 40);
    uint16_t* s = sw_wide_set_target(0);
    sw_set_precise_triangle(1, 1 << 15, 0, (4 << 16) + (1 << 15), 0, 1 << 15, 4 << 16);  // x + 0.5
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x0001);
    EXPECT_EQ(surf(s, 80, 0), 0);  // R(0.5 * 2) + 2 * 40 = 81
    EXPECT_EQ(surf(s, 81, 0), 0x0001);
}

TEST_F(SwWide, ClearsAndMargins) {
    sw_wide_configure(400, 40);
    uint16_t* s = sw_wide_set_target(0);
    sw_wide_clear_margins(0, 10, 2, 0x0009, 3);
    for (int x = 0; x < 400; ++x) {
        EXPECT_EQ(surf(s, x, 10) != 0, x < 40 || x >= 360) << x;
        EXPECT_EQ(surf(s, x, 11) != 0, x < 40 || x >= 360) << x;
    }
    EXPECT_EQ(surf(s, 0, 9), 0);
    EXPECT_EQ(surf(s, 0, 12), 0);
    sw_wide_clear_margins(0, 20, 1, 0x0009, 2);  // right only
    EXPECT_EQ(surf(s, 0, 20), 0);
    EXPECT_EQ(surf(s, 399, 20), 0x0009);
    sw_wide_configure(400, 0);
    sw_wide_clear_margins(0, 30, 1, 0x0009, 3);  // no margin: nothing
    EXPECT_EQ(surf(s, 0, 30), 0);
    sw_wide_clear(0, 510, 10, 0x000A);  // rows clamp to the surface
    EXPECT_EQ(surf(s, 0, 511), 0x000A);
    EXPECT_EQ(surf(s, 399, 510), 0x000A);
    EXPECT_EQ(surf(s, 0, 509), 0);
    uint16_t* other = sw_wide_set_target(64);  // clears create their surface when needed
    sw_wide_disable_target();
    sw_wide_clear(128, 0, 1, 0x000B);
    EXPECT_NE(other, nullptr);
    uint16_t* third = sw_wide_set_target(128);
    EXPECT_EQ(surf(third, 5, 0), 0x000B);
}

TEST_F(SwWide, DisplayAndDump) {
    uint32_t out[400 * 2];
    EXPECT_EQ(sw_render_wide_display(out, 1600, 0, 0, 2), 0);  // wide rendering off
    sw_wide_configure(400, 40);
    EXPECT_EQ(sw_render_wide_display(out, 1600, 0, 0, 2), 0);  // no surface for this frame buffer
    uint16_t* s = sw_wide_set_target(0);
    s[5 * 400 + 3] = 0x001F;
    s[511 * 400 + 3] = 0x7C00;
    EXPECT_EQ(sw_render_wide_display(out, 1600, 0, 5, 2), 800);
    EXPECT_EQ(out[3], 0xFFFF0000u);
    EXPECT_EQ(out[400 + 3], 0xFF000000u);
    EXPECT_EQ(sw_render_wide_display(out, 1600, 0, 511, 2), 800);  // rows past the end repeat the last
    EXPECT_EQ(out[3], 0xFF0000FFu);
    EXPECT_EQ(out[403], 0xFF0000FFu);

    std::vector<uint32_t> full(400 * 512);
    int w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(full.data(), 400 * 512 - 1, &w, &h, 0), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(sw_wide_dump_full(full.data(), 400 * 512, &w, &h, 0), 400 * 512);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(full[5 * 400 + 3], 0xFFFF0000u);
    EXPECT_EQ(sw_wide_dump_full(full.data(), 400 * 512, nullptr, nullptr, 999), 0);
}

TEST_F(SwWide, BackgroundStretchMapping) {
    sw_wide_configure(400, 40);
    sw_wide_set_target(0);
    const int saved = g_ws_bd_stretch_pct;
    g_ws_bd_stretch_pct = 125;  // n = 320, centre 160
    EXPECT_EQ(sw::wide_stretch_x(0), -40);
    EXPECT_EQ(sw::wide_stretch_x(320), 360);
    EXPECT_EQ(sw::wide_stretch_x(160), 160);
    g_ws_bd_stretch_pct = 0;  // automatic factor: 400 / 320
    EXPECT_EQ(sw::wide_stretch_x(0), -40);
    EXPECT_EQ(sw::wide_stretch_x(1), -39);  // -38.75 rounds away from zero
    g_ws_bd_stretch_pct = saved;
}

TEST_F(SwWide, EmitTileSetsStateAndDrawsIntoTheBand) {
    sw_wide_configure(400, 40);
    uint16_t* s = sw_wide_set_target(0);
    for (int u = 0; u < 16; ++u)
        for (int v = 0; v < 16; ++v) px(64 + u, v) = rgb15(16, 16, 16);
    sw_wide_emit_tile(8, 0, 0, 0, 0, 0, 0, 1 | 2 << 7, 0x0040FF, 0, 5, 0);
    EXPECT_EQ(sw::g_mod_r, 31);
    EXPECT_EQ(sw::g_mod_g, 8);
    EXPECT_EQ(sw::g_semi_trans_mode, 1);
    EXPECT_EQ(surf(s, 40, 7), 0);  // above the band
    EXPECT_EQ(surf(s, 40, 8), rgb15(31, 8, 0));
    EXPECT_EQ(surf(s, 55, 15), rgb15(31, 8, 0));
    EXPECT_EQ(surf(s, 56, 15), 0);
    EXPECT_EQ(lit_count(), 256);  // 1x VRAM holds only the texture: the tile is not drawn there
}
