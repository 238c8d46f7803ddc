// The debug command server's start for a session, and the host's narrow entry points for it: display aspect and window size
// changes, synthetic keyboard and mouse events pushed into SDL's queue, the debug key toggles and a
// description of the in-game menu host. All run on the emulation (main) thread.
#pragma once

#include <cstdint>

extern "C" {

// Starts the debug command server on 127.0.0.1:port for a port of 1..65535 (the game description's
// [runtime] debug_port); nothing for 0.
void psx_session_start_debug_server(int port);

// A fixed aspect of 4:3 or wider with terms 1..99, or with `adaptive` an adaptive view up to the
// given one (0:0 no limit); 1 when applied.
int psx_debug_display_aspect(unsigned num, unsigned den, int adaptive);
// Resizes the game window when both sizes are 64..16384 and a window exists; 1 when done.
int psx_debug_window_size(int width, int height);
// The debug key toggles are not built in: writes why into `state` and returns 0.
int psx_debug_toggle_key(char key, char* state, int size);
// One key event for the key named `name` (SDL's key names); 0 for an unknown name.
int psx_debug_push_host_key(const char* name, int down);
// A motion to (x, y), then one wheel event (wheel != 0) or a left click; 1 when every push succeeded.
int psx_debug_push_host_mouse(int wheel, float x, float y);
// The menu host as JSON members without braces; returns the formatted length.
int psx_debug_menu_host_json(char* buffer, int size);
// The resolution settings in force and the window's sizes; every output may be null. The internal
// resolution is the environment override, else a mod's request, else the configured line count;
// window sizes are in points and in pixels, 0 without a window.
void psx_video_resolution_info(int* internal_resolution, int* reference_lines, int* requested_scale, int* hidpi_window,
                               int* window_w, int* window_h, int* drawable_w, int* drawable_h);

}  // extern "C"
