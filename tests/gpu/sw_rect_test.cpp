// Software rasterizer fills, copies, rectangles and lines, at 1x and at internal scale.
#include <algorithm>
#include <string>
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

namespace {

// The console's rules for one textured sprite pixel, written out pixel by pixel: texture window,
// page and CLUT addressing, modulation, blending of semi-transparent texels, mask bits.
struct SpriteRef {
    const std::vector<uint16_t>& vram;
    uint16_t page, clut_x, clut_y;
    uint32_t window;
    int mr, mg, mb;  // 8-bit modulation
    bool raw, semi, set, check;
    int mode;

    uint16_t at(int x, int y) const { return vram[(size_t)(y & 511) * 1024 + (x & 1023)]; }
    uint16_t texel(int u, int v) const {
        const int mx = window & 31, my = (window >> 5) & 31, ox = (window >> 10) & 31, oy = (window >> 15) & 31;
        u = ((u & 255) & ~(mx * 8)) | ((ox & mx) * 8);
        v = ((v & 255) & ~(my * 8)) | ((oy & my) * 8);
        const int bx = (page & 15) * 64, by = (page & 16) ? 256 : 0, depth = (page >> 7) & 3;
        if (depth == 0) return at(clut_x + ((at(bx + u / 4, by + v) >> (4 * (u % 4))) & 15), clut_y);
        if (depth == 1) return at(clut_x + ((at(bx + u / 2, by + v) >> (8 * (u % 2))) & 255), clut_y);
        return at(bx + u, by + v);
    }
    uint16_t pixel(uint16_t dst, uint16_t t) const {
        if (t == 0 || (check && (dst & 0x8000))) return dst;
        int c[3], d[3];
        const int m[3] = {mr >> 3, mg >> 3, mb >> 3};
        for (int k = 0; k < 3; ++k) {
            const int tc = (t >> (5 * k)) & 31;
            c[k] = raw ? tc : std::min(31, tc * m[k] / 16);
            d[k] = (dst >> (5 * k)) & 31;
            if (semi && (t & 0x8000)) {
                const int b[4] = {(d[k] + c[k]) / 2, d[k] + c[k], d[k] - c[k], d[k] + c[k] / 4};
                c[k] = std::clamp(b[mode], 0, 31);
            }
        }
        return (uint16_t)(c[0] | c[1] << 5 | c[2] << 10 | (t & 0x8000) | (set ? 0x8000 : 0));
    }
};

}  // namespace

