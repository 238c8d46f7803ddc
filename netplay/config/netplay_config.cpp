/*
 * Fills a netplay settings record with defaults and then lays environment variables over it. Unset
 * and empty variables leave their field alone, so psx_netplay_config_defaults has to run first.
 * The rollback check at the end asks the registered title profile, and without one rollback counts
 * as supported, so a profile must be registered before psx_netplay_apply_env for its refusal to
 * count.
 */
#include "netplay/config/netplay_config.h"

#include <cstdlib>
#include <cstring>

#include "netplay/config/title_profiles.h"

namespace {

bool set(const char* v) { return v && *v; }

// A leading sign and decimal digits; parsing stops at the first other character, no digits read 0.
int32_t leading_decimal(const char* v) {
    bool negative = false;
    if (*v == '+' || *v == '-') negative = *v++ == '-';
    // Unsigned arithmetic makes overflow wrap instead of being undefined: "4294967295" reads as
    // -1.
    uint32_t n = 0;
    while (*v >= '0' && *v <= '9') n = n * 10u + uint32_t(*v++ - '0');
    return int32_t(negative ? 0u - n : n);
}

// Takes no sign, so "-5" reads 0, and keeps the low 32 bits: "4294967297" gives 1.
uint32_t leading_unsigned(const char* v) {
    uint64_t n = 0;
    while (*v >= '0' && *v <= '9') n = n * 10u + uint64_t(*v++ - '0');
    return uint32_t(n);
}

void read_int(const char* name, int32_t& field) {
    // Text without digits still overwrites the field, with 0.
    if (const char* v = std::getenv(name); set(v)) field = leading_decimal(v);
}

bool one_of(const char* v, const char* a, const char* b) { return std::strcmp(v, a) == 0 || std::strcmp(v, b) == 0; }

}  // namespace

void netplay_config_copy_address(char (&field)[64], const char* text) {
    std::memset(field, 0, sizeof field);
    if (text) std::strncpy(field, text, sizeof field - 1);
}

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    std::strcpy(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    // A value starting with 0 does not clear enabled, unlike guest_memcard below.
    if (const char* v = std::getenv("PSX_NETPLAY"); set(v) && v[0] != '0') cfg->enabled = 1;
    read_int("PSX_NET_SLOT", cfg->slot);
    read_int("PSX_NET_SLOTS", cfg->slots);
    read_int("PSX_NET_INPUT_PLAYER", cfg->input_player);
    read_int("PSX_NET_DELAY", cfg->delay);
    read_int("PSX_NET_PREDICTION", cfg->prediction);
    if (const char* v = std::getenv("PSX_NET_SESSION_ID"); set(v)) cfg->session_id = leading_unsigned(v);
    if (const char* v = std::getenv("PSX_NET_BIND"); set(v)) netplay_config_copy_address(cfg->bind, v);
    if (const char* v = std::getenv("PSX_NET_PEER"); set(v)) netplay_config_copy_address(cfg->peer, v);
    if (const char* v = std::getenv("PSX_NET_TRANSPORT"); set(v)) {
        // Other spellings, such as "Ice", keep the earlier transport.
        if (one_of(v, "ice", "ICE")) cfg->transport = 1;
        else if (one_of(v, "lan", "LAN")) cfg->transport = 2;
    }
    if (const char* v = std::getenv("PSX_NET_FORCE_TURN"); set(v) && v[0] != '0') cfg->force_turn = 1;
    if (const char* v = std::getenv("PSX_NET_MODE"); set(v)) {
        if (one_of(v, "rollback", "rb")) cfg->mode = 1;
        else if (one_of(v, "delay", "delay-sync")) cfg->mode = 0;
    }
    if (const char* v = std::getenv("PSX_NET_GUEST_MEMCARD"); set(v)) cfg->guest_memcard = v[0] == '0' ? 0 : 1;
    if (const char* v = std::getenv("PSX_NET_HOST_SPECTATES"); set(v)) cfg->host_spectates = v[0] == '0' ? 0 : 1;
    // Must follow PSX_NET_MODE, which could otherwise switch rollback back on.
    if (!psx_mod_netplay_rollback_supported()) cfg->mode = 0;
}

}  // extern "C"
