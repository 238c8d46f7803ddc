// Native-wide views of side-scrolling games: from the game's camera and level bounds, how much of
// the level each revealed strip shows, the picture's shift and the padding where the level ends;
// and the packets of a host-side 2D background arena.
#pragma once

#include <cstdint>

extern "C" {

// Left + right + paddings = 2 * offset.
struct WsView {
    int32_t left, right, shift, pad_left, pad_right;
};
void ws_view_sample(void);
void ws_view_current(WsView* out);
int gpu_ws_set_view_bounds_override(int on, int32_t min, int32_t max);
// A base not aligned to 32 bytes or a size below 32 disables the arena.
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);

}  // extern "C"