// The sprite loops work out each column's texel address once per rectangle; this table of sprites
// in every depth and pixel mode, plain and scaled (shrunk, enlarged, mirrored), clipped at the
// drawing area and ending at VRAM's right edge, must match the per-pixel rules exactly.
TEST_F(SwRect, SpritesInEveryModeMatchThePerPixelRules) {
    uint32_t seed = 12345;
    auto rnd = [&] { return seed = seed * 1103515245u + 12345u, (uint16_t)(seed >> 8); };
    struct Case {
        const char* name;
        int x, y, w, h;
        int u0, v0, u1, v1;  // u1 < 0: a plain sprite
        uint16_t page;       // depth << 7 | page bits
        uint32_t window;
        bool raw, semi, set, check;
        int mode;
    };
    const Case cases[] = {
        {"15-bit plain", 3, 5, 37, 9, 10, 20, -1, 0, 1 | 2 << 7, 0, true, false, false, false, 0},
        {"15-bit modulated", 0, 0, 64, 3, 250, 3, -1, 0, 2 | 2 << 7, 0, false, false, false, false, 0},
        {"8-bit, wraps u", 100, 40, 29, 11, 240, 250, -1, 0, 5 | 1 << 7 | 16, 0, false, false, false, false, 0},
        {"4-bit, every u phase", 7, 60, 61, 5, 1, 0, -1, 0, 3 | 0 << 7, 0, false, false, false, false, 0},
        {"4-bit windowed", 50, 70, 40, 12, 3, 7, -1, 0, 4, 0x3 | 0x5 << 5 | 0x1A << 10 | 0x07 << 15, false, false,
         false, false, 0},
        {"8-bit windowed, raw", 20, 90, 33, 6, 17, 9, -1, 0, 6 | 1 << 7, 0x1F | 0x1 << 5 | 0x0C << 10, true, false,
         false, false, 0},
        {"semi mode 0", 30, 100, 21, 4, 0, 0, -1, 0, 1 | 2 << 7, 0, false, true, false, false, 0},
        {"semi mode 1, set mask", 30, 110, 21, 4, 5, 0, -1, 0, 1 | 2 << 7, 0, false, true, true, false, 1},
        {"semi mode 2, check mask", 30, 120, 19, 4, 9, 0, -1, 0, 2 | 1 << 7, 0, false, true, false, true, 2},
        {"semi mode 3, 4-bit", 30, 130, 23, 4, 2, 0, -1, 0, 3, 0, false, true, false, false, 3},
        {"clipped left and right", -9, 140, 1100, 3, 0, 0, -1, 0, 1 | 2 << 7, 0, false, false, false, false, 0},
        {"ends at VRAM's edge", 1019, 150, 5, 3, 0, 0, -1, 0, 1 | 1 << 7, 0, false, false, false, false, 0},
        {"scaled up", 200, 160, 45, 13, 4, 6, 19, 11, 1 | 2 << 7, 0, false, false, false, false, 0},
        {"scaled down, 4-bit", 200, 180, 17, 7, 0, 0, 200, 60, 3, 0, false, false, false, false, 0},
        {"mirrored", 300, 190, 31, 9, 60, 40, 10, 5, 2 | 1 << 7, 0, false, true, false, true, 1},
        {"scaled, windowed", 300, 205, 26, 8, 0, 0, 90, 30, 4, 0x7 | 0x3 << 5 | 0x15 << 10 | 0x2 << 15, false,
         false, true, false, 0},
        {"scaled one column", 300, 220, 1, 5, 7, 7, 100, 9, 1 | 2 << 7, 0, false, false, false, false, 0},
        {"scaled by two", 200, 230, 45, 6, 3, 5, 25, 8, 1 | 2 << 7, 0, false, false, false, false, 0},
        {"scaled by two, raw, set mask", 260, 230, 40, 6, 3, 5, 23, 8, 1 | 2 << 7, 0, true, false, true, false, 0},
        {"raw at VRAM's edge, set mask", 1013, 250, 11, 3, 0, 0, -1, 0, 1 | 2 << 7, 0, true, false, true, false, 0},
        {"scaled by two across u 255", 200, 240, 40, 4, 250, 0, 270, 2, 2 | 2 << 7, 0, false, true, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint16_t& p : vram) p = rnd();
        for (int i = 0; i < 64; ++i) vram[(size_t)i * 1024 + 512 + i] = 0;  // some transparent texels
        sw_set_draw_area(0, 0, 1023, 511);
        if (std::string(c.name).find("clipped") != std::string::npos) sw_set_draw_area(4, 0, 1000, 511);
        sw_set_texture_window(c.window);
        sw_set_color_modulation(0x90, 0x48, 0xF8, c.raw);
        sw_set_semi_transparency(c.semi, c.mode);
        sw_set_mask_bits(c.set, c.check);
        const uint16_t clut_x = 512, clut_y = 3;
        const std::vector<uint16_t> before = vram;
        const SpriteRef ref{before, c.page, clut_x, clut_y, c.window, 0x90, 0x48, 0xF8, c.raw, c.semi, c.set,
                            c.check, c.mode};
        if (c.u1 < 0)
            sw_draw_textured_rect(c.x, c.y, c.w, c.h, c.u0, c.v0, clut_x, clut_y, c.page);
        else
            sw_draw_textured_rect_scaled(c.x, c.y, c.w, c.h, c.u0, c.v0, c.u1, c.v1, clut_x, clut_y, c.page);
        int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        sw_get_draw_area(&x1, &y1, &x2, &y2);
        int wrong = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 1024; ++x) {
                uint16_t want = before[(size_t)y * 1024 + x];
                const int cx = x - c.x, ry = y - c.y;
                if (cx >= 0 && cx < c.w && ry >= 0 && ry < c.h && x >= x1 && x <= x2 && y >= y1 && y <= y2) {
                    const int u = c.u1 < 0 ? c.u0 + cx : (int)(c.u0 + (int64_t)cx * (c.u1 - c.u0) / c.w);
                    const int v = c.u1 < 0 ? c.v0 + ry : (int)(c.v0 + (int64_t)ry * (c.v1 - c.v0) / c.h);
                    want = ref.pixel(want, ref.texel(u, v));
                }
                if (vram[(size_t)y * 1024 + x] != want && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << vram[(size_t)y * 1024 + x] << " want " << want;
            }
        EXPECT_EQ(wrong, 0);
    }
    sw_set_texture_window(0);
    sw_set_color_modulation(0x80, 0x80, 0x80, 0);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
}

