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
