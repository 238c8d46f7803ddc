// The software present path: the CPU staging buffer and the SDL streaming texture, staging of the
// display area, the SDL draw with letterboxing, the on-screen display and screenshots, slow-present
// detection, and the present ring that records what each VBlank presented.
#pragma once

#include <cstdint>

#include "gpu/gpu.h"
#include "host/present/paths/state.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

extern "C" {

enum { PRESENT_RING_RECORDS = 4096 };
enum { PRESENT_KIND_NONE = 0, PRESENT_KIND_NATIVE43 = 1, PRESENT_KIND_WIDE = 2, PRESENT_KIND_PLAIN = 3 };
enum { PRESENT_SLOW_MS = 250, PRESENT_SLOW_LIMIT = 3 };

struct PresentRingRecord {
    uint32_t frame;
    uint16_t width, height, present_width, wide_extra;
    uint8_t kind, flags, ws_game_mode, native43;
    int32_t frames_since_tag;
    uint16_t prev_gte_vertices, prev_overlays;
    uint8_t recent_detect;
};

extern int32_t s_present_shot_ok;

SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags, unsigned ignored);
bool ensure_sdl_pixel_buf_capacity(uint64_t pixels);
int ensure_sdl_present_texture(int w, int h);
// Renderer, logical presentation, texture and staging buffer for software output; false on failure.
bool ensure_sw_sdl_present(void);
int psx_sdl_render_copy(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst);

PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width);
uint64_t present_ring_total(void);
bool present_ring_get(uint64_t n, PresentRingRecord* out);

// Stages the display on the CPU (scale, 24-bit staging, smoothing, blend) and presents it through the
// OpenGL renderer or the SDL renderer. h: the output height for 24-bit, else the visible height.
// Returns whether a picture was presented.
bool present_cpu_staged(const GpuDisplayInfo* info, int h, bool wide, int present_width, bool native43,
                        bool pillarbox, PresentRingRecord* record);
// Clears to black, draws the on-screen display and presents (the "no display" frame).
bool present_sdl_blank(void);
// Clears to black, draws the last software frame again (when one was shown), the on-screen display
// and presents: the paused picture under a menu.
bool present_sdl_held(void);
uint32_t present_shot_sequence(void);
// Counts a present slower than 250 ms; the third turns the renderer's vsync off for good.
void present_note_duration(SDL_Renderer* renderer, uint64_t ms);

// The letterbox destination for a picture of height h: logical height s2 x 480, 4:3 width when
// pillarboxed, and a short picture keeping its share of a 240-line screen.
struct PresentDest {
    int x, y, w, h;
};
PresentDest present_sdl_dest(int logical_w, int scale, bool pillarbox, int h);

}  // extern "C"
