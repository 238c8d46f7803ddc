// Texture sampling modes on the surface: edge-directed magnification and texture level of detail.
#include <cstdlib>

#include "gl_fixture.h"

namespace {

constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit page at x 64
constexpr uint16_t kWhite = 0x7FFF, kDark = 0x0C63;

int red_of(uint32_t rgba) { return (int)(rgba & 0xFF); }

// 16 x 16 textures split in two: along the diagonal (white above it, u > v) or along a column.
uint16_t diagonal_texel(int u, int v) { return u > v ? kWhite : kDark; }
uint16_t column_texel(int u, int) { return u >= 8 ? kWhite : kDark; }

}  // namespace

TEST_F(GlRenderer, EdgeDirectedSamplingBlendsOnlyAlongSlantedEdgesWhenMagnified) {
    struct Case {
        const char* name;
        int scale;
        uint16_t (*texel)(int u, int v);
        bool blends;  // pixels near the split take colours between the sides (else all are the nearest texel)
    };
    const Case cases[] = {
        {"diagonal at 4x", 4, diagonal_texel, true},
        {"diagonal at 1x (no magnification)", 1, diagonal_texel, false},
        {"straight column edge at 4x", 4, column_texel, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(start(c.scale)) << init_log;
        std::vector<uint16_t> tex(16 * 16);
        for (int v = 0; v < 16; ++v)
            for (int u = 0; u < 16; ++u) tex[(size_t)v * 16 + u] = c.texel(u, v);
        GL_BACKEND.vram_transfer_in(64, 0, 16, 16, tex.data());
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        GL_BACKEND.set_texture_filter(0);
        GL_BACKEND.draw_textured_rect(0, 100, 16, 16, 0, 0, 0, 0, kPage15);
        GL_BACKEND.set_texture_filter(3);
        GL_BACKEND.draw_textured_rect(32, 100, 16, 16, 0, 0, 0, 0, kPage15);
        GL_BACKEND.set_texture_filter(0);
        const int S = c.scale;
        const std::vector<uint32_t> nearest = surface_region(0, 100 * S, 16 * S, 16 * S);
        const std::vector<uint32_t> edge = surface_region(32 * S, 100 * S, 16 * S, 16 * S);
        int blended = 0, differ = 0, differ_far = 0;
        for (int y = 0; y < 16 * S; ++y)
            for (int x = 0; x < 16 * S; ++x) {
                const size_t i = (size_t)y * 16 * S + x;
                const int u = x / S, v = y / S;
                if (edge[i] == nearest[i]) continue;
                ++differ;
                if (std::abs(u - v) >= 3) ++differ_far;
                const int r = red_of(edge[i]);
                if (r > 40 && r < 220) ++blended;  // white's red is 248, dark's 24
            }
        if (c.blends) {
            EXPECT_GT(blended, 0) << c.name;
            EXPECT_EQ(differ_far, 0) << c.name << ": flat areas away from the edge keep their texels";
        } else {
            EXPECT_EQ(differ, 0) << c.name;
        }
        TearDown();
    }
}

TEST_F(GlRenderer, TextureLodAveragesMinifiedThreeDimensionalSurfacesOnly) {
    struct Case {
        const char* name;
        bool lod_on, three_d;
        bool averaged;
    };
    const Case cases[] = {
        {"LOD on, 3D", true, true, true},
        {"LOD on, 2D", true, false, false},
        {"LOD off, 3D", false, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(start(1)) << init_log;
        // Stripes one texel wide: white and dark columns over the whole page.
        std::vector<uint16_t> tex(256 * 64);
        for (int v = 0; v < 64; ++v)
            for (int u = 0; u < 256; ++u) tex[(size_t)v * 256 + u] = (u & 1) ? kDark : kWhite;
        GL_BACKEND.vram_transfer_in(64, 0, 256, 64, tex.data());
        gl_renderer_set_texture_lod(c.lod_on ? 1 : 0, 16);
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        if (c.three_d) GL_BACKEND.set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
        // About 8 texels across each pixel along x, 2 along y.
        GL_BACKEND.draw_textured_triangle(0, 300, 0, 0, 32, 300, 255, 0, 0, 332, 0, 63, 0, 0, kPage15);
        const std::vector<uint32_t> px = surface_region(0, 300, 32, 32);
        // Inside the triangle (rows are bottom first here, as VRAM rows): white's red is 248 and dark's 24.
        int mixed = 0;
        for (int y = 2; y < 14; ++y)
            for (int x = 2; x < 14; ++x) {
                const int r = red_of(px[(size_t)y * 32 + x]);
                if (r > 40 && r < 220) ++mixed;
            }
        if (c.averaged) {
            EXPECT_EQ(mixed, 12 * 12) << c.name << ": every pixel takes the mean of its footprint";
        } else {
            EXPECT_EQ(mixed, 0) << c.name << ": every pixel takes one texel";
        }
        gl_renderer_set_texture_lod(0, 1);
        TearDown();
    }
}
