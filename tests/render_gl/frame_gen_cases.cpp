// Frame generation fed scripted render-thread records on a real OpenGL context (under the test's own
// Xvfb): a double-buffered guest that draws a mesh of GTE-sourced triangles and flips every second
// VBlank, with the camera sliding sideways (or driving into the mesh). Records go straight through the
// render thread's replay function, as the ring would hand them over.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "host/present/video_state.h"
#include "render_gl/frame_gen/reproject.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/draw.h"
#include "render_gl/frame_gen/shared.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/wide/wide.h"

namespace {

using namespace glr;

void exec(uint16_t op, const void* payload, uint32_t len) {
    RenderThreadRecord h{};
    h.opcode = op;
    h.payload_len = len;
    h.size = (uint32_t)((sizeof h + len + 15) & ~15u);
    glr::rth_exec(&h, payload);
}

void exec(uint16_t op, std::vector<int32_t> words) { exec(op, words.data(), (uint32_t)(words.size() * 4)); }

std::string json(void) {
    char text[4096];
    gl_renderer_frame_gen_json(text, (int)sizeof text);
    return text;
}

long long field(const std::string& j, const char* key) {
    const std::string k = std::string("\"") + key + "\":";
    const size_t at = j.find(k);
    return at == std::string::npos ? -999 : std::atoll(j.c_str() + at + k.size());
}

std::string text_field(const std::string& j, const char* key) {
    const std::string k = std::string("\"") + key + "\":\"";
    const size_t at = j.find(k);
    if (at == std::string::npos) return "?";
    return j.substr(at + k.size(), j.find('"', at + k.size()) - at - k.size());
}

struct Point {
    int32_t x, y, z;
};

// A guest scene: a grid of points in front of the camera, triangles between them, each drawn with its
// GTE source record ahead of it.
struct Scene {
    std::vector<Point> world;
    std::vector<int> tris;  // three point indices each
    int h = 160;
    size_t red_from = SIZE_MAX;  // triangles from this index on are drawn red

    void grid(int n, int spacing, int z) {
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++) world.push_back({(i - n / 2) * spacing, (j - n / 2) * spacing, z + 7 * i});
        for (int j = 0; j + 1 < n; j++)
            for (int i = 0; i + 1 < n; i++) {
                const int a = j * n + i;
                tris.insert(tris.end(), {a, a + 1, a + n, a + 1, a + n + 1, a + n});
            }
    }

    // One guest frame into the buffer at y = base with the camera at `cam` (view = world - cam).
    void frame(int base, Point cam) {
        exec(RTH_DRAW_AREA, {0, base, 319, base + 239});
        exec(RTH_DRAW_OFFSET, {0, base});
        exec(RTH_FILL, {0, base, 320, 240, 0x1234});
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            FgSourceRecord src{};
            int32_t sx[3], sy[3];
            for (int k = 0; k < 3; k++) {
                const Point& p = world[(size_t)tris[t + k]];
                const Point q{p.x - cam.x, p.y - cam.y, p.z - cam.z};
                const double z = q.z > 1 ? q.z : 1;
                sx[k] = (int32_t)std::lround(160 + h * q.x / z);
                sy[k] = (int32_t)std::lround(base + 120 + h * q.y / z);
                src.key[k] = 1000 + (uint32_t)tris[t + k];
                src.screen[2 * k] = sx[k], src.screen[2 * k + 1] = sy[k];
                src.view[3 * k] = q.x, src.view[3 * k + 1] = q.y, src.view[3 * k + 2] = q.z;
                src.proj[k] = h;
            }
            exec(RTH_FG_SOURCE, &src, sizeof src);
            const int32_t colour = t >= red_from ? 0x001F : (int32_t)(0x7C00 | (t & 0x3FF));
            exec(RTH_FLAT_TRI, {sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], colour});
        }
    }
};

void present(int base) {
    uint8_t rec[RTH_PRESENT_HEADER] = {};
    const int32_t args[6] = {0, base, 320, 240, 0, 0};
    std::memcpy(rec + 44, args, sizeof args);
    const int32_t count = 6;
    std::memcpy(rec + 76, &count, 4);
    const float slide = 1;
    std::memcpy(rec + 40, &slide, 4);
    exec(RTH_PRESENT_VRAM, rec, sizeof rec);
}

