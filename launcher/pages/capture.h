// Binding capture: while the player is asked to press a key or a pad button for a binding or a
// shortcut, every input event goes here and none reaches a widget.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_model.h"

union SDL_Event;

struct LauncherCapture {
    bool capturing;      // a key or pad binding is awaited
    bool capture_pad;    // a pad input (else a key)
    bool map_all;        // a run through every button
    bool wait_release;   // the pad must come to rest first
    bool assist;         // a shortcut rather than a button binding
    bool mouse;          // a mouse button may be taken
    bool camera, hk;     // camera and hotkey captures
    int32_t index, slot, camera_index, hk_index;
};
extern LauncherCapture g_capture;

bool capture_running();
void capture_begin(LauncherModel* model, int index, int slot, bool pad);
void capture_begin_assist(LauncherModel* model, int shortcut, bool pad);
void capture_cancel_all();
// Takes one event while a capture runs.
void capture_route(LauncherModel* model, const SDL_Event& event);
// The checks made on the polled pad state each frame.
void capture_poll(LauncherModel* model);
// The pad of the player being edited; false when none is known. (Pad ids start at 0 here.)
bool capture_player_pad(const LauncherModel* model, uint32_t* id);
