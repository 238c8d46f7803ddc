/*
 * Turns the rewind and save-state menu shortcuts into toggles, from key events as they arrive and
 * from the gamepad once a frame. While the rewind browser is open, the menu shortcuts and the
 * gamepad rewind toggle do nothing. The frame step polls the gamepad first and runs the pause
 * loops last, so what it opens is entered in the same frame.
 */
#include "host/input/savestate_hotkeys.h"

#include <SDL2/SDL.h>

#include "host/input/input_keymap.h"
#include "host/input/input_sampling.h"
#include "savestate/rewind/rewind.h"
#include "savestate/rewind/browser.h"
#include "savestate/slots/menu.h"

extern "C" void psx_local_mouse_reset(void) __attribute__((weak));

namespace QuenvarV4 {

namespace {

void mouse_reset() {
    if (psx_local_mouse_reset) psx_local_mouse_reset();
}

}  // namespace

bool host_savestate_key_down(const SDL_KeyboardEvent& k) {
    if (k.repeat) return false;
    if (host_keymap_match_event(HOST_KEY_REWIND, k.keysym.sym, k.keysym.scancode, k.keysym.mod)) {
        // Lets go of a captured mouse before the browser opens.
        mouse_reset();
        psx_rewind_toggle();
        return true;
    }
    if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, k.keysym.sym, k.keysym.scancode, k.keysym.mod)) {
        // The key counts as used even when the open rewind browser keeps the menu shut.
        if (!psx_rewind_is_open()) savestate_menu_host_toggle(k.keysym.sym);
        return true;
    }
    return false;
}

bool host_savestate_modal_open() { return savestate_menu_open || psx_rewind_is_open(); }

void host_savestate_frame_step() {
    static int32_t menu_was_down = 0, rewind_was_down = 0;
    if (hotkey_shortcut_pressed(1, g_hotkey_pad_save_state_menu, &menu_was_down) && !psx_rewind_is_open()) {
        mouse_reset();
        if (!psx_rewind_is_open()) savestate_menu_host_toggle(0);
    }
    if (hotkey_shortcut_pressed(0, g_hotkey_pad_rewind, &rewind_was_down) && !psx_rewind_is_open()) {
        mouse_reset();
        psx_rewind_toggle();
    }
    psx_rewind_note_frame();
    psx_rewind_present_tick(SDL_GetTicks());
    if (savestate_menu_open) savestate_menu_host_pause_loop();
    if (psx_rewind_is_open()) rewind_host_pause_loop();
}

}  // namespace QuenvarV4
