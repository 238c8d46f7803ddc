// The records the host's netplay table fills for the lobby pages. Texts end within their field (a
// field filled to its last byte ends there); the pages read them only through lobby_field().
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {

struct NetplayLobbyEntry {
    char address[128];  // "lan:" and the host endpoint for a LAN lobby
    char id[64];
    char name[96];
    char host_name[64];
    int32_t players;
    int32_t max_players;
    int32_t password_required;
};

struct NetHostIp {
    char address[64];
    char label[64];
};

struct NetplayMemberInfo {
    int32_t slot;  // seat for players, wire slot for spectators
    char name[64];
    char account_id[40];
    int32_t ready;
    int32_t is_host;
    int32_t latency_ms;  // negative: unknown
    int32_t is_self;
    int32_t bios_known;
    int32_t has_scph_bios;
    int32_t uses_openbios;
    int32_t spectator;
    int32_t memcard_capable;
    int32_t memcard_present;
    int32_t memcard_offered;
    char country[4];
    int32_t mods_known;
    int32_t missing_mods;
    int32_t missing_files;
    char files[256];  // "package/feature" pairs joined by ';'
};

struct NetplayChatLine {
    char sender[64];
    char message_id[40];
    char account_id[40];
    char text[256];  // as written (storage form)
    int32_t from_self;
    int32_t system;
    int32_t serial;
};

struct NetplayModPlanEntry {
    char package_id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char status[96];
    int32_t builtin;
    char host_runs[192];  // lines joined by '\n'
    char features[192];   // feature ids joined by ','
};

}  // extern "C"

// A record's text field as a string, never reading past the field.
template <size_t N>
std::string lobby_field(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return std::string(field, n);
}
