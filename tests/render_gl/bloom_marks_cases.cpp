// Bloom-source marks: with marking on, 3D and additive primitives set stencil bit 1 under their pixels,
// opaque 2D primitives clear it, and other semi-transparent ones leave it as it was.
#include "gl_fixture.h"

namespace {

constexpr int kFix = 65536;
constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit page at x 64

// The stencil byte of surface pixel (x, y) at scale 1.
int stencil_at(int x, int y) {
    glr::flush_batches(0, 0);
    uint8_t v = 0;
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
}

void precise(const GrBackend& b, int x0, int y0, int x1, int y1, int x2, int y2) {
    b.set_precise_triangle(1, x0 * kFix, y0 * kFix, x1 * kFix, y1 * kFix, x2 * kFix, y2 * kFix);
    b.set_depth_triangle(1, 2000.0f, 2000.0f, 2000.0f);
}

}  // namespace

TEST_F(GlRenderer, BloomSourceMarksFollowTheirPrimitives) {
    ASSERT_TRUE(start(1)) << init_log;
    const GrBackend& b = GL_BACKEND;
    b.fill_rect(0, 0, 400, 200, 0x0000);
    b.fill_rect(64, 0, 32, 32, 0x7FFF);  // the texture: white texels at u, v 0..31
    b.set_color_modulation(128, 128, 128, 1);
    glr::s_bcls_on = 1;

    // A: a 3D opaque triangle marks; a 2D opaque triangle over its left part clears there; a mode 0
    // triangle over its right part leaves the marks.
    precise(b, 100, 100, 160, 100, 100, 160);
    b.draw_flat_triangle(100, 100, 160, 100, 100, 160, 0x1234);
    b.draw_flat_triangle(100, 100, 115, 100, 100, 115, 0x0421);
    b.set_semi_transparency(1, 0);
    b.draw_flat_triangle(130, 100, 145, 100, 130, 115, 0x0421);
    // B: an additive (mode 1) 2D triangle marks; a subtractive (mode 2) one does not.
    b.set_semi_transparency(1, 1);
    b.draw_flat_triangle(200, 100, 230, 100, 200, 130, 0x0421);
    b.set_semi_transparency(1, 2);
    b.draw_flat_triangle(250, 100, 280, 100, 250, 130, 0x0421);
    b.set_semi_transparency(0, 0);
    // C: a 3D textured triangle marks; a 2D textured triangle over its left part clears there.
    precise(b, 300, 100, 360, 100, 300, 160);
    b.draw_textured_triangle(300, 100, 0, 0, 360, 100, 30, 0, 300, 160, 0, 30, 0, 0, kPage15);
    b.draw_textured_triangle(300, 100, 0, 0, 315, 100, 10, 0, 300, 115, 0, 10, 0, 0, kPage15);
    // D: an opaque 2D line through the 3D triangle clears its pixels; an additive line marks.
    b.draw_line(105, 150, 125, 150, 0x7FFF);
    b.set_semi_transparency(1, 1);
    b.draw_line(20, 50, 60, 50, 0x0421);
    b.set_semi_transparency(0, 0);

    struct Probe {
        const char* what;
        int x, y, bit1;
    };
    const Probe probes[] = {
        {"3D triangle", 120, 120, 2},
        {"2D triangle over it", 103, 103, 0},
        {"mode 0 triangle over it", 133, 103, 2},
        {"additive 2D triangle", 205, 105, 2},
        {"subtractive 2D triangle", 255, 105, 0},
        {"3D textured triangle", 320, 120, 2},
        {"2D textured triangle over it", 303, 103, 0},
        {"opaque line over the 3D triangle", 110, 150, 0},
        {"3D triangle beside the line", 110, 148, 2},
        {"additive line", 40, 50, 2},
        {"untouched", 10, 190, 0},
    };
    for (const Probe& p : probes) EXPECT_EQ(stencil_at(p.x, p.y) & 2, p.bit1) << p.what;

    // With marking off, a 3D triangle leaves the stencil's bit 1 alone.
    glr::s_bcls_on = 0;
    precise(b, 20, 100, 60, 100, 20, 140);
    b.draw_flat_triangle(20, 100, 60, 100, 20, 140, 0x1234);
    EXPECT_EQ(stencil_at(30, 110) & 2, 0);
    // The marks leave the mask bit's stencil alone: a marked pixel drawn with set-mask on keeps bit 0.
    glr::s_bcls_on = 1;
    b.set_mask_bits(1, 0);
    precise(b, 20, 150, 60, 150, 20, 190);
    b.draw_flat_triangle(20, 150, 60, 150, 20, 190, 0x1234);
    b.set_mask_bits(0, 0);
    EXPECT_EQ(stencil_at(30, 160), 3);
    glr::s_bcls_on = 0;
}

