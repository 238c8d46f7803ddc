// Genesis bindings in the runner's "settings.ini": per player a key and a pad binding for each of the
// twelve buttons of a six-button pad. A change rewrites only that player's section, line by line.
#pragma once

#include <cstdint>

extern const char* const kGenKeyName[12];

void tui_genesis_binds_init(const char* path);
uint32_t tui_genesis_binds_get_key(const char* path, uint32_t player, uint32_t button);
// kind 0 none, 1 button, 2 axis; returns the direction (+1/-1 for an axis, else 0).
int tui_genesis_binds_get_pad(const char* path, uint32_t player, uint32_t button, int* kind, int* index, int* direction);
void tui_genesis_binds_set_key(const char* path, uint32_t player, uint32_t button, int scancode);
void tui_genesis_binds_set_pad(const char* path, uint32_t player, uint32_t button, int kind, int index, int direction);
void tui_genesis_binds_reset(const char* path, uint32_t player);
int gen_button_by_name(const char* name);
void genesis_binds_reset_for_test();