class FrameGen : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        g_headless = false;
        g_video_aa = 0;
        gr_set_backend(GR_KIND_OPENGL);
        gpu_init();
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_write_gp1(0x03000000u);
        gr_set_scale(2);
        ASSERT_NE(present_create_window("Quenvar frame generation test", 640, true, nullptr), nullptr);
        ASSERT_EQ(gl_renderer_init_context(sdl_window), 1);
        g_gl_active = true;
        unsetenv("PSX_FRAME_GEN_FORCE");
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
        gl_renderer_frame_gen_configure(60.0, 59.94);
        base = json();
    }
    std::string base;  // counters run on across tests: compare with where they stood
    long long grown(const std::string& j, const char* key) { return field(j, key) - field(base, key); }
    void TearDown() override {
        glr::fg_clock_hold(0);
        gl_renderer_set_frame_generation(0);
        gl_renderer_shutdown();
        g_gl_active = false;
        present_destroy_window();
        gr_set_backend(GR_KIND_SOFTWARE);
    }
    // Guest frames f0 .. f1-1, alternating buffers, each shown for two VBlanks.
    void run(Scene& s, int f0, int f1, Point step, bool second_vblank = true) {
        for (int f = f0; f < f1; f++) {
            const int base = (f & 1) ? 256 : 0;
            s.frame(base, {step.x * f, step.y * f, step.z * f});
            present(base);
            if (second_vblank) present(base);
        }
    }
};

TEST_F(FrameGen, DoubleBufferedFramesRotateOncePerFlipAndThePairPlansOneOn60Hz) {
    Scene s;
    s.grid(8, 20, 300);
    run(s, 0, 3, {4, 0, 0});
    std::string j = json();
    EXPECT_EQ(grown(j, "flips"), 3) << j;
    EXPECT_EQ(grown(j, "dups"), 3) << j;
    EXPECT_EQ(grown(j, "generated"), 0) << j;
    // Frame 0 was drawn before any buffer was known; frames 1 and 2 completed in rotation.
    EXPECT_EQ(glr::s_fg_l[glr::s_fg_newer].valid, 1);
    EXPECT_EQ(glr::s_fg_l[glr::s_fg_newer].rect[1], 0);
    EXPECT_EQ(glr::s_fg_l[glr::s_fg_newer].prims.count, s.tris.size() / 3);

    s.frame(256, {12, 0, 0});
    present(256);  // the flip: two valid frames of one size
    j = json();
    EXPECT_EQ(field(j, "flip_vblanks"), 2) << j;
    EXPECT_EQ(field(j, "slots"), 2) << j;
    EXPECT_EQ(field(j, "last_n"), 1) << j;
    EXPECT_EQ(text_field(j, "noplan_why"), "") << j;
    EXPECT_EQ(grown(j, "verdict_ok"), 1) << j;
    EXPECT_EQ(glr::s_fg_l[glr::s_fg_older].rect[1], 0);
    EXPECT_EQ(glr::s_fg_l[glr::s_fg_newer].rect[1], 256);

    // Presenting the same buffer again while the interval runs is dropped and counted.
    const long long dups = grown(j, "dups");
    present(256);
    j = json();
    EXPECT_EQ(grown(j, "dups"), dups + 1) << j;
    // Past the interval's end the kept real frame is shown.
    glr::fg_tick(nullptr, glr::fg_now_ns() + 100000000ull);
    j = json();
    EXPECT_FALSE(glr::s_fg_pending);
    EXPECT_EQ(grown(j, "real"), 1) << j;
    EXPECT_EQ(grown(j, "src_triangles"), (long long)(s.tris.size() / 3 * 4)) << j;
}

// A slow guest (2 frames a second, two VBlanks each) leaves room for the first in-between frame even
// on a loaded machine: it is drawn at the flip, and the tick after the interval shows the real one.
TEST_F(FrameGen, TheTickDrawsThePlannedFrameThenTheKeptRealOne) {
    gl_renderer_frame_gen_configure(60.0, 2.0);
    Scene s;
    s.grid(8, 20, 300);
    run(s, 0, 3, {4, 0, 0});
    s.frame(256, {12, 0, 0});
    present(256);
    std::string j = json();
    EXPECT_EQ(field(j, "last_n"), 1) << j;
    EXPECT_EQ(grown(j, "generated"), 1) << j;
    EXPECT_EQ(grown(j, "real"), 0) << j;
    EXPECT_TRUE(glr::s_fg_pending);
    glr::fg_tick(nullptr, glr::fg_now_ns() + 2000000000ull);
    j = json();
    EXPECT_FALSE(glr::s_fg_pending);
    EXPECT_EQ(grown(j, "real"), 1) << j;
    EXPECT_EQ(grown(j, "end_phase"), 0) << j;
}

// The frame timer's queries as the renderer begins and ends them: the one running, and whether every
// one begun was a query of the context current then.
struct TimerWatch {
    static inline PFNGLBEGINQUERYPROC begin = nullptr;
    static inline PFNGLENDQUERYPROC end = nullptr;
    static inline PFNGLISQUERYPROC is_query = nullptr;
    static inline GLuint running = 0;
    static inline bool own = true;
    static void APIENTRY on_begin(GLenum target, GLuint id) {
        begin(target, id);
        if (target != GL_TIME_ELAPSED) return;
        running = id;
        own = own && is_query(id);
    }
    static void APIENTRY on_end(GLenum target) {
        end(target);
        if (target == GL_TIME_ELAPSED) running = 0;
    }
    // Put in front of the entry points of the context just made.
    static void install(void) {
        begin = glr::p_glBeginQuery, end = glr::p_glEndQuery;
        is_query = reinterpret_cast<PFNGLISQUERYPROC>(SDL_GL_GetProcAddress("glIsQuery"));
        glr::p_glBeginQuery = on_begin, glr::p_glEndQuery = on_end;
        running = 0, own = true;
    }
};

