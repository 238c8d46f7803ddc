// Native-wide surfaces and high-resolution window tiles of the OpenGL renderer, driven through
// GL_BACKEND as the GPU core drives it, read back through the backend's own read slots.
#include <stb/stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug/recorders/present_shot.h"

#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/sites/tags.h"
#include "render_gl/passes/interp.h"
#include "render_gl/passes/surface.h"
#include "render_gl/wide/wide.h"

using namespace glr;

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

// BGRA with alpha forced to 255, as the read slots give it.
// A 5-bit component k is stored as k x 8 / 255 (the default, accurate colour basis).
constexpr uint32_t k8(int k) { return (uint32_t)(k * 8); }
constexpr uint32_t bgra(uint16_t c) {
    return 0xFF000000u | (k8(c & 31) << 16) | (k8((c >> 5) & 31) << 8) | k8((c >> 10) & 31);
}

class GlWide : public GlRenderer {
public:
    void TearDown() override {
        hiw_inject_alloc_failure(0);
        hq_inject_alloc_failure(0);
        unsetenv("PSX_GL_HIRES_WINDOW");
        unsetenv("PSX_GL_WIDE_QUEUE");
        hq_set_wide_queue(-1);
        g_ws_bd_phase_mode = 1;
        GlRenderer::TearDown();
    }
    // The whole surface for base as BGRA rows (row 0 = VRAM line 0).
    std::vector<uint32_t> dump(int base, int* w, int* h) {
        std::vector<uint32_t> px((size_t)2048 * 2048);
        const int n = GL_BACKEND.wide_dump_full(px.data(), 0, w, h, base);
        px.resize(n > 0 ? (size_t)n : 0);
        return px;
    }
    void triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
        GL_BACKEND.draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    }
    // One pixel of the surface for base as it is now, without flushing anything (BGRA, alpha 255).
    uint32_t surface_now(int base, int x, int y) {
        const WideSlot* s = wide_slot_for_base(base);
        if (!s) return 0;
        uint32_t v = 0;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s->fbo);
        glReadPixels(x * s->alloc_scale, y * s->alloc_scale, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &v);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return v | 0xFF000000u;
    }
};

TEST_F(GlWide, OneSurfacePerFrameBufferUpToFour) {
    ASSERT_TRUE(start(4));
    GL_BACKEND.wide_configure(426, 53);
    GLuint seen[4] = {};
    const int bases[4] = {0, 320, 640, 704};
    for (int i = 0; i < 4; ++i) {
        GL_BACKEND.wide_set_target(bases[i]);
        seen[i] = g_wide_cur;
        EXPECT_NE(seen[i], 0u) << "base " << bases[i];
        for (int j = 0; j < i; ++j) EXPECT_NE(seen[i], seen[j]);
    }
    // A surface is 426 x 512 at 4x.
    int w = 0, h = 0;
    EXPECT_EQ(dump(0, &w, &h).size(), (size_t)1704 * 2048);
    EXPECT_EQ(w, 1704);
    EXPECT_EQ(h, 2048);
    GL_BACKEND.wide_set_target(0);
    EXPECT_EQ(g_wide_cur, seen[0]) << "the first base keeps its surface";
    GL_BACKEND.wide_set_target(100);
    EXPECT_EQ(g_wide_cur, 0u) << "a fifth base gets no surface";
    // The same width keeps the surfaces and takes the new margin; another width releases them.
    GL_BACKEND.wide_configure(426, 40);
    EXPECT_EQ(g_wide_off, 40);
    EXPECT_EQ(s_wide[0].fbo, seen[0]);
    GL_BACKEND.wide_configure(400, 40);
    for (const WideSlot& s : s_wide) EXPECT_EQ(s.fbo, 0u);
    EXPECT_EQ(g_wide_cur, 0u);
}

TEST_F(GlWide, PrimitivesBeyondTheDisplayLandInTheStrips) {
    ASSERT_TRUE(start(1));
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    // Reaches 40 pixels left of the display and is clipped in VRAM at column 0.
    triangle(-40, 10, 60, 10, -40, 90, kRed);
    // Wholly inside the display: fast centre mode copies it from VRAM instead of drawing it.
    triangle(200, 100, 260, 100, 200, 160, kGreen);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = dump(0, &w, &h);
    ASSERT_EQ(w, 426);
    auto at = [&](int x, int y) { return px[(size_t)y * w + x]; };
    EXPECT_EQ(at(53 - 40 + 1, 12), bgra(kRed)) << "the left strip shows the part VRAM clipped";
    EXPECT_EQ(at(53 + 10, 12), bgra(kRed)) << "the display's own columns";
    EXPECT_EQ(at(5, 12), 0xFF000000u) << "left of the primitive";
    EXPECT_EQ(at(53 + 210, 110), bgra(kGreen)) << "the centre comes from VRAM";
    EXPECT_EQ(at(420, 110), 0xFF000000u) << "nothing in the right strip";
    // VRAM holds only its own columns.
    const std::vector<uint16_t> v = read_back();
    EXPECT_EQ(v[12 * 1024 + 0] & 0x7FFF, kRed);
    EXPECT_EQ(v[110 * 1024 + 210] & 0x7FFF, kGreen);
}

TEST_F(GlWide, SecondFrameBufferDrawsIntoItsOwnSurface) {
    ASSERT_TRUE(start(2));
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.set_draw_area(320, 0, 639, 239);
    GL_BACKEND.wide_set_target(320);
    triangle(300, 20, 400, 20, 300, 80, kBlue);  // from 20 left of the second buffer's display
    GL_BACKEND.wide_set_target(0);
    int w = 0, h = 0;
    const std::vector<uint32_t> second = dump(320, &w, &h), first = dump(0, &w, &h);
    ASSERT_EQ(w, 852);
    EXPECT_EQ(second[(size_t)(2 * 22) * w + 2 * (53 - 20 + 2)], bgra(kBlue));
    EXPECT_EQ(first[(size_t)(2 * 22) * w + 2 * (53 - 20 + 2)], 0xFF000000u);
}

