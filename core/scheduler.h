// The run loop: the one call in which the whole guest runs, and the non-local escapes back into it
// (guest thread switches, resuming a loaded save state, returning to the lobby).
#pragma once

#include <csetjmp>
#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    PSX_ESCAPE_NONE = 0,
    PSX_ESCAPE_THREAD_SWITCH = 1,
    PSX_ESCAPE_RESUME_AT = 2,
    PSX_ESCAPE_FINISHED = 3,
    PSX_ESCAPE_LOBBY = 4,
    PSX_ESCAPE_FATAL = 5,
};

struct PsxSchedEscape {
    uint32_t kind;
    uint32_t target_tcb;
    uint32_t resume_pc;
};

extern jmp_buf g_scheduler_jmpbuf;
extern PsxSchedEscape g_sched_escape;
extern uint8_t g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;
extern uint8_t g_sched_top_level_resume;
extern uint8_t g_sched_restore_edge_check;
extern uint8_t g_return_to_lobby_req;
extern uint64_t g_sched_escape_seq;
extern uint32_t g_sched_escape_ring[256][9];

extern uint32_t g_bail_first_site_ra, g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp,
    g_bail_first_frame, g_bail_first_in_exc;
extern uint32_t g_ra_tw_latched, g_ra_tw_site, g_ra_tw_pc, g_ra_tw_prev_ra, g_ra_tw_frame, g_ra_tw_in_exc,
    g_ra_tw_sp;

void psx_scheduler_run(CPUState* cpu);
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
int psx_is_dispatchable(uint32_t pc);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* unique);
void psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site);

// Appends a thread-switch record to the escape ring.
void psx_sched_escape_ring_append(CPUState* cpu, uint32_t tcb_left, uint32_t tcb_entered);

}  // extern "C"
