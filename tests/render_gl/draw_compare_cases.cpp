// Every drawing case of the software rasterizer's tables drawn through OpenGL at 1x and read back: the
// result must equal the software reference. Only interpolated colours and texture coordinates may
// differ, by at most one 5-bit step per channel in at most 2 % of a case's pixels.
#include <algorithm>
#include <functional>

#include "../gpu/sw_draw_cases.h"
#include "gl_fixture.h"

using namespace sw_cases;

namespace {

constexpr int kClutX = 256, kClutY = 480;

struct Scene {
    const char* name;
    bool interpolated;  // colours or texture coordinates are interpolated across the primitive
    std::function<void(const GrBackend&)> draw;
};

// Textures in the page at x 64 (rows 0-255, every value, some 0 and some with bit 15), CLUT entries
// at row 480, and a patterned target area below.
void seed(std::vector<uint16_t>& v) {
    for (int y = 0; y < 256; ++y)
        for (int c = 0; c < 256; ++c) v[(size_t)y * 1024 + 64 + c] = (uint16_t)(0x1357 * (c + 1) + 0x0F1F * y);
    for (int i = 0; i < 256; ++i) v[(size_t)kClutY * 1024 + kClutX + i] = (uint16_t)(0x0400 + i * 0x83);
    v[(size_t)kClutY * 1024 + kClutX + 3] = 0;  // a transparent CLUT entry
    for (int y = 300; y < 460; ++y)
        for (int x = 0; x < 400; ++x) v[(size_t)y * 1024 + x] = (uint16_t)(((x * 7) ^ (y * 13)) & 0x7FFF);
}

// A fixed stream of numbers below n for the generated scenes.
struct Random {
    uint32_t seed;
    int operator()(int n) {
        seed = seed * 1103515245u + 12345u;
        return (int)((seed >> 16) % (uint32_t)n);
    }
};

std::vector<Scene> scenes() {
    std::vector<Scene> s;
    s.push_back({"flat triangles and the fill rule", false, [](const GrBackend& b) {
                     b.draw_flat_triangle(0, 300, 4, 300, 0, 304, 0x7FFF);
                     b.draw_flat_triangle(3 + 20, 301 + 10, 17 + 20, 306 + 10, 6 + 20, 314 + 10, 0x1234);
                     b.draw_flat_triangle(100, 300, 60, 380, 140, 350, 0x03E0);
                     b.draw_flat_triangle(0, 400, 10, 400, 20, 400, 0x7FFF);  // degenerate
                 }});
    s.push_back({"gouraud triangle", true, [](const GrBackend& b) {
                     b.draw_gouraud_triangle(0, 300, rgb(0, 0, 0), 8, 300, rgb(31, 0, 31), 0, 308, rgb(0, 0, 0));
                     b.draw_gouraud_triangle(20, 300, rgb(31, 5, 0), 200, 330, rgb(2, 31, 9), 60, 420, rgb(12, 12, 31));
                 }});
    // Shaded triangles at many slopes and sizes, some cut by the draw area (a row's values still start
    // at its own left end), some semi-transparent over the pattern, some behind the mask bit.
    s.push_back({"shaded triangles at many slopes, cut and blended", true, [](const GrBackend& b) {
                     Random next{777u};
                     for (int i = 0; i < 30; ++i) {
                         const int ox = (i % 6) * 64 - 20, oy = 290 + (i / 6) * 34, size = i % 3 == 0 ? 120 : 50;
                         int x[3], y[3];
                         uint16_t c[3];
                         for (int k = 0; k < 3; ++k) {
                             x[k] = ox + next(size);
                             y[k] = oy + next(size / 2);
                             c[k] = (uint16_t)next(0x8000);
                         }
                         if (i % 5 == 1) b.set_draw_area(ox + 10, oy + 5, ox + 40, oy + 30);
                         b.set_semi_transparency(i % 4 == 2, i % 4);
                         b.set_mask_bits(0, i % 7 == 3);
                         b.draw_gouraud_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
                         b.set_draw_area(0, 0, 1023, 511);
                     }
                     b.set_semi_transparency(0, 0);
                     b.set_mask_bits(0, 0);
                 }});
    // More rows in one batch than a row table holds: the batch is drawn when its table is full and
    // the rest goes on in a fresh one.
    s.push_back({"tall triangles past a row table's size", true, [](const GrBackend& b) {
                     for (int i = 0; i < 70; ++i)
                         b.draw_gouraud_triangle(5 * i, 0, rgb(i % 32, 0, 31), 5 * i + 9, 511, rgb(0, 31, i % 32),
                                                 5 * i + 3, 260, rgb(31, 31, 0));
                     for (int i = 0; i < 50; ++i)
                         b.draw_textured_triangle(400 + 6 * i, 0, 0, 0, 400 + 6 * i + 11, 511, 255, 255, 400 + 6 * i + 2,
                                                  300, 10, 200, kClutX, kClutY, kPage15);
                 }});
    // A thousand tall shaded triangles, each drawn on its own (the set-mask bit changes every time), and
    // all in flight together: their rows pass through the row tables' buffers several times over, and
    // no draw may see rows written after it.
    s.push_back({"row tables reused while their draws are in flight", true, [](const GrBackend& b) {
                     for (int i = 0; i < 1020; ++i) {
                         b.set_mask_bits(i & 1, 0);
                         b.draw_gouraud_triangle(i, 0, rgb(i % 32, (i / 32) % 32, 31 - i % 32), i + 4, 511,
                                                 rgb(31 - i % 29, i % 7, i % 32), i, 511, rgb(i % 3, 31, i % 17));
                     }
                     b.set_mask_bits(0, 0);
                 }});
    s.push_back({"semi-transparency modes", false, [](const GrBackend& b) {
                     int x = 0;
                     for (const BlendCase& c : kBlendCases) {
                         b.set_semi_transparency(0, 0);
                         b.fill_rect(x, 470, 1, 1, c.dst);
                         b.set_semi_transparency(1, c.mode);
                         b.draw_flat_rect(x, 470, 1, 1, c.src);
                         x += 2;
                     }
                     for (int m = 0; m < 4; ++m) {
                         b.set_semi_transparency(1, m);
                         b.draw_flat_triangle(10 + 60 * m, 300, 60 + 60 * m, 310, 20 + 60 * m, 360, rgb(20, 9, 3 + m));
                     }
                 }});
    s.push_back({"mask bit check and set", false, [](const GrBackend& b) {
                     b.vram_write(1, 300, 0x8000 | 0x0001);
                     b.vram_write(2, 300, 0x0001);
                     b.set_mask_bits(0, 1);
                     b.draw_flat_rect(0, 300, 4, 1, 0x0010);
                     b.set_mask_bits(1, 0);
                     b.draw_flat_triangle(0, 302, 4, 302, 0, 306, 0x0010);
                     b.set_mask_bits(1, 1);
                     b.draw_flat_triangle(0, 302, 4, 302, 0, 306, 0x0003);
                     b.draw_flat_rect(10, 300, 50, 40, 0x0C63);
                     b.set_mask_bits(0, 1);
                     b.draw_flat_triangle(0, 310, 80, 320, 30, 380, 0x7C00);
                 }});
    s.push_back({"lines", false, [](const GrBackend& b) {
                     int oy = 300;
                     for (const LineCase& c : kLineCases) {
                         b.draw_line(c.x0, c.y0 + oy, c.x1, c.y1 + oy, 0x7FFF);
                         oy += 6;
                     }
                     b.draw_line(40, 300, 140, 337, 0x1F);
                     b.draw_line(150, 300, 160, 390, 0x3E0);
                     b.draw_line(300, 400, 200, 350, 0x7C00);
                 }});
    s.push_back({"shaded lines", true, [](const GrBackend& b) {
                     b.draw_shaded_line(0, 300, rgb(0, 31, 0), 3, 300, rgb(31, 0, 5));
                     b.draw_shaded_line(9, 309, 0x8000 | 0x001F, 9, 309, 0x8000 | 0x001F);
                     b.draw_shaded_line(20, 310, rgb(31, 0, 0), 120, 340, rgb(0, 0, 31));
                 }});
    s.push_back({"flat rectangles", false, [](const GrBackend& b) {
                     b.draw_flat_rect(0, 300, 8, 1, 0x0001);
                     b.draw_flat_rect(1020, 300, 8, 1, 0x0002);  // does not wrap
                     b.draw_flat_rect(6, 306, 0, 3, 0x0003);
                     b.draw_flat_rect(30, 310, 70, 33, 0x4210);
                     b.set_draw_area(40, 320, 60, 330);
                     b.draw_flat_rect(30, 310, 70, 33, 0x0421);
                 }});
    s.push_back({"fills that wrap", false, [](const GrBackend& b) {
                     b.set_draw_area(0, 0, 10, 10);  // fills ignore the draw area and the mask bits
                     b.set_mask_bits(1, 1);
                     b.fill_rect(1000, 500, 48, 20, 0x1234);
                     b.fill_rect(20, 300, 30, 600, 0x0421);
                     b.fill_rect(60, 300, 0, 10, 0x7FFF);
                 }});
    s.push_back({"copies", false, [](const GrBackend& b) {
                     b.copy_rect(64, 0, 0, 300, 40, 30);
                     b.copy_rect(64, 0, 100, 300, 40, 30);
                     b.set_mask_bits(0, 1);
                     b.copy_rect(128, 10, 100, 300, 40, 30);
                     b.set_mask_bits(1, 0);
                     b.copy_rect(200, 20, 200, 350, 16, 16);
                 }});
    s.push_back({"textured rectangles, all depths", false, [](const GrBackend& b) {
                     int y = 300;
                     for (uint16_t page : {kPage4, kPage8, kPage15, kPage15b}) {
                         b.draw_textured_rect(0, y, 64, 16, 3, 5, kClutX, kClutY, page);
                         b.draw_textured_rect_scaled(80, y, 40, 16, 0, 0, 20, 8, kClutX, kClutY, page);
                         y += 20;
                     }
                 }});
    s.push_back({"textured triangles, depths and windows", false, [](const GrBackend& b) {
                     int y = 300;
                     for (const WindowCase& c : kWindowCases) {
                         b.set_texture_window(c.window);
                         b.draw_textured_triangle(0, y, 0, 0, 16, y, 16, 0, 0, y + 16, 0, 16, kClutX, kClutY, c.page);
                         b.draw_textured_rect(40, y, 40, 20, 5, 9, kClutX, kClutY, c.page);
                         y += 24;
                     }
                     b.set_texture_window(0);
                 }});
    s.push_back({"textured triangles, affine mapping", true, [](const GrBackend& b) {
                     b.draw_textured_triangle(0, 300, 0, 0, 100, 310, 80, 20, 30, 400, 10, 90, kClutX, kClutY, kPage15);
                     b.draw_textured_triangle(120, 300, 40, 40, 200, 300, 0, 40, 160, 380, 20, 120, kClutX, kClutY, kPage8);
                 }});
    s.push_back({"modulation, raw and shaded textures", true, [](const GrBackend& b) {
                     b.set_color_modulation(248, 64, 0, 0);
                     b.draw_textured_rect(0, 300, 32, 8, 0, 0, kClutX, kClutY, kPage15);
                     b.set_color_modulation(248, 64, 0, 1);
                     b.draw_textured_rect(0, 310, 32, 8, 0, 0, kClutX, kClutY, kPage15);
                     b.set_color_modulation(128, 128, 128, 0);
                     b.draw_shaded_textured_triangle(40, 300, 0, 0, 0x808080, 48, 300, 8, 0, 0x808080, 40, 308, 0, 8,
                                                     0x808080, kClutX, kClutY, kPage15, 0);
                     b.draw_shaded_textured_triangle(60, 300, 0, 0, 0x0040FF, 140, 330, 60, 10, 0xF800F8, 70, 380, 5, 70,
                                                     0x102030, kClutX, kClutY, kPage4, 0);
                 }});
    // Texture coordinates and shading at many slopes, both directions: each pixel must take the
    // console's texel and modulation, where values that lie within rounding of a whole step decide.
    s.push_back({"affine and shaded textures at many slopes", true, [](const GrBackend& b) {
                     Random next{12345u};
                     for (int i = 0; i < 24; ++i) {
                         const int ox = (i % 6) * 64, oy = 300 + (i / 6) * 40;
                         int x[3], y[3], u[3], v[3];
                         uint32_t c[3];
                         for (int k = 0; k < 3; ++k) {
                             x[k] = ox + next(60);
                             y[k] = oy + next(38);
                             u[k] = next(256);
                             v[k] = next(256);
                             c[k] = (uint32_t)(next(256) | next(256) << 8 | next(256) << 16);
                         }
                         const uint16_t page = (i & 1) ? kPage15 : kPage8;
                         if (i % 3 == 0)
                             b.draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2],
                                                      v[2], kClutX, kClutY, page);
                         else
                             b.draw_shaded_textured_triangle(x[0], y[0], u[0], v[0], c[0], x[1], y[1], u[1], v[1], c[1],
                                                             x[2], y[2], u[2], v[2], c[2], kClutX, kClutY, page, 0);
                     }
                 }});
    // Quads of widths 0 to 255 as the GPU splits them (0-1-2, then 2-1-3), their right edges slanted
    // so the second triangle alone draws the steps: all in one batch, as a program's list sends them.
    s.push_back({"quads of every width, both triangles", true, [](const GrBackend& b) {
                     for (int w = 0; w < 256; ++w) {
                         const int x0 = (w / 55) * 150, y0 = 290 + (w % 55) * 4, x1 = x0 + w, y1 = y0 + 4;
                         const int x3 = x1 + 6, u3 = w + 6 > 255 ? 255 : w + 6;
                         b.draw_shaded_textured_triangle(x0, y0, 0, 0, 0x0000FF, x1, y0, w, 0, 0x0000FF, x0, y1, 0, 4,
                                                         0x0000FF, kClutX, kClutY, kPage15, 0);
                         b.draw_shaded_textured_triangle(x0, y1, 0, 4, 0x0000FF, x1, y0, w, 0, 0x0000FF, x3, y1, u3, 4,
                                                         0x00FF00, kClutX, kClutY, kPage15, 0);
                     }
                 }});
    s.push_back({"semi-transparent textures and their mask bits", false, [](const GrBackend& b) {
                     for (int m = 0; m < 4; ++m) {
                         b.set_semi_transparency(1, m);
                         b.draw_textured_rect(0, 300 + 20 * m, 64, 16, 0, 0, kClutX, kClutY, kPage15);
                         b.draw_textured_rect(80, 300 + 20 * m, 64, 16, 0, 0, kClutX, kClutY, kPage4);
                     }
                     b.set_semi_transparency(0, 0);
                     b.set_mask_bits(0, 1);
                     b.draw_textured_rect(0, 300, 64, 80, 7, 7, kClutX, kClutY, kPage15);
                     b.set_mask_bits(1, 1);
                     b.draw_textured_rect(150, 300, 30, 30, 1, 1, kClutX, kClutY, kPage8);
                 }});
    // The demo's floor: 15-bit textured quads in perspective, modulated darker with depth by a flat
    // shade, with the GP0 dither bit set; beside them shaded triangles under the same bit. The
    // software rasterizer never dithers, so at 1x neither may OpenGL.
    s.push_back({"dithered floor: shaded textured quads and gouraud", true, [](const GrBackend& b) {
                     if (b.set_dither) b.set_dither(1);
                     for (int row = 0; row < 6; ++row) {
                         const int shade = 128 - row * 15;
                         b.set_color_modulation(shade, shade, shade, 0);
                         const int y0 = 300 + row * 22, y1 = y0 + 21, inset = 6 - row;
                         for (int col = 0; col < 6; ++col) {
                             const int x0 = 10 + col * 60, x1 = x0 + 60;
                             b.draw_textured_triangle(x0 + inset, y0, 0, 0, x1 - inset, y0, 63, 0, x0, y1, 0, 63, kClutX,
                                                      kClutY, kPage15);
                             b.draw_textured_triangle(x1 - inset, y0, 63, 0, x0, y1, 0, 63, x1, y1, 63, 63, kClutX,
                                                      kClutY, kPage15);
                         }
                     }
                     b.set_color_modulation(128, 128, 128, 0);
                     b.draw_shaded_textured_triangle(400, 300, 0, 0, 0x205080, 500, 320, 60, 10, 0x80F040, 420, 420, 5,
                                                     70, 0x10E0A0, kClutX, kClutY, kPage15, 0);
                     b.draw_gouraud_triangle(520, 300, rgb(3, 17, 30), 700, 330, rgb(29, 2, 11), 560, 440, rgb(12, 25, 6));
                     if (b.set_dither) b.set_dither(0);
                 }});
    s.push_back({"render to texture: a draw into the page is sampled", false, [](const GrBackend& b) {
                     b.draw_flat_rect(64, 0, 16, 16, 0x7C1F);
                     b.draw_flat_rect(kClutX, kClutY, 4, 1, 0x03FF);
                     b.draw_textured_rect(0, 300, 32, 32, 0, 0, kClutX, kClutY, kPage15);
                     b.draw_textured_rect(40, 300, 32, 32, 0, 0, kClutX, kClutY, kPage4);
                 }});
    return s;
}