TEST_F(GlWide, ClearsAndReadsBack) {
    ASSERT_TRUE(start(1));
    gl_renderer_set_wide_fast(0);  // the reads would copy VRAM's black centre over the surface
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_clear(0, 0, 512, kRed);
    GL_BACKEND.wide_clear_margins(0, 10, 20, kBlue, 2);  // right margin only
    int w = 0, h = 0;
    std::vector<uint32_t> px = dump(0, &w, &h);
    ASSERT_EQ(h, 512);
    EXPECT_EQ(px[(size_t)15 * w + 420], bgra(kBlue));
    EXPECT_EQ(px[(size_t)15 * w + 10], bgra(kRed)) << "left margin kept";
    EXPECT_EQ(px[(size_t)15 * w + 200], bgra(kRed)) << "centre kept";
    EXPECT_EQ(px[(size_t)35 * w + 420], bgra(kRed)) << "rows outside kept";
    // 0x8000 is black with the mask bit: alpha 1.0 and stencil 1 in the surface.
    GL_BACKEND.wide_clear(0, 0, 4, 0x8000);
    uint32_t rgba = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide[0].fbo);
    glReadPixels(3, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba);
    uint32_t stencil = 0;
    glReadPixels(3, 2, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_INT, &stencil);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(rgba, 0xFF000000u);
    EXPECT_EQ(stencil & 1u, 1u);
    // A margin of 0 clears nothing.
    GL_BACKEND.wide_configure(426, 0);
    GL_BACKEND.wide_clear_margins(0, 0, 512, kGreen, 3);
    px = dump(0, &w, &h);
    EXPECT_EQ(px[(size_t)100 * w + 1], bgra(kRed));
    // Capacity one pixel short of a row reads nothing; 0 reads the whole surface; a partial read
    // gives whole rows only.
    std::vector<uint32_t> buf((size_t)426 * 512);
    EXPECT_EQ(GL_BACKEND.wide_dump_full(buf.data(), 425, &w, &h, 0), 0);
    EXPECT_EQ(GL_BACKEND.wide_dump_full(buf.data(), 426 * 3 + 7, &w, &h, 0), 426 * 3);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(GL_BACKEND.wide_dump_full(buf.data(), 0, &w, &h, 0), 426 * 512);
    EXPECT_EQ(GL_BACKEND.wide_dump_full(buf.data(), 0, &w, &h, 77), 0) << "no surface for that base";
    // The display read: rows y..y+h-1 at the caller's stride.
    std::vector<uint32_t> rows((size_t)500 * 2);
    EXPECT_EQ(GL_BACKEND.render_wide_display(rows.data(), 500 * 4, 0, 100, 2), 426 * 2);
    EXPECT_EQ(rows[500 + 5], bgra(kRed));
    EXPECT_EQ(GL_BACKEND.render_wide_display(rows.data(), 500 * 4, 0, 600, 2), 0) << "rows past VRAM";
}

TEST_F(GlWide, DrawsMarkTheirBoxStaleInTheStencil) {
    ASSERT_TRUE(start(2));
    gl_renderer_set_wide_fast(0);  // or the centre triangle would not be drawn into the surface
    g_ws_bd_phase_mode = 0;        // every untagged primitive inside the display is a backdrop
    g_ws_bd_stretch_on = 0;        // or, inside the display, it would count as a backdrop and be stretched
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    triangle(10, 5, 20, 5, 10, 8, kRed);
    flush_batches(0, 0);
    g_ws_bd_stretch_on = 1;
    const WideSlot& s = s_wide[0];
    EXPECT_EQ(s.sx0, 61);
    EXPECT_EQ(s.sx1, 76);
    EXPECT_EQ(s.sy0, 3);
    EXPECT_EQ(s.sy1, 11);
    // A mask-testing batch rebuilds the stale part first.
    const uint64_t before = s_wst_rebuilds;
    GL_BACKEND.set_mask_bits(0, 1);
    triangle(30, 5, 40, 5, 30, 8, kGreen);
    flush_batches(0, 0);
    EXPECT_GT(s_wst_rebuilds, before);
    EXPECT_EQ(s_wide[0].sx1, 0);
    // A backdrop inside the display is stretched about the centre by W / (W - 2M): the box follows.
    GL_BACKEND.set_mask_bits(0, 0);
    triangle(10, 5, 20, 5, 10, 8, kRed);
    flush_batches(0, 0);
    const float k = 426.0f / 320.0f;
    EXPECT_EQ(s_wide[0].sx0, (int)std::floor((10 - 160) * k + 160) + 53 - 2);
    EXPECT_EQ(s_wide[0].sx1, (int)std::ceil((20 - 160) * k + 160) + 53 + 3);
}

TEST_F(GlWide, PresentsTheSurfaceOfItsBaseOnly) {
    ASSERT_TRUE(start(1));
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0) << "nothing configured";
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    EXPECT_EQ(gl_renderer_present_wide_fbo(320, 0, 240, 0), 0) << "no surface at 320";
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(s_last_present_path, 1);
}

TEST_F(GlWide, WindowTilesFollowTheDisplay) {
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    ASSERT_TRUE(start(4));
    ASSERT_EQ(s_hiw, 1);
    ASSERT_EQ(s_out_scale, 4);
    EXPECT_EQ(hiw_tile_bytes(0, 320, 4), 20971520u);
    const HiwTile* t = hiw_ensure(0, 320);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x0, 0);
    EXPECT_EQ(t->x1, 320);
    EXPECT_EQ(s_hiw_n, 1);
    EXPECT_EQ(hiw_ensure(10, 300), t) << "an existing tile serves a range inside it";
    EXPECT_EQ(s_hiw_n, 1);
    // The second buffer: the union replaces the first when it fits.
    const HiwTile* u = hiw_ensure(320, 640);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(s_hiw_n, 1);
    EXPECT_EQ(u->x0, 0);
    EXPECT_EQ(u->x1, 640);
    // A failed allocation leaves the tiles as they were.
    hiw_inject_alloc_failure(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(hiw_ensure(700, 900), nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("failed to allocate"), std::string::npos) << log;
    EXPECT_EQ(s_hiw_n, 1);
    EXPECT_EQ(s_hiw_t[0].x0, 0);
    EXPECT_EQ(s_hiw_t[0].x1, 640);
}

