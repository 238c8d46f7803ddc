// The bindings facade: the launcher's pages and model reach every console's key and gamepad files only
// through these calls. Each picks the store by the model's console key and keeps the model's label
// caches (key_labels, key_labels_alt, pad_labels, camera_labels, hotkey_labels) up to date. Players are
// numbered from 1 here (the model counts from 0). Main thread only; every call is a no-op for a null
// model, another console, or a player or slot out of range.
#pragma once

#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_input.h"

extern "C" {

// Keeps both paths for every later call (null or "" gives "config.ini" and the console's own file) and
// fills every label.
void launcher_binds_load(LauncherModel* model, const char* config_ini_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);

// Keyboard codes: 0 unbound, 1..512 SDL scancodes, 512 + n mouse button n (1..5).
void launcher_binds_set_button(LauncherModel* model, int player, int button, int code);
void launcher_binds_set_button_slot(LauncherModel* model, int player, int button, int slot, int code);
// Nintendo 64: one field of binding `button` (0..17); kind 1 the keyboard side, value -1 clears.
void launcher_binds_set_field(LauncherModel* model, int player, int button, int slot, int kind, int value);
// kind 0 clears, 1 an SDL gamepad button, 2 an SDL gamepad axis in the sign of direction.
void launcher_binds_set_pad_button(LauncherModel* model, int player, int button, int kind, int index, int direction);
void launcher_binds_reset_player(LauncherModel* model, int player);
void launcher_binds_set_hotkey(LauncherModel* model, int index, int keycode, int modifiers);
void launcher_binds_set_zapper(int mouse, int crosshair);
void launcher_binds_set_camera(LauncherModel* model, int index, int code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);

// Nintendo 64 gamepad profiles.
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);

// PlayStation gamepads: players and connected pads, and the profiles of "input.ini".
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherPadInfo* pads, int count);
// index is the 0-based player, clamped to 0..7.
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int index);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char* guid, int guid_size, char* name, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);
// Before the game starts: every gamepad player gets a pad and its profile is written, so the game's
// runtime finds them in "input.ini".
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherPadInfo* pads, int count);

// Super Nintendo gamepads (players 1 and 2), kept in config.ini's [GamepadMap] and [Controller.<guid>].
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherPadInfo* pads, int count);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
int launcher_binds_snes_profile_exists(const LauncherModel* model, int player);

}  // extern "C"

// Shared by the facade's files.
const char* launcher_binds_config_path();
const char* launcher_binds_keybinds_path();
const char* launcher_binds_psx_input_ini();
bool launcher_binds_is(const LauncherModel* model, const char* key);
void launcher_binds_reload_player(LauncherModel* model, int player);
// "(unbound)", "Mouse1".."Mouse5" or SDL's name of the scancode.
const char* launcher_binds_scancode_label(int code);
// The name a pad goes by without one of its own: "Controller ...<last 8 of the GUID>".
void launcher_binds_fallback_name(const char* guid, char* out, int size);
// The SNES gamepad map (players 0 and 1), in config order (12 tokens of 48 bytes).
void snes_gamepad_read_config_order(int player0, char out[12][48]);
void snes_gamepad_write_config_order(int player0, const char tokens[12][48]);
void snes_gamepad_reset_player(int player0);
void snes_gamepad_read_controls(int player0, char out[12][48]);
void snes_gamepad_label(const char* token, char* out, int size);
int snes_profile_get(const char* guid, const char* key, char* out, int size);
void snes_gamepad_set_input(LauncherModel* model, int player, int ui_index, int kind, int index, int direction);
void snes_gamepad_fill_labels(LauncherModel* model, int player0);
