// The host's side of a netplay match: the admission barrier it waits at once per frame, the one soft
// exit that ends a match, and the report of a start that failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "netplay/config/netplay_config.h"
#include "sio/sio.h"

extern "C" {
extern int32_t g_netplay_from_lobby;               // the match came from the launcher's lobby
extern const char* g_netplay_exit_reason_text;     // the sentence for the last end of a match, or null

// Waits until the netplay core admits the next frame or the match ends; at once when netplay is off.
void netplay_barrier_admit(int unused);
// Ends the match. Returns only for a match from the lobby (a return to the lobby is then requested);
// otherwise the process ends: status 1 for a failure, 0 when the player chose to leave.
void netplay_soft_exit(const char* reason);
}

// Writes and logs why a start failed; the sentence stays readable until the next failure.
const char* netplay_start_failure(int code, const PsxNetplayConfig& cfg);

// The calls the barrier and the soft exit make into the netplay core and the host; the defaults are
// this build's inert core and the real host. A test build swaps in a fake.
struct NetplayMatchOps {
    int (*active)();
    int (*is_running)();
    void (*admit_wait_info)(char* stall, size_t size, uint32_t* sim, int32_t* lead);
    void (*pump)();
    void (*touch_peer_liveness)();
    int (*peer_disconnected)(uint32_t timeout_ms);
    uint32_t (*liveness_timeout_ms)();
    int (*in_load_barrier)();
    uint32_t (*boot_mismatch_since_ms)();
    int (*consume_load_apply_failed)();
    int (*input_desync)(uint32_t* tick, uint32_t* local, uint32_t* remote);
    int (*needs_local_sample)();
    int (*tip_holding)();
    void (*stage_local)(const PsxNetPad* pad);
    int (*poll_admit)();
    void (*flush_resume)();
    void (*wait_recv)(int);
    void (*link_diag)(char* out, size_t size);
    void (*shutdown)();
    uint64_t (*now_ms)();
    void (*sleep_ms)(uint32_t ms);
    // 0 nothing, 1 the window was closed, 2 Escape was pressed (windowed runs only).
    int (*poll_host_events)();
    void (*end_process)(int status);
};
const NetplayMatchOps& netplay_default_match_ops();
// Replaces the ops (null restores the defaults) and forgets the cached stall limit.
void netplay_set_match_ops(const NetplayMatchOps* ops);
// PSX_NET_ADMIT_STALL_MS, read once: 2,000..600,000 as given, else 20,000.
uint32_t netplay_admit_stall_limit_ms();
