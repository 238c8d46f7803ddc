// N64 bindings: "input.cfg" (keyboard and shared pad, two bindings per input) and the N64 face of the
// gamepad profile store in "input.ini".
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/bindings/pad_profile_store.h"

// Valid inputs run from 0 to 17. Raising this number means adding an entry to both name lists, the
// pad defaults and the keyboard and pad tables in the source file, since a missing name would be a
// null pointer that load then compares with.
constexpr int kN64Inputs = 18;
extern const char* const kN64InputKey[kN64Inputs];
extern const PadBindsSpec kN64PadSpec;

// Kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-.
void tui_n64_binds_init(const char* path);
// device is 0 for the keyboard and 1 for the pad; slot is 0 or 1.
void tui_n64_binds_get(const char* path, uint32_t device, uint32_t input, uint32_t slot, int* kind, int* value);
// Saves the file on each accepted call; arguments out of range change nothing.
void tui_n64_binds_set(const char* path, uint32_t device, uint32_t input, uint32_t slot, int kind, int value);
void tui_n64_binds_reset_device(const char* path, uint32_t device);
// Needs no loaded table, as it works from kind and value alone.
void tui_n64_binds_label(int kind, int value, char* out, size_t size);
void tui_n64_pad_binds_path(const char* keybinds_path, char* out, size_t size);
// Makes the next get, set or reset read the file afresh.
void n64_binds_reset_for_test();

void tui_n64_pad_binds_init(const char* path);
void tui_n64_pad_binds_source(const char* path, const char* guid, int button, char* out, int size);
void tui_n64_pad_binds_set(const char* path, const char* guid, int button, int kind, int index, int direction);
void tui_n64_pad_binds_reset(const char* path, const char* guid);
void tui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
void tui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int name_custom, int deadzone);
void tui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
void tui_n64_pad_binds_delete(const char* path, const char* guid);
int tui_n64_pad_binds_known_count(const char* path);
int tui_n64_pad_binds_known_at(const char* path, int i, char* guid_out, int guid_size, char* name_out, int name_size);
void tui_n64_pad_binds_name(const char* path, const char* guid, char* out, int size);
int tui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int tui_n64_pad_binds_deadzone(const char* path, const char* guid);
