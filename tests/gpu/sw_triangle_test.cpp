// Software rasterizer triangles: edge walk and fill rule, interpolation, texel fetch, blending, masks.
#include <algorithm>

#include "gpu/software/triangle_simd.h"
#include "sw_draw_cases.h"
#include "sw_fixture.h"

using SwTriangle = SwRaster;

namespace {
constexpr uint16_t kWhite = 0x7FFF;
using sw_cases::kPage15;
using sw_cases::kPage15b;
using sw_cases::kPage4;
using sw_cases::kPage8;
}  // namespace

TEST_F(SwTriangle, FillRuleOfSmallTriangle) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, kWhite);
    const std::vector<int> expected[5] = {{0, 1, 2, 3}, {0, 1, 2}, {0, 1}, {0}, {}};
    for (int y = 0; y < 5; ++y) EXPECT_EQ(lit_columns(y), expected[y]) << "row " << y;
    EXPECT_EQ(lit_count(), 10);
}

TEST_F(SwTriangle, VertexOrderDoesNotMatter) {
    const int v[3][2] = {{3, 1}, {17, 6}, {6, 14}};
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    std::vector<uint16_t> first;
    for (const auto& o : orders) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_flat_triangle(v[o[0]][0], v[o[0]][1], v[o[1]][0], v[o[1]][1], v[o[2]][0], v[o[2]][1], kWhite);
        if (first.empty())
            first = vram;
        else
            EXPECT_TRUE(vram == first);
    }
    EXPECT_GT(lit_count(), 40);
}

TEST_F(SwTriangle, DegenerateTrianglesDrawNothing) {
    sw_draw_flat_triangle(0, 5, 10, 5, 20, 5, kWhite);  // one row
    sw_draw_gouraud_triangle(0, 5, kWhite, 10, 5, kWhite, 20, 5, kWhite);
    sw_draw_textured_triangle(0, 0, 0, 0, 5, 5, 10, 10, 10, 10, 20, 20, 0, 0, kPage15);  // collinear
    EXPECT_EQ(lit_count(), 0);
}

TEST_F(SwTriangle, ZeroAreaTexturedTriangleStillConsumesVertexExtras) {
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1, 1, 1);
    sw_draw_textured_triangle(0, 0, 0, 0, 5, 5, 10, 10, 10, 10, 20, 20, 0, 0, kPage15);
    EXPECT_EQ(sw::g_precise_valid, 0);
    EXPECT_EQ(sw::g_perspective_valid, 0);
}

TEST_F(SwTriangle, GouraudInterpolatesWithTruncation) {
    // Red 0 at (0,0), 31 at (8,0), 0 at (0,8): row 0 is t * 31 truncated, t = x / 8.
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 8, 0, rgb15(31, 0, 31), 0, 8, rgb15(0, 0, 0));
    const int reds[8] = {0, 3, 7, 11, 15, 19, 23, 27};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 0), rgb15(reds[x], 0, reds[x])) << x;
    EXPECT_EQ(px(8, 0), 0);
    // Gouraud pixels are written without bit 15 even when the colours carry it.
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_gouraud_triangle(0, 0, 0x8000 | kWhite, 8, 0, 0x8000 | kWhite, 0, 8, 0x8000 | kWhite);
    EXPECT_EQ(px(0, 0), kWhite);
}

TEST_F(SwTriangle, FlatColourKeepsItsMaskBitUnlessBlended) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x8000 | 0x001F);
    EXPECT_EQ(px(0, 0), 0x801F);
    sw_set_semi_transparency(1, 1);
    sw_draw_flat_triangle(10, 0, 14, 0, 10, 4, 0x8000 | 0x001F);
    EXPECT_EQ(px(10, 0), 0x001F);
}

TEST_F(SwTriangle, BlendModes) {
    for (const sw_cases::BlendCase& c : sw_cases::kBlendCases) {
        EXPECT_EQ(sw::blend_pixels(c.dst, c.src, c.mode), c.out) << "mode " << c.mode;
        // The same through a draw (a 1x1 flat rectangle).
        px(50, 50) = c.dst;
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(50, 50, 1, 1, c.src);
        EXPECT_EQ(px(50, 50), c.out) << "mode " << c.mode;
    }
}

