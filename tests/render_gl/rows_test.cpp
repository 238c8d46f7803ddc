// The 1x row tables: the cover polygon a triangle is drawn over must hold every pixel the console's
// walk fills (and stay near the triangle), and the row values must give back the software rasterizer's
// shaded pixels when finished the way the fragment stage finishes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/software/edge_walk.h"
#include "gpu/gr_backend.h"
#include "gpu/software/renderer.h"
#include "render_gl/gl_rows.h"

using namespace glr;

namespace {

struct Tri {
    int x[3], y[3];
};

// Hand-picked shapes, then a fixed stream of random ones across and past the VRAM.
std::vector<Tri> triangles() {
    std::vector<Tri> t = {
        {{0, 8, 0}, {300, 300, 308}},         // small right angle
        {{20, 200, 60}, {300, 330, 420}},     // general
        {{0, 1023, 500}, {0, 3, 9}},          // long flat edges
        {{5, 6, 900}, {0, 500, 250}},         // sliver with a far middle vertex
        {{100, 101, 102}, {0, 250, 500}},     // nearly a line, steep
        {{10, 20, 30}, {10, 20, 30}},         // collinear
        {{-40, 60, 10}, {-20, 30, 90}},       // past the top-left corner
        {{50, 80, 65}, {40, 40, 41}},         // one line high
        {{300, 300, 301}, {10, 200, 100}},    // one column wide
        {{0, 1000, 0}, {0, 1, 2}},            // flat and sharp
    };
    uint32_t s = 12345;
    auto next = [&s](int range, int from) {
        s = s * 1103515245u + 12345u;
        return from + (int)((s >> 8) % (uint32_t)range);
    };
    for (int i = 0; i < 400; ++i) {
        const int spread = (i % 4 == 0) ? 1100 : (i % 4 == 1 ? 40 : 300);
        const int cx = next(1024, 0), cy = next(512, 0);
        Tri r;
        for (int k = 0; k < 3; ++k) {
            r.x[k] = cx + next(spread, -spread / 2);
            r.y[k] = cy + next(spread / 2 + 1, -spread / 4);
        }
        t.push_back(r);
    }
    return t;
}

void to_console(const Tri& t, ConsoleVertex* v) {
    for (int k = 0; k < 3; ++k) v[k] = ConsoleVertex{t.x[k], t.y[k], {0, 0, 0, 0, 0}};
}

// Signed distance-like test: > 0 strictly inside a convex polygon of either winding.
bool inside(const RowCover& c, double px, double py, double margin) {
    double area = 0;
    for (int i = 0; i < c.n; ++i) {
        const int j = (i + 1) % c.n;
        area += (double)c.x[i] * c.y[j] - (double)c.x[j] * c.y[i];
    }
    for (int i = 0; i < c.n; ++i) {
        const int j = (i + 1) % c.n;
        const double ex = c.x[j] - c.x[i], ey = c.y[j] - c.y[i];
        const double len = std::sqrt(ex * ex + ey * ey);
        if (len == 0) continue;
        const double cross = (ex * (py - c.y[i]) - ey * (px - c.x[i])) / len;
        if ((area > 0 ? cross : -cross) < margin) return false;
    }
    return true;
}

}  // namespace

