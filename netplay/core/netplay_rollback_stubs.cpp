// The inert rollback engine and scheduler: nothing to snapshot, resimulate or delay.
#include "netplay/core/netplay_core.h"

extern "C" {

// Lifecycle and per-frame hooks. They hold no state, so they can be called in any order and any
// number of times, and a shutdown without a start does nothing.
void psx_netplay_rb_bind(void) {}
void psx_netplay_rb_start(void) {}
void psx_netplay_rb_shutdown(void) {}
void psx_netplay_rb_cold_reset(void) {}
void psx_netplay_rb_poll(void) {}
void psx_netplay_rb_flush_resume(void) {}
void psx_netplay_rb_request_snap(void) {}
void psx_netplay_rb_clear_fmv_desync_hold(void) {}
void psx_netplay_rb_request_post_fmv_heal_kf(void) {}
void psx_netplay_rb_poll_replay_stall(void) {}
void psx_netplay_rb_pump(void) {}
void psx_netplay_rb_boot_dig0_note_local(void) {}
void psx_netplay_rb_boot_dig0_note_peer(void) {}
void psx_netplay_rb_tip_hold_block_quiet(void) {}
void psx_netplay_rb_finish_frame(void) {}
void psx_netplay_rb_ownership_step(void) {}
// Neither the CPU state nor the output word is touched, so after the 0 a caller must not read the
// word unless it set it beforehand.
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint32_t psx_netplay_rb_boot_dig0_mismatch_since_ms(void) { return 0; }
int psx_netplay_rb_top_level_resume_active(void) { return 0; }
int psx_netplay_rb_begin_rewind(void) { return 0; }
int psx_netplay_rb_tip_extend(void) { return 0; }
int psx_netplay_rb_rewind_suppressed(void) { return 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return 0; }
int psx_netplay_rb_fmv_media_active(void) { return 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return 0; }
int psx_netplay_rb_fmv_settle_active(void) { return 0; }
int psx_netplay_rb_fmv_desync_hold(void) { return 0; }
int psx_netplay_rb_post_fmv_heal_eligible(void) { return 0; }
int psx_netplay_rb_fmv_episode_unsafe(void) { return 0; }
int psx_netplay_rb_media_kf_probe_match(void) { return 0; }
int psx_netplay_rb_media_kf_on_ready(void) { return 0; }
int psx_netplay_rb_media_kf_busy(void) { return 0; }
int psx_netplay_rb_take_promote_sweep(void) { return 0; }
int psx_netplay_rb_fmv_unlock_grace_active(void) { return 0; }
int psx_netplay_rb_boot_dig0_gate(void) { return 0; }
// Has to match psx_netplay_rollback_mode in the core stubs, which also answers 0; the same goes
// for the resimulation query below and psx_netplay_is_resimulating.
int psx_netplay_rb_active(void) { return 0; }
int psx_netplay_rb_is_resimulating(void) { return 0; }
int psx_netplay_rb_tip_holding(void) { return 0; }
int psx_netplay_rb_tip_hold_invent_slack(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_pending(void) { return 0; }
int psx_netplay_rb_tip_hold_rereplay_from(void) { return 0; }
int psx_netplay_rb_tip_runway(void) { return 0; }
int psx_netplay_rb_ignore_peer_frame_commit(void) { return 0; }
int psx_netplay_rb_abort_resim_core_mismatch(void) { return 0; }
int psx_netplay_rb_load_pending(void) { return 0; }
int psx_netplay_rb_baseline_fork_cap(void) { return 0; }
int psx_netplay_rb_try_admit(void) { return 0; }
// Frontier and remainder are both 0, so no tick counts as confirmed and none as outstanding.
uint32_t psx_netplay_rb_confirmed_frontier(void) { return 0; }
uint32_t psx_netplay_rb_confirmed_remaining(void) { return 0; }
int psx_netplay_rb_episode_count(void) { return 0; }
// The take form and the running total agree at 0, so adding up what is taken gives the total here
// too.
uint32_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
uint32_t psx_netplay_rb_replay_ticks_total(void) { return 0; }
int psx_netplay_rb_phase(void) { return 0; }
int psx_netplay_rb_snap_count(void) { return 0; }
uint32_t psx_netplay_rb_rtt_estimate_ms(void) { return 0; }
uint32_t psx_netplay_rb_episode_target(void) { return 0; }

// The scheduler hooks drop what they are told: a stall that is set is not stored, which is why
// np_sched_admit_stall_tag below has a fixed answer.
void np_sched_bind(void) {}
void np_sched_reset_session(void) {}
void np_sched_sync_delay_from_session(void) {}
void np_sched_note_remote_hit(void) {}
void np_sched_post_admit(void) {}
void np_sched_set_admit_stall(void) {}
void np_sched_clear_admit_stall(void) {}
void np_sched_note_mispredict(void) {}
void np_sched_note_episode_boundary(void) {}
void np_sched_arm_absurd_invent_catchup(void) {}
void psx_netplay_timesync_on_episode_boundary(void) {}
// Identity mapping: simulation tick 120 is wire tick 120. The delay of 2 that
// psx_netplay_input_delay reports is not added here.
uint32_t np_sched_wire_for_sim(uint32_t tick) { return tick; }
// One of two scheduler answers that are 1 and not 0, the other being np_sched_on_remote_miss.
int np_sched_real_delay_enabled(void) { return 1; }
int np_sched_pre_admit(void) { return 0; }
// The five numbers are ignored, so each miss gets the same verdict. `why` may be null; otherwise
// it receives a literal, which the caller must neither free nor modify.
int np_sched_on_remote_miss(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const char** why) {
    if (why) *why = "stub";
    return 1;
}
// Not null, so it can be printed without a check.
const char* np_sched_admit_stall_tag(void) { return ""; }

}  // extern "C"
