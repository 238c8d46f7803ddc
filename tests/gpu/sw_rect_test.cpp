// Software rasterizer fills, copies, rectangles and lines, at 1x and at internal scale.
#include <utility>

#include "sw_draw_cases.h"
#include "sw_fixture.h"

using SwRect = SwRaster;

namespace {
constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit texels at x 64
}

TEST_F(SwRect, FillWrapsAndIgnoresDrawingStateAndMarksRows) {
    sw_set_draw_area(100, 100, 200, 200);
    sw_set_mask_bits(1, 1);
    sw_set_semi_transparency(1, 0);
    px(1021, 511) = 0x8000;  // protected by the mask check, yet overwritten by a fill
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_fill_rect(1020, 510, 8, 4, 0x1234);
    const int rows[4] = {510, 511, 0, 1};
    const int cols[8] = {1020, 1021, 1022, 1023, 0, 1, 2, 3};
    for (int r : rows)
        for (int c : cols) EXPECT_EQ(px(c, r), 0x1234) << c << "," << r;
    EXPECT_EQ(lit_count(), 32);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    for (int r : rows) EXPECT_TRUE(row_dirty(r));
    // Coordinates are taken modulo the VRAM size.
    sw_fill_rect(1024 + 8, 512 + 9, 1, 1, 0x0042);
    EXPECT_EQ(px(8, 9), 0x0042);
}

// Widths around the eight-pixel store, at odd starts and across the right edge: exactly the
// rectangle's pixels change.
TEST_F(SwRect, FillCoversExactlyItsPixelsAtEveryWidth) {
    struct Case {
        int x, y, w, h;
    };
    const Case cases[] = {{3, 5, 7, 2}, {3, 5, 8, 2}, {3, 5, 9, 2}, {101, 7, 17, 3}, {1017, 9, 23, 1}, {0, 0, 1024, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 10000 + c.w);
        sw_fill_rect(0, 0, 1024, 512, 0);
        sw_fill_rect(c.x, c.y, c.w, c.h, 0x7C1F);
        EXPECT_EQ(lit_count(), c.w * c.h);
        for (int r = 0; r < c.h; ++r) {
            EXPECT_EQ(px(c.x, c.y + r), 0x7C1F);
            EXPECT_EQ(px((c.x + c.w - 1) & 1023, c.y + r), 0x7C1F);
        }
    }
}

TEST_F(SwRect, FillAtScaleCoversTheScaledBlocks) {
    sw_renderer_set_scale(2);
    sw_fill_rect(1023, 511, 2, 2, 0x0055);
    for (int y : {1022, 1023, 0, 1})
        for (int x : {2046, 2047, 0, 1}) EXPECT_EQ(hr(x, y), 0x0055) << x << "," << y;
    EXPECT_EQ(hr(2, 0), 0);
    EXPECT_EQ(hr(0, 2), 0);
}

TEST_F(SwRect, CopyReadsEachRowBeforeWritingIt) {
    const uint16_t A = 1, B = 2, C = 3, D = 4, E = 5;
    const uint16_t row[5] = {A, B, C, D, E};
    for (int i = 0; i < 5; ++i) px(i, 0) = row[i];
    sw_copy_rect(0, 0, 1, 0, 4, 1);
    const uint16_t expected[5] = {A, A, B, C, D};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(px(i, 0), expected[i]) << i;
}

TEST_F(SwRect, CopyDownwardReadsRowsWrittenEarlierInTheSameCopy) {
    for (int y = 0; y < 4; ++y) px(7, y) = (uint16_t)(10 + y);
    sw_copy_rect(7, 0, 7, 1, 1, 4);  // rows are processed top to bottom
    for (int y = 0; y < 5; ++y) EXPECT_EQ(px(7, y), 10) << y;
}

TEST_F(SwRect, CopyWrapsAndHonoursMaskFlags) {
    px(1023, 511) = 0x0111;
    px(0, 511) = 0x0222;
    sw_copy_rect(1023, 511, 10, 20, 2, 1);
    EXPECT_EQ(px(10, 20), 0x0111);
    EXPECT_EQ(px(11, 20), 0x0222);

    px(30, 30) = 0x8001;  // destination with bit 15
    px(31, 30) = 0x0001;
    px(40, 30) = 0x0005;
    px(41, 30) = 0x8006;
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_set_mask_bits(0, 1);
    sw_copy_rect(40, 30, 30, 30, 1, 1);
    EXPECT_EQ(px(30, 30), 0x8001);
    EXPECT_TRUE(row_dirty(30));  // marked although nothing was written
    sw_copy_rect(40, 30, 31, 30, 2, 1);
    EXPECT_EQ(px(31, 30), 0x0005);
    EXPECT_EQ(px(32, 30), 0x8006);  // the source's bit 15 is copied
    sw_set_mask_bits(1, 0);
    sw_copy_rect(40, 30, 50, 30, 1, 1);
    EXPECT_EQ(px(50, 30), 0x8005);
    // Zero width: only the rows are marked.
    gpu_vram_dirty_clear();
    sw_copy_rect(0, 0, 0, 100, 0, 2);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    EXPECT_TRUE(row_dirty(101));
}