// With frame generation on, a frame's first record starts its timer query. A renderer shut down
// mid-frame ends it before the context goes: a query destroyed while it runs is freed at once, while
// the software driver's drawing threads may still write its result into it (the heap is damaged).
// Started again, the renderer times its frames with queries of the new context, not with the names
// the old one had.
TEST_F(FrameGen, AShutdownMidFrameLeavesNoTimerQueryRunningAndARestartTimesWithItsOwn) {
    ASSERT_TRUE(glr::p_glBeginQuery && glr::p_glEndQuery);
    Scene s;
    s.grid(4, 30, 300);
    for (int session = 0; session < 2; session++) {
        if (session) {
            ASSERT_EQ(gl_renderer_init_context(sdl_window), 1);
        }
        TimerWatch::install();
        ASSERT_NE(TimerWatch::is_query, nullptr);
        s.frame(0, {0, 0, 0});
        EXPECT_NE(TimerWatch::running, 0u) << session;
        EXPECT_TRUE(TimerWatch::own) << session;
        gl_renderer_shutdown();
        EXPECT_EQ(TimerWatch::running, 0u) << session;
    }
    ASSERT_EQ(gl_renderer_init_context(sdl_window), 1);
}

// Red pixels along VRAM row y of a surface at scale 2: the first column, or -1.
int first_red(unsigned fbo, int y) {
    std::vector<uint32_t> row(640);
    glr::flush_batches(0, 0);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, y * 2, 640, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int x = 0; x < 640; x++)
        if ((row[(size_t)x] & 0xFF) > 0x80 && ((row[(size_t)x] >> 8) & 0xFF) < 0x40) return x / 2;
    return -1;
}

