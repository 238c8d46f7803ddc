// The widescreen engine's configuration, margins and scene decision: what the presenter, start-up,
// the GP0 path, the GTE, mods and the debug server call. Mode 0 is off, 1 squash, 2 native-wide.
#pragma once

#include <cstdint>

extern "C" {

typedef int (*PsxWsScenePredicate)(void);

// ---- configuration ----
int gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
int psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
int gpu_ws_set_full_2d(int on);
int gpu_ws_set_auto_ui_in_place(int on);
int gpu_ws_set_auto_ui_proportional(int on);
int gpu_ws_set_auto_ui_squash(int on);
int gpu_ws_set_clear_reveal(int on);
int gpu_ws_set_gte_game_mode(int on);
int gpu_ws_set_local_view_only(int on);
int gpu_ws_set_local_view_scope(int on);
int gpu_ws_local_view_only(void);
int gpu_ws_set_precise_nclip(int on);
int psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t* corrected_out);
void psx_mod_set_native_wide_near_clip(int on);
int gpu_ws_set_margin_override(int px);
int gpu_ws_set_cull_guard_pixels(int px);
int gpu_ws_set_activation_guard_pixels(int px);
int gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t* values, int count);
void psx_mod_set_world_scene_predicate(PsxWsScenePredicate fn);
void psx_mod_set_retained_scene_predicate(PsxWsScenePredicate fn);
void gpu_ws_set_native_scene_predicate(PsxWsScenePredicate fn);
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);

// ---- margins and widths ----
int psx_ws_x_margin(void);
int psx_ws_activation_margin(void);
int ws_nw_configured_offset(void);
int gpu_ws_configured_x_reveal(void);
int ws_nw_extra(void);
int ws_native_wide_active(void);
int ws_nw_present_width(void);
int ws_disp_w(void);
int gpu_ws_display_width(void);

// ---- scene decision and the GTE's reports ----
int gpu_ws_present_native_43(void);
int ws_game_mode(void);
void psx_ws_note_gte_project(int count);
bool gpu_ws_precise_nclip_enabled(void);
int gpu_pgxp_rederive_enable(void);

// ---- presenter side ----
// Host projection state beside host/video_state's: the aspect last applied, the game description's
// HUD anchor and HUD-sprite switch, and the field-of-view scale.
extern int g_ws_projection_num, g_ws_projection_den;
extern uint32_t g_ws_anchor_addr;
extern int g_ws_hud_sprt;
extern double g_fov_scale;
void refresh_widescreen_projection(void);

}  // extern "C"
