// The draw-state warm-up: its draws change no pixel, stencil value or later draw, it walks its table
// once per context, whole while the window opens (ended early by a close) and otherwise only in frames
// that show nothing new and are on time, and after it nothing the frames draw is left to compile.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>

#include "../gpu/sw_draw_cases.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/presenter.h"
#include "host/present/renderer_warm_up.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "render_gl/gl_warm.h"

using namespace sw_cases;

namespace {

// Code modules the driver has started to compile (a software driver builds one per state it compiles);
// counted by the definition below, which the driver's calls reach first.
int g_driver_modules = 0;

using ModuleCreate = void* (*)(const char*, void*);

// The code generator library's own definition, found among the loaded objects (the driver loaded it
// privately, so no global search reaches it).
ModuleCreate library_module_create() {
    static ModuleCreate real = [] {
        ModuleCreate found = nullptr;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* out) {
                if (!info->dlpi_name || !std::strstr(info->dlpi_name, "libLLVM")) return 0;
                void* lib = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
                if (!lib) return 0;
                *static_cast<ModuleCreate*>(out) =
                    reinterpret_cast<ModuleCreate>(dlsym(lib, "LLVMModuleCreateWithNameInContext"));
                dlclose(lib);
                return *static_cast<ModuleCreate*>(out) ? 1 : 0;
            },
            &found);
        return found;
    }();
    return real;
}

}  // namespace

extern "C" void* LLVMModuleCreateWithNameInContext(const char* name, void* context) {
    ++g_driver_modules;
    const ModuleCreate real = library_module_create();
    return real ? real(name, context) : nullptr;
}