int channel_step(uint16_t a, uint16_t b) {
    int worst = 0;
    for (int sh : {0, 5, 10}) {
        const int d = std::abs(((a >> sh) & 31) - ((b >> sh) & 31));
        worst = d > worst ? d : worst;
    }
    return (a & 0x8000) != (b & 0x8000) ? 99 : worst;
}

}  // namespace

// Every scene drawn at 1x through OpenGL and through the software rasterizer: nothing may differ.
class DrawCompare : public GlRenderer {
protected:
    void expect_scenes_match_at_1x();
};

void DrawCompare::expect_scenes_match_at_1x() {
    ASSERT_TRUE(start(1)) << init_log;
    std::vector<uint16_t> ref(1024 * 512);
    for (const Scene& sc : scenes()) {
        std::fill(ref.begin(), ref.end(), 0);
        seed(ref);
        SW_BACKEND.init(ref.data());
        sc.draw(SW_BACKEND);

        std::vector<uint16_t> start_image(1024 * 512, 0);
        seed(start_image);
        vram = start_image;
        GL_BACKEND.init(vram.data());
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, start_image.data());
        sc.draw(GL_BACKEND);
        const std::vector<uint16_t> got = read_back();

        int drawn = 0, off_by_one = 0, wrong = 0;
        std::string first;
        for (size_t i = 0; i < got.size(); ++i) {
            if (ref[i] != start_image[i] || got[i] != start_image[i]) ++drawn;
            if (got[i] == ref[i]) continue;
            const int step = channel_step(got[i], ref[i]);
            if (sc.interpolated && step <= 1) {
                ++off_by_one;
                continue;
            }
            if (wrong++ < 6)
                first += "  (" + std::to_string(i % 1024) + "," + std::to_string(i / 1024) + ") gl " +
                         std::to_string(got[i]) + " sw " + std::to_string(ref[i]) + "\n";
        }
        // Pixels beyond the tolerance: those off by more than a step, and the one-step differences past 2 %.
        const int allowed_steps = drawn / 50;
        const int excess = wrong + (off_by_one > allowed_steps ? off_by_one - allowed_steps : 0);
        // At 1x every triangle takes its values from the console's own rows: nothing may differ at all.
        EXPECT_EQ(off_by_one, 0) << sc.name;
        EXPECT_EQ(excess, 0)
            << sc.name << ": " << wrong << " beyond a step, " << off_by_one << " one step, of " << drawn << "\n"
            << first;
        std::printf("%-50s drawn %6d  one step %6d  beyond %6d\n", sc.name, drawn, off_by_one, wrong);
        EXPECT_GT(drawn, 0) << sc.name;
    }
}

