// A hidden SDL window with an OpenGL 3.3 core context for the renderer tests (run under their own Xvfb),
// and the renderer bound to a VRAM array of the test's own.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/gr_backend.h"
#include "gpu/sw_renderer.h"
#include "host/present/window.h"
#include "render_gl/gl_api.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/gl_scale.h"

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
