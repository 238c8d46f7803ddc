// Game Boy keys in the runner's "runtime_prefs.ini": two keys per button, every key unique. Only the
// sixteen "keyboard.<action>.<slot>" lines belong to this store; the runner's other lines stay.
#pragma once

#include <cstdint>

void tui_gb_binds_init(const char* path);
uint32_t tui_gb_binds_get_slot(const char* path, uint32_t action, uint32_t slot);
uint32_t tui_gb_binds_get(const char* path, uint32_t action);
void tui_gb_binds_set_slot(const char* path, uint32_t action, uint32_t slot, uint32_t scancode);
void tui_gb_binds_set(const char* path, uint32_t action, uint32_t scancode);
void tui_gb_binds_reset(const char* path);
void gb_take_key(uint32_t scancode, uint32_t action, uint32_t slot);
void gb_binds_reset_for_test();