TEST_F(DrawCompare, DrawingMatchesTheSoftwareReferenceAt1x) { expect_scenes_match_at_1x(); }

// Without buffer storage the row tables go through a ring that re-specifies its oldest buffer in place
// of the mapped stream: the pictures are the same.
TEST_F(DrawCompare, DrawingWithoutBufferStorageMatchesTheSoftwareReferenceAt1x) {
    glr::gl_api_force_missing("glBufferStorage");
    expect_scenes_match_at_1x();
}

// Compares a 2x read-back of size x size pixels, whose top-left is VRAM pixel (x0, y0), with what the
// console stores for a 15-bit texel modulated by `mod`: the 8-bit product, plus the dither matrix's offset
// of its VRAM pixel when dithering, cut to 5 bits. Returns the misses and describes the first few.
static int modulated_misses(const std::vector<uint32_t>& got, int size, int x0, int y0, const int texel[3],
                            const int mod[3], bool dithered, std::string& first) {
    static const int matrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    int mismatches = 0;
    for (int sy = 0; sy < size; ++sy)
        for (int sx = 0; sx < size; ++sx)
            for (int c = 0; c < 3; ++c) {
                const int x = x0 + sx / 2, y = y0 + sy / 2;
                const int product = (texel[c] * 8 * mod[c]) >> 7;
                const int want = std::clamp((product + (dithered ? matrix[y & 3][x & 3] : 0)) >> 3, 0, 31);
                const int have = (int)((got[(size_t)sy * size + sx] >> (8 * c)) & 0xFF);
                if (have == want * 8) continue;
                if (mismatches++ < 6)
                    first += "  (" + std::to_string(x) + "," + std::to_string(y) + ") channel " + std::to_string(c) +
                             " " + std::to_string(have) + " want " + std::to_string(want * 8) + "\n";
            }
    return mismatches;
}

