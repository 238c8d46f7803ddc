// The launcher before play: the host's values go into the launcher's records, the window runs, and
// the player's choices come back into the start-up state.
#pragma once

#include "host/session/startup/startup_config.h"

namespace QuenvarV4 {

// Whether this start shows the launcher: asked for ("--launcher"), neither headless, hidden nor
// "--no-launcher", and someone (or a VKT_SCRIPT) is there to answer it.
bool launcher_stage_wanted(const StartupState& st);
// -1: go on into the session (played, or no window could open); otherwise the exit status.
int run_launcher_stage(StartupState& st);
// 0 for "" or "none", 1 for "keyboard", 2 for any gamepad or device id (trimmed, any case).
int launcher_source_from_device(const std::string& device);

}  // namespace QuenvarV4
