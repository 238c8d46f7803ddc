// The save-state menu's modal loop, its submit and the host toggle.
#include <SDL2/SDL.h>

#include <cstdio>

#include "core/hooks/netplay_hooks.h"
#include "savestate/pause_loop.h"
#include "savestate/savestate_host_hooks.h"
#include "savestate/slots/menu.h"
#include "savestate/savestate_neighbours.h"
#include "savestate/slots/slots.h"

using namespace savestate_detail;

namespace {

// Each pass drains SDL events into key actions, then samples the gamepad and compares it with the
// previous sample, so buttons act on the press while a held direction repeats. Both routes end in
// the same slot selection, submit and close calls. Any of these can close the menu in mid-pass, so
// the open flag is tested again before more input is handled. The toggle only sets state; the
// pause loop does the running.
constexpr int kStickThreshold = 16000;

// One gamepad sample. The buttons are levels, not presses, and last_step is the time of the last
// directional move, which has to be carried from sample to sample.
struct LoopInput {
    bool load = false, save = false, cancel = false, toggle = false;
    int direction = 0;
    uint32_t last_step = 0;
};
LoopInput s_prev;

void close_menu() {
    psx_savestate_menu_set_state(0, savestate_menu_slot);
    host_osd_push("Save states closed", SAVESTATE_MENU_CLOSED_MS);
}

// Wraps at both ends: with twelve slots, -1 becomes 11 and 12 becomes 0. It also sets the menu
// open, so it must not be called after a close.
void select_slot(int n) { psx_savestate_menu_set_state(1, (n + SAVESTATE_SLOTS) % SAVESTATE_SLOTS); }

void key_down(const SDL_KeyboardEvent& k) {
    const SDL_Keycode key = k.keysym.sym;
    // Key repeat is dropped, so a held arrow key moves one slot per press, unlike a held gamepad
    // direction.
    if (k.repeat) return;
    // The key that opened the menu is ignored until its release clears savestate_menu_open_key;
    // otherwise it could close the menu again at once.
    if (savestate_menu_open_key != 0 && key == savestate_menu_open_key) return;
    const bool shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    if (host_keymap_match_event(SAVESTATE_KEY_MENU, key, k.keysym.scancode, k.keysym.mod) || key == SDLK_ESCAPE ||
        key == SDLK_BACKSPACE) {
        close_menu();
    } else if (key >= SDLK_1 && key <= SDLK_9) {
        // The digit keycodes are consecutive, so 3 gives index 2, drawn as SLOT 03.
        select_slot(int(key - SDLK_1));
    } else if (key == SDLK_0) {
        select_slot(9);
    } else if (key == SDLK_MINUS) {
        select_slot(10);
    } else if (key == SDLK_EQUALS) {
        select_slot(11);
    } else if (key == SDLK_LEFT || key == SDLK_UP) {
        select_slot(savestate_menu_slot - 1);
    } else if (key == SDLK_RIGHT || key == SDLK_DOWN) {
        select_slot(savestate_menu_slot + 1);
    } else if (key == SDLK_RETURN || key == SDLK_SPACE) {
        savestate_menu_submit(shift ? 1 : 0);
    } else if (key == SDLK_l) {
        savestate_menu_submit(0);
    } else if (key == SDLK_s) {
        savestate_menu_submit(1);
    }
}

LoopInput read_gamepad() {
    LoopInput in;
    SDL_GameController* pad = player1_gamepad();
    if (pad) {
        auto down = [pad](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(pad, b) != 0; };
        const int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        // Left and up give -1. Right and down are tested later, so they win when both are held.
        if (down(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || down(SDL_CONTROLLER_BUTTON_DPAD_UP) || x < -kStickThreshold)
            in.direction = -1;
        if (down(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || down(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || x > kStickThreshold)
            in.direction = 1;
        in.load = down(SDL_CONTROLLER_BUTTON_A);
        in.save = down(SDL_CONTROLLER_BUTTON_X);
        in.cancel = down(SDL_CONTROLLER_BUTTON_B);
    }
    in.toggle = hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu) != 0;
    return in;
}

void gamepad_step(uint32_t now_ms) {
    LoopInput in = read_gamepad();
    // The shortcut that opened the menu must be let go before it can close it.
    bool toggle_edge = in.toggle && !s_prev.toggle;
    if (savestate_menu_ignore_toggle_release) {
        if (!in.toggle) savestate_menu_ignore_toggle_release = false;
        toggle_edge = false;
    }
    const bool load = in.load && !s_prev.load, save = in.save && !s_prev.save, cancel = in.cancel && !s_prev.cancel;
    in.last_step = s_prev.last_step;
    // Saved before s_prev is overwritten, for the repeat test below.
    const int held = s_prev.direction;
    // Stored before the early returns, so a button handled in this pass counts as held in the
    // next.
    s_prev = in;
    if (cancel || toggle_edge) {
        close_menu();
        return;
    }
    if (load) savestate_menu_submit(0);
    else if (save) savestate_menu_submit(1);
    // An accepted submit has closed the menu, and select_slot would open it again.
    if (!savestate_menu_open) return;
    if (in.direction == 0) return;
    // A new direction moves at once, a held one every 160 ms: after a step at 1000, 1159 is too
    // early and 1160 moves. The unsigned subtraction keeps this right when the tick counter wraps.
    if (in.direction != held || int32_t(now_ms - s_prev.last_step) >= SAVESTATE_MENU_STEP_MS) {
        select_slot(savestate_menu_slot + in.direction);
        s_prev.last_step = now_ms;
    }
}

}  // namespace

namespace savestate_detail {

bool savestate_menu_loop_step(uint32_t now_ms) {
    SDL_Event ev;
    // Stops once the menu closes, leaving later events in the queue.
    while (savestate_menu_open && SDL_PollEvent(&ev)) {
        if (pause_loop_common_event(ev)) continue;
        if (ev.type == SDL_KEYDOWN) key_down(ev.key);
        else if (ev.type == SDL_KEYUP && savestate_menu_open_key != 0 && ev.key.keysym.sym == savestate_menu_open_key)
            savestate_menu_open_key = 0;
    }
    if (savestate_menu_open) gamepad_step(now_ms);
    return savestate_menu_open;
}

}  // namespace savestate_detail

extern "C" {

void savestate_menu_host_toggle(int32_t key) {
    if (savestate_menu_open) {
        close_menu();
        return;
    }
    // Also set when a key opens the menu; the first sample with the shortcut up clears it.
    savestate_menu_ignore_toggle_release = true;
    savestate_menu_open_key = key;
    psx_savestate_menu_set_state(1, savestate_menu_slot);
}

void savestate_menu_host_pause_loop(void) {
    pause_loop_enter();
    // Buttons already down when the menu opens act only once pressed again.
    const uint32_t last_step = s_prev.last_step;
    s_prev = read_gamepad();
    // A direction already held on opening counts as held, so it waits for the repeat interval
    // since this time.
    s_prev.last_step = last_step;
    while (!psx_stop_requested() && savestate_menu_loop_step(SDL_GetTicks())) {
        pause_loop_present();
        SDL_Delay(8);
    }
    pause_loop_leave();
}

// Refusals return with the menu still open, so another slot can be picked.
void savestate_menu_submit(int save) {
    const int n = savestate_menu_slot;
    if (savestate_title_blocked() || !title_profile_allows_saves()) {
        host_osd_push("Save states are unavailable in this game mode", 1800);
        return;
    }
    if (!save && !savestate_slot_exists(n)) {
        char text[SAVESTATE_OSD_TEXT_MAX + 1];
        std::snprintf(text, sizeof text, "Slot %d is empty", n + 1);
        host_osd_push(text, 1200);
        return;
    }
    if (!save) {
        call_if(psx_local_mouse_reset);
        savestate_input_guard_arm();
    }
    int accepted;
    if (psx_netplay_active()) {
        // A null host hook counts as not being the host.
        if (!(psx_netplay_is_host && psx_netplay_is_host())) {
            host_osd_push("Save states are host-only in netplay", 1500);
            return;
        }
        int (*sync)(void) = save ? psx_netplay_request_save : psx_netplay_request_load;
        accepted = sync ? sync() : 0;
    } else {
        accepted = save ? savestate_request_save(n) : savestate_request_load(n);
    }
    // Closes without the "closed" message and keeps slot n selected for the next opening.
    if (accepted) psx_savestate_menu_set_state(0, n);
}

}  // extern "C"
