// The mod runtime's launcher provider: one static callback table over the mod runtime's package
// manager, through which the launcher lists, changes and commits the mod selection.
#pragma once

#include "launcher/model/launcher_interface.h"

namespace QuenvarV4 {

// Always the same table; its context is null.
TessorLauncherCModProvider* mod_runtime_launcher_provider();
void mod_runtime_set_hide_hidden_features(bool hide);

}  // namespace QuenvarV4