TEST_F(GlWide, WindowTilesGetTheDrawsAtTheirScale) {
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    ASSERT_TRUE(start(4));
    ASSERT_EQ(s_hiw, 1);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    const HiwTile* t = hiw_ensure(0, 320);
    ASSERT_NE(t, nullptr);
    GL_BACKEND.fill_rect(0, 0, 320, 240, kBlue);
    triangle(10, 10, 12, 10, 10, 12, kRed);
    flush_batches(0, 0);
    // At 4x the triangle's edge is sharp: the tile pixel at (10.25, 10.25) VRAM is red, (12.5, 10.25) blue.
    uint32_t in = 0, out = 0, bg = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, t->fbo);
    glReadPixels(41, 41, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &in);
    glReadPixels(50, 41, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &out);
    glReadPixels(400, 400, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &bg);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(in & 0xFFFFFF, 0x0000F8u);
    EXPECT_EQ(out & 0xFFFFFF, 0xF80000u);
    EXPECT_EQ(bg & 0xFFFFFF, 0xF80000u) << "the fill reaches the tile";
}

// Triangles inside the display are backdrops and are stretched over the wide surface, those that reach
// past its edges are not: one batch of both draws them in their order.
TEST_F(GlWide, ABatchOfMixedBackdropGatesKeepsItsOrder) {
    ASSERT_TRUE(start(1));
    gl_renderer_set_wide_fast(0);  // the centre is drawn, not copied from VRAM
    g_ws_bd_phase_mode = 0;        // every untagged primitive inside the display is a backdrop
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    for (int i = 0; i < 4; ++i) {
        const int y = 20 + 40 * i;
        triangle(100, y, 200, y, 100, y + 30, kRed);             // inside: stretched about the centre
        triangle(-30, y + 10, 150, y + 10, -30, y + 40, kBlue);  // past the left edge, over the red
        triangle(250, y, 300, y, 250, y + 20, kGreen);
    }
    flush_batches(0, 0);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = dump(0, &w, &h);
    ASSERT_EQ(w, 426);
    auto at = [&](int x, int y) { return px[(size_t)y * w + x]; };
    // x 100 goes to (100 - 160) * 426 / 320 + 160 = 80.1, 133 in the surface; unstretched it is 153.
    EXPECT_EQ(at(140, 22), bgra(kRed));
    EXPECT_EQ(at(53 - 30 + 2, 52), bgra(kBlue)) << "the left strip, not stretched";
    EXPECT_EQ(at(150, 31), bgra(kBlue)) << "drawn over the stretched red";
    EXPECT_EQ(at(200, 31), bgra(kRed)) << "the stretched red beyond the blue";
    gl_renderer_set_wide_fast(1);
}

// A HUD sprite near the display's left edge, untagged, in a game without backdrop tags: as the engine
// starts, its backdrop decision says it is no backdrop, so the surface shows it once, where VRAM has
// it. Only the position rule (phase mode off) takes it for a backdrop and stretches it about the
// centre, and the stretched copy then shows in the left strip beside the one the centre copy brings.
TEST_F(GlWide, AnUntaggedSpriteInsideTheDisplayIsShownOnceAsTheEngineStarts) {
    constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit texels at x 64
    for (const int phase : {1, 0}) {
        SCOPED_TRACE(phase ? "engine's backdrop decision" : "position rule");
        ASSERT_TRUE(start(1));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) px(64 + x, y) = kRed;
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
        EXPECT_EQ(g_ws_bd_phase_mode, 1) << "on from the start";
        g_ws_bd_phase_mode = phase;
        GL_BACKEND.wide_configure(426, 53);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 512, 0);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        GL_BACKEND.draw_textured_rect(8, 16, 32, 16, 0, 0, 0, 0, kPage15);
        flush_batches(0, 0);
        int w = 0, h = 0;
        const std::vector<uint32_t> s = dump(0, &w, &h);
        ASSERT_EQ(w, 426);
        int strip = 0;
        for (int y = 16; y < 32; ++y)
            for (int x = 0; x < 53; ++x) strip += s[(size_t)y * w + x] == bgra(kRed);
        EXPECT_EQ(s[(size_t)20 * w + 53 + 8], bgra(kRed)) << "the sprite from VRAM";
        EXPECT_EQ(s[(size_t)20 * w + 53 + 39], bgra(kRed));
        // Stretched by 426 / 320 about x 160 the sprite spans surface columns 11 to 53.
        if (phase)
            EXPECT_EQ(strip, 0) << "no second copy in the left strip";
        else
            EXPECT_EQ(strip, 16 * (53 - 11)) << "the stretched copy";
        GlRenderer::TearDown();
        g_ws_bd_phase_mode = 1;
    }
}