TEST_F(SwRect, CopyMovesHighResolutionBlocks) {
    sw_renderer_set_scale(2);
    sw_draw_line(3, 3, 3, 3, 0x0077);  // a line point is an s x s block at high resolution
    sw::g_hr[6 * sw::g_hr_w + 7] = 0x0123;  // detail only the high-resolution picture has
    sw_set_mask_bits(1, 0);
    sw_copy_rect(3, 3, 100, 50, 1, 1);
    EXPECT_EQ(px(100, 50), 0x8077);
    EXPECT_EQ(hr(200, 100), 0x8077);
    EXPECT_EQ(hr(201, 100), 0x8123);
    EXPECT_EQ(hr(200, 101), 0x8077);
}

TEST_F(SwRect, FlatRectangleDoesNotWrap) {
    sw_draw_flat_rect(1020, 0, 8, 1, 0x0001);
    EXPECT_EQ(lit_columns(0), (std::vector<int>{1020, 1021, 1022, 1023}));
    EXPECT_EQ(lit_count(), 4);
    sw_set_draw_area(5, 5, 9, 9);
    sw_draw_flat_rect(0, 0, 100, 100, 0x0002);
    EXPECT_EQ(lit_columns(5), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(lit_count(), 4 + 25);
    sw_draw_flat_rect(6, 6, 0, 3, 0x0003);
    sw_draw_flat_rect(6, 6, 3, -1, 0x0003);
    EXPECT_EQ(px(6, 6), 0x0002);
}

TEST_F(SwRect, LinesPlotBothEnds) {
    for (const sw_cases::LineCase& c : sw_cases::kLineCases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, 0x7FFF);
        EXPECT_EQ(lit_count(), (int)c.points.size());
        for (auto [x, y] : c.points) EXPECT_EQ(px(x, y), 0x7FFF) << x << "," << y;
    }
}

TEST_F(SwRect, LinesClipToDrawingAreaAndVram) {
    sw_set_draw_area(0, 0, 9, 9);
    sw_draw_line(-5, 5, 20, 5, 0x0001);
    EXPECT_EQ(lit_columns(5), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(lit_count(), 10);
}

TEST_F(SwRect, ShadedLineSteps) {
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 0), 3, 0, rgb15(31, 0, 5));
    const int reds[4] = {0, 10, 20, 31};
    const int greens[4] = {31, 21, 11, 0};  // 31 + (k * -31) / 3, truncated toward zero
    const int blues[4] = {0, 1, 3, 5};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(px(k, 0), rgb15(reds[k], greens[k], blues[k])) << k;
    sw_draw_shaded_line(9, 9, 0x8000 | 0x001F, 9, 9, 0x8000 | 0x001F);  // single point, bit 15 clear
    EXPECT_EQ(px(9, 9), 0x001F);
}

TEST_F(SwRect, ScaledTexturedRectangleSamples) {
    for (int u = 0; u < 8; ++u) px(64 + u, 0) = (uint16_t)(0x100 + u);
    sw_draw_textured_rect_scaled(0, 10, 4, 1, 0, 0, 2, 1, 0, 0, kPage15);
    const uint16_t expected[4] = {0x100, 0x100, 0x101, 0x101};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px(x, 10), expected[x]) << x;
    sw_draw_textured_rect_scaled(0, 11, 0, 1, 0, 0, 2, 1, 0, 0, kPage15);
    EXPECT_TRUE(lit_columns(11).empty());
}

TEST_F(SwRect, TexelBitFifteenIsStoredAndProtectsThePixelFromMaskedDraws) {
    // A textured pixel keeps its texel's bit 15 (or gets it from the set-mask flag), so a following
    // draw with the check-mask flag leaves it alone: for sprites and for triangles alike.
    const uint16_t marked = 0x8000 | rgb15(5, 6, 7), plain = rgb15(9, 9, 9);
    for (int u = 0; u < 16; ++u)
        for (int v = 0; v < 16; ++v) px(64 + u, v) = (u & 1) ? plain : marked;
    struct Case {
        const char* name;
        int set_mask;
        bool triangle;
    };
    for (const Case& c : {Case{"sprite", 0, false}, Case{"sprite, set-mask", 1, false}, Case{"triangle", 0, true}}) {
        SCOPED_TRACE(c.name);
        for (int x = 0; x < 16; ++x) px(x, 20) = 0;
        sw_set_mask_bits(c.set_mask, 0);
        if (c.triangle)
            sw_draw_textured_triangle(0, 20, 0, 0, 16, 20, 16, 0, 0, 21, 0, 1, 0, 0, kPage15);
        else
            sw_draw_textured_rect(0, 20, 4, 1, 0, 0, 0, 0, kPage15);
        EXPECT_EQ(px(0, 20), marked);
        EXPECT_EQ(px(1, 20), c.set_mask ? uint16_t(plain | 0x8000) : plain);
        sw_set_mask_bits(0, 1);
        sw_draw_flat_rect(0, 20, 4, 1, 0x001F);
        EXPECT_EQ(px(0, 20), marked) << "the texel's mask bit protects the pixel";
        EXPECT_EQ(px(1, 20), c.set_mask ? uint16_t(plain | 0x8000) : uint16_t(0x001F));
        sw_set_mask_bits(0, 0);
    }
}

