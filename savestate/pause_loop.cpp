/*
 * Holds the steps that modal pause loops share: enter once, then serve events and present on each
 * pass, then leave once. Entering and leaving must be paired, because the freeze watchdog stays
 * paused in between.
 */
#include "savestate/pause_loop.h"

#include <SDL2/SDL.h>

#include <cstdlib>

#include "savestate/rewind/browser.h"
#include "savestate/savestate_host_hooks.h"
#include "savestate/savestate_neighbours.h"

namespace savestate_detail {

namespace {
void stop_vibration() {
    if (SDL_GameController* pad = player1_gamepad()) SDL_GameControllerRumble(pad, 0, 0, 0);
}
}  // namespace

SDL_GameController* player1_gamepad() { return host_player1_gamepad(); }

void pause_loop_enter() {
    stop_vibration();
    call_if(psx_local_mouse_reset);  // the mouse's reset is its released state
    freeze_heartbeat_set_paused(1);
}

void pause_loop_leave() {
    freeze_heartbeat_set_paused(0);
    call_if(psx_local_mouse_reset);
    savestate_input_guard_arm();
}

bool pause_loop_common_event(const SDL_Event& ev) {
    if (ev.type == SDL_QUIT || (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_CLOSE)) {
        psx_crash_trace_set_exit_origin("sdl_window_close");
        // The exit origin is recorded before shutdown starts, and std::exit means this branch
        // never returns to the loop.
        call_if(shutdown_runtime);
        std::exit(0);
    }
    if (ev.type == SDL_CONTROLLERDEVICEREMOVED) {
        // For a removal SDL puts the instance id in which, not a device index, so it compares
        // directly with player 1's id.
        if (ev.cdevice.which == host_player1_instance_id()) {
            stop_vibration();
            close_player(0);
        }
        refresh_player_devices();
        return true;
    }
    if (ev.type == SDL_CONTROLLERDEVICEADDED) {
        refresh_player_devices();
        return true;
    }
    return false;
}

void pause_loop_present() {
    rewind_pause_present();
    call_if(starvation_watchdog_heartbeat);
}

}  // namespace savestate_detail
