// Player 1's devices and the per-VBlank sampling of host input into the pad on SIO port 0; the
// gamepad hotkeys, the input guard after a state load and the override paths.
#pragma once

#include <stdint.h>

#include "host/input/input_config.h"
#include "sio/sio.h"

extern "C" {

// Sampling (once per VBlank from the presenter, again after pacing in low-latency mode).
void sample_pad_into_sio(void);
void refresh_player_devices(void);
void close_player(int player);
int capture_pad_slot_view(int slot, PsxNetPad* out, int neutral, int force_sticks);
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t deadzone, int32_t anti_deadzone, uint8_t* out_x,
                            uint8_t* out_y);
int dev_any_input_enabled(void);
void dev_any_controller_sticks(uint8_t sticks[4]);
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]);

// Gamepad hotkeys: shortcut 0 rewind, 1 save-state menu, 2 fast forward, 3 fast-forward latch.
extern int32_t g_hotkey_pad_rewind;
extern int32_t g_hotkey_pad_save_state_menu;
extern int32_t g_hotkey_pad_fast_forward;
extern int32_t g_hotkey_pad_fast_forward_toggle;
extern uint32_t g_direct_shortcut_allowed;
// The title's own one-button shortcut (-1 none) from its game description.
extern int32_t g_title_direct_shortcut;
extern int32_t g_title_direct_button;
extern uint32_t g_p1_claim_latched;
extern uint32_t g_p1_claimed_buttons;
int psx_mod_allow_direct_shortcut(uint32_t n);
int hotkey_shortcut_down(int shortcut, int32_t binding);
// The rising edge of a gamepad hotkey: down now, not at the last call (which `was_down` remembers).
int hotkey_shortcut_pressed(int shortcut, int32_t binding, int32_t* was_down);
// The presenter's claim step: buttons of single-button direct shortcuts are withheld until released.
void update_p1_claimed_buttons(void);

// Input guard after a state load (SDL millisecond ticks; 0 = off; the deadlines live with the save states).
extern uint32_t g_savestate_input_guard_min_until;
extern uint32_t g_savestate_input_guard_max_until;
void savestate_input_guard_arm(void);
int savestate_input_guard_active(void);

void apply_input_override_to_sio(uint16_t word);
void env_pad_hold_apply(void);

}  // extern "C"

namespace QuenvarV4 {
// The active-low word a gamepad gives through a map; skip_stick_axes passes over axis sources 0..3.
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* pad, bool skip_stick_axes,
                                int32_t deadzone, uint32_t withheld);
void pad_sticks_for(const PlayerInput& player, uint8_t out[4]);
// Test seams: the guard's clock and the keyboard state the sampler reads (null: SDL's own).
void input_set_tick_source(uint32_t (*ticks_ms)(void));
void input_set_keyboard_source(const uint8_t* (*state)(void));
// The 512-entry keyboard state the sampler reads (null without one).
const uint8_t* input_keyboard_state();
// Forget the cached PSX_HOLD_PADS and PSX_DEV_INPUT so the next use reads them again.
void input_reread_environment();
}  // namespace QuenvarV4
