// The widescreen engine's hooks in the GPU path. With the engine off (ws_mode 0, squash 1/1, no host
// arena, no local viewport) every hook leaves the primitive as the guest drew it.
#pragma once

#include <cstdint>

extern "C" {

// Engine state the GPU core reads.
extern int ws_mode;  // 0 off, 1 GTE widescreen, 2 native-wide
extern int ws_xnum;
extern int ws_xden;
extern int ws_shared_ui_copy;  // -1 none
extern uint32_t g_bg2d_host_base;
extern uint32_t g_bg2d_host_size;  // 0 = no host arena

// Layout and sync.
int gpu_ws_present_native_43(void);
int draw_area_wide_x_margin(void);
int ws_clear_reveal_configured(void);
void ws_nw_sync_target(void);
// A GP0 fill in native-wide mode: clears the same rows of the wide surface when x is a frame buffer.
void ws_nw_fill_clear(int x, int y, int h, uint16_t colour);

// Per-packet hooks.
// Every GP0 command while native-wide or a host arena is on: the packet's wide view for the renderer
// and, once per frame and drawing-area top line, the clear of the strips a narrow view leaves.
void ws_gp0_packet_view(uint8_t command);
// Every primitive the GP0 path is about to draw while the engine is on (ws_mode != 0).
void ws_gp0_primitive_note(uint8_t command);
// An executed polygon's screen x (n vertices): polygons reaching far past the screen edges mark
// a widened 3D scene.
void ws_note_polygon_extent(const int32_t* xs, int n);
int native_wide_projective_draw(void);
int psx_ws_prim_is_tagged(void);
int psx_ws_prim_in_backdrop(void);
int ws_tagged_world_primitive(void);
uint32_t ws_bg2d_host_packet(void);
int ws_sprt_fixed_transform(int* x, int* y, int size, int* height);
// A variable-size rectangle in squash mode: 1 when x and the width were squashed.
int ws_rect_transform(int32_t* x, int32_t* y, int* w, int* h, int textured);
int ws_nw_hud_shift(int x, int width);
// A rectangle or quad of a UI item both halves of a vertical split share: the GP0 path draws it
// twice, with ws_shared_ui_copy 0 and then 1, and the transforms place one copy in each half.
int ws_gp0_shared_ui_item(uint8_t command);
void ws_auto_ui_transform_part(int32_t* xs, int32_t* ys, int count);
void ws_nw_hud_shift_vertices(int32_t* xs, int count);
void ws_auto_ui_transform_quad(int32_t* xs, int32_t* ys);
void ws_screen_transform_quad(int32_t* xs, int32_t* ys);
int ws_nw_radial_mask_transform(int32_t* xs, int32_t* ys);
void ws_nw_backdrop_stretch_quad(int32_t* xs, int32_t* ys);
void ws_expand_fullscreen_rect(int32_t* x, int32_t y, int32_t* w, int32_t h);
// A repeat-tagged textured rectangle in native-wide mode: the x offsets (at most cap) at which it is
// drawn again to fill both revealed strips; 0 when it is not repeated.
int ws_nw_repeat_rect_offsets(int32_t x, int32_t w, int32_t* offsets, int cap);
// A reveal-clear-tagged textured rectangle in native-wide mode clears the wide margins of its rows.
void ws_nw_reveal_clear_rect(int32_t top, int32_t height);

// Linked-list walk hooks.
void gpu_ws_prepass_linked_list(uint32_t list_addr);
void gpu_ws_validate_linked_list_header(uint32_t node_addr, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node_addr, uint32_t payload_words);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_set_gp0_linked_list_node(uint32_t node_addr, uint32_t payload_words);
void gpu_ws_restore_linked_list_rank(int rank);
int gpu_ws_linked_list_rank(void);

// GPU reset points: tag tables and scene stamps, then the full-motion-video cache and scene hold.
void ws_gpu_reset_hook(void);
void ws_gpu_reset_fmv_and_hold(void);

}  // extern "C"
