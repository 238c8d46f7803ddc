// The title plugin's launcher hook: after the host has filled a game-information record (for the
// launcher window or for the in-game menu), the title adds its rows and texts and may drop features.
#pragma once

#include "launcher/model/launcher_interface.h"

namespace QuenvarV4 {

void apply_title_launcher_hook(TessorLauncherCGameInfo& info);

}  // namespace QuenvarV4
