// What the save-state menu's and the rewind browser's modal loops share: pausing the game for the
// watchdogs and the mouse, the host events every loop must serve (window close, controllers coming
// and going), the paused present and the input guard when the loop ends.
#pragma once

#include <SDL2/SDL_events.h>

namespace savestate_detail {

// Stops player 1's vibration, releases the local mouse and tells the freeze watchdog.
void pause_loop_enter();
// The watchdog resumes, the mouse is reset and held buttons are kept from the game for a moment.
void pause_loop_leave();
// Window close (shuts the runtime down and exits) and controller changes; true when it was one.
bool pause_loop_common_event(const SDL_Event& ev);
// One paused present and the starvation heartbeat.
void pause_loop_present();
// Player 1's gamepad, or null.
struct _SDL_GameController* player1_gamepad();

}  // namespace savestate_detail