std::vector<uint32_t> block(unsigned fbo, int x, int y, int w, int h) {
    std::vector<uint32_t> out((size_t)w * h * 4);
    glr::flush_batches(0, 0);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(x * 2, y * 2, w * 2, h * 2, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

// Four frames of a red sprite moving 20 pixels a frame over a still green HUD rectangle.
void sprite_frames(void) {
    for (int f = 0; f < 4; f++) {
        const int base = (f & 1) ? 256 : 0, x = 60 + 20 * f;
        exec(RTH_DRAW_AREA, {0, base, 319, base + 239});
        exec(RTH_DRAW_OFFSET, {0, base});
        exec(RTH_FILL, {0, base, 320, 240, 0});
        exec(RTH_FLAT_TRI, {x, base + 50, x + 40, base + 50, x, base + 90, 0x001F});
        exec(RTH_FLAT_RECT, {200, base + 200, 30, 20, 0x03E0});
        present(base);
        present(base);
    }
}

// An untracked sprite that moved 20 pixels is drawn between its two places in the generated frame,
// the still HUD rectangle is pixel-equal to the real frame's, and the real surface keeps the real
// frame. Display 2.2 Hz and guest 1.1 Hz: the first in-between frame sits a quarter or more into the
// 1.8-second flip, and a loaded machine has over a second before its moment passes.
TEST_F(FrameGen, AGeneratedFrameShowsTheMovedSpriteBetweenItsPlacesAndTheHudAsItIs) {
    glr::fg_clock_hold(glr::fg_now_ns());  // where the frame lands hangs on the clock, not the machine
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(2.2, 1.1);
    // A renderer shut down and started again with frame generation on starts its surfaces afresh.
    for (int session = 0; session < 2; session++) {
        if (session) {
            gl_renderer_shutdown();
            ASSERT_EQ(gl_renderer_init_context(sdl_window), 1);
            EXPECT_EQ(glr::fg_surface_fbo(), 0u);
        }
        const std::string before = json();
        sprite_frames();
        // The first in-between frame is drawn at the flip, or, when the last interval's cadence puts
        // it later, at its due time.
        if (field(json(), "generated") == field(before, "generated") && glr::s_fg_pending)
            glr::fg_tick(nullptr, glr::fg_now_ns() + 500000000ull);
        const std::string j = json();
        ASSERT_EQ(field(j, "generated") - field(before, "generated"), 1) << j;
        ASSERT_NE(glr::fg_surface_fbo(), 0u);
        const int generated = first_red(glr::fg_surface_fbo(), 256 + 60), real = first_red(glr::s_hr_fbo, 256 + 60);
        EXPECT_EQ(real, 120) << session;
        EXPECT_GE(generated, 103) << session;
        EXPECT_LE(generated, 117) << session;
        EXPECT_TRUE(block(glr::fg_surface_fbo(), 190, 256 + 190, 50, 40) ==
                    block(glr::s_hr_fbo, 190, 256 + 190, 50, 40))
            << session;
    }
    unsetenv("PSX_FRAME_GEN_FORCE");
}

// Red pixels along VRAM row y of a native-wide surface (width w) at scale 2: the first column, or -1.
int first_red_wide(unsigned fbo, int y, int w) {
    std::vector<uint32_t> row((size_t)w * 2);
    glr::flush_batches(0, 0);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, y * 2, w * 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    for (int x = 0; x < w * 2; x++)
        if ((row[(size_t)x] & 0xFF) > 0x80 && ((row[(size_t)x] >> 8) & 0xFF) < 0x40) return x / 2;
    return -1;
}

void present_wide(int base, int smooth) {
    uint8_t rec[RTH_PRESENT_HEADER] = {};
    const int32_t args[4] = {0, base, 240, smooth};
    std::memcpy(rec + 44, args, sizeof args);
    const int32_t count = 4;
    std::memcpy(rec + 76, &count, 4);
    const float slide = 1;
    std::memcpy(rec + 40, &slide, 4);
    exec(RTH_PRESENT_WIDE, rec, sizeof rec);
}

// The widescreen engine shows a native-wide surface 426 wide (53 each side of the 4:3 area) through
// the wide present. A red sprite moving 20 pixels a frame in the left margin is drawn between its
// two places in the generated frame's wide surface, the still HUD rectangle as it is, and the entry
// hands the present's smooth flag (not its height) on to composition. The real wide surface keeps
// the real frame.
TEST_F(FrameGen, AWidePresentGetsItsInBetweenFrameDrawnIntoTheWideSurface) {
    glr::fg_clock_hold(glr::fg_now_ns());
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(2.2, 1.1);
    exec(RTH_WIDE_CONFIGURE, {426, 53});
    const std::string before = json();
    for (int f = 0; f < 4; f++) {
        const int base = (f & 1) ? 256 : 0, x = -90 + 20 * f;
        exec(RTH_WIDE_TARGET, {0});
        exec(RTH_DRAW_AREA, {0, base, 319, base + 239});
        exec(RTH_DRAW_OFFSET, {0, base});
        exec(RTH_WIDE_CLEAR, {0, base, 240, 0});
        exec(RTH_FILL, {0, base, 320, 240, 0});
        exec(RTH_FLAT_TRI, {x, base + 50, x + 40, base + 50, x, base + 90, 0x001F});
        exec(RTH_FLAT_RECT, {200, base + 200, 30, 20, 0x03E0});
        present_wide(base, 1);
        present_wide(base, 1);
    }
    if (field(json(), "generated") == field(before, "generated") && glr::s_fg_pending)
        glr::fg_tick(nullptr, glr::fg_now_ns() + 500000000ull);
    const std::string j = json();
    ASSERT_EQ(field(j, "generated") - field(before, "generated"), 1) << j;
    const glr::FgHistoryEntry& newer = glr::s_fg_l[glr::s_fg_newer];
    EXPECT_EQ(newer.wide, 1);
    EXPECT_EQ(newer.wide_w, 426);
    EXPECT_EQ(newer.present_words[0], 1) << "the smooth flag";
    EXPECT_EQ(newer.present_words[1], 0);
    const glr::WideSlot* slot = glr::wide_slot_for_base(0);
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(glr::fg_wide_surface_fbo(), 0u);
    ASSERT_NE(glr::fg_wide_surface_fbo(), slot->fbo);
    const int generated = first_red_wide(glr::fg_wide_surface_fbo(), 256 + 60, 426);
    const int real = first_red_wide(slot->fbo, 256 + 60, 426);
    EXPECT_EQ(real, 53 - 30) << "the real frame in the margin";
    EXPECT_GE(generated, 53 - 47);
    EXPECT_LE(generated, 53 - 33);
    std::vector<uint32_t> a(60 * 40 * 4), b(60 * 40 * 4);
    for (auto [fbo, out] : {std::pair{glr::fg_wide_surface_fbo(), &a}, std::pair{(unsigned)slot->fbo, &b}}) {
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels((53 + 190) * 2, (256 + 190) * 2, 60 * 2, 40 * 2, GL_RGBA, GL_UNSIGNED_BYTE, out->data());
    }
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_TRUE(a == b) << "the HUD rectangle";
    glr::fg_tick(nullptr, glr::fg_now_ns() + 2000000000ull);
    EXPECT_FALSE(glr::s_fg_pending);
    unsetenv("PSX_FRAME_GEN_FORCE");
}

TEST_F(FrameGen, ACameraDrivingThroughTheMeshIsRefused) {
    Scene s;
    s.grid(8, 20, 300);
    // A piece close in front: half way between the frames it would be nearer than the depth floor.
    const int near = (int)s.world.size();
    s.world.insert(s.world.end(), {{0, 0, 30}, {10, 0, 30}, {0, 10, 30}});
    s.tris.insert(s.tris.end(), {near, near + 1, near + 2});
    run(s, 0, 3, {0, 0, 8});
    s.frame(256, {0, 0, 3 * 8});
    present(256);
    const std::string j = json();
    EXPECT_EQ(text_field(j, "reject_why"), "camera passes through geometry") << j;
    EXPECT_EQ(grown(j, "rejected"), 1) << j;
    EXPECT_EQ(field(j, "last_n"), 0) << j;
    EXPECT_FALSE(glr::s_fg_pending);
}

TEST_F(FrameGen, ADisplaySizeChangeIsNotPlannedOn) {
    Scene s;
    s.grid(8, 20, 300);
    run(s, 0, 3, {4, 0, 0});
    s.frame(256, {12, 0, 0});
    uint8_t rec[RTH_PRESENT_HEADER] = {};
    const int32_t args[6] = {0, 256, 256, 240, 0, 0};
    std::memcpy(rec + 44, args, sizeof args);
    exec(RTH_PRESENT_VRAM, rec, sizeof rec);
    const std::string j = json();
    EXPECT_EQ(text_field(j, "noplan_why"), "display size changed 320x240@0,0 -> 256x240@0,256") << j;
}

TEST_F(FrameGen, ForcedGenerationPlansWithoutSourcesAndSwitchingOffFreesEverything) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    Scene s;
    s.grid(4, 30, 300);
    for (int f = 0; f < 4; f++) {
        const int base = (f & 1) ? 256 : 0;
        exec(RTH_DRAW_AREA, {0, base, 319, base + 239});
        exec(RTH_FILL, {0, base, 320, 240, 0x1234});
        exec(RTH_FLAT_TRI, {10 + f, base + 10, 100 + f, base + 10, 50 + f, base + 90, 0x7C00});
        present(base);
        present(base);
    }
    std::string j = json();
    EXPECT_EQ(field(j, "forced"), 1) << j;
    EXPECT_EQ(field(j, "last_n"), 1) << j;
    glr::fg_tick(nullptr, glr::fg_now_ns() + 100000000ull);
    gl_renderer_set_frame_generation(0);  // mid-interval: everything goes (ASan sees leaks)
    j = json();
    EXPECT_EQ(field(j, "enabled"), 0) << j;
    EXPECT_FALSE(glr::s_fg_pending);
    for (const auto& e : glr::s_fg_l) EXPECT_EQ(e.log, nullptr);
    unsetenv("PSX_FRAME_GEN_FORCE");
}

TEST_F(FrameGen, BadSourceValuesNeverBreakRecordingOrDrawing) {
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);
    gl_renderer_set_frame_generation(1);
    for (int f = 0; f < 5; f++) {
        const int base = (f & 1) ? 256 : 0;
        exec(RTH_DRAW_AREA, {0, base, 319, base + 239});
        for (int t = 0; t < 30; t++) {
            FgSourceRecord src{};
            for (int k = 0; k < 3; k++) {
                src.key[k] = 5;  // every vertex collides on one key
                src.view[3 * k] = t % 2 ? INT32_MAX : INT32_MIN;
                src.view[3 * k + 2] = t % 3 ? 0 : -INT32_MAX;
                src.proj[k] = t % 5 ? INT32_MIN : 0;
            }
            src.screen[0] = 10 + t, src.screen[1] = base + 20, src.screen[2] = 60, src.screen[3] = base + 20;
            src.screen[4] = 30, src.screen[5] = base + 70;
            exec(RTH_FG_SOURCE, &src, sizeof src);
            exec(RTH_FLAT_TRI, {10 + t, base + 20, 60, base + 20, 30, base + 70, 0x03E0});
        }
        exec(RTH_PRECISE, {1, INT32_MAX, INT32_MIN, 0, 0, 5, 5});
        exec(RTH_FLAT_TRI, {1, base + 1, 2, base + 2, 3, base + 1, 0x001F});
        present(base);
        present(base);
        glr::fg_tick(nullptr, glr::fg_now_ns() + 100000000ull);
    }
    const std::string j = json();
    EXPECT_GE(grown(j, "flips"), 5) << j;
    unsetenv("PSX_FRAME_GEN_FORCE");
}