// In fast centre mode the centre of a surface is copied from VRAM before anyone sees it, so wide draws
// need only reach the strips beside it. The strips must come out as when every draw reaches the whole
// surface (fast mode off): edge-crossing and stretched backdrop triangles, textured sprites, a
// semi-transparent triangle over others, a full-width rectangle, at 2x, for both frame buffers.
TEST_F(GlWide, TheStripsAreTheSameWhetherTheCentreIsCopiedOrDrawn) {
    constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit texels at x 64
    // The wide surface and, as BGRA, the VRAM surface's display columns at 2x.
    auto scene = [&](int fast, int base, std::vector<uint32_t>* out, std::vector<uint32_t>* display) {
        ASSERT_TRUE(start(2));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) px(64 + x, y) = (uint16_t)(0x0421 * (x + 1) + 0x20 * y);
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
        gl_renderer_set_wide_fast(fast);
        GL_BACKEND.wide_configure(426, 53);
        GL_BACKEND.wide_set_target(base);
        GL_BACKEND.wide_clear(base, 0, 512, 0);
        GL_BACKEND.set_draw_area(base, 0, base + 319, 239);
        for (int i = 0; i < 6; ++i) {
            const int y = 10 + 36 * i;
            triangle(base - 40 + 7 * i, y, base + 60, y + 4, base - 30, y + 30, kRed);          // the left edge
            triangle(base + 100 + 9 * i, y, base + 220, y + 6, base + 130, y + 28, kGreen);  // a backdrop
            triangle(base + 270, y + 2, base + 370 - 5 * i, y + 9, base + 300, y + 33, kBlue);  // the right edge
            GL_BACKEND.draw_textured_rect(base + 4 + 50 * i, y + 12, 16, 16, 0, 0, 0, 0, kPage15);
        }
        GL_BACKEND.set_semi_transparency(1, 1);
        triangle(base - 50, 100, base + 380, 120, base + 10, 200, 0x4210);
        GL_BACKEND.set_semi_transparency(0, 0);
        GL_BACKEND.draw_flat_rect(base, 228, 320, 6, 0x7FFF);
        flush_batches(0, 0);
        int w = 0, h = 0;
        *out = dump(base, &w, &h);
        ASSERT_EQ(w, 852);
        if (display) {
            *display = surface_region(2 * base, 0, 640, 480);
            for (uint32_t& p : *display)
                p = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
        }
        GlRenderer::TearDown();
    };
    for (const int base : {0, 320}) {
        std::vector<uint32_t> copied, drawn, display;
        scene(1, base, &copied, &display);
        scene(0, base, &drawn, nullptr);
        ASSERT_EQ(copied.size(), drawn.size());
        int strip_diffs = 0, centre_diffs = 0, strip_drawn = 0;
        for (int sy = 0; sy < 480; ++sy)
            for (int sx = 0; sx < 852; ++sx) {
                const size_t i = (size_t)sy * 852 + sx;
                if (sx < 106 || sx >= 746) {
                    strip_diffs += copied[i] != drawn[i];
                    strip_drawn += drawn[i] != 0xFF000000u;
                } else {
                    centre_diffs += copied[i] != display[(size_t)sy * 640 + sx - 106];
                }
            }
        EXPECT_EQ(strip_diffs, 0) << "base " << base;
        EXPECT_GT(strip_drawn, 2000) << "base " << base << ": the strips hold the scene's edges";
        EXPECT_EQ(centre_diffs, 0) << "base " << base << ": the centre is VRAM's";
    }
    gl_renderer_set_wide_fast(1);
}

// The wide draws of a frame wait in the deferred queue and reach the surface together at the next flush
// point. The pictures must be those of drawing each batch at once: a scene of edge-crossing flat and
// shaded triangles, textured sprites from two pages, a texture uploaded between draws, a semi-transparent
// triangle over others, a draw-area and an offset change, lines, the mask bit set and then tested, a
// full-width rectangle and a second frame buffer, at 2x, with the centre copied and drawn, and with
// the bloom-source marks kept in the stencil (colour and stencil are compared).
TEST_F(GlWide, TheQueueChangesNoPixelOfTheSurfaces) {
    constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit texels at x 64
    auto scene = [&](int queued, int fast, int marks, std::vector<uint32_t> out[2], std::vector<uint32_t> stencil[2],
                     uint64_t* cmds, uint64_t* flushes) {
        hq_set_wide_queue(queued);
        std::fill(vram.begin(), vram.end(), 0);  // the CPU copy the last run drew into
        ASSERT_TRUE(start(2));
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) px(64 + x, y) = (uint16_t)(0x0421 * (x + 1) + 0x20 * y);
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
        gl_renderer_set_wide_fast(fast);
        s_bcls_on = marks;
        GL_BACKEND.wide_configure(426, 53);
        const uint64_t cmds0 = s_hq_cmds, flushes0 = s_hq_flushes;
        for (const int base : {0, 320}) {
            GL_BACKEND.wide_set_target(base);
            GL_BACKEND.wide_clear(base, 0, 512, 0);
            GL_BACKEND.set_draw_area(base, 0, base + 319, 239);
            for (int i = 0; i < 5; ++i) {
                const int y = 8 + 40 * i;
                triangle(base - 45 + 7 * i, y, base + 60, y + 4, base - 30, y + 30, kRed);
                GL_BACKEND.draw_gouraud_triangle(base + 270, y + 2, kBlue, base + 372 - 5 * i, y + 9, kGreen, base + 300,
                                                y + 33, kRed);
                GL_BACKEND.draw_textured_rect(base - 10 + 60 * i, y + 12, 16, 16, 0, 0, 0, 0,
                                              (uint16_t)(i & 1 ? kPage15 : kPage15 | 1 << 5));
                if (i == 2) {
                    // A new texture over the one the sprites so far sampled.
                    std::vector<uint16_t> t(16 * 16, kGreen);
                    GL_BACKEND.vram_transfer_in(64, 0, 16, 16, t.data());
                }
            }
            GL_BACKEND.set_semi_transparency(1, 1);
            triangle(base - 50, 100, base + 380, 120, base + 10, 200, 0x4210);
            GL_BACKEND.set_semi_transparency(0, 0);
            GL_BACKEND.set_draw_area(base, 120, base + 319, 179);
            GL_BACKEND.set_draw_offset(base + 4, 2);
            triangle(-52, 110, 20, 130, -40, 190, kBlue);
            GL_BACKEND.set_draw_offset(0, 0);
            GL_BACKEND.draw_line(base - 50, 125, base + 370, 170, kGreen);
            GL_BACKEND.set_draw_area(base, 0, base + 319, 239);
            GL_BACKEND.set_mask_bits(1, 0);
            triangle(base - 40, 200, base + 10, 200, base - 40, 230, kGreen);
            GL_BACKEND.set_mask_bits(0, 1);
            triangle(base - 50, 195, base + 20, 195, base - 50, 235, kRed);  // kept off the masked green
            GL_BACKEND.set_mask_bits(0, 0);
            GL_BACKEND.draw_flat_rect(base, 236, 320, 3, 0x7FFF);
        }
        for (int k = 0; k < 2; ++k) {
            int w = 0, h = 0;
            out[k] = dump(k ? 320 : 0, &w, &h);
            ASSERT_EQ(w, 852);
            stencil[k].assign((size_t)852 * 1024, 0);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, wide_slot_for_base(k ? 320 : 0)->fbo);
            glReadPixels(0, 0, 852, 1024, GL_STENCIL_INDEX, GL_UNSIGNED_INT, stencil[k].data());
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        }
        *cmds = s_hq_cmds - cmds0;
        *flushes = s_hq_flushes - flushes0;
        s_bcls_on = 0;
        GlRenderer::TearDown();
    };
    const struct {
        int fast, marks;
        const char* name;
    } modes[] = {{1, 0, "centre copied"}, {0, 0, "centre drawn"}, {1, 1, "centre copied, bloom marks"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        std::vector<uint32_t> queued[2], direct[2], queued_st[2], direct_st[2];
        uint64_t cmds = 0, flushes = 0, direct_cmds = 0, direct_flushes = 0;
        scene(1, mode.fast, mode.marks, queued, queued_st, &cmds, &flushes);
        scene(0, mode.fast, mode.marks, direct, direct_st, &direct_cmds, &direct_flushes);
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(queued[k].size(), direct[k].size());
            int diffs = 0, drawn = 0, stencil_diffs = 0, marked = 0;
            for (size_t i = 0; i < queued[k].size(); ++i) {
                diffs += queued[k][i] != direct[k][i];
                drawn += direct[k][i] != 0xFF000000u;
            }
            for (size_t i = 0; i < queued_st[k].size(); ++i) {
                stencil_diffs += queued_st[k][i] != direct_st[k][i];
                marked += (direct_st[k][i] & 2) != 0;
            }
            EXPECT_EQ(diffs, 0) << "frame buffer " << k;
            EXPECT_EQ(stencil_diffs, 0) << "frame buffer " << k << ": mask bits and marks";
            EXPECT_GT(drawn, 5000) << "frame buffer " << k << ": the scene reached the surface";
            if (mode.marks) {
                EXPECT_GT(marked, 1000) << "frame buffer " << k << ": the marks reached the surface";
            }
        }
        EXPECT_EQ(direct_cmds, 0u) << "switched off, nothing is queued";
        EXPECT_GT(cmds, 10u) << "the batches' wide draws went through the queue";
        EXPECT_LT(flushes, cmds) << "and several were replayed together";
    }
    gl_renderer_set_wide_fast(1);
}