// A texture fixture: 15-bit texels in the page at x 64, CLUTs at row 480.
class SwTexture : public SwRaster {
protected:
    static constexpr int kClutX = 256, kClutY = 480;
    void SetUp() override {
        SwRaster::SetUp();
        for (int i = 0; i < 256; ++i) px(kClutX + i, kClutY) = (uint16_t)(0x0400 + i);
    }
    // Draws one textured pixel at (0, 0) from texture coordinates (u, v) and returns it.
    uint16_t sample(int u, int v, uint16_t page) {
        px(0, 0) = 0;
        sw_draw_textured_rect(0, 0, 1, 1, u, v, kClutX, kClutY, page);
        return px(0, 0);
    }
};

TEST_F(SwTexture, IndexedFetchAtOddU) {
    // 4-bit: u = 5 reads column 64 + 1, bits 4-7. 8-bit: u = 3 reads column 64 + 1, bits 8-15.
    px(65, 2) = 0x4321;
    EXPECT_EQ(sample(5, 2, kPage4), 0x0400 + 0x2);
    EXPECT_EQ(sample(4, 2, kPage4), 0x0400 + 0x1);
    EXPECT_EQ(sample(7, 2, kPage4), 0x0400 + 0x4);
    EXPECT_EQ(sample(3, 2, kPage8), 0x0400 + 0x43);
    EXPECT_EQ(sample(2, 2, kPage8), 0x0400 + 0x21);
    px(64 + 9, 2) = 0x1234;
    EXPECT_EQ(sample(9, 2, kPage15), 0x1234);
    px(9, 256 + 3) = 0x2345;
    EXPECT_EQ(sample(9, 3, kPage15b), 0x2345);
}

TEST_F(SwTexture, TextureWindowForcesBits) {
    for (int u = 0; u < 32; ++u) px(64 + u, 0) = (uint16_t)(0x100 + u);
    sw_set_texture_window(1u | 1u << 10);  // mask_x 1, off_x 1: bit 3 of u forced to 1
    EXPECT_EQ(sample(0, 0, kPage15), 0x100 + 8);
    EXPECT_EQ(sample(16, 0, kPage15), 0x100 + 24);
    EXPECT_EQ(sample(9, 0, kPage15), 0x100 + 9);
    sw_set_texture_window(2u | 0u << 10);  // mask_x 2, off_x 0: bit 4 forced to 0
    EXPECT_EQ(sample(17, 0, kPage15), 0x100 + 1);
    sw_set_texture_window(0);
    EXPECT_EQ(sample(17, 0, kPage15), 0x100 + 17);
}

TEST_F(SwTexture, ModulationTransparencyAndSemiTransparentTexels) {
    px(64, 0) = rgb15(20, 8, 2);
    sw_set_color_modulation(128, 128, 128, 0);
    EXPECT_EQ(sample(0, 0, kPage15), rgb15(20, 8, 2));  // 16 is neutral
    sw_set_color_modulation(248, 64, 0, 0);              // 31, 8, 0
    EXPECT_EQ(sample(0, 0, kPage15), rgb15(31, 4, 0));   // 20*31 >> 4 = 38, clamped
    sw_set_color_modulation(248, 64, 0, 1);
    EXPECT_EQ(sample(0, 0, kPage15), rgb15(20, 8, 2));  // raw texture
    sw_set_color_modulation(128, 128, 128, 0);

    // Texel 0 is transparent, 0x8000 is not.
    px(64, 1) = 0;
    px(64, 2) = 0x8000;
    px(0, 0) = 0x1111;
    sw_draw_textured_rect(0, 0, 1, 1, 0, 1, 0, 0, kPage15);
    EXPECT_EQ(px(0, 0), 0x1111);
    EXPECT_EQ(sample(0, 2, kPage15), 0x8000);

    // A texel with bit 15 blends only with semi-transparency on; its bit 15 is stored either way.
    px(64, 3) = 0x8000 | rgb15(10, 10, 10);
    EXPECT_EQ(sample(0, 3, kPage15), 0x8000 | rgb15(10, 10, 10));
    sw_set_semi_transparency(1, 1);
    px(0, 0) = rgb15(1, 2, 3);
    sw_draw_textured_rect(0, 0, 1, 1, 0, 3, 0, 0, kPage15);
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(11, 12, 13));
    px(64, 4) = rgb15(10, 10, 10);  // no bit 15: opaque even with semi-transparency on
    px(0, 0) = rgb15(1, 2, 3);
    sw_draw_textured_rect(0, 0, 1, 1, 0, 4, 0, 0, kPage15);
    EXPECT_EQ(px(0, 0), rgb15(10, 10, 10));
}

