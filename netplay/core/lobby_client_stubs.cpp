// The inert lobby client: never connected, nothing offered. Only the default endpoint does real work.
#include "netplay/core/lobby_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A deployment setting: a lobby server on this machine unless PSX_NET_LOBBY_URL names another.
constexpr const char* kDefaultLobbyUrl = "ws://localhost:8765";

// Large enough for every record a lobby client fills (the join record reads up to word 88).
const uint32_t kZeroRecord[128] = {};
// Value-initialised, so `active` and both aspect words are 0; a caller has to test `active` before
// it divides by `aspect_den`.
const PsxLobbyMatchCaps kNoMatchCaps = {};

// Bounded copy shared by the functions below that fill a caller's buffer. A null `out` or a size
// of 0 is skipped; otherwise snprintf cuts the text to size - 1 bytes and still ends it with a
// NUL, so a size of 5 turns "openbios" into "open".
void write_text(char* out, size_t size, const char* text) {
    if (out && size > 0) std::snprintf(out, size, "%s", text);
}

}  // namespace

extern "C" {

// The environment is read on each call and nothing is cached, so a changed variable shows up on
// the next call. The result is either the environment's own storage or a literal: a caller must
// not free it or write to it, and should copy it if it has to outlive later environment changes.
const char* psx_lobby_default_url(void) {
    const char* v = std::getenv("PSX_NET_LOBBY_URL");
    return v && *v ? v : kDefaultLobbyUrl;
}

// These commands keep no state, so a preference set here does not reach the getters below: after
// psx_lobby_set_relay_host_pref, psx_lobby_relay_host_pref still answers 0. They return nothing,
// so a caller cannot tell from them that no work was done.
void psx_lobby_disconnect(void) {}
void psx_lobby_set_display_name(void) {}
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(void) {}
void psx_lobby_set_disc_fp(const char*) {}
void psx_lobby_set_max_slots(void) {}
void psx_lobby_set_relay_host_pref(void) {}
void psx_lobby_host_relay_release_port(void) {}
void psx_lobby_set_relay_via_ice_pref(void) {}
void psx_lobby_ice_discard(void) {}
void psx_lobby_ice_destroy_agent(void) {}
void psx_lobby_set_allow_spectators(void) {}
void psx_lobby_set_mod_offer(void) {}
void psx_lobby_mod_xfer_cancel(void) {}
void psx_lobby_set_local_match_caps(void) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(void) {}
void psx_lobby_set_bios_offer(void) {}
void psx_lobby_set_memcard_offer(void) {}
void psx_lobby_automatch_refuse_local(void) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_set_last_error(void) {}
void psx_lobby_clear_launch_pending(void) {}

// Here 0 stands for no, none or idle. The counts matter most: with a count of 0 a loop over the
// entries ends before it asks for one, and a getter called anyway answers 0 as well.
int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
int psx_lobby_list_count(void) { return 0; }
int psx_lobby_list_get(void) { return 0; }
int psx_lobby_online_count(void) { return 0; }
int psx_lobby_online_get(void) { return 0; }
int psx_lobby_relay_host_pref(void) { return 0; }
int psx_lobby_host_relay_status(void) { return 0; }
int psx_lobby_relay_via_ice_pref(void) { return 0; }
int psx_lobby_ice_available(void) { return 0; }
int psx_lobby_host_ice_status(void) { return 0; }
int psx_lobby_ice_take_guest_agent(void) { return 0; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int psx_lobby_max_spectators(void) { return 0; }
int psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_need_mods_count(void) { return 0; }
int psx_lobby_need_mods_get(void) { return 0; }
int psx_lobby_need_mods_can_transfer(void) { return 0; }
int psx_lobby_encode_match_caps(void) { return 0; }
int psx_lobby_decode_match_caps(void) { return 0; }
int psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_get(void) { return 0; }
int psx_lobby_server_chat_count(void) { return 0; }
int psx_lobby_server_chat_get(void) { return 0; }
int psx_lobby_member_is_host(void) { return 0; }
int psx_lobby_poll_signal(void) { return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_automatch_available(void) { return 0; }
int psx_lobby_automatch_ruleset_count(void) { return 0; }
int psx_lobby_automatch_ruleset_get(void) { return 0; }
int psx_lobby_automatch_state(void) { return 0; }
int psx_lobby_automatch_queued_secs(void) { return 0; }
int psx_lobby_automatch_pool(void) { return 0; }
int psx_lobby_automatch_found_get(void) { return 0; }
int psx_lobby_automatch_room(void) { return 0; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int psx_lobby_chat_count(void) { return 0; }
int psx_lobby_chat_get(void) { return 0; }
int psx_lobby_handoff_active(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

// Requests answer -1 instead of 0, so a caller can tell a refused action from one that went
// through. The slot queries in this group use -1 too, because 0 could be read as a real slot.
int psx_lobby_connect(void) { return -1; }
int psx_lobby_create(void) { return -1; }
int psx_lobby_join(void) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_ice_take_hub(void) { return -1; }
int psx_lobby_kick(void) { return -1; }
int psx_lobby_spectator_slot(void) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_move_member(void) { return -1; }
int psx_lobby_mod_xfer_start(void) { return -1; }
int psx_lobby_mod_xfer_progress(void) { return -1; }
int psx_lobby_set_match_caps(void) { return -1; }
int psx_lobby_member_latency_ms(void) { return -1; }
int psx_lobby_send_server_chat(void) { return -1; }
int psx_lobby_send_signal(void) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_set_ready(const void*) { return -1; }
int psx_lobby_send_chat(void) { return -1; }
int psx_lobby_report_chat(void) { return -1; }
int psx_lobby_set_blocks(void) { return -1; }
int psx_lobby_automatch_request_rulesets(void) { return -1; }
int psx_lobby_automatch_queue(void) { return -1; }
int psx_lobby_automatch_cancel(void) { return -1; }
int psx_lobby_automatch_accept(void) { return -1; }
int psx_lobby_seat_move_self(void) { return -1; }
int psx_lobby_seat_swap_request(void) { return -1; }
int psx_lobby_seat_swap_respond(void) { return -1; }
int psx_lobby_request_start(void) { return -1; }
int psx_lobby_ready_message(void) { return -1; }
int psx_lobby_start_message(void) { return -1; }

// Literals with static storage: the pointer is never null, so it can go straight to strlen or
// "%s", and it must not be freed.
const char* psx_lobby_display_name(void) { return ""; }
const char* psx_lobby_player_id(void) { return ""; }
const char* psx_lobby_disc_fp(void) { return ""; }
const char* psx_lobby_ice_launch_error(void) { return ""; }
const char* psx_lobby_host_player_id(void) { return ""; }
const char* psx_lobby_automatch_error(void) { return ""; }

// The word records share one constant array, so a caller cannot tell them apart by address and
// must not cast the const away to fill one in: the change would show in the others.
const uint32_t* psx_lobby_join_info(void) { return kZeroRecord; }
const PsxLobbyMatchCaps* psx_lobby_match_caps(void) { return &kNoMatchCaps; }
const uint32_t* psx_lobby_mod_offer(void) { return kZeroRecord; }
const uint32_t* psx_lobby_turn_credentials(void) { return kZeroRecord; }
const uint32_t* psx_lobby_bios_offer(void) { return kZeroRecord; }
const uint32_t* psx_lobby_memcard_offer(void) { return kZeroRecord; }

const char* psx_lobby_game_version(void) { return "0.1.1"; }
// Lies well above the player seats, so slot numbers from 64 up fail psx_lobby_seat_valid and
// cannot be mistaken for a player.
int psx_lobby_spectator_slot_base(void) { return 64; }
// Seats 0 to 7 pass. The parameter is unsigned, so a -1 handed in wraps to 4294967295 and fails
// without a test of its own.
int psx_lobby_seat_valid(uint32_t seat) { return seat < 8 ? 1 : 0; }

// The buffer is written even though the answer is 0, so a caller that prints it regardless does
// not read stale bytes.
int psx_lobby_mod_xfer_failed(char* out, size_t size) {
    write_text(out, size, "");
    return 0;
}

// Neither the JSON nor the key is looked at, so 0 comes back even for a key that is present.
int psx_lobby_json_str(const char*, const char*, char* out, size_t size) {
    write_text(out, size, "");
    return 0;
}

// The reason takes 30 characters plus the NUL, so a buffer under 31 bytes gets it cut; the -1 does
// not depend on whether it fitted. The context is ignored.
int psx_lobby_replay_room(void*, char* out, size_t size) {
    write_text(out, size, "this build has no lobby client");
    return -1;
}

int psx_lobby_ingest_record(void*, char* out, size_t size) {
    write_text(out, size, "this build has no lobby client");
    return -1;
}

// Settles on the same BIOS whatever token comes in: the token is both input and output, and its
// old text is overwritten without being read.
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* message, size_t message_size) {
    // "openbios" is 8 characters plus the NUL, hence 9. The test comes before any write, so on -1
    // the checksum and the message keep what the caller had in them.
    if (!token || token_size < 9) return -1;
    write_text(token, token_size, "openbios");
    if (crc) *crc = 0;
    write_text(message, message_size, "");
    return 0;
}

}  // extern "C"