namespace {

constexpr int kClutX = 256, kClutY = 480;

// Texels in the page at x 64 (some with bit 15, some 0), a CLUT, and a patterned target area.
void seed(std::vector<uint16_t>& v) {
    for (int y = 0; y < 64; ++y)
        for (int c = 0; c < 64; ++c) v[(size_t)y * 1024 + 64 + c] = (uint16_t)(0x1357 * (c + 1) + 0x0F1F * y);
    for (int i = 0; i < 256; ++i) v[(size_t)kClutY * 1024 + kClutX + i] = (uint16_t)(0x0400 + i * 0x83);
    for (int y = 300; y < 420; ++y)
        for (int x = 0; x < 300; ++x) v[(size_t)y * 1024 + x] = (uint16_t)(((x * 7) ^ (y * 13)) & 0xFFFF);
}

// Draws that leave mask bits and a stencil behind them, then draws that depend on both and on the
// blend, texture and program state being what each of them sets.
void first_half(const GrBackend& b) {
    b.set_mask_bits(1, 0);
    b.draw_flat_triangle(0, 300, 120, 310, 20, 380, 0x1234);
    b.set_mask_bits(0, 0);
    b.draw_textured_triangle(100, 320, 0, 0, 220, 330, 63, 10, 130, 410, 20, 63, kClutX, kClutY, kPage15);
    b.set_semi_transparency(1, 1);
    b.draw_flat_rect(150, 300, 60, 30, 0x0C63);
}

void second_half(const GrBackend& b) {
    b.set_mask_bits(0, 1);
    b.set_semi_transparency(0, 0);
    b.draw_flat_rect(0, 300, 300, 40, 0x7C00);
    for (int m = 0; m < 4; ++m) {
        b.set_semi_transparency(1, m);
        b.draw_flat_triangle(10 + 60 * m, 340, 60 + 60 * m, 350, 20 + 60 * m, 400, rgb(20, 9, 3 + m));
        b.draw_textured_triangle(30 + 60 * m, 345, 0, 0, 80 + 60 * m, 350, 63, 0, 40 + 60 * m, 415, 0, 63, kClutX,
                                 kClutY, kPage15);
    }
    b.set_mask_bits(1, 1);
    b.set_semi_transparency(0, 0);
    b.draw_gouraud_triangle(0, 300, rgb(31, 0, 0), 290, 330, rgb(0, 31, 0), 100, 419, rgb(0, 0, 31));
    b.set_mask_bits(0, 0);
    b.fill_rect(250, 400, 40, 10, 0x03E0);
}

// Every state of the table, as the presenter would ask for them one by one; the last call says done.
int warm_all() {
    int calls = 0;
    while (gl_renderer_warm_next_state(1)) ++calls;
    return calls + 1;
}

class GlWarm : public GlRenderer {
protected:
    struct Result {
        std::vector<uint16_t> vram;
        std::vector<uint32_t> surface;
    };
    // The scene at 2x (the surface holds more than the CPU copy), warmed in the middle or not: with
    // batches still pending, and once they are drawn.
    Result draw(bool warm, int filter) {
        Result r;
        std::vector<uint16_t> picture(1024 * 512, 0);
        seed(picture);
        std::fill(vram.begin(), vram.end(), 0);
        if (!start(2)) return r;
        const GrBackend& b = GL_BACKEND;
        b.set_texture_filter(filter);
        b.vram_transfer_in(0, 0, 1024, 512, picture.data());
        b.set_draw_area(0, 0, 1023, 511);
        first_half(b);
        if (warm) {
            EXPECT_EQ(gl_renderer_warm_next_state(1), 1) << "a batch waits: nothing warmed, more to come";
            EXPECT_EQ(gl_renderer_warm_all(1, nullptr, nullptr), 0) << "a batch waits: the whole table waits too";
            EXPECT_EQ(glr::warm_states_done(), 0);
            glr::flush_batches(0, 0);
            warm_all();
            EXPECT_EQ(glr::warm_states_done(), glr::warm_state_count());
            glr::warm_sampler_reset();  // as a swap in the middle of the scene's drawing would
        }
        second_half(b);
        r.vram = read_back();
        r.surface = surface_region(0, 0, 1024 * 2, 512 * 2);
        gl_renderer_shutdown();
        SDL_DestroyWindow(window);
        window = nullptr;
        return r;
    }
};

TEST_F(GlWarm, WarmingInTheMiddleOfAScenePaintsNothingAndChangesNoLaterDraw) {
    struct Case {
        const char* what;
        int filter;  // a filter makes the textured program's full build part of the table
    } cases[] = {{"default settings", 0}, {"texture filter on", 1}};
    for (const Case& c : cases) {
        const Result plain = draw(false, c.filter);
        const Result warmed = draw(true, c.filter);
        ASSERT_FALSE(plain.vram.empty()) << "no GL context";
        ASSERT_FALSE(warmed.vram.empty()) << "no GL context";
        size_t vram_diff = 0, surface_diff = 0;
        for (size_t i = 0; i < plain.vram.size(); ++i) vram_diff += plain.vram[i] != warmed.vram[i];
        for (size_t i = 0; i < plain.surface.size(); ++i) surface_diff += plain.surface[i] != warmed.surface[i];
        EXPECT_EQ(vram_diff, 0u) << c.what;
        EXPECT_EQ(surface_diff, 0u) << c.what << ": the surface (colour and mask bit) differs";
    }
}

TEST_F(GlWarm, TheTableIsWalkedOnceAndAgainOnANewContext) {
    EXPECT_EQ(gl_renderer_warm_next_state(0), 0) << "no context: nothing to warm";
    ASSERT_TRUE(start(1)) << init_log;
    GL_BACKEND.set_texture_filter(0);
    int full = 0;
    for (int i = 0; i < glr::warm_state_count(); ++i) full += glr::warm_state_at(i).kind == glr::WARM_TEX_FULL;
    // The first present that covers pixels undoes the states drawn into the surface before it: the
    // surface read must come before all of them.
    int surface_read = -1, first_surface_draw = -1;
    for (int i = 0; i < glr::warm_state_count(); ++i) {
        const glr::WarmKind k = glr::warm_state_at(i).kind;
        if (k == glr::WARM_SURFACE_READ && surface_read < 0) surface_read = i;
        const bool surface_draw = k == glr::WARM_FLAT || k == glr::WARM_TEX_PLAIN || k == glr::WARM_TEX_FULL || k == glr::WARM_TEX_COLOUR;
        if (surface_draw && first_surface_draw < 0)
            first_surface_draw = i;
    }
    EXPECT_GE(surface_read, 0);
    EXPECT_LT(surface_read, first_surface_draw);
    EXPECT_EQ(glr::warm_state_at(0).kind, glr::WARM_SAMPLER_RESET) << "every later state is warmed after it";
    EXPECT_EQ(glr::warm_state_at(-1).kind, glr::WARM_NONE);
    EXPECT_FALSE(glr::warm_sampler_reset_ready()) << "swaps make no draw that is not compiled yet";
    EXPECT_EQ(gl_renderer_warm_next_state(0), 1);
    EXPECT_TRUE(glr::warm_sampler_reset_ready());
    EXPECT_EQ(glr::warm_state_at(glr::warm_state_count()).kind, glr::WARM_NONE);
    EXPECT_EQ(warm_all() + 1, glr::warm_state_count() - full) << "no filter: the full build's states are passed over";
    EXPECT_EQ(gl_renderer_warm_next_state(0), 0) << "done stays done";
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    window = nullptr;
    ASSERT_TRUE(start(1)) << init_log;
    EXPECT_EQ(glr::warm_states_done(), 0);
    EXPECT_FALSE(glr::warm_sampler_reset_ready()) << "a new context has not compiled the reset's draw";
    EXPECT_EQ(warm_all(), glr::warm_state_count() - full) << "a new context compiles everything again";
}

TEST_F(GlWarm, TheSamplerResetPutsBackWhatItChanges) {
    ASSERT_TRUE(start(2)) << init_log;
    warm_all();
    ASSERT_TRUE(glr::warm_sampler_reset_ready());
    // A state unlike what the reset's draw sets: the surface bound for drawing and another target for
    // reading, a program and vertex array, a viewport, unit 0's texture under another active unit.
    GLuint other_tex = glr::make_tex(GL_RGBA8, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE), other_fbo = 0;
    ASSERT_TRUE(glr::make_fbo(&other_fbo, other_tex, 0));
    glr::p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, glr::s_hr_fbo);
    glr::p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, other_fbo);
    glr::p_glUseProgram(glr::s_geo_prog);
    GLuint vao = 0;
    glr::p_glGenVertexArrays(1, &vao);
    glr::p_glBindVertexArray(vao);
    glViewport(3, 5, 70, 90);
    glr::p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, other_tex);
    glr::p_glActiveTexture(GL_TEXTURE2);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    struct Query {
        const char* what;
        GLenum name;
        GLenum unit;  // 0: no texture unit to select first
    } const queries[] = {
        {"draw framebuffer", GL_DRAW_FRAMEBUFFER_BINDING, 0}, {"read framebuffer", GL_READ_FRAMEBUFFER_BINDING, 0},
        {"program", GL_CURRENT_PROGRAM, 0},                  {"vertex array", GL_VERTEX_ARRAY_BINDING, 0},
        {"active unit", GL_ACTIVE_TEXTURE, 0},               {"unit 0's texture", GL_TEXTURE_BINDING_2D, GL_TEXTURE0},
        {"scissor test", GL_SCISSOR_TEST, 0},                {"blend", GL_BLEND, 0},
        {"stencil test", GL_STENCIL_TEST, 0},
    };
    auto read = [](const Query& q) {
        GLint v = 0, active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        if (q.unit) glr::p_glActiveTexture(q.unit);
        glGetIntegerv(q.name, &v);
        if (q.unit) glr::p_glActiveTexture((GLenum)active);
        return v;
    };
    std::vector<GLint> before;
    for (const Query& q : queries) before.push_back(read(q));
    GLint viewport_before[4], viewport_after[4];
    glGetIntegerv(GL_VIEWPORT, viewport_before);
    glr::warm_sampler_reset();
    for (size_t i = 0; i < std::size(queries); ++i) EXPECT_EQ(read(queries[i]), before[i]) << queries[i].what;
    glGetIntegerv(GL_VIEWPORT, viewport_after);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport_after[i], viewport_before[i]) << "viewport " << i;
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    glr::p_glBindVertexArray(0);
    glr::p_glDeleteVertexArrays(1, &vao);
    glr::p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    glr::p_glDeleteFramebuffers(1, &other_fbo);
    glDeleteTextures(1, &other_tex);
}