TEST_F(SwTriangle, MaskBitCheckAndSet) {
    px(1, 0) = 0x8000 | 0x0001;
    px(2, 0) = 0x0001;
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(0, 0, 4, 1, 0x0010);
    EXPECT_EQ(px(0, 0), 0x0010);
    EXPECT_EQ(px(1, 0), 0x8001);  // protected
    EXPECT_EQ(px(2, 0), 0x0010);
    sw_set_mask_bits(1, 0);
    sw_draw_flat_triangle(0, 2, 4, 2, 0, 6, 0x0010);
    EXPECT_EQ(px(0, 2), 0x8010);
    sw_set_mask_bits(1, 1);  // second draw over its own masked pixels changes nothing
    sw_draw_flat_triangle(0, 2, 4, 2, 0, 6, 0x0003);
    EXPECT_EQ(px(0, 2), 0x8010);
}

TEST_F(SwTexture, ShadedTexturedUsesVertexColours) {
    for (int u = 0; u < 16; ++u)
        for (int v = 0; v < 16; ++v) px(64 + u, v) = rgb15(16, 16, 16);
    // 24-bit colour 0x80 per component is neutral; 0xFF is 31 (x 31/16).
    sw_draw_shaded_textured_triangle(0, 0, 0, 0, 0x808080, 8, 0, 8, 0, 0x808080, 0, 8, 0, 8, 0x808080, 0, 0,
                                     kPage15, 0);
    EXPECT_EQ(px(1, 1), rgb15(16, 16, 16));
    sw_draw_shaded_textured_triangle(20, 0, 0, 0, 0x0040FF, 28, 0, 8, 0, 0x0040FF, 20, 8, 0, 8, 0x0040FF, 0, 0,
                                     kPage15, 0);
    EXPECT_EQ(px(21, 1), rgb15(31, 8, 0));
    sw_draw_shaded_textured_triangle(40, 0, 0, 0, 0x0040FF, 48, 0, 8, 0, 0x0040FF, 40, 8, 0, 8, 0x0040FF, 0, 0,
                                     kPage15, 1);
    EXPECT_EQ(px(41, 1), rgb15(16, 16, 16));  // raw
    // Interpolated colours: a neutral texel times m gives m, so row 0 shows trunc(31 * x / 8).
    sw_draw_shaded_textured_triangle(0, 20, 0, 0, 0x000000, 8, 20, 8, 0, 0xF800F8, 0, 28, 0, 8, 0x000000, 0, 0,
                                     kPage15, 0);
    const int reds[8] = {0, 3, 7, 11, 15, 19, 23, 27};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 20), rgb15(reds[x], 0, reds[x])) << x;
}

TEST_F(SwTexture, TexturedTriangleMapsTexelsAffinely) {
    for (int u = 0; u < 32; ++u)
        for (int v = 0; v < 32; ++v) px(64 + u, v) = (uint16_t)(1 + u + 32 * v);
    // A right triangle whose texture matches its screen position one to one.
    sw_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, kPage15);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16 - y; ++x) ASSERT_EQ(px(x, y), 1 + x + 32 * y) << x << "," << y;
    EXPECT_EQ(px(16, 0), 0);
}

