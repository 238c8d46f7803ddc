// The title's launcher hook and reset request; both live for the process.
#include "mod_system/services/title_hooks.h"

#include "host/session/parts/menu_host.h"

extern "C" {

void (*g_psx_title_launcher_hook)(TessorLauncherCGameInfo*) = nullptr;
int g_psx_title_reset = 0;

void psx_title_set_launcher_hook(void (*hook)(TessorLauncherCGameInfo*)) { g_psx_title_launcher_hook = hook; }

void psx_title_request_reset(void) {
    g_psx_title_reset = 1;
    menu_host_post_exit_request(3);
}

}  // extern "C"