TEST_F(FrameGen, AFailedPrimitiveGrowthLeavesTheFrameInvalid) {
    Scene s;
    s.grid(8, 20, 300);
    run(s, 0, 2, {4, 0, 0});
    fg_prims_inject_alloc_failure(0);
    run(s, 2, 3, {4, 0, 0});
    fg_prims_inject_alloc_failure(-1);
    EXPECT_EQ(glr::s_fg_l[glr::s_fg_newer].valid, 0);
    s.frame(256, {12, 0, 0});
    present(256);
    EXPECT_EQ(text_field(json(), "noplan_why"), "older list invalid");
}


// ---- depth reprojection ----

// One RGBA row of a surface at scale 2 (VRAM row y), two samples per VRAM pixel.
std::vector<uint32_t> surface_row(unsigned fbo, int y) {
    std::vector<uint32_t> row(640);
    glr::flush_batches(0, 0);
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, y * 2, 640, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
    glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return row;
}

bool red(uint32_t p) { return (p & 0xFF) > 0x80 && ((p >> 8) & 0xFF) < 0x40 && ((p >> 16) & 0xFF) < 0x40; }

// The last VRAM column of row y that differs from the background at column 2, or -1.
int last_drawn(unsigned fbo, int y) {
    const std::vector<uint32_t> row = surface_row(fbo, y);
    for (int x = 319; x >= 0; x--)
        if (row[(size_t)x * 2] != row[4]) return x;
    return -1;
}