// In high-resolution-window mode the queue feeds the window tiles too: each queued batch is drawn into
// every tile its draw area touches, clipped to it, and the tiles and the wide surface come out as when
// every batch is drawn into them at once. A batch whose draw area misses every tile, with no wide
// target, is not queued.
TEST_F(GlWide, QueuedDrawsReachEveryWindowTileTheirAreaTouches) {
    constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit texels at x 64
    auto read_fbo = [](GLuint fbo, int w, int h) {
        std::vector<uint32_t> out((size_t)w * h);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    };
    auto scene = [&](int queued, std::vector<uint32_t> out[3], uint64_t* cmds) {
        setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        hq_set_wide_queue(queued);
        std::fill(vram.begin(), vram.end(), 0);
        ASSERT_TRUE(start(2));
        ASSERT_EQ(s_hiw, 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) px(64 + x, y) = (uint16_t)(0x0421 * (x + 1) + 0x20 * y);
        GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
        testing::internal::CaptureStdout();
        ASSERT_NE(hiw_alloc_tile(0, 320, 0), nullptr);
        ASSERT_NE(hiw_alloc_tile(320, 640, 0), nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(s_hiw_n, 2);
        GL_BACKEND.wide_configure(426, 53);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 512, 0);
        const uint64_t cmds0 = s_hq_cmds;
        GL_BACKEND.set_draw_area(0, 0, 639, 239);
        for (int i = 0; i < 5; ++i) {
            const int y = 8 + 40 * i;
            triangle(-45 + 7 * i, y, 400 + 20 * i, y + 4, -30, y + 30, kRed);  // across both tiles
            GL_BACKEND.draw_textured_rect(300 + 4 * i, y + 12, 16, 16, 0, 0, 0, 0, kPage15);
        }
        GL_BACKEND.set_semi_transparency(1, 1);
        triangle(100, 100, 600, 120, 200, 200, 0x4210);
        GL_BACKEND.set_semi_transparency(0, 0);
        GL_BACKEND.set_draw_area(330, 20, 639, 229);  // the second tile only
        triangle(300, 10, 500, 60, 310, 240, kBlue);
        GL_BACKEND.draw_line(320, 30, 630, 200, kGreen);
        GL_BACKEND.set_draw_area(0, 0, 639, 239);
        *cmds = s_hq_cmds - cmds0;
        flush_batches(0, 0);
        out[0] = read_fbo(s_hiw_t[0].fbo, 640, 1024);
        out[1] = read_fbo(s_hiw_t[1].fbo, 640, 1024);
        int w = 0, h = 0;
        out[2] = dump(0, &w, &h);
        EXPECT_EQ(w, 852);
        // Without a wide target, a draw area that misses both tiles leaves nothing to queue.
        GL_BACKEND.wide_disable_target();
        GL_BACKEND.set_draw_area(700, 0, 900, 239);
        triangle(710, 10, 800, 10, 710, 90, kRed);
        GL_BACKEND.set_draw_area(0, 0, 639, 239);
        EXPECT_EQ(s_hq_n, 0);
        GlRenderer::TearDown();
    };
    std::vector<uint32_t> queued[3], direct[3];
    uint64_t cmds = 0, direct_cmds = 0;
    scene(1, queued, &cmds);
    scene(0, direct, &direct_cmds);
    EXPECT_GT(cmds, 5u);
    EXPECT_EQ(direct_cmds, 0u);
    const char* names[3] = {"tile [0, 320)", "tile [320, 640)", "wide surface"};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(queued[k].size(), direct[k].size()) << names[k];
        int diffs = 0, drawn = 0;
        for (size_t i = 0; i < queued[k].size(); ++i) {
            diffs += queued[k][i] != direct[k][i];
            drawn += (direct[k][i] & 0xFFFFFFu) != 0;
        }
        EXPECT_EQ(diffs, 0) << names[k];
        EXPECT_GT(drawn, 5000) << names[k] << ": the scene reached it";
    }
}

