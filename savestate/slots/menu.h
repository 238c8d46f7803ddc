// The save-state menu: a 640x480 picture of three slot tiles with thumbnails, save times and key
// hints, drawn over the game; and the modal loop the presenter runs while it is open, which pauses
// the game and turns keys and gamepad buttons into slot moves and load or save requests.
#pragma once

#include <cstdint>

extern "C" {

enum : int32_t {
    SAVESTATE_MENU_W = 640,
    SAVESTATE_MENU_H = 480,
    SAVESTATE_MENU_STEP_MS = 160,
    SAVESTATE_MENU_CLOSED_MS = 800,
};

// Shared with the host's hotkeys.
extern bool savestate_menu_open;
extern int32_t savestate_menu_slot;
extern int32_t savestate_menu_open_key;
extern bool savestate_menu_ignore_toggle_release;

int psx_savestate_menu_set_state(int open, int slot);
void psx_savestate_menu_note_slots_changed(void);
int psx_savestate_menu_needs_present(void);
bool psx_savestate_menu_overlay_image(const uint32_t** out_pixels, int* out_width, int* out_height);
void savestate_menu_host_pause_loop(void);
void savestate_menu_submit(int save);
// The menu key (or, with key 0, the gamepad shortcut): opens the menu, or closes it with a message.
void savestate_menu_host_toggle(int32_t key);

}  // extern "C"

namespace savestate_detail {

// One pass of the loop's event handling and gamepad reading; false once the menu has closed. The
// loop calls it, presents and waits 8 ms (tests drive it directly).
bool savestate_menu_loop_step(uint32_t now_ms);

}  // namespace savestate_detail
