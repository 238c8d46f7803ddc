// Dispatch of guest code that has no trustworthy compiled form: compiled game code while its RAM
// still matches, then a native overlay, then the interpreter, block after block; interrupt pumps
// while interpreting; the contract of calls between interpreted and compiled code; bounded spans
// for mods. Main thread only.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    DIRTY_RAM_PC_TABLE_SLOTS = 262144,
    DIRTY_RAM_PC_TABLE_PROBES = 128,
    DIRTY_RAM_INSN_GUARD = 1000000,
    DIRTY_RAM_PUMP_GAP = 4096,
    DIRTY_RAM_DEBUG_POLL = 4096,
    DIRTY_RAM_ENTRY_POLL_PERIOD = 64,
    DIRTY_RAM_REC_LIMIT_DEFAULT = 256,
    DIRTY_RAM_REC_LIMIT_MIN = 32,
};

// Pump sites: where the interpreter's dispatch checks interrupts.
enum : uint32_t {
    PUMP_SITE_TRANSFER = 1,
    PUMP_SITE_STOP = 2,
    PUMP_SITE_BOUNDARY = 3,
    PUMP_SITE_GUARD = 4,
    PUMP_SITE_CALL_RETURN = 5,
    PUMP_SITE_LEAVE = 6,
    PUMP_SITE_SLICE = 7,
};

// Span failure codes.
enum : uint32_t {
    SPAN_FAIL_PC_ZERO = 1,
    SPAN_FAIL_LEFT = 2,
    SPAN_FAIL_BAIL = 3,
    SPAN_FAIL_BUDGET = 4,
    SPAN_FAIL_UNRUNNABLE = 5,
    SPAN_FAIL_ARGS = 6,
    SPAN_FAIL_RETURN = 7,
};

struct DirtyRamPcEntry {
    uint32_t addr;
    uint64_t dispatches;
    uint64_t insns;
    uint64_t fresh_entries;
    uint32_t resident_crc;
    uint8_t crc_valid;
    uint32_t entry_ra;
};

struct DirtyRamSpanFailure {
    uint32_t code, pc, start, end, ra, target;
    uint64_t insns;
};

extern int32_t g_dirty_interp_active;
extern uint32_t g_exec_phase;
extern uint32_t g_dirty_interp_chain_target;
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;
extern uint64_t g_dirty_pump_count, g_dirty_pump_max_gap_insns;
// 0 runs every instruction through exec_one_fetched (the quick path off, for comparisons).
extern int32_t g_dirty_quick_path;
extern uint64_t g_dirty_ram_blocks_run, g_dirty_window_dispatches, g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_ram_guard_yields, g_dirty_ram_unsupported_midblock, g_sentinel_reach_dirty;
extern uint32_t g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns;
extern uint32_t g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn;
extern const char* g_dirty_ram_last_unsupported_reason;
extern uint8_t g_pczero_latched;
extern uint32_t g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe, g_pczero_dirty_safe;
extern uint64_t g_pczero_count;
extern DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SLOTS];
extern uint32_t g_nl_exit_code;
extern int32_t g_mixed_depth;

int dirty_ram_dispatch(CPUState* ctx, uint32_t address, uint32_t stop);
// dirty_ram_dispatch's road to a compiled function it entered before, kept while its text check
// would pass again: 1 when it ran the function, else 0 with nothing done.
int dirty_ram_dispatch_memo(CPUState* ctx, uint32_t address);
int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_get(uint32_t* lo_out, uint32_t* hi_out);
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_last_failure(uint32_t* dst);  // eight 32-bit words
void dirty_ram_irq_ambient_resync_after_restore(void);
int dirty_ram_pump_boundary(CPUState* ctx, uint32_t resume, uint32_t site);
// dirty_ram_pump_boundary where the caller took psx_check_interrupts_idle_first at `resume` (due
// there, with the idle switch's check) and it answered 0: the pump's counts and the check's rest.
int dirty_ram_pump_idle_rest(CPUState* ctx, uint32_t resume, uint32_t site);
int dirty_ram_interp_is_active(void);
uint32_t psx_exec_phase(void);

int interp_enter_compiled(CPUState* ctx, uint32_t target);
int psx_call_contract(CPUState* ctx, uint32_t return_address, uint32_t sp_at_call);
int dirty_ram_finish_call_return(CPUState* ctx, uint32_t return_address, uint32_t* next_out);
int is_local_dirty_target(uint32_t target);
int dispatch_nonlocal_call(CPUState* ctx, uint32_t target, uint32_t return_address, uint32_t* next_out);

// The recursion limit as read from PSX_RECURSION_LIMIT.
uint32_t dirty_ram_recursion_limit(void);

}  // extern "C"