// The pacer's clock, in microseconds: sleeps move it by the sleep, every read by 50 us.
uint64_t g_now = 0;
uint64_t fake_counter() { return g_now += 50; }
uint64_t fake_frequency() { return 1000000; }
void fake_sleep(uint32_t ms) { g_now += ms * 1000ull; }

class GlWarmPresenter : public ::testing::Test {
protected:
    void SetUp() override {
        static const PacerClock clock{fake_counter, fake_frequency, fake_sleep};
        frame_pacer_set_clock(&clock);
        g_now = 1000000;
        s_frame_pacer = 0;
    }
    void TearDown() override {
        gl_renderer_shutdown();
        g_gl_active = false;
        present_destroy_window();
        gr_set_backend(GR_KIND_SOFTWARE);
        frame_pacer_set_clock(nullptr);
        s_frame_pacer = 0;
    }
};

TEST_F(GlWarmPresenter, OnlyFramesThatShowNothingNewAndAreOnTimeWarmAState) {
    ASSERT_TRUE(open_game_window("Quenvar warm test", 1));
    gpu_write_gp1(0x03000001u);  // display off
    sdl_vblank_present();
    EXPECT_EQ(glr::warm_states_done(), 0) << "the frame that shows the blank draws it, nothing else";
    sdl_vblank_present();
    EXPECT_EQ(glr::warm_states_done(), 1) << "the blank held, on time: one state";
    sdl_vblank_present();
    EXPECT_EQ(glr::warm_states_done(), 2);
    g_now += 40000;  // a frame that ran long: the deadline has passed
    sdl_vblank_present();
    EXPECT_EQ(glr::warm_states_done(), 2) << "behind the deadline: the frame catches up instead";
    sdl_vblank_present();
    sdl_vblank_present();
    EXPECT_EQ(glr::warm_states_done(), 3) << "caught up: one more";
    gpu_write_gp1(0x03000000u);  // display on: every frame shows a picture
    for (int i = 0; i < 3; ++i) sdl_vblank_present();
    EXPECT_EQ(glr::warm_states_done(), 3);
    gpu_write_gp1(0x03000001u);
    sdl_vblank_present();
    EXPECT_EQ(glr::warm_states_done(), 3) << "a new blank is drawn first";
    for (int i = 0; i < 2 * glr::warm_state_count(); ++i) sdl_vblank_present();
    EXPECT_EQ(gl_renderer_warm_next_state(0), 0) << "held frames enough: the table is done";
}

}  // namespace

