// The host side of the in-game menu: attaching the menu provider to the game window, the callback
// table it calls (which only posts requests), and the pause service and loop that carry the requests
// out on the main thread between frames.
#pragma once

#include "host/host_services.h"

extern "C" {

// Called once after the window and its OpenGL context exist; nothing when headless, without OpenGL,
// already attached, or with PSX_OVERLAY beginning with "0".
void tessor_overlay_setup(const char* argv0);
// Detaches the menu and removes its sink and draw callback (session tear-down).
void tessor_overlay_teardown(void);
// The presenter's per-VBlank service and its loop while the host pause stack is held.
void host_pause_service(void);
void host_pause_loop(void);

// What the debug endpoint reports: whether the menu is attached and open, whether it holds the
// game paused, and the disc table's answers.
struct PsxMenuHostState {
    const char* provider;  // attached provider's name, or ""
    int attached;
    int open;
    int paused;
    int disc_count;
    int disc_mounted;
};
void psx_menu_host_state(PsxMenuHostState* out);

// Posts an exit request as the menu would (1 quit, 2 back to the front end, 3 relaunch); the next
// pause service carries it out.
void menu_host_post_exit_request(int request);

}  // extern "C"

#include <string>

namespace QuenvarV4 {
// The game's display name the menu's game information carries.
void menu_host_set_game_name(const std::string& name);
// The table handed to the provider (the static instance the host attaches with).
const PsxMenuHost* menu_host_table();
// Forget every posted request and the attached provider (tests).
void menu_host_reset_for_test();
// Netplay as the menu's snapshot sees it: 0 or 1, or -1 to ask the netplay layer again (tests).
void menu_host_force_netplay_for_test(int on);
}  // namespace QuenvarV4
