// The inert netplay core: the answers the runtime's callers take as "no netplay".
#include <cstdio>
#include <cstring>

#include "netplay/core/netplay_core.h"

namespace {

// A size of 3 yields "of"; a null or zero-sized buffer is left alone.
void write_off(char* out, size_t size) {
    if (out && size > 0) std::snprintf(out, size, "off");
}

}  // namespace

extern "C" {

// The state queries have to agree with each other: a caller may test any one of them, and a single
// nonzero answer would send it into a session that was never started.
int psx_netplay_active(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
// Slot and port are -1 because 0 is a real seat number.
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_local_port(void) { return -1; }
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_seat_count(void) { return 0; }
int psx_netplay_peer_seats(void) { return 0; }
int psx_netplay_content_note(void) { return 0; }
int psx_netplay_sim_pad(void) { return 0; }
const char* psx_netplay_transport_name(void) { return "none"; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_ice_stash_from_lobby(void) { return 0; }
int psx_netplay_ice_stash_held(void) { return 0; }
void psx_netplay_ice_stash_discard(void) {}
void psx_netplay_diag_tick(void) {}
void psx_netplay_present_local_view(void) {}
void psx_netplay_local_view_clear(void) {}
int psx_netplay_local_view_shed(void) { return 0; }
int psx_netplay_local_view(uint32_t, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return 0; }
int psx_netplay_start(const PsxNetplayConfig*) { return -1; }
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_stage_local(const PsxNetPad*) {}
void psx_netplay_pad_trace_dev(const void*, int) {}
void psx_netplay_bind_cpu(CPUState*) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
void psx_netplay_wait_recv(int) {}
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
int psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }

// PlayStation pad bits are active low, so 0xFFFF means no button is held. A caller that uses the
// value without checking the 0 result sees an idle pad, not sixteen pressed buttons.
int psx_netplay_live_pad_buttons(uint16_t* out) {
    if (out) *out = 0xFFFF;
    return 0;
}

int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) { return 0; }
int psx_netplay_peer_disconnected(uint32_t) { return 0; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
int psx_netplay_request_save(void) { return 0; }
int psx_netplay_request_load(void) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
// Unlike the queries around it this answers 1, so a loop that polls until it gets a nonzero answer
// ends on its first call.
int psx_netplay_poll_admit(void) { return 1; }
int psx_netplay_input_delay(void) { return 2; }

void psx_netplay_link_diag(char* out, size_t size) { write_off(out, size); }

// Each output is optional, and those given are always written, so the caller needs no initial
// values.
void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* sim, int32_t* lead) {
    write_off(stall, size);
    if (sim) *sim = 0;
    if (lead) *lead = 0;
}

int psx_netplay_diag_snapshot(char* out, size_t size, uint32_t* a, uint32_t* b) {
    write_off(out, size);
    if (a) *a = 0;
    if (b) *b = 0;
    return 0;
}

// Works in place, and a second pass changes nothing: snapped values are already at the centre.
void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->valid = 1;
    // Has to come before the digital test, so that an unknown type such as 7 also gets its sticks
    // centred.
    if (pad->type > 3) pad->type = 0;
    if (pad->type == 0) {
        std::memset(pad->analog, 0x80, sizeof pad->analog);
        return;
    }
    // Type 3 snaps only analog[0] and leaves the other three as they are; types 1 and 2 snap all
    // four.
    const int snapped = pad->type == 3 ? 1 : 4;
    // The window is 128 - 23 to 128 + 23, both ends included: 105 becomes 128, while 104 is kept.
    // Small stick drift therefore yields the same bytes each time.
    for (int i = 0; i < snapped; ++i)
        if (pad->analog[i] >= 105 && pad->analog[i] <= 151) pad->analog[i] = 128;
}

// Not a no-op like its neighbours: the work is handed to the SIO module.
void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(1); }

// Only the copy is altered, so the running CPU keeps its pc. Two states that differ in nothing but
// pc come out equal in `dst`. The two must not overlap, since memcpy is used.
void psx_netplay_rb_cpu_for_present_digest(CPUState* dst, const CPUState* src) {
    if (!dst || !src) return;
    std::memcpy(dst, src, sizeof *dst);
    // The word after the general registers says where the guest was interrupted, not what it computed.
    dst->pc = 0;
}

}  // extern "C"