class FrameGenReproject : public FrameGen {
protected:
    void SetUp() override {
        FrameGen::SetUp();
        setenv("PSX_FRAME_GEN_FORCE", "1", 1);
        gl_renderer_set_frame_generation(1);
        gl_renderer_set_frame_generation_method(1);
        gl_renderer_frame_gen_configure(2.2, 1.1);
        base = json();
    }
    void TearDown() override {
        unsetenv("PSX_FRAME_GEN_FORCE");
        gl_renderer_set_frame_generation_method(0);
        FrameGen::TearDown();
    }
    // A mesh under a camera sliding `step` sideways per frame, with an untracked red sprite moving 10
    // pixels a frame above it and a still green HUD rectangle; four frames, the last one in buffer 256.
    void frames(int step) {
        s.grid(8, 20, 300);
        for (int f = 0; f < 4; f++) {
            const int base = (f & 1) ? 256 : 0, x = 20 + 10 * f;
            s.frame(base, {step * f, 0, 0});
            exec(RTH_FLAT_TRI, {x, base + 10, x + 40, base + 10, x, base + 50, 0x001F});
            exec(RTH_FLAT_RECT, {250, base + 200, 30, 20, 0x03E0});
            present(base);
            if (f < 3) present(base);
        }
        if (field(json(), "generated") == field(base_at_start, "generated") && glr::s_fg_pending)
            glr::fg_tick(nullptr, glr::fg_now_ns() + 500000000ull);
    }
    Scene s;
    std::string base_at_start;
};

// The newer frame's picture is carried to the in-between camera: the mesh's inner edges stand
// between their places in the two real frames (its outline does not move: where the source drew no
// primitive the source picture stays); the sprite that moved is drawn between its places over the previous frame's picture, not
// over its own newer copy; the still HUD is pixel-equal.
TEST_F(FrameGenReproject, TheWarpedPictureShowsTheMeshAndTheSpriteBetweenTheirRealPlaces) {
    base_at_start = json();
    frames(24);
    const std::string j = json();
    ASSERT_EQ(grown(j, "generated"), 1) << j;
    EXPECT_EQ(grown(j, "reprojected"), 1) << j;
    EXPECT_EQ(grown(j, "reproject_fallback"), 0) << j;
    EXPECT_GT(field(j, "rp_zn"), 0) << j;
    const unsigned gen = glr::fg_surface_fbo();
    // Inside the mesh every edge between two triangles' colours moved right of where the newer frame
    // drew it, and stays left of the older frame's (the camera slid right between them).
    const std::vector<uint32_t> now = surface_row(glr::s_hr_fbo, 256 + 110), then = surface_row(glr::s_hr_fbo, 110),
                                mid = surface_row(gen, 256 + 110);
    auto edge_of = [](const std::vector<uint32_t>& r, uint32_t a, uint32_t b) {
        for (int x = 1; x < 320; x++)
            if (r[(size_t)(x - 1) * 2] == a && r[(size_t)x * 2] == b) return x;
        return -1;
    };
    // Edges that the warp carries past the mesh's outline are covered by the kept background there.
    const int outline = last_drawn(glr::s_hr_fbo, 256 + 110) - 12;
    int checked = 0;
    for (int x = 1; x < outline; x++) {
        const uint32_t a = now[(size_t)(x - 1) * 2], b = now[(size_t)x * 2];
        if (a == b || a == now[4] || b == now[4]) continue;
        const int older = edge_of(then, a, b), between = edge_of(mid, a, b);
        if (older < 0) continue;
        EXPECT_GT(between, x) << std::hex << a << " " << b << std::dec << "\n" << j;
        EXPECT_LT(between, older) << std::hex << a << " " << b << std::dec << "\n" << j;
        ++checked;
    }
    EXPECT_GE(checked, 3);
    const std::vector<uint32_t> row = surface_row(gen, 256 + 20);
    int first = -1;
    for (int x = 0; x < 320 && first < 0; x++)
        if (red(row[(size_t)x * 2])) first = x;
    EXPECT_GT(first, 40) << j;
    EXPECT_LT(first, 50) << j;
    // Row 20 of the newer sprite spans 50 .. 80; right of the moved one the previous picture shows.
    for (int x = first + 32; x < 79; x++) EXPECT_FALSE(red(row[(size_t)x * 2])) << x;
    EXPECT_TRUE(block(gen, 240, 256 + 190, 50, 40) == block(glr::s_hr_fbo, 240, 256 + 190, 50, 40));
}

