/*
 * Carries the lobby pages' actions from a click or a poll to the netplay callback table and writes
 * the outcome into the shared lobby state, mostly as a sentence in net_status. Refreshing fills
 * the list and clears the selection, joining reads that selection and records whether the lobby is
 * a LAN one, and launching waits until the table reports an active launch record. Callbacks in the
 * table may be null, so they are tested before use. Launch and error records are acknowledged
 * through launch_done and clear_last_error, and until that happens they stay with the table and
 * can be read again.
 */
#include "launcher/pages/lobby/actions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/pages/lobby/records.h"
#include "launcher/pages/lobby/state.h"
#include "netplay/lan/lan_ports.h"

namespace {

void status(const char* text) { copy_str(lobby_state().net_status, sizeof lobby_state().net_status, text); }

// Falls back to "ROM" when the model has no word for its media or an empty one, so the launch
// messages always have a noun.
const char* media(const LauncherModel* m) { return m->media_word && m->media_word[0] ? m->media_word : "ROM"; }

// Scans only the first host_ip_count entries; slots beyond that may hold addresses from an earlier
// refresh.
bool listed(const LobbyState& s, const char* address) {
    for (int i = 0; i < s.host_ip_count; ++i)
        if (!std::strcmp(s.host_ips[i].address, address)) return true;
    return false;
}

// The fixed sentences of the error codes, compared exactly and in this order around the relay lookup.
struct CodeText {
    const char *code, *text;
};
// Tried before the relay helper, so a sentence here wins even if the helper also knows the code.
const CodeText kBeforeRelay[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};
// Reached only when the relay helper returned null for the code, so an entry here cannot override
// a relay sentence.
const CodeText kAfterRelay[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tessor-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Takes the array by reference so its length comes from the type. A null result means "not in this
// table" and lets the caller's else-if chain go on.
template <size_t N>
const char* lookup(const CodeText (&table)[N], const char* code) {
    for (const CodeText& c : table)
        if (!std::strcmp(c.code, code)) return c.text;
    return nullptr;
}

}  // namespace

// Rebuilds the address list from nothing, then settles which entry is shown. Adapter addresses
// come first, and the single local_address is asked for only when they gave no entry.
void np_refresh_host_ip(LauncherModel* m) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t) return;
    LobbyState& s = lobby_state();
    s.host_ip_count = 0;
    if (t->host_address_at) {
        // Indexes are asked for in order until the first refusal, eight at most. Empty and
        // repeated addresses are skipped without ending the loop, so host_ip_count can be lower
        // than the number of answers.
        for (int i = 0; i < 8; ++i) {
            NetHostIp ip{};
            if (!t->host_address_at(t->user, i, &ip)) break;
            ip.address[sizeof ip.address - 1] = 0;
            ip.label[sizeof ip.label - 1] = 0;
            if (!ip.address[0] || listed(s, ip.address)) continue;
            s.host_ips[s.host_ip_count++] = ip;
        }
    }
    if (!s.host_ip_count && t->local_address) {
        char address[64] = {};
        // The comma expression ends the buffer before its first character is tested, so a reply
        // that fills all 64 bytes is still a valid string.
        if (t->local_address(t->user, address, sizeof address) && (address[sizeof address - 1] = 0, address[0])) {
            NetHostIp ip{};
            copy_str(ip.address, sizeof ip.address, address);
            copy_str(ip.label, sizeof ip.label, "Local network");
            s.host_ips[s.host_ip_count++] = ip;
        }
    }
    if (!s.host_ip_count) {
        // preferred_ip is left alone here, so the earlier choice is picked again once its address
        // returns to the list.
        copy_str(s.host_ip, sizeof s.host_ip, "Unavailable");
        return;
    }
    // An explicit preference beats the address shown last. If neither is listed any more, pick
    // stays 0 and the first entry becomes both the shown and the preferred address.
    const char* want = s.preferred_ip[0] ? s.preferred_ip : s.host_ip;
    int pick = 0;
    for (int i = 0; i < s.host_ip_count; ++i)
        if (!std::strcmp(s.host_ips[i].address, want)) {
            pick = i;
            break;
        }
    char chosen[64];
    copy_str(chosen, sizeof chosen, s.host_ips[pick].address);
    copy_str(s.host_ip, sizeof s.host_ip, chosen);
    copy_str(s.preferred_ip, sizeof s.preferred_ip, chosen);
}