// Above 1x dithering is drawn as the console dithers a modulated texel: the 8-bit product takes the
// matrix offset of its VRAM pixel before it is cut to 5 bits (every sub-pixel of a pixel alike).
TEST_F(GlRenderer, AboveOneXAModulatedTextureIsDitheredBeforeItsCut) {
    ASSERT_TRUE(start(2)) << init_log;
    const int texel[3] = {21, 13, 30}, mod[3] = {96, 200, 136};
    const uint16_t t = rgb(texel[0], texel[1], texel[2]);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) px(64 + x, y) = t;
    GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
    GL_BACKEND.set_dither(1);
    GL_BACKEND.set_color_modulation(mod[0], mod[1], mod[2], 0);
    GL_BACKEND.draw_textured_triangle(0, 300, 0, 0, 32, 300, 32, 0, 0, 332, 0, 32, kClutX, kClutY, kPage15);
    GL_BACKEND.draw_textured_triangle(32, 300, 32, 0, 0, 332, 0, 32, 32, 332, 32, 32, kClutX, kClutY, kPage15);
    GL_BACKEND.set_dither(0);

    std::string first;
    EXPECT_EQ(modulated_misses(surface_region(0, 600, 64, 64), 64, 0, 300, texel, mod, true, first), 0) << first;
}