// Triangles fetch through their own eight-pixel path: the indexed depths at every u (odd ones
// included) and the texture window must follow the same rules as the single texel fetch.
TEST_F(SwTexture, TexturedTrianglesFetchIndexedTexelsAndTheWindow) {
    for (int c = 0; c < 64; ++c)
        for (int v = 0; v < 16; ++v) px(64 + c, v) = (uint16_t)(0x1357 * (c + 1) + 0x0F1F * v);
    for (const sw_cases::WindowCase& c : sw_cases::kWindowCases) {
        std::fill(vram.begin() + 1024 * 100, vram.begin() + 1024 * 120, 0);
        sw_set_texture_window(c.window);
        const int mx = c.window & 31, my = (c.window >> 5) & 31, ox = (c.window >> 10) & 31, oy = (c.window >> 15) & 31;
        // Rows 100 and 108 have spans of 16 and 8 pixels: u = x and v = y - 100 there, exactly.
        sw_draw_textured_triangle(0, 100, 0, 0, 16, 100, 16, 0, 0, 116, 0, 16, kClutX, kClutY, c.page);
        for (int y : {100, 108})
            for (int x = 0; x < 116 - y; ++x) {
                int u = x, v = y - 100;
                if (mx || my) {
                    u = (u & ~(mx * 8)) | ((ox & mx) * 8);
                    v = (v & ~(my * 8)) | ((oy & my) * 8);
                }
                uint16_t texel;
                if (c.page == kPage4)
                    texel = px(kClutX + ((px(64 + u / 4, v) >> ((u & 3) * 4)) & 15), kClutY);
                else if (c.page == kPage8)
                    texel = px(kClutX + ((px(64 + u / 2, v) >> ((u & 1) * 8)) & 255), kClutY);
                else
                    texel = px(64 + u, v);
                ASSERT_EQ(px(x, y), texel) << c.name << " at " << x << "," << y;
            }
    }
    sw_set_texture_window(0);
}

TEST_F(SwTexture, PerspectiveWeights) {
    for (int u = 0; u < 64; ++u)
        for (int v = 0; v < 64; ++v) px(64 + u, v) = (uint16_t)(1 + u + 64 * (v & 7));
    auto draw = [&](int valid, float q0, float q1, float q2) {
        std::fill(vram.begin(), vram.begin() + 1024 * 40, 0);
        sw_set_perspective_triangle(valid, q0, q1, q2);
        sw_draw_textured_triangle(0, 0, 0, 0, 40, 0, 63, 0, 0, 40, 0, 63, 0, 0, kPage15);
        return std::vector<uint16_t>(vram.begin(), vram.begin() + 1024 * 40);
    };
    const auto affine = draw(0, 1, 1, 1);
    EXPECT_EQ(draw(1, 2, 2, 2), affine);    // equal weights: same picture
    EXPECT_NE(draw(1, 1, 4, 1), affine);    // unequal weights bend the mapping
    EXPECT_EQ(sw::g_perspective_valid, 0);  // consumed by the triangle
    sw_set_faithful_authority(1);
    EXPECT_EQ(draw(1, 1, 4, 1), affine);  // ignored in faithful mode
    sw_set_faithful_authority(0);
}

TEST_F(SwTexture, BilinearFetch) {
    px(64 + 10, 5) = 0;
    px(64 + 11, 5) = rgb15(31, 31, 31);
    EXPECT_EQ(sw::texel_fetch_bilinear(kPage15, 0, 0, 10.6f, 5.5f), 0);  // base texel 0: transparent
    // Halfway between two opaque texels (f = 128 on both axes): the base texel alone.
    px(64 + 20, 5) = rgb15(30, 0, 0);
    px(64 + 21, 5) = rgb15(0, 30, 0);
    EXPECT_EQ(sw::texel_fetch_bilinear(kPage15, 0, 0, 20.5f, 5.5f), rgb15(30, 0, 0));
    // On a texel edge (f = 0): equal weights of 21 and its left neighbour 20.
    const uint16_t mix = sw::texel_fetch_bilinear(kPage15, 0, 0, 21.0f, 5.5f);
    EXPECT_EQ(mix & 31, 15);
    EXPECT_EQ((mix >> 5) & 31, 15);
    // A transparent neighbour gets no weight.
    px(64 + 30, 5) = rgb15(8, 8, 8) | 0x8000;
    px(64 + 29, 5) = 0;
    EXPECT_EQ(sw::texel_fetch_bilinear(kPage15, 0, 0, 30.0f, 5.5f), rgb15(8, 8, 8) | 0x8000);
}