// Queued draws stay out of the surface until a flush point: the changes of state the batches carry
// (draw area, offset, blending) do not flush, everything that reads, clears, copies or replaces a wide
// surface, or changes what a queued draw samples, does, and the queue is replayed in order before it.
// A line drawn at once at 1x is not queued: the queue is replayed before it.
TEST_F(GlWide, QueuedDrawsReachTheSurfaceAtTheFlushPointsInOrder) {
    const struct {
        const char* name;
        void (*act)(GlWide&);
        bool flushes;
    } cases[] = {
        {"draw area", [](GlWide&) { GL_BACKEND.set_draw_area(0, 0, 300, 239); }, false},
        {"draw offset", [](GlWide&) { GL_BACKEND.set_draw_offset(3, 0); }, false},
        {"another batch", [](GlWide& t) {
             GL_BACKEND.set_semi_transparency(1, 2);
             t.triangle(-40, 100, 0, 100, -40, 130, kGreen);
             GL_BACKEND.set_draw_area(0, 0, 319, 200);
         }, false},
        {"wide clear", [](GlWide&) { GL_BACKEND.wide_clear(0, 300, 4, 0); }, true},
        {"margin clear", [](GlWide&) { GL_BACKEND.wide_clear_margins(0, 300, 4, 0, 3); }, true},
        {"fill", [](GlWide&) { GL_BACKEND.fill_rect(512, 300, 16, 4, kBlue); }, true},
        {"copy", [](GlWide&) { GL_BACKEND.copy_rect(0, 0, 600, 300, 16, 16); }, true},
        {"upload before a draw", [](GlWide& t) {
             GL_BACKEND.vram_write(700, 300, kBlue);
             t.triangle(600, 300, 610, 300, 600, 310, kBlue);
             GL_BACKEND.set_draw_area(0, 0, 319, 200);
         }, true},
        {"a line drawn at once", [](GlWide&) { GL_BACKEND.draw_line(-50, 90, -10, 95, kGreen); }, true},
        {"other target", [](GlWide&) { GL_BACKEND.wide_set_target(320); }, true},
        {"target off", [](GlWide&) { GL_BACKEND.wide_disable_target(); }, true},
        {"present", [](GlWide&) { gl_renderer_present_wide_fbo(0, 0, 240, 0); }, true},
        {"read back", [](GlWide&) {
             std::vector<uint32_t> rows((size_t)426 * 4);
             GL_BACKEND.render_wide_display(rows.data(), 426 * 4, 0, 0, 4);
         }, true},
        {"new width", [](GlWide&) { GL_BACKEND.wide_configure(400, 40); }, true},
    };
    hq_set_wide_queue(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start(1));
        testing::internal::CaptureStdout();
        gl_renderer_set_swap_interval(0);
        testing::internal::GetCapturedStdout();
        GL_BACKEND.wide_configure(426, 53);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 512, 0);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        // Red, then blue over its lower half in a batch of its own: both in the left strip.
        triangle(-50, 10, -10, 10, -50, 60, kRed);
        GL_BACKEND.set_draw_area(0, 0, 319, 238);
        triangle(-50, 35, -10, 35, -50, 85, kBlue);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        ASSERT_EQ(s_hq_n, 2) << "both batches wait in the queue";
        EXPECT_EQ(surface_now(0, 5, 20), 0xFF000000u) << "not drawn yet";
        const uint64_t flushes = s_hq_flushes;
        c.act(*this);
        if (c.flushes) {
            EXPECT_EQ(s_hq_n, 0);
            EXPECT_GT(s_hq_flushes, flushes);
            if (wide_slot_for_base(0) && g_wide_w == 426) {
                EXPECT_EQ(surface_now(0, 5, 20), bgra(kRed));
                EXPECT_EQ(surface_now(0, 5, 45), bgra(kBlue)) << "the later batch on top";
            }
        } else {
            EXPECT_GE(s_hq_n, 2);
            EXPECT_EQ(s_hq_flushes, flushes);
            EXPECT_EQ(surface_now(0, 5, 20), 0xFF000000u);
            int w = 0, h = 0;
            const std::vector<uint32_t> px = dump(0, &w, &h);
            ASSERT_EQ(w, 426);
            EXPECT_EQ(px[(size_t)20 * w + 5], bgra(kRed));
            EXPECT_EQ(px[(size_t)45 * w + 5], bgra(kBlue)) << "the later batch on top";
        }
        GlRenderer::TearDown();
    }
}

// A batch the queue has no room for is drawn at once, after the queued batches before it are replayed,
// with its own program and textures: the strip shows the batches in their order and the sprite's
// texels.
TEST_F(GlWide, ABatchTheQueueCannotTakeIsDrawnAfterTheQueuedOnes) {
    constexpr uint16_t kPage15 = 1 | 2 << 7;  // 15-bit texels at x 64
    hq_set_wide_queue(1);
    ASSERT_TRUE(start(1));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) px(64 + x, y) = kGreen;
    GL_BACKEND.vram_transfer_in(0, 0, 1024, 512, vram.data());
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    GL_BACKEND.wide_clear(0, 0, 512, 0);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    triangle(-50, 10, -10, 10, -50, 60, kRed);
    GL_BACKEND.set_draw_area(0, 0, 319, 238);
    ASSERT_EQ(s_hq_n, 1);
    hq_inject_alloc_failure(1);
    triangle(-50, 35, -10, 35, -50, 85, kBlue);
    GL_BACKEND.draw_textured_rect(-40, 100, 16, 16, 0, 0, 0, 0, kPage15);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    EXPECT_EQ(s_hq_n, 0) << "nothing waits";
    EXPECT_EQ(surface_now(0, 5, 20), bgra(kRed)) << "the queued batch, replayed first";
    EXPECT_EQ(surface_now(0, 5, 45), bgra(kBlue)) << "the direct batch over it";
    EXPECT_EQ(surface_now(0, 53 - 40 + 8, 108), bgra(kGreen)) << "the sprite's texels";
}