// The textured program comes in a plain build (no filters, no replacement textures) and a full one; a
// setting changed while one of them draws must reach the other. Dithering is switched while the plain
// build is current, then back while the full one is (edge-directed filtering over a flat texture draws
// what nearest sampling does, so only the setting may change the picture). At 2x, where the dithered
// product follows the arithmetic of the test above.
TEST_F(GlRenderer, ASettingChangedWhileOneBuildOfTheTexturedProgramDrawsReachesTheOther) {
    ASSERT_TRUE(start(2)) << init_log;
    const int texel[3] = {21, 13, 30}, mod[3] = {96, 200, 136};
    const uint16_t t = rgb(texel[0], texel[1], texel[2]);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) px(64 + x, y) = t;
    GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
    GL_BACKEND.set_dither(1);
    GL_BACKEND.set_color_modulation(mod[0], mod[1], mod[2], 0);
    struct Step {
        const char* name;
        int dithering, filter;  // the setting before the draw, and the filter it draws with
    };
    const Step steps[] = {{"plain build, dithering off", 0, 0},
                          {"full build after dithering was switched on under the plain one", 1, 3},
                          {"plain build after dithering was switched off under the full one", 0, 0},
                          {"full build, dithering off", 0, 3},
                          {"plain build after dithering was switched on under the full one", 1, 0}};
    int x0 = 0;
    for (const Step& st : steps) {
        gl_renderer_set_dithering(st.dithering);
        GL_BACKEND.set_texture_filter(st.filter);
        GL_BACKEND.draw_textured_triangle(x0, 300, 0, 0, x0 + 16, 300, 16, 0, x0, 316, 0, 16, kClutX, kClutY, kPage15);
        GL_BACKEND.draw_textured_triangle(x0 + 16, 300, 16, 0, x0, 316, 0, 16, x0 + 16, 316, 16, 16, kClutX, kClutY,
                                          kPage15);
        std::string first;
        EXPECT_EQ(modulated_misses(surface_region(2 * x0, 600, 32, 32), 32, x0, 300, texel, mod, st.dithering != 0,
                                   first),
                  0)
            << st.name << "\n" << first;
        x0 += 32;
    }
    GL_BACKEND.set_texture_filter(0);
    GL_BACKEND.set_dither(0);
    gl_renderer_set_dithering(1);
}

