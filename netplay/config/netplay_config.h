// The netplay settings of one run: built-in defaults, then the PSX_NET_* environment, then the command
// line and the launcher's hand-off (both applied by the host). The record lives in memory only.
#pragma once

#include <cstdint>

extern "C" {

struct PsxNetplayConfig {
    int32_t enabled;
    int32_t slot;
    int32_t aux_flag_a;
    int32_t aux_value_a;
    int32_t host_spectates;
    int32_t seat_map_valid;
    int32_t seat_map[8];
    int32_t seat_map_aux;
    int32_t slots;
    int32_t seats;
    int32_t slot_mask;
    int32_t input_player;
    int32_t delay;
    int32_t prediction;
    int32_t aux_flag_b;
    int32_t aux_flag_c;
    int32_t ice_hub;
    int32_t force_turn;
    int32_t transport;  // 0 direct UDP to `peer`, 1 ICE, 2 LAN
    int32_t mode;       // 1 rollback, 0 delay-based lockstep
    int32_t guest_memcard;
    char content_fp[65];  // empty, or 64 lower-case hexadecimal digits
    uint32_t session_id;
    char bind[64];
    char peer[64];
};

void psx_netplay_config_defaults(struct PsxNetplayConfig* cfg);
// Lays the PSX_NET_* variables over `cfg`, then turns rollback off when the title profile forbids it.
void psx_netplay_apply_env(struct PsxNetplayConfig* cfg);

}  // extern "C"

// Copies `text` into a 64-byte address field: at most 63 characters, always terminated.
void netplay_config_copy_address(char (&field)[64], const char* text);
