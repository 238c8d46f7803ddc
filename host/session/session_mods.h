// The mod session of a launch: the runtime set up for the game, the selection committed, the
// plugins activated and the disc to mount chosen.
#pragma once

#include <string>

#include "host/session/startup_config.h"

namespace QuenvarV4 {

// False when the commit failed: the launch ends. `disc` becomes the derived disc when the plan has one.
bool start_session_mods(const StartupState& st, std::string& disc);

}  // namespace QuenvarV4
