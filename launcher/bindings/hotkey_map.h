// The player's host shortcuts in config.ini's [KeyMap] section, which the game's runtime reads at start.
#pragma once

constexpr int kHotkeyCount = 18;
extern const char* const kHotkeyKey[kHotkeyCount];
extern const char* const kHotkeyDefaultLabel[kHotkeyCount];

// Writes the hotkey's line ("None" for keycode 0) and returns its label in `label` (32 bytes).
void hotkey_map_set(const char* config_path, int index, int keycode, unsigned modifiers, char label[32]);
// The 18 labels as the file gives them (the defaults where it has no line; nothing is written).
void hotkey_map_load_labels(const char* config_path, char labels[kHotkeyCount][32]);