void np_connect_and_list(LauncherModel* m) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t) return;
    LobbyState& s = lobby_state();
    // The name goes to the table before connect is called, so it is already set when the
    // connection starts.
    if (m->settings.player_name[0] && t->set_player_name) t->set_player_name(t->user, m->settings.player_name);
    const bool connected = t->connected && t->connected(t->user);
    const bool connecting = t->connecting && t->connecting(t->user);
    // A connection attempt in progress is not started again, which makes repeated calls harmless.
    // The list is requested whether or not the connection is up yet.
    if (!connected && !connecting && t->connect) t->connect(t->user);
    if (t->list_lobbies) t->list_lobbies(t->user);
    s.list_requested = true;
    if (!connected) status("Connecting to lobby server\xE2\x80\xA6");
}

void np_refresh_lobby_list(LauncherModel* m) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t) return;
    LobbyState& s = lobby_state();
    // Mode 1 lists without calling connect: it sets browse kind 1 and clears the status line.
    // Other modes take the connecting path.
    if (s.net_mode == 1) {
        if (t->set_browse_kind) t->set_browse_kind(t->user, 1);
        if (t->list_lobbies) t->list_lobbies(t->user);
        s.list_requested = true;
        s.net_status[0] = 0;
    } else {
        np_connect_and_list(m);
    }
    // The selection is an index into the list, and after a new request the same index could mean
    // another lobby.
    s.selected_lobby = -1;
}

void np_join_selected(LauncherModel* m) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t) return;
    LobbyState& s = lobby_state();
    if (s.selected_lobby < 0) return status("Select a lobby from the server list.");
    NetplayLobbyEntry entry{};
    if (!t->lobby_at || !t->lobby_at(t->user, s.selected_lobby, &entry))
        return status("Selected lobby is no longer available.");
    entry.address[sizeof entry.address - 1] = 0;
    // Nothing is joined yet: the password box opens empty and selected_lobby keeps its value.
    if (entry.password_required) {
        s.join_password[0] = 0;
        s.join_password_open = true;
        return;
    }
    if (!t->join_lobby) return;
    char bind[64] = {};
    // The local UDP port is prepared before the join because join_lobby takes the bind address as
    // an argument.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) < 0) return status("No free UDP port near 7778. Try again.");
    const int r = t->join_lobby(t->user, &entry, "", bind);
    if (r == -3) return status("No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    if (r != 0) return status("Could not join lobby.");
    // The "lan:" prefix marks a LAN entry and is cut from the stored endpoint: "lan:host:port" is
    // kept as "host:port". The other branch clears the endpoint so none is left from an earlier
    // LAN join.
    if (!std::strncmp(entry.address, "lan:", 4)) {
        s.lan_lobby = true;
        copy_str(s.lan_host_endpoint, sizeof s.lan_host_endpoint, entry.address + 4);
    } else {
        s.lan_lobby = false;
        s.lan_host_endpoint[0] = 0;
    }
    // An entry's limit of 0 or 1 counts as unknown, and the model supplies the room size instead.
    // A limit of 4 is used as it is.
    m->room_max_players = entry.max_players > 1 ? entry.max_players : launcher_model_netplay_room_max_players(m, s.lan_lobby);
}

