// Gamepads while the launcher runs: up to eight open at once, reported each frame.
#pragma once
#include <cstdint>

extern "C" {

enum { LAUNCHER_PAD_SLOTS = 8, LAUNCHER_PAD_REST = 7999 };

struct LauncherPadInfo {
    uint32_t instance_id;
    char name[64];  // "Gamepad" when the pad has none
    char guid[40];
    int32_t gyro_valid;
    float gyro_z;
};

// Fills up to min(capacity, 8) records; pads beyond them (or unplugged) are closed.
int launcher_input_poll(LauncherPadInfo* out, int capacity, int want_gyro);
void launcher_input_shutdown(void);
// 1 for an unknown pad, or when no button is held and every axis is within +-7999.
int launcher_input_gamepad_at_rest(uint32_t instance_id);
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);

}  // extern "C"