// A flat batch whose fragments all get the same mark writes it in its colour draw; one whose fragments
// differ (partly 3D vertices) or that is drawn under the mask check keeps a draw of its own. Both ways
// must leave the same stencil and the same colours: the scene is drawn once with the marks always apart
// (left) and once folded where possible (right, 400 pixels on), over a stencil that already holds marks.
TEST_F(GlRenderer, MarksWrittenWithTheColourEqualTheMarksDrawnApart) {
    ASSERT_TRUE(start(1)) << init_log;
    const GrBackend& b = GL_BACKEND;
    b.fill_rect(0, 0, 1024, 256, 0x0000);
    glr::s_bcls_on = 1;
    auto scene = [&](int ox) {
        auto tri3d = [&](int x0, int y0, int x1, int y1, int x2, int y2, float z2, uint16_t c) {
            precise(b, ox + x0, y0, ox + x1, y1, ox + x2, y2);
            b.set_depth_triangle(1, 2000.0f, 2000.0f, z2);
            b.draw_flat_triangle(ox + x0, y0, ox + x1, y1, ox + x2, y2, c);
        };
        tri3d(10, 10, 150, 10, 10, 150, 2000.0f, 0x1234);  // all 3D: marks
        b.draw_flat_triangle(ox + 10, 10, ox + 60, 10, ox + 10, 60, 0x0421);  // opaque 2D: clears
        b.draw_gouraud_triangle(ox + 70, 10, 0x001F, ox + 140, 10, 0x03E0, ox + 70, 60, 0x7C00);  // rows, 2D
        b.set_semi_transparency(1, 0);
        b.draw_flat_triangle(ox + 20, 80, ox + 90, 80, ox + 20, 140, 0x0421);  // mode 0 2D: leaves
        b.set_semi_transparency(1, 1);
        b.draw_flat_triangle(ox + 160, 10, ox + 230, 10, ox + 160, 80, 0x0421);  // additive: marks
        b.set_semi_transparency(1, 2);
        b.draw_flat_triangle(ox + 30, 20, ox + 100, 20, ox + 30, 90, 0x0421);  // subtractive 2D: leaves
        b.set_semi_transparency(0, 0);
        tri3d(160, 100, 230, 100, 160, 170, 0.5f, 0x2345);  // one vertex not 3D: fragments differ
        tri3d(180, 120, 230, 120, 180, 170, 0.5f, 0x2345);
        b.set_mask_bits(1, 0);
        tri3d(10, 160, 80, 160, 10, 230, 2000.0f, 0x3456);  // set-mask and marks together
        b.set_mask_bits(0, 1);
        b.draw_flat_triangle(ox + 10, 150, ox + 120, 150, ox + 10, 190, 0x0421);  // under the mask check
        b.set_mask_bits(0, 0);
        glr::flush_batches(0, 0);
    };
    glr::s_bcls_fold = 0;
    scene(0);
    glr::s_bcls_fold = 1;
    scene(400);
    glr::s_bcls_on = 0;

    auto region = [&](int x, GLenum format, int bytes) {
        std::vector<uint8_t> out((size_t)240 * 240 * bytes);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, 0, 240, 240, format, GL_UNSIGNED_BYTE, out.data());
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    };
    const std::vector<uint8_t> apart = region(0, GL_STENCIL_INDEX, 1), folded = region(400, GL_STENCIL_INDEX, 1);
    int values[4] = {0, 0, 0, 0};
    for (uint8_t v : apart) ++values[v & 3];
    EXPECT_GT(values[2], 1000) << "the scene leaves marks";
    EXPECT_GT(values[3], 1000) << "and marks with the mask bit";
    EXPECT_GT(values[0], 1000) << "and cleared pixels";
    EXPECT_TRUE(folded == apart) << "the stencil";
    EXPECT_TRUE(region(400, GL_RGBA, 4) == region(0, GL_RGBA, 4)) << "the colours";
    EXPECT_EQ(stencil_at(420, 120) & 2, 2) << "sanity: the 3D triangle is marked in the folded scene";
}