// PSX_GL_WIDE_QUEUE, read once: unset or anything not starting with "0" queues the wide draws, "0..."
// draws each batch into its surface at once.
TEST_F(GlWide, TheWideQueueSwitch) {
    const struct {
        const char* value;  // null: unset
        bool queued;
    } cases[] = {{nullptr, true}, {"1", true}, {"", true}, {"yes", true}, {"0", false}, {"00", false}, {"0ff", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PSX_GL_WIDE_QUEUE", c.value, 1);
        else
            unsetenv("PSX_GL_WIDE_QUEUE");
        hq_set_wide_queue(-1);
        ASSERT_TRUE(start(1));
        EXPECT_EQ(hq_wide_queue_enabled(), c.queued);
        GL_BACKEND.wide_configure(426, 53);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 512, 0);
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        triangle(-50, 10, -10, 10, -50, 60, kRed);
        GL_BACKEND.set_draw_area(0, 0, 319, 200);
        EXPECT_EQ(s_hq_n, c.queued ? 1 : 0);
        EXPECT_EQ(surface_now(0, 5, 20), c.queued ? 0xFF000000u : bgra(kRed));
        setenv("PSX_GL_WIDE_QUEUE", c.queued ? "0" : "1", 1);
        EXPECT_EQ(hq_wide_queue_enabled(), c.queued) << "read once";
        GlRenderer::TearDown();
    }
}

// A render pass backs up and restores only its own rows, so a wide draw or clear inside it must leave
// every other row of the surface alone: triangles, a full-width rectangle and the engine's clears over
// rows 0..239 inside a pass over rows 100..149 change rows 100..149 only, queued or drawn at once;
// after the pass the same draws reach every row.
TEST_F(GlWide, ARenderPassNarrowsWideDrawsToItsRows) {
    for (const int queued : {1, 0}) {
        SCOPED_TRACE(queued ? "wide draws queued" : "wide draws at once");
        hq_set_wide_queue(queued);
        ASSERT_TRUE(start(1));
        testing::internal::CaptureStdout();
        gl_renderer_set_swap_interval(0);
        gl_renderer_set_interpolation(1, 2, 120.0, 120, 60.0);
        gl_renderer_set_interpolation_source(1);
        testing::internal::GetCapturedStdout();
        GL_BACKEND.set_draw_area(0, 0, 319, 239);
        // An in-between pass covers the picture shown (320 x 50 from the display's origin).
        for (int f = 0; f < 3; ++f) {
            GL_BACKEND.fill_rect(0, 0, 320, 240, f & 1 ? kRed : kGreen);
            gl_renderer_present_vram(0, 0, 320, 50, 0, 0);
        }
        ASSERT_EQ(gl_renderer_pass_unavailable(), 0u) << "blending has a capture";
        gl_renderer_set_wide_fast(0);  // the reads must not copy the centre from VRAM
        GL_BACKEND.wide_configure(426, 53);
        GL_BACKEND.wide_set_target(0);
        GL_BACKEND.wide_clear(0, 0, 512, 0);
        auto draw = [&] {
            // The left strip from its edge to 10 short of the display, rows 0..239.
            triangle(-53, 0, -10, 0, -53, 240, kRed);
            triangle(-10, 0, -10, 240, -53, 240, kRed);
            // Right strip, full-width rectangles: 4 rows at 60 (outside the pass) and at 120 (inside).
            GL_BACKEND.draw_flat_rect(0, 60, 320, 4, kBlue);
            GL_BACKEND.draw_flat_rect(0, 120, 320, 4, kBlue);
            // The engine's clears: the right margin over rows 125..200, all columns over rows 160..170.
            GL_BACKEND.wide_clear_margins(0, 125, 76, kGreen, 2);
            GL_BACKEND.wide_clear(0, 160, 11, kGreen);
        };
        const int begun = gl_renderer_pass_begin(0, 100, 320, 50, 1, 1, 0);
        RenderPassBeginDiag diag{};
        gl_renderer_pass_begin_diag(&diag);
        ASSERT_EQ(begun, 1) << (diag.reason ? diag.reason : "") << " " << (diag.resource ? diag.resource : "");
        draw();
        int w = 0, h = 0;
        std::vector<uint32_t> px = dump(0, &w, &h);
        gl_renderer_pass_end(0x8000, 0);
        ASSERT_EQ(w, 426);
        auto at = [&](int x, int y) { return px[(size_t)y * w + x]; };
        const struct {
            int x, y;
            uint32_t in_pass, after;
        } cases[] = {
            {10, 0, 0xFF000000u, bgra(kRed)},     {10, 99, 0xFF000000u, bgra(kRed)},
            {10, 100, bgra(kRed), bgra(kRed)},    {10, 149, bgra(kRed), bgra(kRed)},
            {10, 150, 0xFF000000u, bgra(kRed)},   {10, 239, 0xFF000000u, bgra(kRed)},
            {420, 61, 0xFF000000u, bgra(kBlue)},  {420, 121, bgra(kBlue), bgra(kBlue)},
            {400, 124, 0xFF000000u, 0xFF000000u}, {400, 130, bgra(kGreen), bgra(kGreen)},
            {400, 160, 0xFF000000u, bgra(kGreen)}, {200, 165, 0xFF000000u, bgra(kGreen)},
        };
        for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.in_pass) << "in the pass: " << c.x << "," << c.y;
        draw();
        px = dump(0, &w, &h);
        for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.after) << "after the pass: " << c.x << "," << c.y;
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation(0, 0, 60.0, 0, 60.0);
        gl_renderer_set_interpolation_source(0);
        testing::internal::GetCapturedStdout();
        gl_renderer_set_wide_fast(1);
        GlRenderer::TearDown();
    }
}

