/*
 * Passes the game-information record to the title's launcher hook when one is set.
 */
#include "host/session/parts/title_hook.h"

#include "mod_system/services/title_hooks.h"

namespace QuenvarV4 {

void apply_title_launcher_hook(TessorLauncherCGameInfo& info) {
    if (g_psx_title_launcher_hook) g_psx_title_launcher_hook(&info);
}

}  // namespace QuenvarV4