// Meant to be called repeatedly: it returns at once while no launch is active. A missing game copy
// ends the launch through launch_done, whereas a failed mod commit leaves it pending.
void np_try_launch(LauncherModel* m) {
    const TessorLauncherCNetplayCallbacks* t = lobby_table(m);
    if (!t || !t->launch_record) return;
    LobbyState& s = lobby_state();
    TessorLauncherCNetplayLaunch launch{};
    if (!t->launch_record(t->user, &launch) || !launch.active) return;
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media(m));
        std::snprintf(s.net_status, sizeof s.net_status, "Cannot start: select your %s first.", media(m));
        if (t->launch_done) t->launch_done(t->user);
        return;
    }
    const TessorLauncherCModProvider* p = m->info->mod_provider;
    // A commit that failed is tried again only once the game, the mod selection or the launch changes:
    // until then the launch stays pending with the same status.
    std::string key;
    if (p && p->commit_netplay) {
        // The key joins the game path, the provider's token (0 without prepare_token) and the raw
        // launch bytes. The explicit size keeps zero bytes inside the record from cutting the key
        // short.
        key = std::string(launcher_model_rom_path(m)) + '\n' + std::to_string(p->prepare_token ? p->prepare_token(p->user) : 0) +
              '\n' + std::string(reinterpret_cast<const char*>(&launch), sizeof launch);
        if (key == s.failed_launch_key) return;
    }
    if (p && p->commit_netplay && !p->commit_netplay(p->user, launcher_model_rom_path(m))) {
        s.failed_launch_key = key;
        const char* why = p->error ? p->error(p->user) : nullptr;
        copy_str(s.mod_error, sizeof s.mod_error, why && why[0] ? why : "The mod operation failed.");
        const std::string line = std::string("Cannot start: ") +
                                 (s.mod_error[0] ? s.mod_error : "this lobby's mods could not be applied on this machine.");
        status(line.c_str());
        return;  // still pending: the next frame tries again
    }
    s.failed_launch_key.clear();
    // The record is stored in the settings before launch_done releases it, and the play action is
    // set last, once mods and settings are in place.
    m->settings.netplay_launch = launch;
    if (t->launch_done) t->launch_done(t->user);
    m->action = LAUNCHER_ACTION_PLAY;
}

void np_ingest_last_error(LauncherModel* m, const TessorLauncherCNetplayCallbacks* t) {
    if (!m || !t || !t->last_error) return;
    const char* code = t->last_error(t->user);
    if (!code || !code[0]) return;
    LobbyState& s = lobby_state();
    // The copy is needed because relay_direct and cooldown_text may be called on the same table
    // while the code is still being compared.
    const std::string c = code;  // the table's text lives only until its next call
    // Stays null for the two rejected-name codes, which have their own error fields, so net_status
    // is not overwritten for them.
    const char* text = nullptr;
    char buffer[160];
    if (c == "name_rejected") {
        copy_str(s.name_error, sizeof s.name_error, "That name can't be used. Please pick another one.");
        m->settings.player_name[0] = 0;
        s.name_prompt_open = s.name_prompt_pending = true;
    } else if (c == "lobby_name_rejected") {
        copy_str(s.lobby_name_error, sizeof s.lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        // In the three branches below, the assignment in the condition is the whole work: a hit
        // leaves text set and ends the chain.
        s.lobby_name_rejected = true;
    } else if ((text = lookup(kBeforeRelay, c.c_str()))) {
    } else if ((text = launcher_model_relay_error_text(c.c_str(), t->relay_direct ? t->relay_direct(t->user) : 0))) {
    } else if ((text = lookup(kAfterRelay, c.c_str()))) {
    } else if (c == "cooldown") {
        const char* cd = t->cooldown_text ? t->cooldown_text(t->user) : nullptr;
        std::snprintf(buffer, sizeof buffer, "Matchmaking: %s", cd && cd[0] ? cd : "Cooldown For Declining");
        text = buffer;
    } else {
        std::snprintf(buffer, sizeof buffer, "Lobby error: %s", c.c_str());
        text = buffer;
    }
    if (text) status(text);
    // Clearing comes after the code is handled, including unknown ones, so one error is not
    // reported again on the next poll.
    if (t->clear_last_error) t->clear_last_error(t->user);
}