TEST_F(SwRect, TexturedRectangleAtScaleRepeatsTexelsInBlocks) {
    sw_renderer_set_scale(2);
    for (int u = 0; u < 4; ++u)
        for (int v = 0; v < 2; ++v) px(64 + u, v) = (uint16_t)(0x100 + u + 16 * v);
    sw_draw_textured_rect(10, 10, 4, 2, 0, 0, 0, 0, kPage15);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(hr(20 + x, 20 + y), 0x100 + x / 2 + 16 * (y / 2)) << x << "," << y;
}

// At internal scale 2 and 4, primitives without slanted edges give the 1x picture scaled up.
class SwScaled : public SwRaster, public ::testing::WithParamInterface<int> {};

TEST_P(SwScaled, HighResolutionMatchesScaled1x) {
    const int s = GetParam();
    sw_renderer_set_scale(s);
    for (int u = 0; u < 16; ++u)
        for (int v = 0; v < 16; ++v) sw_vram_write(64 + u, v, (uint16_t)(rgb15(u, v, 3) | (u == v ? 0x8000 : 0)));
    sw_set_draw_area(0, 0, 200, 120);
    sw_fill_rect(0, 200, 40, 40, 0x0C63);
    sw_draw_flat_rect(5, 5, 30, 20, 0x0011);
    sw_set_semi_transparency(1, 0);
    sw_draw_flat_rect(20, 10, 30, 20, 0x7C00);
    sw_draw_textured_rect(60, 8, 16, 16, 0, 0, 0, 0, kPage15);  // semi-transparent texels on the diagonal
    sw_set_semi_transparency(0, 0);
    sw_draw_flat_triangle(100, 10, 140, 10, 100, 50, 0x03E0);  // two triangles make an axis-aligned square
    sw_draw_flat_triangle(140, 10, 140, 50, 100, 50, 0x03E0);
    sw_draw_line(0, 100, 190, 117, 0x001F);
    sw_draw_shaded_line(10, 60, 0x0000, 70, 90, 0x7FFF);
    sw_draw_textured_rect_scaled(150, 60, 32, 32, 0, 0, 16, 16, 0, 0, kPage15);
    sw_copy_rect(0, 0, 300, 0, 200, 120);
    const uint16_t up[4] = {1, 2, 3, 4};
    sw_vram_transfer_in(500, 300, 2, 2, up);

    std::vector<uint32_t> lo(1024 * 512), hi((size_t)1024 * s * 512 * s);
    ASSERT_EQ(sw_render_display(lo.data(), 1024 * 4, 0, 0, 1024, 512), 1024 * 512);
    ASSERT_EQ(sw_render_display_hires(hi.data(), 1024 * s * 4, 0, 0, 1024, 512), 1024 * 512 * s * s);
    int mismatches = 0;
    for (int y = 0; y < 512 * s && mismatches < 5; ++y)
        for (int x = 0; x < 1024 * s; ++x)
            if (hi[(size_t)y * 1024 * s + x] != lo[(size_t)(y / s) * 1024 + x / s]) {
                ADD_FAILURE() << "scale " << s << " differs at " << x << "," << y;
                if (++mismatches >= 5) break;
            }
}

INSTANTIATE_TEST_SUITE_P(Scales, SwScaled, ::testing::Values(2, 4));

TEST_F(SwRect, TexturedSpansEndingAtTheRightEdgeStayInTheirRow) {
    for (int u = 0; u < 32; ++u) px(64 + u, 0) = (uint16_t)(0x100 + u);
    px(0, 11) = 0x0BAD;  // first pixel of the next row: must not be touched
    sw_draw_textured_rect(1013, 10, 11, 1, 3, 0, 0, 0, kPage15);
    for (int c = 0; c < 11; ++c) EXPECT_EQ(px(1013 + c, 10), 0x100 + 3 + c) << c;
    EXPECT_EQ(px(0, 11), 0x0BAD);
    EXPECT_EQ(px(1012, 10), 0);
    // A triangle whose rows end at the last column.
    sw_draw_textured_triangle(1010, 20, 0, 0, 1024, 20, 14, 0, 1024, 34, 14, 0, 0, 0, kPage15);
    EXPECT_EQ(px(1023, 20), 0x100 + 13);
    EXPECT_EQ(px(1010, 20), 0x100 + 0);
    EXPECT_EQ(px(0, 21), 0);
}
