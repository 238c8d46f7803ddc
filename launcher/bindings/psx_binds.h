// The PSX controls the launcher's controller pages edit: per player a primary and an alternate key per
// button in "keybinds.ini", and the gamepad profiles of "input.ini". Both files are the ones the game's
// runtime reads at start.
#pragma once

#include <cstdint>

#include "launcher/bindings/pad_profile_store.h"

constexpr int kPsxButtonCount = 24;
constexpr int kPsxKeyboardPlayers = 5;
extern const char* const kPsxKbKeyName[kPsxButtonCount];
extern const char* const kPsxPadKeyName[kPsxButtonCount];
extern const uint32_t kPsxDefaults[kPsxButtonCount];
extern const char* const kPsxPadDefaults[kPsxButtonCount];
extern const PadBindsSpec kPsxPadSpec;

// Binding codes: 0 unbound, 1..512 SDL scancodes, 513..517 mouse buttons 1..5.
void tui_psx_binds_init(const char* path);
uint32_t tui_psx_binds_get(const char* path, int player, int slot);
uint32_t tui_psx_binds_get_slot(const char* path, int player, int slot, int which);
void tui_psx_binds_set(const char* path, int player, int slot, uint32_t code);
void tui_psx_binds_set_slot(const char* path, int player, int slot, int which, uint32_t code);
void tui_psx_binds_save(const char* path);
void tui_psx_binds_reset(const char* path, int player);
int psx_kb_write_ini(const char* path);
uint32_t psx_kb_name_to_scancode(const char* name);
// "None", "Mouse1".."Mouse5", or SDL's name of the scancode.
const char* psx_kb_code_name(uint32_t code);
void psx_binds_reset_for_test();

void tui_psx_pad_binds_init(const char* path);
void tui_psx_pad_binds_label(const char* path, const char* guid, int slot, char* out, int size);
void tui_psx_pad_binds_set(const char* path, const char* guid, int slot, int kind, int index, int direction);
void tui_psx_pad_binds_reset(const char* path, const char* guid);
void tui_psx_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void tui_psx_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
void tui_psx_pad_binds_rename(const char* path, const char* guid, const char* name);
void tui_psx_pad_binds_delete(const char* path, const char* guid);
int tui_psx_pad_binds_known_count(const char* path);
int tui_psx_pad_binds_known_at(const char* path, int i, char* guid_out, int guid_size, char* name_out, int name_size);
void tui_psx_pad_binds_name(const char* path, const char* guid, char* out, int size);
int tui_psx_pad_binds_name_is_custom(const char* path, const char* guid);
int tui_psx_pad_binds_deadzone(const char* path, const char* guid);