// Opaque textured primitives share one batch, overlapping ones still covering each other in their
// order; a semi-transparent triangle without a texture bank is a batch of its own.
TEST_F(GlRenderer, OpaqueTexturedPrimitivesShareABatchAndSemiTransparentOnesAreIsolated) {
    constexpr int64_t kIsolated = (int64_t)1 << 32, kOpaque = (int64_t)0xFFFFFFFFu;
    const struct {
        int semi, mask_check, bank_batchable;
        int64_t want;
    } policy[] = {
        {-1, 0, 0, kOpaque}, {-1, 1, 1, kOpaque},   {0, 0, 0, 4 | kIsolated}, {1, 0, 1, 4},
        {2, 0, 0, 2 | kIsolated}, {3, 1, 0, 3 | kIsolated}, {3, 0, 1, 4},
    };
    for (const auto& p : policy)
        EXPECT_EQ(gl_batch_policy_lle(p.semi, p.mask_check, p.bank_batchable), p.want)
            << "semi " << p.semi << " mask check " << p.mask_check << " bank " << p.bank_batchable;

    ASSERT_TRUE(start(2)) << init_log;
    const uint16_t a = rgb(31, 0, 0), b = rgb(0, 0, 31);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px(64 + x, y) = a, px(80 + x, y) = b;
    GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    auto batches = [] {
        uint64_t d[9] = {};
        gl_renderer_batch_diag(d);
        return d[0];
    };
    const uint64_t before = batches();
    for (int i = 0; i < 8; ++i)  // each 8 columns right of the last, alternating textures
        GL_BACKEND.draw_textured_rect(200 + 8 * i, 300, 16, 16, (i & 1) ? 16 : 0, 0, 0, 0, kPage15);
    glr::flush_batches(0, 0);
    EXPECT_EQ(batches() - before, 1u) << "eight opaque sprites";
    const std::vector<uint16_t> v = read_back();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v[(size_t)305 * 1024 + 200 + 8 * i + 2] & 0x7FFF, (i & 1) ? b : a) << "sprite " << i << " on top";
    EXPECT_EQ(v[(size_t)305 * 1024 + 200 + 8 * 8 + 2] & 0x7FFF, b) << "the last one's right half";

    GL_BACKEND.set_semi_transparency(1, 0);
    const uint64_t semi_before = batches();
    for (int i = 0; i < 4; ++i) GL_BACKEND.draw_textured_rect(200 + 20 * i, 340, 16, 16, 0, 0, 0, 0, kPage15);
    glr::flush_batches(0, 0);
    EXPECT_EQ(batches() - semi_before, 8u) << "every triangle of four semi-transparent sprites";
    GL_BACKEND.set_semi_transparency(0, 0);
}

