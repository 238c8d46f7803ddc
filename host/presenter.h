// The VBlank presenter: the host's whole per-frame work, called by the GPU at every guest VBlank on the
// main thread. Headless runs sample input and present nothing.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;

extern "C" {

enum { PRESENT_RING_SIZE = 4096, PRESENT_SKIPPED_BIT_SHIFT = 32 };

struct PresentRingRecord {
    uint32_t frame;
    uint16_t width, height, present_width, extra_width;
    uint8_t kind;  // 0 no display, 1 native 4:3 / 24-bit, 2 wide render, 3 plain
    uint8_t flags;
    uint8_t ws_game_mode;
    uint8_t native_43;
    int32_t frames_since_tag;
    uint16_t prev_gte_vertices, prev_overlays;
    uint8_t recent_detection;
};

extern uint32_t s_presentation_fast_forward;

void sdl_vblank_present(void);
uint64_t sdl_vblank_present_body(void);

bool ensure_sdl_pixel_buf_capacity(uint64_t pixels);
int ensure_sdl_present_texture(int w, int h);
SDL_Renderer* psx_sdl_create_renderer(SDL_Window* window, int flags, unsigned ignored);

PresentRingRecord* present_ring_commit(uint8_t kind, uint16_t width, uint16_t height, uint16_t present_width);
uint64_t present_ring_total(void);
int present_ring_get(uint64_t index, PresentRingRecord* out);

// Per-session presenter state back to its start (session set-up and state loads).
void presenter_reset_session_state(void);
// Frames presented with a picture (not counting skipped or blank VBlanks).
uint64_t presenter_presented_frames(void);

}  // extern "C"
