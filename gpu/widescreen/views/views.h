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
// The view of the GP0 packet now executing: a host-arena packet's own shift and paddings, else the
// view of the background layer whose packets hold it, else the current view.
void ws_view_packet(WsView* out);
extern uint32_t g_bg2d_host_generation;

// ---- 2D background layers and column streaming (title plugins, overlay libraries) ----
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
void gpu_ws_bg2d_set_parent_links(int on);
void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t packet_address, uint32_t independent_mask);
int32_t gpu_ws_bg2d_end_view_layer(int layer, uint32_t packet_address);
int gpu_ws_bg2d_get_view(int layer, WsView* out);
void ws_bg2d_layer_view(WsView* out, int layer);
int ws_bg2d_left_cols(void);
int32_t psx_ws_bg2d_cols(int32_t native);
int32_t psx_ws_bg2d_startcol(int32_t column, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int psx_ws_bg2d_undercap(int32_t count, int32_t cap);
int32_t psx_ws_vorl_bg_cols(int32_t native);
int32_t psx_ws_vorl_bg_startcol(int32_t column);
int32_t psx_ws_vorl_bg_startx(int32_t x);
int32_t psx_ws_vorl_bg_stream_left(int32_t x);
int32_t psx_ws_vorl_bg_stream_right(int32_t x);
int psx_ws_vorl_bg_undercap(int32_t count);
uint32_t psx_ws_vorl_bg_bufbase(uint32_t x);
void psx_ws_vorl_bg_stage_init(void);
void psx_ws_vorl_bg_refill_all(void);
// Fills (write) or checks one ring column from the tile map: 0 nothing (negative x, no map), 2 x
// outside the layer's pages (wrapped), 1 filled.
int bg2d_fill_column(int layer, int32_t x, int32_t y0, int32_t scroll_x, int write, int* checked_out, int* bad_out);

// ---- background refill fix (debug server) ----
void gpu_ws_vorl_set_freshfix(int on);
int gpu_ws_vorl_freshfix_get(void);
uint64_t gpu_ws_vorl_refill_cols(void);
// Checks every native column of every layer against the tile map; the cells checked.
int gpu_ws_vorl_validate(int* bad_out);

}  // extern "C"

namespace ws {
// Views are kept: a full view camera, native-wide with the scene widened, and a narrow display.
bool views_kept();
}  // namespace ws
