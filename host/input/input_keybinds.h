// Keyboard (and mouse-button) bindings of the emulated pad, five player slots of 24 inputs each with a
// primary and a secondary host code, and the player's file "keybinds.ini" that holds them.
// Input codes: 0 unbound, 1-511 SDL scancodes, 513-517 mouse buttons 1-5.
#pragma once

#include <stdint.h>

#define PSX_KEYBINDS_PLAYERS 5
#define PSX_KEYBINDS_BUTTONS 24
#define PSX_KEYBINDS_CODES 518       // input codes 0..517
#define PSX_KEYBINDS_KEYS 512        // entries of a keyboard state
#define PSX_KEYBINDS_MOUSE_BASE 512  // mouse button n is code 512 + n
#define PSX_KEYBINDS_PATH_MAX 1024

#ifdef __cplusplus
extern "C" {
#endif

void psx_keybinds_init(const char* path);
void psx_keybinds_save(void);
const int32_t (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS];
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int row);
const char* psx_keybinds_button_label(int row);
int32_t psx_keybinds_get_button(int player, int row);
void psx_keybinds_set_button(int player, int row, int32_t code);
int32_t psx_keybinds_get_button_alt(int player, int row);
void psx_keybinds_set_button_alt(int player, int row, int32_t code);
void psx_keybinds_reset_player(int player);
// The active-low button word, the stick bytes of held stick keys, and whether a D-pad key is held, for
// player 1-5 from a 512-entry keyboard state.
uint16_t psx_keybinds_pad_word(const uint8_t* state, int player);
void psx_keybinds_sticks(const uint8_t* state, int player, uint8_t sticks[4]);
int psx_keybinds_dpad_active(const uint8_t* state, int player);
void psx_keybinds_suppress_control(int player, int32_t code);
void psx_keybinds_release_control(int player, int32_t code);
int psx_keybinds_control_suppressed(int player, int32_t code);
// The keyboard state for the host's own hotkeys: keys suppressed for player 1 read as released.
void psx_keybinds_host_keys(const uint8_t* state, uint8_t* out);
// The path of the bindings file chosen by the last init.
const char* psx_keybinds_path(void);

#ifdef __cplusplus
}

namespace QuenvarV4 {
// A key or mouse-button name as the file writes it; 0 for an empty or unknown name.
int32_t name_to_scancode(const char* name);
// Trailing then leading white space removed in place.
void trim(char* text);
}  // namespace QuenvarV4
#endif
