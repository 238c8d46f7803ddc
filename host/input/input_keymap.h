// The host's own keyboard shortcuts, read from the "KeyMap" section of "config.ini": ten actions of up
// to four key bindings with modifiers each.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define HOST_KEYMAP_ACTIONS 10
#define HOST_KEYMAP_BINDINGS 4

enum HostKeymapAction {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
};

extern "C" {
int host_keymap_load(const char* path);
int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint32_t modifiers);
int host_keymap_match(int action, int32_t key, uint32_t modifiers);
int host_keymap_down(int action, const uint8_t* keyboard_state, uint32_t modifiers);
const char* host_keymap_label(int action, char* buffer, size_t size);
}