TEST_F(SwTexture, FilterClampsToTheFootprint) {
    sw_set_texture_filter(1);
    sw_draw_textured_rect(100, 100, 16, 16, 32, 48, 0, 0, kPage15);
    EXPECT_EQ(sw::g_uv_lim[0], 32);
    EXPECT_EQ(sw::g_uv_lim[2], 47);
    EXPECT_EQ(sw::g_uv_lim[1], 48);
    EXPECT_EQ(sw::g_uv_lim[3], 63);
    sw_draw_textured_rect_scaled(100, 100, 16, 16, 200, 0, 300, 10, 0, 0, kPage15);
    EXPECT_EQ(sw::g_uv_lim[0], 0);  // lo 200, hi 299 differ above the low eight bits
    EXPECT_EQ(sw::g_uv_lim[2], 255);
    EXPECT_EQ(sw::g_uv_lim[1], 0);
    EXPECT_EQ(sw::g_uv_lim[3], 9);
    sw_set_texture_filter(0);
}

TEST_F(SwTriangle, DrawingAreaClipsAllTargets) {
    for (int s : {1, 2, 3}) {
        sw_renderer_set_scale(s);
        std::fill(vram.begin(), vram.end(), 0);
        sw_set_draw_area(10, 10, 20, 20);
        sw_draw_flat_triangle(-50, -50, 100, -50, -50, 100, kWhite);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= 10 && x <= 20 && y >= 10 && y <= 20;
                ASSERT_EQ(px(x, y) != 0, inside) << x << "," << y;
            }
        if (s > 1) {
            for (int y = 0; y < 40 * s; ++y)
                for (int x = 0; x < 40 * s; ++x) {
                    const bool inside = x >= 10 * s && x <= 20 * s + s - 1 && y >= 10 * s && y <= 20 * s + s - 1;
                    ASSERT_EQ(hr(x, y) != 0, inside) << "scale " << s << " " << x << "," << y;
                }
        }
    }
}

TEST_F(SwTriangle, PreciseVerticesMoveOnlyTheHighResolutionPicture) {
    sw_renderer_set_scale(2);
    // 1x triangle (0,0),(8,0),(0,8); precise vertices shifted right by 1.5 pixels.
    const int h = 3 << 15;  // 1.5 in 16.16
    sw_set_precise_triangle(1, h, 0, (8 << 16) + h, 0, h, 8 << 16);
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, kWhite);
    EXPECT_NE(px(0, 0), 0);
    EXPECT_EQ(hr(2, 0), 0);       // R(1.5 * 2) = 3: column 2 stays empty
    EXPECT_NE(hr(3, 0), 0);
    EXPECT_EQ(sw::g_precise_valid, 0);
    sw_draw_flat_triangle(20, 0, 28, 0, 20, 8, kWhite);  // the next triangle is on whole pixels again
    EXPECT_NE(hr(40, 0), 0);
    EXPECT_EQ(hr(39, 0), 0);
}

TEST_F(SwTriangle, RoundingOfPreciseCoordinates) {
    struct Case {
        int64_t a;
        int r;
    };
    const Case cases[] = {{0, 0}, {32768, 1}, {32767, 0}, {-32768, -1}, {-32767, 0}, {3 << 16, 3}, {-(5 << 16) - 40000, -6}};
    for (const Case& c : cases) EXPECT_EQ(sw::round16(c.a), c.r) << c.a;
}

