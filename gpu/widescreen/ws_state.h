// The engine's own state, shared by its files and by nothing else. Frame numbers are the low 32
// bits of the presenter's frame counter; stamps are compared by unsigned difference so that the
// counter's wrap does not matter.
#pragma once

#include <cstdint>

#include "core/hooks/frame_hooks.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen_hooks.h"  // ws_mode, ws_xnum, ws_xden

extern "C" {

// Configuration.
extern int ws_cfg_num, ws_cfg_den;
extern uint32_t ws_anchor_addr;
extern uint8_t ws_hud_sprt;
extern int ws_margin_override;
extern int ws_cull_guard_pixels, ws_activation_guard_pixels;
extern int ws_local_view_only, ws_local_view_scope;
extern int ws_full_2d;
extern int ws_auto_ui_in_place, ws_auto_ui_proportional, ws_auto_ui_squash;
extern int ws_clear_reveal;
// Hidden, as the activity stamps below.
#pragma GCC visibility push(hidden)
extern int ws_gte_game_mode_cfg, ws_precise_nclip_cfg;
#pragma GCC visibility pop
extern uint32_t ws_gameplay_state_addr;
extern uint32_t ws_gameplay_state_values[16];
extern int ws_gameplay_state_value_count;
extern uint32_t ws_view_camera_addr, ws_view_min_addr, ws_view_max_addr, ws_view_active_addr;

// Activity stamps. Hidden: every projection's note reads them, and position-independent code then
// reaches them without the symbol table.
#pragma GCC visibility push(hidden)
extern uint32_t ws_last_gte_stamp, ws_last_world3d_stamp, ws_sust_world3d_stamp, ws_last_tag_stamp, ws_last_3d_stamp,
    ws_last_ovh_stamp, ws_sust_ovh_stamp;
extern uint32_t ws_gte_count, ws_gte_prev_verts, ws_ovh_prev;
extern int64_t ws_gte_frame;  // -1 before the first projection
#pragma GCC visibility pop
// The projection note keeps which of its tests a frame has passed; a setting it reads drops that.
void ws_gte_note_settings_changed(void);

// Scene latch: latch frame, sustain frame, latch valid, sustain active.
extern uint32_t ws_scene_latch[4];
// Scene hold: hold valid, held decision, area hold active, held display-area key.
extern uint32_t s_ws_scene_hold[4];

// Backdrop coverage veto (set by the native-wide backdrop analysis).
struct WsBackdropVeto {
    int veto;
    uint32_t veto_frame, last_short_frame;
};
extern WsBackdropVeto ws_backdrop_veto;

// The screen-height immediates of automatic cull detection.
int ws_is_cull_h_imm(uint32_t imm);

struct GpuWsDebug;

// What the host keeps of the picture's shape and the presenter reads, defined by the host: the
// display aspect it chose (the window's, or the player's setting), and the engine's native-wide
// switch, engaged state and projection mode, which the engine writes.
extern int32_t g_video_aspect_num;
extern int32_t g_video_aspect_den;
extern int32_t g_ws_native_wide;
extern int32_t g_ws_engaged;
extern int32_t g_ws_projection_mode;

}  // extern "C"

namespace ws {

inline uint32_t frame() { return static_cast<uint32_t>(s_frame_count); }
inline uint32_t age(uint32_t stamp) { return frame() - stamp; }
// Squash is in force: a configured ratio other than 1:1.
bool squash_configured();
// Native-wide with an aspect wider than 4:3.
bool native_wide_wider();
// The margin before the scene decision and the guards: steps 1 to 4 of the margin rule, with the
// guard that applies; `override_out` tells whether the override answered.
int raw_margin(bool* override_out);
// PGXP enable derived from texture correction, geometry correction and the engine's switches.
void rederive_pgxp();
// The guest word at a RAM address (0 outside RAM).
uint32_t guest_word(uint32_t address);
uint16_t guest_half(uint32_t address);
// The culling counters of the debug record (terrain angles and the aspect cone).
void fill_angle_debug(GpuWsDebug* out);
void fill_cone_debug(GpuWsDebug* out);
void reset_angle_stats();
// Site lists changed: the interpreter's site bitmap is rebuilt from every list.
void sites_changed();
void mark_listed_sites(void (*mark)(uint32_t));
void mark_record_sites(void (*mark)(uint32_t));
void mark_clamp_sites(void (*mark)(uint32_t));
void mark_cone_sites(void (*mark)(uint32_t));
// The screen immediates changed: every automatic detection is made again.
void cull_site_cache_clear();

}  // namespace ws
