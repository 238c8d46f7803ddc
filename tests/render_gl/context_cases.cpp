// Bringing the renderer up on llvmpipe: programs, surfaces, the fallback when an entry point is
// missing and the retries when the surface cannot be had.
#include "gl_fixture.h"

using namespace glr;

namespace {
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
}  // namespace

TEST_F(GlRenderer, InitSucceedsAndReportsThePipeline) {
    ASSERT_TRUE(start(1)) << init_log;
    // These checks compare literal log text, so rewording a renderer message breaks them;
    // streaming init_log prints the whole log when one fails.
    EXPECT_TRUE(contains(init_log, "quenvar: OpenGL context created (")) << init_log;
    EXPECT_TRUE(contains(init_log, "quenvar: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture "
                                   "window, GPU copy/upload)\n"))
        << init_log;
    EXPECT_TRUE(contains(init_log, "quenvar: GL textured batching = LLE\n")) << init_log;
    EXPECT_FALSE(contains(init_log, "clamped")) << init_log;
    int32_t info[21];
    EXPECT_EQ(gl_renderer_scale_info(info), 1);
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[1], 1);
    // At 1x the surface is exactly VRAM's 1024 by 512 pixels.
    EXPECT_EQ(info[7], 1024);
    EXPECT_EQ(info[8], 512);
    EXPECT_GT(info[3], 0);
    EXPECT_EQ(GL_BACKEND.scale(), 1);
}

TEST_F(GlRenderer, InitAtFourTimesAllocatesTheScaledSurface) {
    ASSERT_TRUE(start(4)) << init_log;
    int32_t info[21];
    ASSERT_EQ(gl_renderer_scale_info(info), 1);
    // Both sides grow with the scale: 1024 * 4 = 4096 and 512 * 4 = 2048.
    EXPECT_EQ(info[7], 4096);
    EXPECT_EQ(info[8], 2048);
    EXPECT_EQ(GL_BACKEND.scale(), 4);
    EXPECT_TRUE(contains(init_log, "internal scale 4x")) << init_log;
}

TEST_F(GlRenderer, MissingEntryPointFallsBackToSoftware) {
    // One entry point is withheld per pass, so each name alone must be enough to make init fail.
    for (const char* name : {"glBindFragDataLocationIndexed", "glBlitFramebuffer", "glCreateShader"}) {
        gl_api_force_missing(name);
        EXPECT_FALSE(start(1)) << name;
        // The three escapes are the UTF-8 bytes of a long dash. The space after the last one
        // matters, since a hex escape swallows any hex digit that follows it.
        EXPECT_TRUE(contains(init_log, "quenvar: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"))
            << name << ": " << init_log;
        EXPECT_EQ(s_raster_ok, 0);
        EXPECT_EQ(s_ctx, nullptr);
        // The override is lifted and the window destroyed before the next pass calls start again.
        gl_api_force_missing(nullptr);
        SDL_DestroyWindow(window);
        window = nullptr;
    }
    // Without a pipeline every draw is the software rasterizer's, into the CPU copy.
    GL_BACKEND.init(vram.data());
    // The rectangle covers x 2 to 5 and y 3 to 7, so (5, 7) is its last corner and (6, 7) the
    // first column outside.
    GL_BACKEND.draw_flat_rect(2, 3, 4, 5, 0x7FFF);
    EXPECT_EQ(px(2, 3), 0x7FFF);
    EXPECT_EQ(px(5, 7), 0x7FFF);
    EXPECT_EQ(px(6, 7), 0);
}

TEST_F(GlRenderer, OptionalEntryPointMayBeMissing) {
    gl_api_force_missing("glFenceSync");
    EXPECT_TRUE(start(1)) << init_log;
}

TEST_F(GlRenderer, SurfaceAllocationRetriesOneScaleLower) {
    // Scales above 1 fail, so a request for 4x steps through 3x and 2x and settles at 1x: three
    // retries.
    scale_inject_alloc_failure_above(1);
    ASSERT_TRUE(start(4)) << init_log;
    EXPECT_TRUE(contains(init_log, "quenvar: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n")) << init_log;
    EXPECT_TRUE(contains(init_log, "quenvar: GL hr surface 3072x1536 (3x) failed to allocate; retrying at 2x\n")) << init_log;
    EXPECT_TRUE(contains(init_log, "quenvar: GL hr surface 2048x1024 (2x) failed to allocate; retrying at 1x\n")) << init_log;
    int32_t info[21];
    ASSERT_EQ(gl_renderer_scale_info(info), 1);
    EXPECT_EQ(info[5], 3);  // retries
    EXPECT_EQ(info[1], 1);
    EXPECT_EQ(info[7], 1024);
}

TEST_F(GlRenderer, SurfaceThatCannotBeHadAtOneTimesEndsInit) {
    // With the limit at 0 even 1x fails. Starting from 2x leaves one retry, after which no lower
    // scale remains and init gives up.
    scale_inject_alloc_failure_above(0);
    EXPECT_FALSE(start(2)) << init_log;
    EXPECT_TRUE(contains(init_log, "retrying at 1x")) << init_log;
    EXPECT_TRUE(contains(init_log, "falling back to software renderer")) << init_log;
}

TEST_F(GlRenderer, ShutdownWithoutContextIsSafe) {
    gl_renderer_shutdown();
    // The second call checks that shutdown can be repeated.
    gl_renderer_shutdown();
    EXPECT_EQ(s_raster_ok, 0);
    // With no context the getter reports -2 instead of an interval.
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
}

TEST_F(GlRenderer, RescaleKeepsThePicture) {
    ASSERT_TRUE(start(1)) << init_log;
    GL_BACKEND.draw_flat_rect(10, 10, 4, 4, 0x001F);
    ASSERT_TRUE(surfaces_rescale(3));
    EXPECT_EQ(GL_BACKEND.scale(), 3);
    // VRAM pixel (10, 10) now spans surface pixels 30 to 32 each way; 31 is the middle one.
    const uint32_t red = surface_rgba(10 * 3 + 1, 10 * 3 + 1);
    // Red is the low byte, and 5-bit 31 becomes 31 * 8 = 248.
    EXPECT_EQ(red & 0xFF, 248u);
    const std::vector<uint16_t> back = read_back();
    // The read-back is indexed in VRAM pixels whatever the scale. The rectangle ends at 13, so
    // (14, 14) must still be black.
    EXPECT_EQ(back[10 * 1024 + 10], 0x001F);
    EXPECT_EQ(back[14 * 1024 + 14], 0);
}
