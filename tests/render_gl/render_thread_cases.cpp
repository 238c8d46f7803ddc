// The render thread with a real OpenGL context (under the test's own Xvfb): start and stop, reads
// that take the renderer back mid-frame, the hand-back at the VBlank boundary, overlays drawn on the
// render thread, the present thread (drained when the renderer is taken back) and the frame cost meter.
#include <stb/stb_image.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "debug/recorders/present_shot.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "hd_textures/duck_pack/internal.h"
#include "hd_textures/session/internal.h"
#include "host/present/osd/osd.h"
#include "host/present/video_state.h"
#include "render_gl/threads/present_thread.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/threads/pt_queue.h"
#include "render_gl/threads/rt_ring.h"

namespace {

// A red fill and a green triangle over it, the drawing area the whole display.
void draw_scene(void) {
    gpu_write_gp0(0xE1000400u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    gpu_write_gp0(0x020000FFu);
    gpu_write_gp0(0x00000000u);
    gpu_write_gp0((240u << 16) | 320u);
    gpu_write_gp0(0x2000FF00u);
    gpu_write_gp0((20u << 16) | 20u);
    gpu_write_gp0((20u << 16) | 200u);
    gpu_write_gp0((200u << 16) | 20u);
}

// A guest's read of one VRAM pixel: GP0(C0h) copy to the CPU, then GPUREAD.
uint16_t guest_read_pixel(int x, int y) {
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(((uint32_t)y << 16) | (uint32_t)x);
    gpu_write_gp0((1u << 16) | 2u);
    return (uint16_t)(gpu_read_gpuread() & 0xFFFF);
}

std::string report(void) {
    char text[4096];
    gl_renderer_render_thread_json(text, (int)sizeof text);
    return text;
}

class RenderThread : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(open_game_window("Quenvar render thread test", 2));
    }
    void TearDown() override {
        gl_renderer_set_present_thread(0, 3);
        gl_renderer_render_thread_measure(false);
        close_game_window();
    }
    void present(void) {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
};

TEST_F(RenderThread, StartClampsFramesAheadAndStopGivesTheBackendBack) {
    const struct {
        int asked, limit;
    } cases[] = {{0, 1}, {3, 3}, {20, 8}};
    for (const auto& c : cases) {
        ASSERT_EQ(gl_renderer_render_thread_start(c.asked), 1) << c.asked;
        EXPECT_EQ(gr_current_table(), &GL_RT_BACKEND);
        RenderThreadStats s{};
        rt_get_stats(&s);
        EXPECT_EQ(s.frames_ahead_limit, c.limit) << c.asked;
        EXPECT_EQ(gl_renderer_render_thread_start(5), 1) << "already on";
        rt_get_stats(&s);
        EXPECT_EQ(s.frames_ahead_limit, c.limit) << "a second start changes nothing";
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gr_current_table(), &GL_BACKEND);
        EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    }
}

TEST_F(RenderThread, AGuestReadMidFrameSeesWhatOpenGLDrewAndTheBoundaryHandsBack) {
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    draw_scene();
    // GPU authority: the CPU copy holds none of this until the read packs it back.
    EXPECT_EQ(guest_read_pixel(100, 30), 0x03E0) << "inside the green triangle";
    EXPECT_EQ(guest_read_pixel(300, 230), 0x001F) << "the red fill";
    EXPECT_EQ(rt_held(), 1);
    std::string r = report();
    EXPECT_NE(r.find("\"active\":1,\"held\":1,\"max_frames\":2,"), std::string::npos) << r;
    EXPECT_NE(r.find("\"reason\":\"vram_read\""), std::string::npos) << r;
    present();  // while held the present runs here; the boundary gives the renderer back
    EXPECT_EQ(rt_held(), 0);
    draw_scene();
    present();
    present();
    r = report();
    EXPECT_NE(r.find("\"acquires\":1,\"releases\":1,"), std::string::npos) << r;
    EXPECT_NE(r.find("\"presents\":2,"), std::string::npos) << "two presents were recorded " << r;
    // After the boundary the renderer's CPU copy is the render thread's again and draws keep landing.
    EXPECT_EQ(guest_read_pixel(100, 30), 0x03E0);
}