// A cell whose four depth samples spread further than 1.06 x the nearest + 4 is an edge and keeps the
// source picture; a flatter one is warped. A still camera makes the warp the identity; the debug
// colouring (blue 0x80) shows which cells were warped. A near grid (right edge at x 144) over a far
// one at z 300: the cell at x 143 straddles them.
TEST_F(FrameGenReproject, ACellAcrossADepthEdgeKeepsTheSourcePicture) {
    setenv("PSX_RP_DEBUG", "1", 1);
    struct Case {
        int near_z;
        bool edge_warped;
    } cases[] = {{250, false}, {290, true}};  // 1.06 x 250 + 4 = 269 < 300 < 311.4 = 1.06 x 290 + 4
    for (const Case& c : cases) {
        Scene sc;
        auto flat_grid = [&](int n, int x0, int y0, int spacing, int z) {
            const int first = (int)sc.world.size();
            for (int j = 0; j < n; j++)
                for (int i = 0; i < n; i++) sc.world.push_back({x0 + i * spacing, y0 + j * spacing, z});
            for (int j = 0; j + 1 < n; j++)
                for (int i = 0; i + 1 < n; i++) {
                    const int a = first + j * n + i;
                    sc.tris.insert(sc.tris.end(), {a, a + 1, a + n, a + 1, a + n + 1, a + n});
                }
        };
        flat_grid(8, -140, -140, 40, 300);
        const int right = -c.near_z / 10;  // at screen x 160 + 160 right / z = 144
        flat_grid(5, right - 40, -20, 10, c.near_z);
        std::string before;
        for (int f = 0; f < 4; f++) {
            const int base = (f & 1) ? 256 : 0;
            sc.frame(base, {0, 0, 0});
            if (f == 3) before = json();
            present(base);
            if (f < 3) present(base);
        }
        if (field(json(), "generated") == field(before, "generated") && glr::s_fg_pending)
            glr::fg_tick(nullptr, glr::fg_now_ns() + 500000000ull);
        const std::string j = json();
        ASSERT_EQ(field(j, "reprojected") - field(before, "reprojected"), 1) << c.near_z << "\n" << j;
        const std::vector<uint32_t> row = surface_row(glr::fg_surface_fbo(), 256 + 120);
        auto warped = [&](int x) { return ((row[(size_t)x * 2] >> 16) & 0xFF) == 0x80; };
        EXPECT_TRUE(warped(140)) << c.near_z;
        EXPECT_TRUE(warped(147)) << c.near_z;
        EXPECT_EQ(warped(143), c.edge_warped) << c.near_z;
    }
    unsetenv("PSX_RP_DEBUG");
}

// A small object that drives on its own (30 units a frame at z 250, the camera still) is a moving
// object: its cells are not warped, and the object replay draws it where its own motion puts it,
// between its places in the two real frames (its left edge at 160 + 160 x0 / 250).
TEST_F(FrameGenReproject, AnObjectDrivingOnItsOwnIsRedrawnByItsOwnMotion) {
    s.grid(8, 20, 300);
    const int car = (int)s.world.size();
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++) s.world.push_back({i * 8, (j - 1) * 8, 250});
    s.red_from = s.tris.size();
    for (int j = 0; j < 2; j++)
        for (int i = 0; i < 2; i++) {
            const int a = car + j * 3 + i;
            s.tris.insert(s.tris.end(), {a, a + 1, a + 3, a + 1, a + 4, a + 3});
        }
    std::string before;
    for (int f = 0; f < 4; f++) {
        const int base = (f & 1) ? 256 : 0;
        for (int k = 0; k < 9; k++) s.world[(size_t)(car + k)].x = -20 + 30 * f + (k % 3) * 8;
        s.frame(base, {0, 0, 0});
        if (f == 3) before = json();
        present(base);
        if (f < 3) present(base);
    }
    if (field(json(), "generated") == field(before, "generated") && glr::s_fg_pending)
        glr::fg_tick(nullptr, glr::fg_now_ns() + 500000000ull);
    const std::string j = json();
    ASSERT_EQ(field(j, "reprojected") - field(before, "reprojected"), 1) << j;
    auto first_red_at = [](unsigned fbo, int y) {
        const std::vector<uint32_t> row = surface_row(fbo, y);
        for (int x = 0; x < 320; x++)
            if (red(row[(size_t)x * 2])) return x;
        return -1;
    };
    const int newer = first_red_at(glr::s_hr_fbo, 256 + 121), older = first_red_at(glr::s_hr_fbo, 121);
    EXPECT_NEAR(newer, 160 + 160.0 * 70 / 250, 1.5);
    EXPECT_NEAR(older, 160 + 160.0 * 40 / 250, 1.5);
    const int between = first_red_at(glr::fg_surface_fbo(), 256 + 121);
    EXPECT_GT(between, older + 1) << j;
    EXPECT_LT(between, newer - 1) << j;
}

