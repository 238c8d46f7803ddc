// NES bindings in the runner's "keybinds.ini": four players' keys, the mouse-as-Zapper switches and the
// optional camera keys. Each change writes its one key back, so the player's other lines stay.
#pragma once

#include <cstdint>

extern const char* const kNesKbKeyName[8];
extern const char* const kNesCameraKeyName[12];

void tui_nes_binds_init(const char* path);
uint32_t tui_nes_binds_get(const char* path, uint32_t player, uint32_t button);
void tui_nes_binds_set(const char* path, uint32_t player, uint32_t button, uint32_t scancode);
void tui_nes_binds_reset(const char* path, uint32_t player);
void tui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void tui_nes_zapper_set(const char* path, int mouse, int crosshair);
uint32_t tui_nes_camera_bind_get(const char* path, uint32_t i);
void tui_nes_camera_bind_set(const char* path, uint32_t i, uint32_t scancode);
void tui_nes_camera_bind_reset(const char* path);
uint32_t nes_kb_name_to_scancode(const char* name);
void nes_binds_reset_for_test();