namespace {

// A game's frames as the presenter runs them: with the display off it uploads texture data through the
// renderer's upload draw and shows its blank; then the display is on, the window's present (smooth, the
// default) swaps, and the scene's batches follow, before and after another upload. The driver keys the
// batches' code on the sampler state of their row-table slot, which the present and the uploads leave
// different. Two orders of the warm-up: the whole table while the window opens, before the first
// frame (the session's), and one state per blank frame (what a stop cut short). Once the table is done,
// neither the frames nor the scene may find anything left to compile.
TEST_F(GlWarmPresenter, AfterTheWarmUpNoFrameNorTheScenesBatchesCompileAnything) {
    std::vector<uint16_t> texels(64 * 64);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (uint16_t)(0x1357 * i + 0x0F1F);
    struct Case {
        const char* what;
        bool before_first_frame;
    } const cases[] = {{"warmed before the first frame", true}, {"warmed by the blank frames", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(open_game_window("Quenvar warm test", 1));
        g_video_aa = 1;
        presenter_reset_session_state();  // as each session starts
        const GrBackend& b = *gr_current_table();
        auto upload = [&] {
            b.vram_transfer_in(64, 0, 64, 64, texels.data());
            glr::flush_cpu_upload();
        };
        gpu_write_gp1(0x03000001u);  // display off
        const int modules_at_start = g_driver_modules;
        int modules_after_table = g_driver_modules;
        if (c.before_first_frame) {
            present_warm_renderer_before_first_frame();
            ASSERT_EQ(glr::warm_states_done(), glr::warm_state_count());
            modules_after_table = g_driver_modules;
            for (int i = 0; i < 4; ++i) {  // the blank shown, then held, with uploads
                upload();
                sdl_vblank_present();
            }
        } else {
            for (int i = 0; i < 8 * glr::warm_state_count() && glr::warm_states_done() < glr::warm_state_count(); ++i) {
                upload();
                sdl_vblank_present();
                modules_after_table = g_driver_modules;
            }
            ASSERT_EQ(glr::warm_states_done(), glr::warm_state_count());
        }
        if (g_driver_modules == modules_at_start) {
            close_game_window();
            GTEST_SKIP() << "the driver compiles through no code generator we see";
        }
        auto scene = [&] {
            b.set_draw_area(0, 0, 1023, 511);
            b.set_mask_bits(0, 0);
            b.set_semi_transparency(0, 0);
            b.draw_flat_triangle(0, 10, 120, 20, 20, 90, 0x1234);
            b.draw_textured_triangle(100, 20, 0, 0, 220, 30, 63, 10, 130, 110, 20, 63, kClutX, kClutY, kPage15);
            b.set_semi_transparency(1, 0);
            b.draw_flat_triangle(10, 40, 60, 50, 20, 100, rgb(20, 9, 3));
            glr::flush_batches(0, 0);
        };
        EXPECT_EQ(g_driver_modules - modules_after_table, 0) << "the blank frames and their uploads";
        gpu_write_gp1(0x03000000u);  // display on
        const uint64_t swaps = glr::s_swaps_total;
        int before = g_driver_modules;
        sdl_vblank_present();
        ASSERT_GT(glr::s_swaps_total, swaps) << "the picture was presented";
        EXPECT_EQ(g_driver_modules - before, 0) << "the first present of a picture";
        before = g_driver_modules;
        scene();
        EXPECT_EQ(g_driver_modules - before, 0) << "the scene's batches after the smooth present";
        upload();
        before = g_driver_modules;
        scene();
        EXPECT_EQ(g_driver_modules - before, 0) << "the scene's batches after an upload";
        close_game_window();
    }
}

// The start-up warm-up keeps the window's events flowing: a close of the window ends it after the state
// in hand and stays queued for the session's first frame, whose blank frames then warm the rest.
TEST_F(GlWarmPresenter, AClosedWindowEndsTheWarmUpBeforeTheFirstFrameAndStaysQueued) {
    ASSERT_TRUE(open_game_window("Quenvar warm test", 1));
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    present_warm_renderer_before_first_frame();
    EXPECT_EQ(glr::warm_states_done(), 1) << "one state, then the close is seen";
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT), 1) << "the close is left for the session";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    present_warm_renderer_before_first_frame();
    EXPECT_EQ(glr::warm_states_done(), glr::warm_state_count()) << "nothing queued: the rest of the table";
    // The whole table again on a new context, by the renderer's own call: it counts what it drew, which
    // under the default settings leaves out the textured program's full build.
    close_game_window();
    ASSERT_TRUE(open_game_window("Quenvar warm test", 1));
    int full = 0;
    for (int i = 0; i < glr::warm_state_count(); ++i) full += glr::warm_state_at(i).kind == glr::WARM_TEX_FULL;
    EXPECT_EQ(gl_renderer_warm_all(0, nullptr, nullptr), glr::warm_state_count() - full);
    EXPECT_EQ(gl_renderer_warm_all(0, nullptr, nullptr), 0) << "done stays done";
}

}  // namespace
