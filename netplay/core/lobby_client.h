// The lobby client as the host and mod runtime call it. This build has none: it is never connected
// and offers nothing; the launcher's lobby pages go through the netplay callback table instead.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The capabilities agreed for a lobby match; `active` 0 when none is agreed (always, in this build).
struct PsxLobbyMatchCaps {
    uint32_t active;
    uint32_t aspect_num;
    uint32_t aspect_den;
    char settings_fp[65];
    uint32_t mod_offer_kind;  // 1 a title settings package
    char package_id[96];
    char package_version[32];
    char feature_tokens[256];
};

// PSX_NET_LOBBY_URL when set and non-empty, else the built-in "ws://" endpoint on port 8765.
const char* psx_lobby_default_url(void);
const struct PsxLobbyMatchCaps* psx_lobby_match_caps(void);
// Word 0: a join through the lobby is active; word 88: this peer runs the ICE hub.
const uint32_t* psx_lobby_join_info(void);
int psx_lobby_handoff_active(void);
void psx_lobby_pump(void);
void psx_lobby_disconnect(void);
void psx_lobby_set_disc_fp(const char* toc_fingerprint);
const char* psx_lobby_game_version(void);
int psx_lobby_spectator_slot_base(void);
int psx_lobby_seat_valid(uint32_t seat);
int psx_lobby_mod_xfer_failed(char* out, size_t size);
int psx_lobby_json_str(const char* json, const char* key, char* out, size_t size);
int psx_lobby_replay_room(void* context, char* out, size_t size);
int psx_lobby_ingest_record(void* context, char* out, size_t size);
// -1 for no token or one under 9 bytes; else "openbios", crc 0, no message, 0.
int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* message, size_t message_size);

}  // extern "C"