// A hold of a blended frame is taken from its source surface, no larger than the window's picture.
TEST_F(GlWide, HoldCapturesAreNoLargerThanTheWindowShows) {
    const struct {
        bool window_mode;
        int w, h, force_4_3, want_w, want_h;
    } cases[] = {
        {false, 1280, 960, 1, 1280, 960},  // the full surface: as captured
        {true, 1280, 960, 1, 480, 360},    // 4:3 in a 640 x 360 window
        {true, 1280, 960, 0, 640, 360},    // at the display's 16:9
        {true, 320, 240, 1, 320, 240},     // already smaller than the picture
    };
    for (const auto& c : cases) {
        if (c.window_mode) setenv("PSX_GL_HIRES_WINDOW", "1", 1);
        else unsetenv("PSX_GL_HIRES_WINDOW");
        ASSERT_TRUE(start(4, 640, 360));
        gl_renderer_set_display_aspect(16, 9);
        gl_renderer_set_integer_scale(0);
        ASSERT_EQ(s_hiw, c.window_mode ? 1 : 0);
        int w = 0, h = 0;
        hiw_capture_size(c.w, c.h, c.force_4_3, &w, &h);
        EXPECT_EQ(w, c.want_w) << c.window_mode << " " << c.w << " 4:3 " << c.force_4_3;
        EXPECT_EQ(h, c.want_h) << c.window_mode << " " << c.w << " 4:3 " << c.force_4_3;
        GlRenderer::TearDown();
    }
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_integer_scale(1);
}

TEST_F(GlWide, AHoldTakenFromTheSourceIsShownAtItsOwnAspect) {
    setenv("PSX_GL_HIRES_WINDOW", "1", 1);
    ASSERT_TRUE(start(4, 640, 360));
    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_set_integer_scale(0);
    const HiwTile* t = hiw_ensure(0, 320);
    ASSERT_NE(t, nullptr);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    GL_BACKEND.fill_rect(0, 0, 320, 240, kBlue);
    GL_BACKEND.fill_rect(0, 0, 160, 120, kRed);  // the top-left quarter
    flush_batches(0, 0);
    hold_capture_native_fbo(0, 0, 0, 320, 240, 1, 0);  // no framebuffer: ignored
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held yet";
    hold_capture_native_fbo(t->fbo, 0, 0, 320, 240, 1, 0);
    const std::string path = ::testing::TempDir() + "quenvar_hold_" + std::to_string(getpid()) + ".png";
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    int w = 0, h = 0, n = 0;
    uint8_t* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    std::remove(path.c_str());
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 360);
    auto at = [&](int x, int y) {
        const uint8_t* c = px + ((size_t)y * w + x) * 3;
        return (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | c[2];
    };
    // Fixed 4:3: a 480 x 360 picture from x 80, whatever the display's aspect.
    EXPECT_EQ(at(40, 180), 0x000000u) << "pillarbox";
    EXPECT_EQ(at(100, 60), 0xF80000u) << "top-left quarter";
    EXPECT_EQ(at(500, 60), 0x0000F8u);
    EXPECT_EQ(at(100, 300), 0x0000F8u);
    EXPECT_EQ(at(600, 180), 0x000000u);
    stbi_image_free(px);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_integer_scale(1);
}

}  // namespace

// The GPU core with the widescreen engine in front of the renderer, fed GP0 words as a game does.
namespace {

class GlWideEngine : public ::testing::Test {
protected:
    SDL_Window* window = nullptr;
    bool start() {
        window = gl_test_window(640, 360);
        if (!window) return false;
        gpu_init();
        gpu_write_gp1(0x03000000u);
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gr_install_table(&GL_BACKEND, GR_KIND_OPENGL);
        gr_init(gpu_get_vram());
        gr_set_scale(1);
        testing::internal::CaptureStdout();
        const int ok = gl_renderer_init_context(window);
        testing::internal::GetCapturedStdout();
        return ok == 1;
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gl_renderer_shutdown();
        gr_set_backend(GR_KIND_SOFTWARE);
        if (window) SDL_DestroyWindow(window);
    }
    // A frame: draw area over the display, a black fill, a red triangle from 40 left of the screen.
    static void frame() {
        for (uint32_t w : {0xE3000000u, 0xE4000000u | (239u << 10) | 319u, 0xE5000000u, 0x02000000u, 0u,
                           (240u << 16) | 320u})
            gpu_write_gp0(w);
        const uint32_t left = uint32_t(-40) & 0x7FF;
        for (uint32_t w : {0x200000FFu, (10u << 16) | left, (10u << 16) | 60u, (90u << 16) | left}) gpu_write_gp0(w);
    }
    static std::vector<uint16_t> vram() {
        std::vector<uint16_t> out(1024 * 512);
        gr_vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }
};

TEST_F(GlWideEngine, NativeWideDrawsTheStripsAndOffDrawsWhatTheGameDrew) {
    ASSERT_TRUE(start());
    frame();
    const std::vector<uint16_t> plain = vram();
    std::vector<uint32_t> px((size_t)426 * 512);
    int w = 0, h = 0;
    EXPECT_EQ(gr_wide_dump_full(px.data(), 0, &w, &h, 0), 0) << "no wide surface while the engine is off";

    gpu_ws_configure(16, 9, 0, 0, 2);  // native-wide, the whole game counted as widened
    gpu_ws_set_full_2d(1);
    frame();
    ASSERT_EQ(gr_wide_dump_full(px.data(), 0, &w, &h, 0), 426 * 512);
    ASSERT_EQ(w, 426);
    EXPECT_EQ(px[(size_t)12 * w + 53 - 38], bgra(kRed)) << "the revealed left strip";
    EXPECT_EQ(px[(size_t)12 * w + 53 + 10], bgra(kRed)) << "the display's own columns";
    EXPECT_EQ(px[(size_t)12 * w + 53 - 45], 0xFF000000u) << "left of the triangle";
    EXPECT_EQ(vram(), plain) << "VRAM holds the same picture";
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    EXPECT_EQ(gl_renderer_present_wide_fbo(info.x, info.y, info.height, 0), 1);
}

}  // namespace
