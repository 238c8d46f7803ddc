/*
 * Layers a run's netplay settings, then starts a match only once a disc's table-of-contents
 * fingerprint has been accepted for online play. The start step changes the configuration it is
 * given: it fixes two player fields and fills in the content fingerprint just before the core
 * receives it. The last accepted fingerprint stays in a string that lives as long as the process,
 * so a later start without a disc path can still pass the check.
 */
#include "host/session/parts/netplay_start.h"

#include <cstdio>

#include "cdrom/disc/disc_identity.h"
#include "host/session/media/disc_resolve.h"
#include "mod_system/runtime/mod_runtime.h"
#include "netplay/core/lobby_client.h"
#include "netplay/match/match_control.h"
#include "netplay/match/match_texts.h"
#include "netplay/core/netplay_core.h"
#include "netplay/present/netplay_present.h"

namespace QuenvarV4 {

namespace {
// A fingerprint verified earlier in this process (a disc checked before the session's own).
std::string s_verified_disc_fp;
}

// Later layers win, but an option missing from the command line writes nothing: a delay from the
// environment survives a command line that names only a slot. args.enabled can switch netplay on
// but not off.
PsxNetplayConfig netplay_config_for_run(const NetplayLaunchArgs& args) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    psx_netplay_apply_env(&cfg);
    if (args.enabled) cfg.enabled = 1;
    if (args.slot) cfg.slot = *args.slot;
    if (args.input_player) cfg.input_player = *args.input_player;
    if (args.delay) cfg.delay = *args.delay;
    if (args.session_id) cfg.session_id = *args.session_id;
    if (args.bind) netplay_config_copy_address(cfg.bind, args.bind->c_str());
    if (args.peer) netplay_config_copy_address(cfg.peer, args.peer->c_str());
    return cfg;
}

// The field is emptied first, so the early return leaves no old fingerprint behind. With
// negotiation on, an active lobby match gives an empty field when lan is false and the plan's
// fingerprint when lan is true.
void netplay_copy_content_fp(PsxNetplayConfig& cfg, bool negotiation, bool lan, const PsxLobbyMatchCaps* caps) {
    cfg.content_fp[0] = '\0';
    const bool agreed = caps && caps->active;
    if (!negotiation || (!lan && agreed)) return;
    std::snprintf(cfg.content_fp, sizeof cfg.content_fp, "%s", mod_runtime_session_plan_fp().c_str());
}

int start_session_netplay(PsxNetplayConfig& cfg, const std::string& disc, uint32_t disc_crc, bool has_disc_crc,
                          const std::string& game_serial) {
    if (!cfg.enabled) return 0;
    if (!disc.empty()) {
        const NetplayDiscExpect expect = netplay_expect_for_disc(disc);
        const DiscIdentity id =
            identify_disc(disc, expected_serial_for_disc(disc, game_serial), disc_crc, has_disc_crc, false, &expect);
        // A missing fingerprint refuses the disc even when netplay_ok is set, since the lines
        // below have to store and publish one.
        if (!id.netplay_ok || id.toc_fingerprint.empty()) {
            std::fprintf(stderr, "quenvar: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                         !id.netplay_message.empty() ? id.netplay_message.c_str()
                                                     : "TOC fingerprint missing or policy failed");
            return 1;
        }
        // Stored before it is handed on, so the lobby client gets a pointer into the static string
        // and not into the local id.
        s_verified_disc_fp = id.toc_fingerprint;
        psx_lobby_set_disc_fp(s_verified_disc_fp.c_str());
    } else if (s_verified_disc_fp.empty()) {
        std::fprintf(stderr, "quenvar: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount the supported "
                             ".cue dump)\n");
        return 1;
    }
    if (!cfg.bind[0]) {
        std::fprintf(stderr, "quenvar: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' session=%u)\n",
                     cfg.bind, cfg.peer, cfg.session_id);
        return 1;
    }
    // These two replace whatever the settings layers chose, including an input player given on the
    // command line.
    cfg.input_player = 0;
    cfg.slots = 1;
    // A session counts as LAN when no lobby handoff is active. This has to come before the start
    // call, which takes the finished configuration.
    netplay_copy_content_fp(cfg, mod_runtime_netplay_content_negotiation(), psx_lobby_handoff_active() == 0,
                            psx_lobby_match_caps());
    const int code = psx_netplay_start(&cfg);
    if (code == 0) {
        apply_netplay_local_viewport_aspect(true);
        std::printf("quenvar: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                    "session=%u\n",
                    psx_netplay_transport_name(), cfg.slot, cfg.input_player, cfg.delay, cfg.force_turn, cfg.bind,
                    std::string(psx_netplay_transport_name()) == "ice" ? "(ice)" : cfg.peer, cfg.session_id);
        return 0;
    }
    const char* text = netplay_start_failure(code, cfg);
    // Outside the lobby a failed start ends the run with status 1. From the lobby the soft exit
    // carries the failure, so 0 is returned and the text is left for display.
    if (!g_netplay_from_lobby) return 1;
    netplay_soft_exit("netplay_start_failed");
    g_netplay_exit_reason_text = text;
    return 0;
}

}  // namespace QuenvarV4
