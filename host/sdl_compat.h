// Thin adapter over SDL2: the presenter and window code are written against the newer SDL names for a
// handful of calls; here they map onto what SDL2 offers.
#pragma once

#include <SDL2/SDL.h>

namespace sdlc {

// Display index of the window (-1 when unknown); 0 is the primary display.
inline int display_for_window(SDL_Window* w) { return w ? SDL_GetWindowDisplayIndex(w) : 0; }

inline int set_render_vsync(SDL_Renderer* r, int on) {
#if SDL_VERSION_ATLEAST(2, 0, 18)
    return SDL_RenderSetVSync(r, on ? 1 : 0);
#else
    (void)r;
    (void)on;
    return -1;
#endif
}

// Draws a texture with integer rectangles given as float rectangles; a null rectangle stays null.
inline int render_texture(SDL_Renderer* r, SDL_Texture* t, const SDL_Rect* src, const SDL_Rect* dst) {
    if (!dst) return SDL_RenderCopy(r, t, src, nullptr);
    SDL_FRect fd{(float)dst->x, (float)dst->y, (float)dst->w, (float)dst->h};
    return SDL_RenderCopyF(r, t, src, &fd);
}

inline int set_logical_presentation(SDL_Renderer* r, int w, int h) { return SDL_RenderSetLogicalSize(r, w, h); }

// The logical presentation size, or false when none is set.
inline bool logical_size(SDL_Renderer* r, int* w, int* h) {
    SDL_RenderGetLogicalSize(r, w, h);
    return *w > 0 && *h > 0;
}

inline uint64_t ticks_ms() { return SDL_GetTicks64(); }

inline void update_gamepads() { SDL_GameControllerUpdate(); }

inline int set_texture_scale_nearest(SDL_Texture* t, bool nearest) {
    return SDL_SetTextureScaleMode(t, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
}

}  // namespace sdlc
