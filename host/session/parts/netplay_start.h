// Start-up's netplay step: the run's netplay settings from their layers, the disc check, and the start
// of the match (which this build's netplay core always refuses).
#pragma once

#include <string>

#include "host/session/startup/command_line.h"
#include "netplay/config/netplay_config.h"

struct PsxLobbyMatchCaps;

namespace QuenvarV4 {

// Defaults, then the PSX_NET_* environment, then the command line's --net options.
PsxNetplayConfig netplay_config_for_run(const NetplayLaunchArgs& args);

// With content negotiation, a direct (LAN) session or one without an agreed lobby match carries the
// session plan fingerprint (at most 64 characters) for the peers to compare; otherwise none.
void netplay_copy_content_fp(PsxNetplayConfig& cfg, bool negotiation, bool lan, const PsxLobbyMatchCaps* caps);

// With netplay off: 0 and nothing happens. Otherwise the disc is checked for online play and the match
// is started; a refusal or a failed start prints its reason and returns the exit status (1), a match
// from the lobby asks for the return to the lobby instead and returns 0.
int start_session_netplay(PsxNetplayConfig& cfg, const std::string& disc, uint32_t disc_crc, bool has_disc_crc,
                          const std::string& game_serial);

}  // namespace QuenvarV4
