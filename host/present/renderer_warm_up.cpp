// A software OpenGL driver with its disk cache empty compiles each draw state for 30 to 100 ms on its
// first use, and no frame can hold that. Compiled here, before the pacer starts, they cost the player a
// later first picture (about two seconds on a cold cache, a small part of that on a warm one) instead of
// late frames; the warm-up of the frames that show nothing new is left only what a stop cut short.
#include "host/present/renderer_warm_up.h"

#include <SDL.h>

#include <cstdio>

#include "debug/reports/fatal_halt.h"
#include "host/present/video_state.h"
#include "render_gl/gl_renderer.h"

namespace {

// Between two states: the window's events are taken in (it stays responsive); a close or a stop ends
// the warm-up, the quit event left queued for the session's first frame.
int keep_warming(void*) {
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return 0;
    return psx_stop_requested() ? 0 : 1;
}

}  // namespace

double present_warm_renderer_before_first_frame(void) {
    if (!g_gl_active || g_headless) return 0;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    // The window's size as the window manager settled it (a fullscreen start, say): the present's
    // state is warmed for the picture's size in it.
    SDL_PumpEvents();
    gl_renderer_present_blank();
    const int states = gl_renderer_warm_all(g_video_aa, keep_warming, nullptr);
    const double ms = double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(SDL_GetPerformanceFrequency());
    std::printf("quenvar: renderer warm-up: %d draw state(s) compiled in %.1f ms before the first frame\n", states, ms);
    std::fflush(stdout);
    return ms;
}
