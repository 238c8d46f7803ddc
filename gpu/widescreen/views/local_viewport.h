// The netplay local viewport (a vertically split game shows only the local player's half, widened
// to fill the window) and the draw-distance clamp.
#pragma once

#include <cstdint>

extern "C" {

void gpu_ws_set_netplay_local_viewport(int on, int slot);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t* values, int count);
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addresses, int count);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int32_t psx_ws_local_viewport_width(int32_t width);
int gpu_last_frame_vertical_split_screen(void);
int ws_vertical_split_active(void);
// The split's ages alone, without the state gate; the gate itself: set, and matching the guest word.
int ws_vertical_split_seen(void);
int ws_local_viewport_gate_set(void);
int ws_local_viewport_gate_matches(void);
// The local view is rendered native-wide (else by projection).
int ws_local_viewport_native(void);
int gpu_vertical_split_debug(int* active_out, int* left_age_out, int* right_age_out);
// Whether the local half's layout is in force; fills the outputs that are given.
int ws_local_viewport_layout(int* base_x_out, int* half_width_out, int* wide_width_out, int* offset_out);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);
extern int ws_local_viewport_cfg;

// Draw-distance clamp records: address (29 bits), expected word, register, maximum.
struct PsxDrawDistanceClampSite {
    uint32_t address, expected, reg;
    int32_t maximum;
};
int psx_draw_distance_set_clamp_sites(const PsxDrawDistanceClampSite* records, int count);
int psx_draw_distance_clamp_site_count(void);
const PsxDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
int psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);
extern int g_psx_draw_distance_clamp, g_psx_draw_distance_clamp_live;

}  // extern "C"