// A rectangle scaled up over its own texture: each texture row is read by two screen rows, and the
// second read must see what the first screen row wrote there (the rows go top to bottom, each
// texel read before its pixel is written). One texel a column keeps the pixel order simple.
TEST_F(SwRect, ScaledRectangleReadsTheRowsItHasDrawn) {
    uint32_t seed = 777;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) px(x, y) = (uint16_t)((seed = seed * 1103515245u + 12345u) >> 9 | 1);
    const uint16_t page = 0 | 2 << 7;  // 15-bit texels at x 0, y 0
    for (const bool semi : {false, true}) {
        SCOPED_TRACE(semi);
        sw_set_color_modulation(0x40, 0xC0, 0x80, 0);
        sw_set_semi_transparency(semi, 1);
        std::vector<uint16_t> sim = vram;
        const SpriteRef ref{sim, page, 0, 0, 0, 0x40, 0xC0, 0x80, false, semi, false, false, 1};
        const int x0 = 0, y0 = 10, w = 16, h = 6, v0 = 10, v1 = 13;
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                uint16_t& p = sim[(size_t)(y0 + r) * 1024 + x0 + c];
                p = ref.pixel(p, ref.texel(c, v0 + r * (v1 - v0) / h));
            }
        sw_draw_textured_rect_scaled(x0, y0, w, h, 0, v0, w, v1, 0, 0, page);
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) ASSERT_EQ(px(x, y), sim[(size_t)y * 1024 + x]) << x << "," << y;
    }
    // Texels beside the drawn columns 8-23, overlapping them from the left, from the right, or not at
    // all, on rows the rectangle draws.
    for (const int u0 : {0, 20, 24}) {
        SCOPED_TRACE(u0);
        sw_set_color_modulation(0x40, 0xC0, 0x80, 0);
        sw_set_semi_transparency(0, 0);
        std::vector<uint16_t> sim = vram;
        const SpriteRef ref{sim, page, 0, 0, 0, 0x40, 0xC0, 0x80, false, false, false, false, 0};
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 16; ++c) {
                uint16_t& p = sim[(size_t)(20 + r) * 1024 + 8 + c];
                p = ref.pixel(p, ref.texel(u0 + c, 20 + r / 2));
            }
        sw_draw_textured_rect_scaled(8, 20, 16, 6, u0, 20, u0 + 16, 23, 0, 0, page);
        for (int y = 20; y < 26; ++y)
            for (int x = 0; x < 48; ++x) ASSERT_EQ(px(x, y), sim[(size_t)y * 1024 + x]) << x << "," << y;
    }
    // A 4-bit rectangle whose CLUT lies in its first row: every texel is index 7, so the first row
    // reads entry 7 before its last pixel overwrites it, and the second row reads the new entry.
    for (int x = 0; x < 4; ++x) px(64 + x, 40) = px(64 + x, 41) = 0x7777;
    sw_set_color_modulation(0x40, 0xC0, 0x80, 0);
    sw_set_semi_transparency(0, 0);
    std::vector<uint16_t> sim = vram;
    const SpriteRef ref{sim, 1, 0, 10, 0, 0x40, 0xC0, 0x80, false, false, false, false, 0};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c) {
            uint16_t& p = sim[(size_t)(10 + r) * 1024 + c];
            p = ref.pixel(p, ref.texel(c, 40 + r / 2));
        }
    sw_draw_textured_rect_scaled(0, 10, 8, 4, 0, 40, 8, 42, 0, 10, 1);
    for (int y = 10; y < 14; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(px(x, y), sim[(size_t)y * 1024 + x]) << "CLUT case " << x << "," << y;
    sw_set_color_modulation(0x80, 0x80, 0x80, 0);
}

