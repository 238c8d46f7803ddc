// GP0 packet tags: title plugins and the game's drawing functions mark packets by guest address
// while the display list is built; the GP0 path looks the tag up when the packet executes. A tag
// counts in its frame and the two after it, and most carry a guard hash of the packet's command
// words so that a packet address reused for something else no longer counts.
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

// 64-bit hash of command words folded with their count.
uint64_t ws_command_guard(const uint32_t* words, uint32_t count);
// The tables' key of a packet's guest address (its RAM address; 0 outside RAM).
uint32_t ws_packet_key(uint32_t address);

// Tag statistics, 48 bytes each.
struct WsTagStats {
    uint64_t tag_calls, tag_rejected, hits, stale, guard_mismatches;
    uint32_t last_tag_frame, last_hit_frame;
};

// ---- setters: a = the guest address of the packet header; packets that do not qualify are ignored ----
void psx_ws_sprite_tag(CPUState* cpu);
void gpu_ws_tag_hud_prim(uint32_t a, int side);
void gpu_ws_tag_background_prim(uint32_t a);
void gpu_ws_tag_black_reveal_rect(uint32_t a);
void gpu_ws_tag_repeat_rect(uint32_t a, int value);
void gpu_ws_tag_screen_mask_quad(uint32_t a);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t a, float scale);
void gpu_ws_tag_screen_prim(uint32_t a, int anchor);
void gpu_ws_tag_tiled_strip(uint32_t a, int anchor, int span, int tile);
void gpu_ws_tag_stretched_prim(uint32_t a, int x0, int x1, int anchor, int value);
void gpu_ws_tag_hud_primitive(uint32_t a, int side);
void gpu_ws_tag_world_primitive(uint32_t a, int flag);

// ---- lookups ----
enum { WS_TAGS_HUD_ANCHOR = 0, WS_TAGS_BACKGROUND = 1, WS_TAGS_REVEAL_CLEAR = 2, WS_TAGS_SCREEN_MASK = 3 };
// 1 with the side, 0 absent, -1 stale (or ahead of frame), -2 the command words changed.
int ws_hud_anchor_lookup_result(int table, uint32_t key, uint32_t count, uint32_t frame, int* side_out);
int ws_explicit_hud_anchor(int* side_out);
// Reads a primitive's command words at a word-aligned guest RAM address; the count, or 0.
int ws_hud_command_words(uint32_t address, uint32_t* words, int capacity);
int psx_ws_prim_is_tagged(void);
int ws_tagged_world_primitive(void);
int psx_ws_prim_in_backdrop(void);
int gpu_ws_background_stretch_active(void);
// The executing packet's sprite or screen tag anchor: the header key's sprite tag, or its screen
// tag whose guard matches in squash mode, else the source key's sprite tag. 1 and the anchor.
int ws_tag_anchor_lookup(int32_t* anchor_out);
// The header key's fresh screen tag whose word count and guard match the executing words.
struct WsScreenTagView {
    int32_t anchor, span, tile, stretch_x0, stretch_x1, stretch_target, stretch_value;
};
int ws_screen_tag_lookup(WsScreenTagView* out);
// The HUD side of the header key's fresh role entry; 1 when it has one.
int ws_role_hud_side(int* side_out);
// The executing packet's fresh radial-mask tag (same word count and guard): 1 and its scale.
int ws_radial_mask_lookup(float* scale_out);
int gpu_ws_background_requires_full_composite(void);
void ws_bg_phase_note(uint32_t command);

void gpu_ws_get_tag_stats(WsTagStats* hud_out, WsTagStats* background_out);

// Debug matcher of the backdrop decision: mode 1 source range [lo, hi], 2 textured with the CLUT,
// 3 textured polygon with the texture page, 4 tagged, 5 textured untagged, 6 textured, 7 every
// primitive, 8 untextured; 0 off. Matches count per frame until the presenter's snapshot.
extern int g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi;
extern uint16_t g_dbg_clut;
extern int g_dbg_match_n, g_dbg_match_tagged, g_dbg_match_last_n, g_dbg_match_last_tagged;
// Lowest and highest packet source address of the frame, and the backdrop phase tuning values.
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;
extern int g_ws_bd_phase_thresh, g_ws_bd_phase_mode;
void psx_ws_dbg_gate_frame_snapshot(void);

}  // extern "C"
