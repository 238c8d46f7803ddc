// Native-wide target, backdrops and redraws: keeps the renderer's wide surface on the frame buffer
// being drawn, widens full-screen backdrops into the revealed strips, measures whether the game's
// backdrop reaches the strips at all, and redraws clipped polygons from their precise vertices.
#pragma once

#include <cstdint>

extern "C" {

// ---- switches (start-up, debug server) ----
int gpu_ws_set_nw_phase_backdrop(int on);
int gpu_ws_set_nw_hud_corners(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);
int gpu_ws_set_nw_backdrop(int on);
int gpu_ws_set_nw_flat_backdrop(int on);
int gpu_ws_set_nw_textured_edges(int on, int percent);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
int gpu_ws_nw_flat_backdrop_enabled(void);
extern int ws_nw_phase_backdrop, ws_nw_textured_edges, ws_nw_textured_edges_pct, ws_nw_hud_corners, ws_nw_hud_tag_rects,
    ws_nw_backdrop, ws_nw_flat_backdrop;
extern uint32_t ws_nw_left_hud_packet_lo, ws_nw_left_hud_packet_hi;

// ---- backdrop sites and hooks (interpreter, overlay libraries) ----
void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count);
int psx_ws_is_backdrop_site(uint32_t pc);
int32_t psx_ws_backdrop_x(int32_t x);
int psx_ws_backdrop_preload(void);
int gpu_ws_set_adaptive_backdrop_preload(int on);
int32_t psx_ws_backdrop_value(int32_t value, int right_side, int32_t extent);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int word_count, int32_t value, int32_t result, int32_t camera,
                               int32_t count, uint32_t base, int32_t extent, uint32_t display_list);
// Writes the ring's members into buffer; never past size bytes; the length written.
int psx_ws_backdrop_ring_json(char* buffer, int size);
// Backdrop margin mode: 0 off, -2 adaptive, other negatives whole-row, positive a fixed widening.
extern int g_ws_bd_margin;
// Set by the interpreter when it notes its own backdrop ring entry.
extern int g_ws_bd_from_interp;

// ---- layout ----
int ws_disp_x(void);
// Screen x extent of the executing primitive from its command words.
void prim_sx_extent(uint8_t command, int32_t* min_out, int32_t* max_out);

// ---- coverage ----
void ws_bdx_rect(int x0, int y0, int x1, int y1);
void ws_bdx_evaluate(void);
struct WsBackdropCoverage {
    uint32_t eval_frame, rects;
    int32_t x_lo, x_hi, offset;
    int32_t full, short_rects, canonical, left_pct, right_pct;
    uint64_t evaluations, short_frames;
};
void ws_bdx_get(WsBackdropCoverage* out);

}  // extern "C"

namespace ws {
// The GP0 path's per-primitive note while the engine is on: coverage and the census.
void coverage_note(uint8_t opcode);
void census_note(uint8_t opcode);
void reset_coverage();
}  // namespace ws
