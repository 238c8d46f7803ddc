// Seams on the surface: two precise, depth-tested triangles with a hairline gap between them. Growing
// them at 4x closes it; at 1x nothing is grown.
#include <cmath>

#include "gl_fixture.h"

namespace {

constexpr int kFix = 65536;
constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit page at x 64

struct SeamCase {
    const char* name;
    int scale, seam_mode;
    bool textured;
    bool gap_expected;  // some pixel between the triangles stays unpainted
    bool grown;         // the triangles were grown
};

// Two right triangles along a diagonal, the second moved 0.1 pixel right and down: a gap of about
// 0.14 VRAM pixels across the diagonal.
void draw_pair(const GrBackend& b, bool textured) {
    const float tris[2][6] = {{10, 10, 30, 10, 10, 30}, {30.1f, 10.1f, 30.1f, 30.1f, 10.1f, 30.1f}};
    for (const auto& t : tris) {
        int ix[3], iy[3];
        for (int i = 0; i < 3; ++i) {
            ix[i] = (int)std::lround(t[2 * i]);
            iy[i] = (int)std::lround(t[2 * i + 1]);
        }
        b.set_precise_triangle(1, (int)(t[0] * kFix), (int)(t[1] * kFix), (int)(t[2] * kFix), (int)(t[3] * kFix),
                               (int)(t[4] * kFix), (int)(t[5] * kFix));
        b.set_depth_triangle(1, 2000.0f, 2000.0f, 2000.0f);
        if (textured)
            b.draw_textured_triangle(ix[0], iy[0], 0, 0, ix[1], iy[1], 20, 0, ix[2], iy[2], 0, 20, 0, 0, kPage15);
        else
            b.draw_flat_triangle(ix[0], iy[0], ix[1], iy[1], ix[2], iy[2], 0x7FFF);
    }
}

}  // namespace

TEST_F(GlRenderer, SeamsCloseTheGapBetweenPreciseTrianglesAtHighScales) {
    const SeamCase cases[] = {
        {"4x without seams", 4, 0, false, true, false},
        {"4x fine seams", 4, 1, false, false, true},
        {"4x wide seams", 4, 2, false, false, true},
        {"4x fine seams, textured", 4, 1, true, false, true},
        {"1x fine seams", 1, 1, false, false, false},
    };
    for (const SeamCase& c : cases) {
        ASSERT_TRUE(start(c.scale)) << init_log;
        gl_renderer_set_pgxp_depth(1);
        gl_renderer_set_pgxp_seam(c.seam_mode);
        GL_BACKEND.set_color_modulation(128, 128, 128, 1);
        GL_BACKEND.fill_rect(0, 0, 128, 64, 0x0000);
        GL_BACKEND.fill_rect(64, 0, 32, 32, 0x7FFF);  // the texture: white texels at u, v 0..31
        uint64_t depth_tris = 0, clears = 0, before = 0, after = 0;
        gl_renderer_pgxp_render_stats(&depth_tris, &clears, &before);
        draw_pair(GL_BACKEND, c.textured);
        gl_renderer_pgxp_render_stats(&depth_tris, &clears, &after);
        EXPECT_EQ(after - before, c.grown ? 2u : 0u) << c.name;

        // Surface pixels whose centres lie between the two triangles' diagonals (and inside the square
        // the pair covers): painted white, or the gap shows black.
        const int S = c.scale;
        const std::vector<uint32_t> px = surface_region(0, 0, 40 * S, 40 * S);
        int between = 0, black = 0;
        for (int y = 0; y < 40 * S; ++y)
            for (int x = 0; x < 40 * S; ++x) {
                const float vx = (x + 0.5f) / S, vy = (y + 0.5f) / S;
                if (vx < 12 || vx > 28 || vy < 12 || vy > 28) continue;
                if (vx + vy < 39.8f || vx + vy > 40.4f) continue;
                ++between;
                if ((px[(size_t)y * 40 * S + x] & 0xFFFFFF) == 0) ++black;
            }
        ASSERT_GT(between, 0) << c.name;
        if (c.gap_expected) {
            EXPECT_GT(black, 0) << c.name;
        } else if (S > 1) {
            EXPECT_EQ(black, 0) << c.name << ": " << black << " of " << between << " pixels in the gap";
        }
        TearDown();
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth(0);
    }
}
