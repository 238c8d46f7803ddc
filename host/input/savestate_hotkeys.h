// The host's save-state and rewind shortcuts during play: the menu and rewind keys, the gamepad
// toggles, and the presenter's per-frame rewind ticks and modal loops.
#pragma once

#include <SDL2/SDL_events.h>

namespace QuenvarV4 {

// The rewind key (action 5) or the save-state-menu key (action 6), not repeats; true when used.
bool host_savestate_key_down(const SDL_KeyboardEvent& key);
// The save-state menu or the rewind browser is open: its own loop takes the keys.
bool host_savestate_modal_open();
// Once per presented frame (not headless): the gamepad toggles on their rising edges, the rewind
// frame count and slide, then the save-state menu's loop and the rewind browser's loop while open.
void host_savestate_frame_step();

}  // namespace QuenvarV4
