// Internal-scale steps on llvmpipe: the display and drawing areas keep their detail through a step
// and back, the rest of VRAM comes back from its 1x copy, a step to the same level does nothing, and a
// surface that cannot be allocated refuses a grow and is reused on a shrink.
#include <cstring>

#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "render_gl/scale/dynres.h"

using namespace glr;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A colour unique to every sub-pixel of a 4x surface (x < 4096, y < 2048).
uint32_t pattern(int sx, int sy) {
    const uint32_t r = uint32_t(sx & 0xFF), g = uint32_t(sy & 0xFF), b = uint32_t((sx >> 8) | ((sy >> 8) << 4));
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

class GlDynres : public GlRenderer {
protected:
    GpuDisplayInfo display{};

    bool start_stepping(int scale) {
        gl_renderer_set_dynamic_resolution(1);
        if (!start(scale)) return false;
        gpu_init();
        gpu_write_gp1(0x05000000 | (16 << 10) | 32);  // display start (32, 16)
        gpu_write_gp1(0x08000001);                     // 320 wide, 15-bit
        gpu_write_gp1(0x03000000);                     // display on
        gpu_get_display_info(&display);
        GL_BACKEND.set_draw_area(512, 300, 639, 383);  // the drawing area, apart from the display
        gl_renderer_dynres_stats(&base_);
        return display.width > 0 && display.height > 0;
    }
    void TearDown() override {
        gl_renderer_set_dynamic_resolution(0);
        GlRenderer::TearDown();
    }
    // Fills the whole surface with the pattern (queued uploads land first, so they cannot cover it).
    void fill_surface() {
        flush_cpu_upload();
        const int w = VRAM_W * s_hr_scale, h = VRAM_H * s_hr_scale;
        std::vector<uint32_t> px((size_t)w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[(size_t)y * w + x] = pattern(x, y);
        glBindTexture(GL_TEXTURE_2D, s_hr_tex);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The surface's sub-pixels of a VRAM rectangle at the current level.
    std::vector<uint32_t> read(int x, int y, int w, int h) {
        const int s = s_hr_scale;
        std::vector<uint32_t> out((size_t)w * s * h * s);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(x * s, y * s, w * s, h * s, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }
    // The statistics since stepping started: the renderer counts for the whole process.
    GlDynresStats stats() {
        GlDynresStats st{};
        gl_renderer_dynres_stats(&st);
        st.steps -= base_.steps;
        st.deferred -= base_.deferred;
        st.refused -= base_.refused;
        st.hr_reallocs -= base_.hr_reallocs;
        st.wide_reallocs -= base_.wide_reallocs;
        return st;
    }
    GlDynresStats base_{};
};

// Sub-pixel (i, j) of VRAM pixel (vx, vy) after a step from level o to n: proportional inside the kept
// rectangles, the top-left sub-pixel elsewhere.
uint32_t expected_after(int vx, int vy, int i, int j, int o, int n, bool kept) {
    if (!kept) return pattern(vx * o, vy * o);
    return pattern(vx * o + (i * o) / n, vy * o + (j * o) / n);
}

TEST_F(GlDynres, FourToTwoToFourKeepsTheDisplayAndDrawingAreas) {
    ASSERT_TRUE(start_stepping(4)) << init_log;
    EXPECT_TRUE(contains(init_log,
                         "quenvar: GL dynamic resolution: levels 1x..4x (surfaces allocated at the level, ceiling 4x)\n"))
        << init_log;
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    fill_surface();

    ASSERT_TRUE(gl_renderer_step_internal_scale_now(2));
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    EXPECT_EQ(s_hr_alloc, 2);
    GlDynresStats st = stats();
    EXPECT_EQ(st.steps, 1u);
    EXPECT_EQ(st.last_from, 4);
    EXPECT_EQ(st.last_to, 2);
    EXPECT_EQ(st.rects, 2);
    EXPECT_EQ(st.hr_reallocs, 1u);
    EXPECT_EQ(st.scale, 2);

    struct Probe {
        int x, y;
        bool kept;
    };
    const Probe probes[] = {
        {display.x, display.y, true},
        {display.x + display.width - 1, display.y + display.height - 1, true},
        {display.x + 100, display.y + 77, true},
        {512, 300, true},
        {639, 383, true},
        {800, 450, false},
        {display.x + display.width, display.y, false},  // just right of the display area
        {0, 0, false},
    };
    auto check = [&](int o, int n, const char* step) {
        for (const Probe& p : probes) {
            const std::vector<uint32_t> px = read(p.x, p.y, 1, 1);
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ(px[(size_t)j * n + i], expected_after(p.x, p.y, i, j, o, n, p.kept))
                        << step << " at (" << p.x << "," << p.y << ") sub-pixel " << i << "," << j;
        }
    };
    check(4, 2, "4x -> 2x");

    ASSERT_TRUE(gl_renderer_step_internal_scale_now(4));
    EXPECT_EQ(GL_BACKEND.scale(), 4);
    EXPECT_EQ(stats().steps, 2u);
    // Back at 4x the kept areas hold the 2x picture stretched back: sub-pixel i takes 2x sub-pixel i / 2,
    // which was 4x sub-pixel 2 * (i / 2).
    for (const Probe& p : probes) {
        const std::vector<uint32_t> px = read(p.x, p.y, 1, 1);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const uint32_t want = p.kept ? pattern(p.x * 4 + 2 * (i / 2), p.y * 4 + 2 * (j / 2)) : pattern(p.x * 4, p.y * 4);
                ASSERT_EQ(px[(size_t)j * 4 + i], want) << "2x -> 4x at (" << p.x << "," << p.y << ") " << i << "," << j;
            }
    }
    // The whole display rectangle, exactly: every native pixel's top-left sub-pixel is the original's.
    const std::vector<uint32_t> area = read(display.x, display.y, display.width, display.height);
    const int row = display.width * 4;
    for (int y = 0; y < display.height; ++y)
        for (int x = 0; x < display.width; ++x)
            ASSERT_EQ(area[(size_t)(y * 4) * row + x * 4], pattern((display.x + x) * 4, (display.y + y) * 4)) << x << "," << y;
}

TEST_F(GlDynres, AStepToTheSameLevelDoesNothing) {
    ASSERT_TRUE(start_stepping(4)) << init_log;
    const GLuint tex = s_hr_tex;
    EXPECT_TRUE(gl_renderer_step_internal_scale_now(4));
    EXPECT_TRUE(gl_renderer_step_internal_scale_now(9));  // limited to the ceiling
    EXPECT_EQ(s_hr_tex, tex);
    EXPECT_EQ(stats().steps, 0u);
    EXPECT_EQ(stats().hr_reallocs, 0u);
}

TEST_F(GlDynres, AllocationFailureRefusesAGrowAndReusesTheSurfaceOnAShrink) {
    ASSERT_TRUE(start_stepping(4)) << init_log;
    fill_surface();
    scale_inject_alloc_failure_above(1);
    const GLuint tex = s_hr_tex;
    ASSERT_TRUE(gl_renderer_step_internal_scale_now(2));
    EXPECT_EQ(s_hr_tex, tex);  // the 4x surface serves the 2x level
    EXPECT_EQ(s_hr_alloc, 4);
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    EXPECT_EQ(stats().hr_reallocs, 0u);
    std::vector<uint32_t> px = read(display.x + 5, display.y + 5, 1, 1);
    EXPECT_EQ(px[3], pattern((display.x + 5) * 4 + 2, (display.y + 5) * 4 + 2));
    gl_renderer_present_vram(display.x, display.y, display.width, display.height, 0, 0);  // presents from the larger surface
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Back to a surface of its own at 2x, then a grow that cannot be had.
    scale_inject_alloc_failure_above(-1);
    ASSERT_TRUE(gl_renderer_step_internal_scale_now(1));
    ASSERT_TRUE(gl_renderer_step_internal_scale_now(2));
    EXPECT_EQ(s_hr_alloc, 2);
    const std::vector<uint32_t> before = read(display.x, display.y, 8, 8);
    scale_inject_alloc_failure_above(2);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gl_renderer_step_internal_scale_now(4));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "quenvar: dynamic resolution 2x -> 4x refused (the surface could not be allocated)\n");
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    EXPECT_EQ(stats().refused, 1u);
    EXPECT_EQ(read(display.x, display.y, 8, 8), before);
}

TEST_F(GlDynres, SwitchingOffReturnsToTheCeilingAtTheNextPresent) {
    ASSERT_TRUE(start_stepping(4)) << init_log;
    ASSERT_TRUE(gl_renderer_step_internal_scale_now(2));
    gl_renderer_set_dynamic_resolution(0);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_EQ(stats().pending, 4);
    EXPECT_EQ(GL_BACKEND.scale(), 2);
    gl_renderer_present_vram(display.x, display.y, display.width, display.height, 0, 0);
    EXPECT_EQ(GL_BACKEND.scale(), 4);
    EXPECT_EQ(stats().pending, 0);
}

TEST_F(GlDynres, SteppingNeedsTwoTimesOrMoreAndWaitsForARenderPass) {
    ASSERT_TRUE(start_stepping(1)) << init_log;
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_FALSE(gl_renderer_step_internal_scale_now(1));
    EXPECT_FALSE(gl_renderer_request_internal_scale(1));
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    window = nullptr;

    ASSERT_TRUE(start_stepping(3)) << init_log;
    s_pass_active = 1;
    EXPECT_FALSE(gl_renderer_step_internal_scale_now(2));
    s_pass_active = 0;
    EXPECT_EQ(stats().deferred, 1u);
    EXPECT_EQ(stats().pending, 2);
    EXPECT_TRUE(gl_renderer_request_internal_scale(3));  // the level in force: nothing pending
    EXPECT_EQ(stats().pending, 0);
    EXPECT_TRUE(gl_renderer_request_internal_scale(1));
    gl_renderer_present_vram(display.x, display.y, display.width, display.height, 0, 0);
    EXPECT_EQ(GL_BACKEND.scale(), 1);
}

}  // namespace
