// Frame treatments of the software present path: 60 FPS smoothing of 30 FPS games, the environment
// frame blend, and the black cut-over at the start of 24-bit movies.
#pragma once

#include <cstdint>
#include <vector>

struct GpuDisplayInfo;

struct Smooth60State {
    std::vector<uint32_t> pixels;  // the stored (previous) picture
    uint64_t hash = 0;
    uint32_t width = 0, height = 0;
    bool valid = false;
    bool last_was_repeat = false;
    bool announced = false;
};
extern Smooth60State g_smooth_60_state;

extern "C" {

enum { FRAME_BLEND_MAX_PIXELS = 0x50000 };

extern int32_t g_smooth_60fps;
extern int32_t s_d24_prev_mdec;
extern bool s_d24_saw_gap;
extern int32_t s_d24_cutover_blank;
extern int32_t g_video_depth24_trailing_margin;

void smooth_60_present(uint32_t* pixels, uint32_t width, uint32_t height, bool allowed);
void smooth_60_reset(void);
void psx_smooth_60fps_set(int on);
// The sampled picture hash that smoothing compares frames by.
uint64_t smooth_60_hash(const uint32_t* pixels, uint32_t count);

// The environment blend (PSX_FRAME_BLEND); returns whether the picture was blended.
bool frame_blend_apply(uint32_t* pixels, uint32_t count);
void frame_blend_set_enabled(int on);  // -1: read the environment again on the next call

void depth24_cutover_tick(int is24);
void depth24_cutover_reset(int prev_mdec);
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* dst, uint32_t width);

// a and b averaged per byte lane, alpha opaque.
inline uint32_t blend_halves(uint32_t a, uint32_t b) {
    return 0xFF000000u | (((a >> 1) & 0x7F7F7Fu) + ((b >> 1) & 0x7F7F7Fu));
}

}  // extern "C"
