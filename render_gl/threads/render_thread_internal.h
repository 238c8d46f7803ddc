// What the render-thread files share among themselves: the emulation thread's mirrors, the VRAM
// copies and the recorders used by other renderer entry points.
#pragma once

#include <cstdint>

#include "render_gl/threads/rt_ring.h"

namespace glr {

// Emulation-thread mirrors of the renderer state the recorder answers from or decides on.
struct RthMirrors {
    int scale = 1;
    int wide_w = 0, wide_off = 0, cur = 0;
    int base[4] = {-1, -1, -1, -1};
    int area[4] = {0, 0, 1023, 511};
};
extern RthMirrors s_rthm;
extern int s_rthe_flat_bd, s_rthe_vp_w, s_rthe_bg_full;  // last widescreen mode sent
extern int s_rth_a0_open;                                  // a CPU upload is open

// Mirrors loaded from the renderer's live state (at start and at each release).
void rth_load_mirrors(void);
// The VRAM copies: the public one is the GPU core's array, the private one the render thread's.
void rth_set_public_vram(uint16_t* vram);
uint16_t* rth_private_vram(void);
// Makes `vram` the renderer's CPU VRAM and rebinds the software rasterizer and the HD-texture module.
void rth_bind_vram(uint16_t* vram);

void hd_note_exec(int kind, int x, int y, int w, int h, int sx, int sy);
bool rth_record_projected(const double* v24, uint16_t page, uint16_t cx, uint16_t cy, int raw, int semi, int persp);
bool rth_record_word(uint16_t op, int value);

// Replay on the render thread (the ring's exec callback).
void rth_exec(const RenderThreadRecord* header, const void* payload);
// One record's operation alone (frame generation's replay of its log goes through it too).
void rth_dispatch(const RenderThreadRecord* header, const void* payload);
// Makes a present record's overlay images the ones the swap draws (s_rth_ov).
void rth_overlay_arm(const void* payload);
// Frame generation's cost of a real frame: the larger of CPU and GPU time, and the GPU part (s).
extern double s_fg_real_ema, s_fg_real_gpu_ema;
// Cost measurement: wanted (measurement on) and the close/open of the render thread's frames.
bool rthf_wanted(void);

extern uint64_t s_rth_presents, s_rth_presents_stale;

}  // namespace glr