TEST(GlRows, CoverHoldsEveryPixelTheConsoleFillsAndStaysNearTheTriangle) {
    struct Clip {
        int x0, y0, x1, y1;
    };
    for (const Clip& clip : {Clip{0, 0, 1023, 511}, Clip{30, 35, 400, 300}}) {
        for (const Tri& t : triangles()) {
            ConsoleVertex v[3];
            to_console(t, v);
            const RowCover c = row_cover(v, clip.y0, clip.y1, clip.x0, clip.x1);
            const std::string name = "(" + std::to_string(t.x[0]) + "," + std::to_string(t.y[0]) + ") (" +
                                     std::to_string(t.x[1]) + "," + std::to_string(t.y[1]) + ") (" +
                                     std::to_string(t.x[2]) + "," + std::to_string(t.y[2]) + ")";
            sw::EdgeWalk<ConsoleVertex> ew;
            int filled = 0;
            if (ew.start(v)) {
                for (int y = std::max(ew.T->y, clip.y0); y <= std::min(ew.B->y - 1, clip.y1); ++y) {
                    const int64_t L = ew.long_x(y), S = ew.short_x(y);
                    const int64_t lo = std::max<int64_t>(std::min(L, S), clip.x0);
                    const int64_t hi = std::min<int64_t>(std::max(L, S), clip.x1 + 1);
                    for (int64_t x = lo; x < hi; ++x) {
                        ++filled;
                        // The fragment's sample point of pixel (x, y) in VRAM coordinates.
                        ASSERT_TRUE(inside(c, (double)x + 1.0 / 64, (double)y, 0.2))
                            << name << " pixel " << x << "," << y << " outside its cover of " << c.n << " corners";
                    }
                }
            }
            if (filled == 0) continue;
            ASSERT_GE(c.n, 3) << name;
            const int left = std::min({t.x[0], t.x[1], t.x[2]}), right = std::max({t.x[0], t.x[1], t.x[2]});
            const int top = std::min({t.y[0], t.y[1], t.y[2]}), bottom = std::max({t.y[0], t.y[1], t.y[2]});
            for (int i = 0; i < c.n; ++i) {
                EXPECT_GE(c.x[i], std::max(left - 2.0, clip.x0 - 0.5) - 1e-3) << name;
                EXPECT_LE(c.x[i], std::min(right + 2.0, clip.x1 + 0.5) + 1e-3) << name;
                EXPECT_GE(c.y[i], std::max(top, clip.y0) - 0.5 - 1e-3) << name;
                EXPECT_LE(c.y[i], std::min(bottom - 1, clip.y1) + 0.5 + 1e-3) << name;
            }
        }
    }
}

// The shaded rows, finished as the fragment stage does (t = (x - left) / length; left colour +
// trunc(t * difference)), equal what the software rasterizer draws for the same triangles.
TEST(GlRows, ShadedRowsGiveTheSoftwareRasterizersColours) {
    std::vector<uint16_t> vram(1024 * 512);
    const uint16_t colours[][3] = {{0x0000, 0x7C1F, 0x0000}, {0x001F, 0x03E0, 0x7C00}, {0x7FFF, 0x0000, 0x4210},
                                   {0x0421, 0x0842, 0x1CE7}};
    int checked = 0, k = 0;
    for (const Tri& t : triangles()) {
        const uint16_t* c = colours[k++ % 4];
        std::fill(vram.begin(), vram.end(), 0x8000);
        SW_BACKEND.init(vram.data());
        SW_BACKEND.draw_gouraud_triangle(t.x[0], t.y[0], c[0], t.x[1], t.y[1], c[1], t.x[2], t.y[2], c[2]);
        ConsoleVertex v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = ConsoleVertex{t.x[i], t.y[i], {(float)(c[i] & 31), (float)((c[i] >> 5) & 31),
                                                  (float)((c[i] >> 10) & 31), 0, 0}};
        const int top = std::max(std::min({t.y[0], t.y[1], t.y[2]}), 0);
        const int bottom = std::min(std::max({t.y[0], t.y[1], t.y[2]}) - 1, 511);
        if (top > bottom) continue;
        std::vector<float> rows((size_t)(bottom - top + 1) * row_stride(true) * 4, -1.0f);
        row_values(v, true, top, bottom, rows.data());
        for (int y = top; y <= bottom; ++y) {
            const float* r = rows.data() + (size_t)(y - top) * row_stride(true) * 4;
            for (int x = 0; x < 1024; ++x) {
                const uint16_t sw = vram[(size_t)y * 1024 + x];
                const float kx = (float)x - r[0];
                if (!(kx >= 0.0f && kx < r[1])) {
                    ASSERT_EQ(sw, 0x8000) << "row " << y << " pixel " << x << " filled outside its row";
                    continue;
                }
                const float tt = kx / r[1];
                uint16_t want = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const float e = r[5 + ch] * tt;
                    int val = (int)r[2 + ch] + (int)e;
                    val = val < 0 ? 0 : val > 31 ? 31 : val;
                    want |= (uint16_t)(val << (5 * ch));
                }
                ASSERT_EQ(sw, want) << "row " << y << " pixel " << x;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 100000);
}
