// Session set-up: the disc image and the BIOS image of the session, with the messages that tell the
// player why none could be taken.
#pragma once
#include <string>

#include "host/session/startup/startup_config.h"

namespace QuenvarV4 {

// The command-line hint printed where a file picker would open (headless or hidden: the short form).
void print_cannot_prompt(const std::string& label, const char* option);
// Fills disc with the image of the session, or leaves it empty; false when the run must end.
bool choose_session_disc(StartupState& state, std::string& disc);
// The BIOS image of the session, validated and activated; empty after the player was told why.
std::string choose_session_bios(StartupState& state);

}  // namespace QuenvarV4
