// The provider's drawing on an OpenGL 3.3 core context (under Xvfb): the open menu covers the game
// with the theme's window colour over the dimmed picture, a closed one draws nothing, and a click whose
// press and release arrive in one frame still reaches the row under the pointer.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>

#include <cmath>
#include <vector>

#include "host/present/window.h"
#include "launcher/menu/psx_menu_provider.h"
#include "launcher/themes/launcher_theme.h"

namespace {

int s_applies = 0;
PsxHostVideoSettings s_applied{};

PsxMenuHost two_disc_host() {
    PsxMenuHost h{};
    h.version = 1;
    h.builtin_provider = 1;
    h.video_get = [](PsxHostVideoSettings* out) { *out = PsxHostVideoSettings{}; };
    h.video_apply = [](const PsxHostVideoSettings* v) {
        ++s_applies;
        s_applied = *v;
        return 0;
    };
    h.disc_count = [] { return 2; };
    return h;
}

struct MenuWindow : ::testing::Test {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    PsxMenuHost host = two_disc_host();
    const PsxMenuProvider* p = tessor_ui_psx_menu_provider();

    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        configure_core_gl_context_attributes();
        window = SDL_CreateWindow("menu", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        gl = SDL_GL_CreateContext(window);
        ASSERT_NE(gl, nullptr) << SDL_GetError();
        SDL_GL_MakeCurrent(window, gl);
        ASSERT_EQ(p->attach(p->user, window, gl, &host), 1);
    }
    void TearDown() override {
        p->detach(p->user);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Clears to white, draws the menu, and reads the pixel at (x, y) from the top left.
    uint32_t draw_and_read(int x, int y) {
        glViewport(0, 0, 640, 480);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        p->draw(p->user, 640, 480);
        glFinish();
        uint32_t rgba = 0;
        glReadPixels(x, 479 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &rgba);
        return rgba;
    }
    void send(const SDL_Event& e) { p->event(p->user, &e); }
    SDL_Event mouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = SDL_GetWindowID(window);
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.windowID = SDL_GetWindowID(window);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        return e;
    }
};

TEST_F(MenuWindow, OpenMenuCoversTheGameWithTheThemeColours) {
    EXPECT_EQ(draw_and_read(30, 240), 0xFFFFFFFFu) << "closed: the game is untouched";
    p->set_open(p->user, 1);
    draw_and_read(30, 240);
    const uint32_t inside = draw_and_read(30, 240);  // the window's padding, left of the sections
    const uint32_t outside = draw_and_read(8, 240);  // only the backdrop
    // Backdrop: black at 150/255 over white leaves 105; the window: bg at 0.98 over that.
    const LauncherTheme th = launcher_theme_by_name("psx");
    const float under = 105.0f;
    const float want[3] = {th.bg.r * 255 * 0.98f + under * 0.02f, th.bg.g * 255 * 0.98f + under * 0.02f,
                           th.bg.b * 255 * 0.98f + under * 0.02f};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(float((inside >> (8 * c)) & 0xFF), want[c], 3.0f) << "channel " << c;
        EXPECT_NEAR(float((outside >> (8 * c)) & 0xFF), under, 2.0f) << "channel " << c;
    }
}

TEST_F(MenuWindow, AClickWithinOneFrameIsSeen) {
    p->set_open(p->user, 1);
    {
        std::lock_guard<std::mutex> hold(tui_psx::lock());
        tessor_runtime_ui_enter_section(tui_psx::model(), 1);  // Graphics: "Smooth pixels" first
    }
    draw_and_read(0, 0);
    send(mouse(SDL_MOUSEMOTION, 400, 130));
    draw_and_read(0, 0);
    send(mouse(SDL_MOUSEBUTTONDOWN, 400, 130));
    send(mouse(SDL_MOUSEBUTTONUP, 400, 130));
    draw_and_read(0, 0);
    draw_and_read(0, 0);
    EXPECT_EQ(s_applies, 1);
    EXPECT_EQ(s_applied.antialiasing, 1) << "the first row toggled";
    p->set_open(p->user, 0);
    send(mouse(SDL_MOUSEBUTTONDOWN, 400, 130));
    send(mouse(SDL_MOUSEBUTTONUP, 400, 130));
    p->set_open(p->user, 1);
    draw_and_read(0, 0);
    draw_and_read(0, 0);
    EXPECT_EQ(s_applies, 1) << "clicks while closed are not kept";
}

}  // namespace