// Above 1x too, each quad of the staircase of every width keeps both triangles: the first is red
// about its centroid and the second, whose far vertex is green, greenish about its own.
TEST_F(GlRenderer, AboveOneXEveryQuadOfTheStaircaseKeepsBothTriangles) {
    constexpr uint16_t kPageWhite = 12 | 2 << 7;  // 15-bit, x base 768
    for (int scale : {2, 4}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(start(scale)) << init_log;
        std::fill(vram.begin(), vram.end(), 0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 256; ++x) px(768 + x, y) = 0x7FFF;
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
        struct Quad {
            int x0, y0, w;
        };
        std::vector<Quad> quads;
        for (int w = 0; w < 256; ++w) {
            const Quad q{(w / 86) * 270, 16 + (w % 86) * 5, w};
            const int x1 = q.x0 + w, y1 = q.y0 + 4, x3 = x1 + 6, u3 = w + 6 > 255 ? 255 : w + 6;
            GL_BACKEND.draw_shaded_textured_triangle(q.x0, q.y0, 0, 0, 0x0000FF, x1, q.y0, w, 0, 0x0000FF, q.x0, y1, 0, 4,
                                                     0x0000FF, 0, 0, kPageWhite, 0);
            GL_BACKEND.draw_shaded_textured_triangle(q.x0, y1, 0, 4, 0x0000FF, x1, q.y0, w, 0, 0x0000FF, x3, y1, u3, 4,
                                                     0x00FF00, 0, 0, kPageWhite, 0);
            quads.push_back(q);
        }
        int missing_first = 0, missing_second = 0;
        for (const Quad& q : quads) {
            // centroids, in surface pixels: (x0 + w/3, y0 + 4/3) and (x0 + (2w + 6)/3, y0 + 8/3)
            const uint32_t a = surface_rgba((3 * q.x0 + q.w) * scale / 3, (3 * q.y0 + 4) * scale / 3);
            const uint32_t b = surface_rgba((3 * q.x0 + 2 * q.w + 6) * scale / 3, (3 * q.y0 + 8) * scale / 3);
            if (q.w >= 2 && !((a & 0xFF) > 0x40 && ((a >> 8) & 0xFF) < 0x10)) ++missing_first;
            if (!(((b >> 8) & 0xFF) > 0x10)) ++missing_second;
        }
        EXPECT_EQ(missing_first, 0);
        EXPECT_EQ(missing_second, 0);
        TearDown();
    }
}
