// A hidden SDL window with an OpenGL 3.3 core context for the renderer tests (run under their own Xvfb),
// and the renderer bound to a VRAM array of the test's own.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/software/renderer.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "render_gl/gl_api.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/scale/scale.h"

inline SDL_Window* gl_test_window(int w = 640, int h = 480) {
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    configure_core_gl_context_attributes();
    return SDL_CreateWindow("quenvar gl test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

// The renderer up on a window, bound to `vram` through GL_BACKEND, at a requested scale.
class GlRenderer : public ::testing::Test {
protected:
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512, 0);
    SDL_Window* window = nullptr;
    std::string init_log;

    bool start(int scale = 1, int win_w = 640, int win_h = 480) {
        window = gl_test_window(win_w, win_h);
        if (!window) return false;
        GL_BACKEND.init(vram.data());
        GL_BACKEND.set_scale(scale);
        testing::internal::CaptureStdout();
        const int ok = gl_renderer_init_context(window);
        init_log = testing::internal::GetCapturedStdout();
        return ok == 1;
    }
    void TearDown() override {
        gl_renderer_shutdown();
        glr::gl_api_force_missing(nullptr);
        glr::scale_inject_alloc_failure_above(-1);
        if (window) SDL_DestroyWindow(window);
        window = nullptr;
        sw_renderer_init(nullptr);
    }
    uint16_t& px(int x, int y) { return vram[(size_t)y * 1024 + x]; }
    // The CPU copy brought up to date from what OpenGL drew.
    std::vector<uint16_t> read_back() {
        std::vector<uint16_t> out(1024 * 512);
        GL_BACKEND.vram_transfer_out(0, 0, 1024, 512, out.data());
        return out;
    }
    // A w x h block of the high-resolution surface from surface pixel (sx, sy), RGBA, rows bottom first.
    std::vector<uint32_t> surface_region(int sx, int sy, int w, int h) {
        std::vector<uint32_t> out((size_t)w * h);
        glr::flush_batches(0, 0);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
        glReadPixels(sx, sy, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }
    // One RGBA pixel of the high-resolution surface.
    uint32_t surface_rgba(int sx, int sy) {
        uint32_t v = 0;
        glr::flush_batches(0, 0);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, glr::s_hr_fbo);
        glReadPixels(sx, sy, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &v);
        glr::p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return v;
    }
};

// The game's own window as the presenter makes it, with the renderer's context on it and a 320 x 240
// display switched on, for tests of what reaches the screen.
inline ::testing::AssertionResult open_game_window(const char* title, int scale) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return ::testing::AssertionFailure() << SDL_GetError();
    g_headless = false;
    g_video_aa = 0;
    gr_set_backend(GR_KIND_OPENGL);
    gpu_init();
    gpu_write_gp1(0x00000000u);
    gpu_write_gp1(0x08000001u);  // 320 x 240
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x03000000u);  // display on
    gr_set_scale(scale);
    if (!present_create_window(title, 640, true, nullptr)) return ::testing::AssertionFailure() << SDL_GetError();
    if (gl_renderer_init_context(sdl_window) != 1) return ::testing::AssertionFailure() << "no GL context";
    g_gl_active = true;
    return ::testing::AssertionSuccess();
}

inline void close_game_window() {
    gl_renderer_shutdown();
    g_gl_active = false;
    present_destroy_window();
    gr_set_backend(GR_KIND_SOFTWARE);
}
