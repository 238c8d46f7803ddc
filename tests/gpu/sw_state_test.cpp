// Software rasterizer state: scale bounds, faithful mode, setters and display conversion.
#include "sw_fixture.h"

using SwState = SwRaster;

// At scale 1 the high-resolution size still reads 1024x512 while g_hr is null, so a test may call
// the fixture's hr() only after asking for a scale of 2 or more.
TEST_F(SwState, ScaleIsClampedAndAllocatesBuffer) {
    struct Case {
        int request, scale, hr_w, hr_h;
        bool buffer;
    };
    // Requests below 1 become 1 and requests above 4 become 4: 9 gives 4 * 1024 = 4096 by 4 * 512
    // = 2048.
    const Case cases[] = {{-3, 1, 1024, 512, false}, {0, 1, 1024, 512, false}, {1, 1, 1024, 512, false},
                          {2, 2, 2048, 1024, true},   {3, 3, 3072, 1536, true}, {4, 4, 4096, 2048, true},
                          {9, 4, 4096, 2048, true}};
    for (const Case& c : cases) {
        sw_renderer_set_scale(c.request);
        EXPECT_EQ(sw_renderer_scale(), c.scale) << c.request;
        EXPECT_EQ(sw::g_hr_w, c.hr_w) << c.request;
        EXPECT_EQ(sw::g_hr_h, c.hr_h) << c.request;
        EXPECT_EQ(sw::g_hr != nullptr, c.buffer) << c.request;
    }
}

TEST_F(SwState, NewHighResolutionBufferStartsBlack) {
    // At scale 2 this pixel would cover columns and rows 6-7, inside the 8x8 block checked below,
    // so the test fails if a scale change copies VRAM up into the new buffer.
    px(3, 3) = 0x7FFF;
    sw_renderer_set_scale(2);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(hr(x, y), 0);
}

TEST_F(SwState, FaithfulModeOverridesFilterAndVertexExtras) {
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);  // the request comes back without a further call

    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1, 2, 3);
    EXPECT_EQ(sw::g_precise_valid, 1);
    EXPECT_EQ(sw::g_perspective_valid, 1);
    // Switching the mode on drops vertex extras that are already set, and the next call shows that
    // a request made while it is on is refused too.
    sw_set_faithful_authority(1);
    EXPECT_EQ(sw::g_precise_valid, 0);
    EXPECT_EQ(sw::g_perspective_valid, 0);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(sw::g_precise_valid, 0);
    sw_set_faithful_authority(0);
}

TEST_F(SwState, PerspectiveWeightsMustAllBePositive) {
    struct Case {
        float q0, q1, q2;
        int faithful;
        int valid, counted;
    };
    const float nan = __builtin_nanf("");
    // The third case counts a triangle that faithful mode then keeps from being valid, while bad
    // weights are not even counted. Comparisons with NaN are false, so a check written as "q <= 0"
    // would let the fourth case through.
    const Case cases[] = {{1, 1, 0, 0, 0, 0},  {1, 1, 1, 0, 1, 1},   {1, 1, 1, 1, 0, 1},
                          {nan, 1, 1, 0, 0, 0}, {1, -2, 1, 0, 0, 0}, {0.5f, 2, 3, 0, 1, 1}};
    for (const Case& c : cases) {
        sw_set_faithful_authority(c.faithful);
        // The counter keeps running across cases, so each one compares the difference.
        const int before = sw_perspective_triangle_count();
        sw_set_perspective_triangle(1, c.q0, c.q1, c.q2);
        EXPECT_EQ(sw::g_perspective_valid, c.valid) << c.q0 << " " << c.q1 << " " << c.q2;
        EXPECT_EQ(sw_perspective_triangle_count() - before, c.counted);
    }
    sw_set_faithful_authority(0);
    const int before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(0, 1, 1, 1);  // not asked for: neither valid nor counted
    EXPECT_EQ(sw::g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
}

TEST_F(SwState, SettersDecodeTheirWords) {
    // Each coordinate is clamped on its own. The corners are not put in order, so y1 = 511 stays
    // above y2 = 0.
    sw_set_draw_area(-5, 600, 2000, -1);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 511);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 0);

    // Four 5-bit fields fill bits 0-19; the ones set from bit 20 up must not leak into the last
    // offset.
    sw_set_texture_window(3u | 5u << 5 | 7u << 10 | 9u << 15 | 0xFFF00000u);
    EXPECT_EQ(sw::g_tw_mask_x, 3);
    EXPECT_EQ(sw::g_tw_mask_y, 5);
    EXPECT_EQ(sw::g_tw_off_x, 7);
    EXPECT_EQ(sw::g_tw_off_y, 9);

    // Modulation keeps the top five of eight bits: 255 >> 3 = 31, 128 >> 3 = 16, 7 >> 3 = 0.
    sw_set_color_modulation(255, 128, 7, 1);
    EXPECT_EQ(sw::g_mod_r, 31);
    EXPECT_EQ(sw::g_mod_g, 16);
    EXPECT_EQ(sw::g_mod_b, 0);
    EXPECT_EQ(sw::g_raw_texture, 1);

    // Modes wrap to two bits, 6 & 3 = 2; clamping would give 3.
    sw_set_semi_transparency(1, 6);
    EXPECT_EQ(sw::g_semi_trans_mode, 2);

    sw_renderer_init(vram.data());  // resets the drawing state
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
    EXPECT_EQ(sw::g_mod_r, 16);
    EXPECT_EQ(sw::g_semi_trans_enabled, 0);
    EXPECT_EQ(sw::g_tw_mask_x, 0);
}