// Flat fills that read their pixels (a blend or a mask check) go eight pixels a step; rectangles of
// widths around that step and a triangle's rows of every length, over pixels with and without bit
// 15, must follow the per-pixel rules in every mode.
// Plain flat rectangles of every width up to a few steps, at every start within a step and against
// VRAM's right edge and the clip: each row holds the colour on exactly its pixels, the pixels beside
// them keep theirs, and exactly the rectangle's rows are marked.
TEST_F(SwRect, PlainFlatRectanglesCoverExactlyTheirPixels) {
    gpu_vram_dirty_set_tracking(1);
    uint32_t seed = 7;
    for (const int right : {1023, 600}) {
        sw_set_draw_area(0, 0, right, 511);
        for (int w = 1; w <= 40; ++w)
            for (const int x : {16, 17, 19, 22, 23, right + 1 - w, right - w + 3}) {
                SCOPED_TRACE(testing::Message() << "x " << x << " w " << w << " clip right " << right);
                for (uint16_t& p : vram) p = (uint16_t)((seed = seed * 1103515245u + 12345u) >> 12);
                const std::vector<uint16_t> before = vram;
                gpu_vram_dirty_clear();
                sw_draw_flat_rect(x, 30, w, 3, 0x1234);
                for (int y = 28; y < 35; ++y)
                    for (int at = std::max(0, x - 10); at < std::min(1024, x + w + 10); ++at) {
                        const bool inside = y >= 30 && y < 33 && at >= x && at < x + w && at <= right;
                        ASSERT_EQ(px(at, y), inside ? 0x1234 : before[(size_t)y * 1024 + at]) << at << "," << y;
                    }
                for (int y = 28; y < 35; ++y) EXPECT_EQ(row_dirty(y), y >= 30 && y < 33 && x <= right) << y;
            }
    }
    sw_set_draw_area(0, 0, 1023, 511);
}

TEST_F(SwRect, BlendedAndMaskedFlatFillsMatchThePerPixelRules) {
    auto flat_rule = [](uint16_t dst, uint16_t colour, bool semi, int mode, bool set, bool check) -> uint16_t {
        if (check && (dst & 0x8000)) return dst;
        uint16_t out = colour;
        if (semi) {
            int c[3];
            for (int k = 0; k < 3; ++k) {
                const int d = (dst >> (5 * k)) & 31, s = (colour >> (5 * k)) & 31;
                const int b[4] = {(d + s) / 2, d + s, d - s, d + s / 4};
                c[k] = std::clamp(b[mode], 0, 31);
            }
            out = (uint16_t)(c[0] | c[1] << 5 | c[2] << 10);
        }
        return set ? (uint16_t)(out | 0x8000) : out;
    };
    // The triangle's pixels, found once with a plain fill over an empty VRAM.
    sw_draw_flat_triangle(400, 0, 460, 30, 380, 45, 0x0001);
    std::vector<bool> in_triangle(vram.size());
    for (size_t i = 0; i < vram.size(); ++i) in_triangle[i] = vram[i] != 0;
    uint32_t seed = 99;
    for (int semi = 0; semi < 2; ++semi)
        for (int mode = 0; mode < 4; ++mode)
            for (int mask = 0; mask < 4; ++mask)
                for (const uint16_t colour : {(uint16_t)rgb15(30, 3, 17), (uint16_t)(0x8000 | rgb15(2, 31, 9))}) {
                    SCOPED_TRACE(testing::Message() << "semi " << semi << " mode " << mode << " mask " << mask
                                                    << " colour " << colour);
                    for (uint16_t& p : vram) p = (uint16_t)((seed = seed * 1103515245u + 12345u) >> 12);
                    const std::vector<uint16_t> before = vram;
                    sw_set_semi_transparency(semi, mode);
                    sw_set_mask_bits(mask & 1, mask >> 1);
                    const int widths[] = {1, 7, 8, 9, 13, 16, 19, 33};
                    for (int i = 0; i < 8; ++i) sw_draw_flat_rect(5, 10 + i, widths[i], 1, colour);
                    sw_draw_flat_triangle(400, 0, 460, 30, 380, 45, colour);
                    for (int y = 0; y < 50; ++y)
                        for (int x = 0; x < 512; ++x) {
                            const size_t i = (size_t)y * 1024 + x;
                            const bool in_rect = y >= 10 && y < 18 && x >= 5 && x < 5 + widths[y - 10];
                            const uint16_t want = in_rect || in_triangle[i]
                                                      ? flat_rule(before[i], colour, semi, mode, mask & 1, mask >> 1)
                                                      : before[i];
                            ASSERT_EQ(vram[i], want) << x << "," << y;
                        }
                }
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
}
