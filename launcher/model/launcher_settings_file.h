// "config.ini": the launcher's own copy of some settings, kept only for the consoles whose host has
// no settings file of its own (the "SUPER NINTENDO" label). Every problem is silent.
#pragma once

#include "launcher/model/launcher_interface.h"

extern "C" {

int launcher_settings_supported(const TessorLauncherCGameInfo* info);
// Overlays the file's values onto settings.
void launcher_settings_load(TessorLauncherCSettings* settings, const TessorLauncherCGameInfo* info);
// Writes the values that differ between now and before.
void launcher_settings_save(const TessorLauncherCSettings* now, const TessorLauncherCSettings* before,
                            const TessorLauncherCGameInfo* info);

}  // extern "C"