TEST_F(SwTexture, DirtyRowsFollowWrittenPixels) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_draw_flat_triangle(0, 10, 4, 10, 0, 14, kWhite);
    for (int r : {10, 11, 12, 13}) EXPECT_TRUE(row_dirty(r)) << r;
    EXPECT_FALSE(row_dirty(14));
    EXPECT_FALSE(row_dirty(9));
    // A textured draw whose texels are all transparent writes nothing and marks nothing.
    gpu_vram_dirty_clear();
    sw_draw_textured_rect(0, 30, 4, 4, 100, 100, 0, 0, kPage15);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    // High-resolution drawing is not 1x VRAM: mask-protected 1x rows stay clean.
    sw_renderer_set_scale(2);
    for (int x = 0; x < 8; ++x) px(x, 40) = 0x8000;
    gpu_vram_dirty_clear();
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(0, 40, 8, 1, kWhite);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(hr(0, 80), kWhite);
}

TEST_F(SwTexture, EightPixelPathsAgreeWithSinglePixelRules) {
    // Texels with and without bit 15 (and a transparent one) over targets with and without bit 15,
    // drawn 13 wide (one full step and a partial one), for every blend mode and mask setting.
    const int texels[13] = {0x8000 | rgb15(31, 0, 7), rgb15(3, 9, 27), 0, 0x8000 | rgb15(16, 16, 16),
                                 0x8000,                   rgb15(31, 31, 31), 0x8000 | rgb15(1, 2, 3),
                                 rgb15(12, 0, 30),         0x8000 | rgb15(30, 29, 28), 0x0001,
                                 0x8000 | rgb15(8, 8, 8),  rgb15(0, 31, 0), 0x8000 | rgb15(5, 0, 0)};
    const int targets[13] = {rgb15(10, 20, 30), 0x8000 | rgb15(5, 5, 5), rgb15(31, 31, 31), 0,
                                  0x8000,            rgb15(1, 1, 1),          0x8000 | rgb15(31, 0, 0),
                                  rgb15(0, 31, 0),   rgb15(20, 20, 20),       0x8000 | rgb15(2, 4, 8),
                                  rgb15(15, 15, 15), rgb15(7, 7, 7),          rgb15(31, 0, 31)};
    // Modulations in 24-bit colour: two that scale, and the neutral one (16 in every component).
    const int kModulations[3][3] = {{128, 128, 64}, {200, 128, 64}, {128, 128, 128}};
    for (int c = 0; c < 13; ++c) px(64 + c, 0) = (uint16_t)texels[c];
    for (int semi = 0; semi < 2; ++semi)
        for (int mode = 0; mode < 4; ++mode)
            for (int mask = 0; mask < 4; ++mask)
                for (const int* m : {kModulations[0], kModulations[1], kModulations[2]}) {
                    sw_set_semi_transparency(semi, mode);
                    sw_set_mask_bits(mask & 1, mask >> 1);
                    sw_set_color_modulation(m[0], m[1], m[2], 0);
                    for (int c = 0; c < 13; ++c) px(100 + c, 50) = (uint16_t)targets[c];
                    sw_draw_textured_rect(100, 50, 13, 1, 0, 0, 0, 0, kPage15);
                    for (int c = 0; c < 13; ++c) {
                        uint16_t expect = (uint16_t)targets[c];
                        sw::put_textured_px(&expect, (uint16_t)texels[c], m[0] >> 3, m[1] >> 3, m[2] >> 3, false);
                        ASSERT_EQ(px(100 + c, 50), expect)
                            << "semi " << semi << " mode " << mode << " mask " << mask << " red " << m[0]
                            << " column " << c;
                    }
                }
}

namespace {

// The pixel rules from the console's description, written apart from the rasterizer: a texel of 0
// is transparent; a target pixel with bit 15 is kept when the mask is checked; a texel's colour is
// (component * (modulation >> 3)) >> 4, at most 31, unless raw; a texel with bit 15 is blended when
// semi-transparency is on (mode 0: (B + F) / 2, 1: B + F, 2: B - F, 3: B + F / 4, clamped to 0-31);
// the stored bit 15 is the texel's own, or 1 when the set-mask flag is on.
uint16_t rule_pixel(uint16_t dst, uint16_t texel, const int mod[3], bool raw, bool semi, int mode, bool set_bit,
                    bool check_bit) {
    if (texel == 0 || (check_bit && (dst & 0x8000))) return dst;
    int out = 0;
    for (int k = 0; k < 3; ++k) {
        int f = (texel >> (5 * k)) & 31;
        if (!raw) f = std::min(31, f * (mod[k] >> 3) >> 4);
        if (semi && (texel & 0x8000)) {
            const int b = (dst >> (5 * k)) & 31;
            const int mixed[4] = {(b + f) / 2, b + f, b - f, b + f / 4};
            f = std::clamp(mixed[mode], 0, 31);
        }
        out |= f << (5 * k);
    }
    return (uint16_t)(out | (texel & 0x8000) | (set_bit ? 0x8000 : 0));
}

class SwTriangleRows : public SwRasterOnSimd {};

}  // namespace