TEST_F(SwState, PixelConversionToArgb) {
    struct Case {
        uint16_t in;
        uint32_t out;
    };
    // Five bits widen to eight by repeating the top ones: 0x10 gives 16 << 3 | 16 >> 2 = 0x84. Red
    // moves from the low bits to bits 16-23, and alpha is 0xFF whatever bit 15 holds.
    const Case cases[] = {{0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x001F, 0xFFFF0000},
                          {0x03E0, 0xFF00FF00}, {0x7C00, 0xFF0000FF}, {0x0001, 0xFF080000},
                          {0x0010, 0xFF840000}, {0xFFFF, 0xFFFFFFFF}};
    // More pixels than the eight-wide fast path, so both it and the tail are covered.
    for (const Case& c : cases) {
        for (int x = 0; x < 11; ++x) px(100 + x, 7) = c.in;
        uint32_t out[11] = {};
        ASSERT_EQ(sw_render_display(out, sizeof(out), 100, 7, 11, 1), 11);
        for (int x = 0; x < 11; ++x) EXPECT_EQ(out[x], c.out) << std::hex << c.in << " at " << x;
    }
}

TEST_F(SwState, DisplayOutputWrapsAndKeepsStridePadding) {
    // Red follows the column and blue the row, so the 32 pixels read across the corner all differ
    // and a wrong wrap shows up.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) px(x, y) = (uint16_t)((x & 31) | (y & 31) << 10);
    // Strides are in bytes, hence r * 1024 when indexing the 32-bit output.
    const int stride = 4096;  // 1024 pixels a row, far more than the 8 asked for
    std::vector<uint32_t> out(1024 * 4, 0x12345678);
    ASSERT_EQ(sw_render_display(out.data(), stride, 1020, 510, 8, 4), 32);
    const int cols[8] = {1020, 1021, 1022, 1023, 0, 1, 2, 3};
    const int rows[4] = {510, 511, 0, 1};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(out[r * 1024 + c], sw::pixel_to_argb(px(cols[c], rows[r]))) << r << "," << c;
        EXPECT_EQ(out[r * 1024 + 8], 0x12345678u);  // beyond w: untouched
    }
    // An empty or negative size returns 0 pixels.
    EXPECT_EQ(sw_render_display(out.data(), stride, 0, 0, 0, 4), 0);
    EXPECT_EQ(sw_render_display(out.data(), stride, 0, 0, 4, -1), 0);
}

TEST_F(SwState, HighResolutionOutputFallsBackTo1xWithoutBuffer) {
    px(5, 5) = 0x001F;
    uint32_t out[4] = {};
    EXPECT_EQ(sw_render_display_hires(out, 16, 4, 5, 4, 1), 4);
    EXPECT_EQ(out[1], 0xFFFF0000u);

    sw_renderer_set_scale(2);
    // The buffer made by the scale change starts black, so the pixel is written again, through the
    // call that also fills its 2x2 block; px() would change only the 1x VRAM.
    sw_vram_write(5, 5, 0x7C00);
    uint32_t big[8 * 2] = {};
    EXPECT_EQ(sw_render_display_hires(big, 32, 4, 5, 4, 1), 16);  // w*h*s*s
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(big[r * 8 + 1], 0xFF000000u);  // 1x pixel 4 is black
        EXPECT_EQ(big[r * 8 + 2], 0xFF0000FFu);  // 1x pixel 5 fills columns 2-3
        EXPECT_EQ(big[r * 8 + 3], 0xFF0000FFu);
    }
}
