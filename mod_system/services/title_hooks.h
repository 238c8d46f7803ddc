// The title's hooks into the host: the launcher hook that fills in the game information, and the
// title reset, which has the in-game menu relaunch the process straight into the game.
#pragma once

#include "launcher/model/launcher_interface.h"

extern "C" {

// Called by the host after it has filled a game-information record (launcher window, in-game menu).
extern void (*g_psx_title_launcher_hook)(TessorLauncherCGameInfo*);
// Set once the title asked for a reset: the relaunch then skips the launcher.
extern int g_psx_title_reset;

void psx_title_set_launcher_hook(void (*hook)(TessorLauncherCGameInfo*));
void psx_title_request_reset(void);

}  // extern "C"
