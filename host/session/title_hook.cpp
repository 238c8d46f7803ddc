#include "host/session/title_hook.h"

// Installed through the mod runtime's title hooks; absent, the host's record stays as it was filled.
extern "C" void (*g_psx_title_launcher_hook)(TessorLauncherCGameInfo*) __attribute__((weak));

namespace QuenvarV4 {

void apply_title_launcher_hook(TessorLauncherCGameInfo& info) {
    if (&g_psx_title_launcher_hook && g_psx_title_launcher_hook) g_psx_title_launcher_hook(&info);
}

}  // namespace QuenvarV4