// HD texture replacement reads the VRAM copy of the thread that owns the renderer: the render thread's
// own while it has the frame, the public one once the emulation thread takes it back; an upload's
// notes are followed over the copy the upload reached.
TEST_F(RenderThread, TheHdSessionFollowsTheVramOfTheThreadThatDraws) {
    const std::filesystem::path pack = std::filesystem::temp_directory_path() / ("quenvar-rth-hd-" + std::to_string(::getpid()));
    std::filesystem::create_directories(pack);
    char error[512];
    testing::internal::CaptureStdout();
    ASSERT_EQ(gpu_hd_textures_configure(pack.c_str(), 1, 0, error, sizeof error), 1) << error;
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    EXPECT_EQ(hd_session::state().native_vram, glr::rth_private_vram());
    // A game's upload of 16 x 16 words at (64, 0): GP0(A0h), then the words two by two.
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(64u);
    gpu_write_gp0((16u << 16) | 16u);
    std::vector<uint16_t> words(256);
    for (int i = 0; i < 256; ++i) words[i] = uint16_t(0x1234 + i * 7);
    for (int i = 0; i < 256; i += 2) gpu_write_gp0(uint32_t(words[i]) | uint32_t(words[i + 1]) << 16);
    present();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(hd_session::state().native_vram, gpu_get_vram()) << "taken back: the public copy";
    const DuckTexturePack* duck = hd_session::state().session->duck_pack;
    ASSERT_EQ(duck->uploads.size(), 1u);
    EXPECT_EQ(duck->uploads[0].rect.x, 64u);
    EXPECT_EQ(duck->uploads[0].rect.w, 16u);
    EXPECT_EQ(duck->uploads[0].source->pixels, words) << "tracked from the copy the upload had reached";
    gl_renderer_render_thread_stop();
    gpu_hd_textures_configure(nullptr, 0, 0, error, sizeof error);
    std::filesystem::remove_all(pack);
}

// A deferred peek fills the caller's buffer before it returns: the render thread never keeps the
// pointer to write into it later.
TEST_F(RenderThread, ADeferredPeekIsServedAtOnce) {
    ASSERT_EQ(gl_renderer_render_thread_start(4), 1);
    draw_scene();
    std::vector<uint16_t> out(4, 0xDEAD);
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(100, 30, 2, 2, out.data()), 1);
    EXPECT_EQ(out, std::vector<uint16_t>(4, 0x03E0)) << "the triangle's pixels, there when the call returns";
    EXPECT_EQ(rt_held(), 1);
    present();
    EXPECT_EQ(out, std::vector<uint16_t>(4, 0x03E0)) << "and nothing wrote into the buffer afterwards";
}

TEST_F(RenderThread, TheOsdMessageIsDrawnOnTheRenderThreadIntoTheScreenshot) {
    host_osd_reset();
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);
    draw_scene();
    present();
    host_osd_push("RENDER THREAD", 60000);
    const uint32_t* px = nullptr;
    int tw = 0, th = 0;
    ASSERT_TRUE(host_osd_image(&px, &tw, &th));
    const std::vector<uint32_t> osd(px, px + (size_t)tw * th);
    const std::string path = ::testing::TempDir() + "quenvar_rth_osd_" + std::to_string(getpid()) + ".png";
    // A request is served by the next present shown: let the queued ones go first.
    gl_renderer_render_thread_sync("test");
    present();  // held: shown here; the boundary gives the renderer back
    ASSERT_EQ(rt_held(), 0);
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    present();  // recorded; the render thread draws the copied image and takes the shot
    gl_renderer_render_thread_sync("test");
    ASSERT_EQ(present_shot_last_ok(), 1);
    int iw = 0, ih = 0, n = 0;
    uint8_t* shot = stbi_load(path.c_str(), &iw, &ih, &n, 3);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(iw, 640);
    const glr::OverlayRect at = glr::overlay_message_rect(iw, ih, tw, th);
    int same = 0;
    for (int y = 0; y < th; ++y)
        for (int x = 0; x < tw; ++x) {
            const uint32_t want = osd[(size_t)y * tw + x];
            const uint8_t* got = shot + ((size_t)(at.y + y) * iw + at.x + x) * 3;
            same += got[0] == ((want >> 16) & 0xFF) && got[1] == ((want >> 8) & 0xFF) && got[2] == (want & 0xFF);
        }
    EXPECT_EQ(same, tw * th) << "the message's pixels are in the shot, as the OSD made them";
    stbi_image_free(shot);
    if (std::getenv("QUENVAR_TEST_DUMP")) std::rename(path.c_str(), "/tmp/rth_osd.png");
    std::remove(path.c_str());
    host_osd_reset();
}

TEST_F(RenderThread, PresentThreadSlotsAreClampedAndQueuedFramesAreShownAtStop) {
    gl_renderer_set_present_thread(1, 9);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);  // one frame ahead: no present is ever stale
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(log.find("quenvar: present thread on (4 slots)\n"), std::string::npos) << log;
    EXPECT_EQ(gl_renderer_present_thread_active(), 1);
    for (int i = 0; i < 6; ++i) {
        draw_scene();
        present();
    }
    gl_renderer_render_thread_stop();
    PresentThreadStats s{};
    pt_get_stats(&s);
    EXPECT_EQ(s.slots, 4);
    EXPECT_EQ(s.submits, 6u);
    EXPECT_EQ(s.presents, s.submits) << "every queued frame was shown before the stop";
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    const std::string r = report();
    EXPECT_NE(r.find("\"present_thread\":{\"active\":0,\"slots\":4,\"submits\":6,\"presents\":6,"), std::string::npos)
        << r;
}

