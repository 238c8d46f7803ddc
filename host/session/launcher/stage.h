// The launcher before play: the host's values go into the launcher's records, the window runs, and
// the player's choices come back into the start-up state.
#pragma once

#include "host/session/startup/startup_config.h"

namespace QuenvarV4 {

struct HostEnvSwitches;

// Whether this start shows the launcher: always when asked for ("--launcher"), otherwise unless
// PSX_NO_LAUNCHER is set, "--no-launcher" (or a headless or hidden run) skips it, or the player
// ticked "Skip launcher on boot".
bool launcher_stage_wanted(const StartupState& st, const HostEnvSwitches& env);
bool launcher_stage_wanted(const StartupState& st);  // with the process environment
// -1: go on into the session (played, or no window could open); otherwise the exit status.
int run_launcher_stage(StartupState& st);
// 0 for "" or "none", 1 for "keyboard", 2 for any gamepad or device id (trimmed, any case).
int launcher_source_from_device(const std::string& device);

}  // namespace QuenvarV4