// Without a kept slot of the right size the caller must replay everything: counted as a fallback.
TEST_F(FrameGenReproject, AnAreaOfAnotherSizeThanTheKeptSlotFallsBack) {
    base_at_start = json();
    frames(24);
    FgCamFit fit{};
    fit.ok = 1, fit.view_count = 1, fit.views[0].qw = 1;
    std::vector<FgVertex> verts(glr::s_fg_l[glr::s_fg_newer].prims.count * 3 + 3);
    const long long before = field(json(), "reproject_fallback");
    EXPECT_EQ(glr::fg_reproject(glr::s_fg_newer, glr::s_fg_older, glr::fg_surface_fbo(), 0, 256, 256, 0.5, 0, 240, 2, &fit,
                                verts.data()),
              0);
    EXPECT_EQ(glr::fg_reproject(glr::s_fg_newer, glr::s_fg_older, glr::fg_surface_fbo(), 0, 256, 320, 0.5, 0, 240, 3, &fit,
                                verts.data()),
              0);
    EXPECT_EQ(field(json(), "reproject_fallback"), before + 2);
    EXPECT_TRUE(glr::rp_holds(glr::s_fg_newer, 2, 320, 240));
    EXPECT_FALSE(glr::rp_holds(glr::s_fg_newer, 2, 256, 240));
}

// A warp program that does not build turns reprojection off; the frame is still drawn by replay.
TEST_F(FrameGenReproject, AProgramThatFailsToBuildSwitchesBackToReplay) {
    glr::rp_inject_build_failure();
    base_at_start = json();
    testing::internal::CaptureStdout();
    frames(24);
    testing::internal::GetCapturedStdout();
    const std::string j = json();
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0);
    EXPECT_EQ(field(j, "reproject"), 0) << j;
    EXPECT_EQ(grown(j, "generated"), 1) << j;
    EXPECT_EQ(grown(j, "reprojected"), 0) << j;
}

// Moving objects: every vertex moves on its own, and one of them further than the camera explains
// (0.04 (|z| + 1) of the carried position). The fit here is the identity, so the earlier position is
// compared with the current one directly.
TEST(FgReproject, AMovingObjectIsOneThatTheCameraAloneDoesNotCarry) {
    FgCamFit fit{};
    fit.ok = 1, fit.view_count = 1, fit.views[0].qw = 1, fit.views[0].ok = 1;
    FgPrim prim{};
    for (int k = 0; k < 3; k++) prim.view[3 * k] = 10.0f * k, prim.view[3 * k + 2] = 100;
    FgPrimList list{&prim, 1, 1};
    struct Case {
        float moved;     // earlier x of vertex 1 differs by this
        uint8_t cls1;    // class of vertex 1
        int8_t view2;    // view of vertex 2
        int car;
    } cases[] = {
        {5.0f, FG_VC_MOVING, 0, 1},    // beyond 4.04
        {4.0f, FG_VC_MOVING, 0, 0},    // within
        {5.0f, FG_VC_CAMERA, 0, 0},    // one vertex follows the camera
        {5.0f, FG_VC_MOVING, -1, 0},   // a vertex without a view
        {5.0f, FG_VC_MOVING, 1, 0},    // a view the fit does not have
    };
    for (const Case& c : cases) {
        FgVertex v[3];
        for (int k = 0; k < 3; k++) v[k] = FgVertex{FG_VC_MOVING, 0, 1, prim.view[3 * k], 0, 100};
        v[1].ex += c.moved;
        v[1].cls = c.cls1;
        v[2].view = c.view2;
        EXPECT_EQ(glr::rp_is_car(&list, 0, &fit, v), c.car) << c.moved << " " << (int)c.cls1 << " " << (int)c.view2;
    }
    EXPECT_EQ(glr::rp_is_car(&list, 1, &fit, nullptr), 0);
}

}  // namespace