// The top row of a triangle maps u = x - 100 (sixteen texels across sixteen pixels); the drawing area
// keeps thirteen of them, one whole step of eight and a partial one. Flat-textured and shaded
// (three equal vertex colours) triangles, every blend mode and mask setting, raw and modulated texels.
TEST_P(SwTriangleRows, TexturedRowsFollowThePixelRules) {
    const int texels[16] = {0x8000 | rgb15(31, 0, 7), rgb15(3, 9, 27), 0, 0x8000 | rgb15(16, 16, 16),
                                 0x8000, rgb15(31, 31, 31), 0x8000 | rgb15(1, 2, 3), rgb15(12, 0, 30),
                                 0x8000 | rgb15(30, 29, 28), 0x0001, 0x8000 | rgb15(8, 8, 8), rgb15(0, 31, 0),
                                 0x8000 | rgb15(5, 0, 0), rgb15(9, 9, 9), rgb15(1, 1, 1), rgb15(2, 2, 2)};
    const int targets[13] = {rgb15(10, 20, 30), 0x8000 | rgb15(5, 5, 5), rgb15(31, 31, 31), 0, 0x8000,
                                  rgb15(1, 1, 1), 0x8000 | rgb15(31, 0, 0), rgb15(0, 31, 0), rgb15(20, 20, 20),
                                  0x8000 | rgb15(2, 4, 8), rgb15(15, 15, 15), rgb15(7, 7, 7), rgb15(31, 0, 31)};
    const int kModulations[4][3] = {{128, 128, 64}, {200, 128, 64}, {255, 8, 136}, {128, 128, 128}};
    for (int c = 0; c < 16; ++c) px(64 + c, 0) = (uint16_t)texels[c];
    sw_set_draw_area(100, 50, 112, 50);
    for (int shaded = 0; shaded < 2; ++shaded)
        for (int raw = 0; raw < 2; ++raw)
            for (int semi = 0; semi < 2; ++semi)
                for (int mode = 0; mode < 4; ++mode)
                    for (int mask = 0; mask < 4; ++mask)
                        for (const auto& m : kModulations) {
                            sw_set_semi_transparency(semi, mode);
                            sw_set_mask_bits(mask & 1, mask >> 1);
                            for (int c = 0; c < 13; ++c) px(100 + c, 50) = (uint16_t)targets[c];
                            if (shaded) {
                                const uint32_t col = (uint32_t)(m[0] | m[1] << 8 | m[2] << 16);
                                sw_draw_shaded_textured_triangle(100, 50, 0, 0, col, 116, 50, 16, 0, col, 100, 66, 0,
                                                                 16, col, 0, 0, kPage15, raw);
                            } else {
                                sw_set_color_modulation(m[0], m[1], m[2], raw);
                                sw_draw_textured_triangle(100, 50, 0, 0, 116, 50, 16, 0, 100, 66, 0, 16, 0, 0,
                                                          kPage15);
                            }
                            for (int c = 0; c < 13; ++c)
                                ASSERT_EQ(px(100 + c, 50),
                                          rule_pixel((uint16_t)targets[c], (uint16_t)texels[c], m, raw, semi, mode, mask & 1, mask >> 1))
                                    << "shaded " << shaded << " raw " << raw << " semi " << semi << " mode " << mode
                                    << " mask " << mask << " red " << m[0] << " column " << c;
                            EXPECT_EQ(px(113, 50), 0) << "outside the drawing area";
                        }
}

SW_INSTANTIATE_ON_EACH_SIMD(SwTriangleRows);