// Taking the renderer back (a checkpoint, a read) while the present thread still has frames queued:
// they are shown before the taker draws into the window itself, else an older frame lands over its.
TEST_F(RenderThread, TakingTheRendererBackShowsThePresentThreadsQueuedFramesFirst) {
    gl_renderer_set_present_thread(1, 4);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_render_thread_start(1), 1);  // one frame ahead: no present is ever stale
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_NE(log.find("quenvar: present thread on (4 slots)\n"), std::string::npos) << log;
    for (int i = 0; i < 8; ++i) {
        draw_scene();
        present();
    }
    gl_renderer_render_thread_sync("test");
    PresentThreadStats s{};
    pt_get_stats(&s);
    EXPECT_EQ(s.submits, 8u);
    EXPECT_EQ(s.presents, s.submits) << "every frame handed to the present thread was shown";
    gl_renderer_render_thread_stop();
}

// A slot drawn before the window was resized: the present fits it whole with its shape kept and
// black margins; a slot of the window's size is copied exactly.
TEST_F(RenderThread, APresentOfUnequalSizeFitsTheSlotWithBlackMargins) {
    struct Case {
        int sw, sh, W, H;
        int inside_x, inside_y;  // a window pixel inside the fitted picture
        int margin_x, margin_y;  // a window pixel in a margin (-1: none)
    } cases[] = {
        {320, 240, 640, 240, 320, 120, 20, 120},   // wider window: pillarbox
        {320, 240, 320, 480, 160, 240, 160, 20},   // taller window: letterbox
        {320, 240, 640, 480, 5, 5, -1, -1},        // same shape, larger: no margin
        {640, 480, 640, 480, 639, 479, -1, -1},    // equal sizes: the exact copy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " into " << c.W << "x" << c.H);
        const GLuint tex = glr::make_tex(GL_RGBA8, c.sw, c.sh, GL_RGBA, GL_UNSIGNED_BYTE);
        GLuint fbo = 0;
        glr::p_glGenFramebuffers(1, &fbo);
        glr::p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
        glr::p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glViewport(0, 0, c.sw, c.sh);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glr::p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, fbo);
        glr::pt_blit_to_window(c.sw, c.sh, c.W, c.H);
        glr::p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
        uint8_t in[4] = {}, out[4] = {1, 1, 1, 1};
        glReadPixels(c.inside_x, c.inside_y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, in);
        EXPECT_EQ(in[0], 255);
        EXPECT_EQ(in[1], 0);
        if (c.margin_x >= 0) {
            glReadPixels(c.margin_x, c.margin_y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, out);
            EXPECT_EQ(out[0] | out[1] | out[2], 0) << "the margin is black";
        }
        glr::p_glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
    }
}

TEST_F(RenderThread, FourPausesTaintTheMeasuredFrame) {
    if (!glr::p_glGenQueries) GTEST_SKIP() << "no timer queries: costs are CPU-only and pauses never taint";
    gl_renderer_render_thread_measure(true);
    uint64_t before[6] = {}, after[6] = {};
    gl_renderer_render_thread_costs(before);
    const uint32_t semi[2] = {0, 0}, zero = 0;
    const RenderThreadRecord first{32, glr::RTH_SEMI, 0, 8, 0}, close{32, glr::RTH_FRAME_BOUNDARY, 0, 4, 0};
    // A frame paused three times uses all four query segments and still counts.
    glr::rth_exec(&first, semi);
    for (int i = 0; i < 3; ++i) {
        glr::rthf_pause();
        glr::rthf_resume();
    }
    glr::rth_exec(&close, &zero);
    glFinish();
    glr::rth_exec(&first, semi);  // the next frame harvests the finished one
    glr::rth_exec(&close, &zero);
    gl_renderer_render_thread_costs(after);
    EXPECT_EQ(after[5], before[5]) << "nothing dropped";
    EXPECT_GE(after[4], before[4] + 1) << "a frame with GPU time";
    // A fourth pause needs a fifth segment: the frame is tainted and dropped.
    gl_renderer_render_thread_costs(before);
    glr::rth_exec(&first, semi);
    for (int i = 0; i < 4; ++i) {
        glr::rthf_pause();
        glr::rthf_resume();
    }
    glr::rth_exec(&close, &zero);
    gl_renderer_render_thread_costs(after);
    EXPECT_EQ(after[5], before[5] + 1);
}

}  // namespace
