// Lockstep shadows: a run of guest code (compiled or native) records every bus access in a trace;
// the interpreter replays the same code against the trace and the two are compared. The overlay
// dispatcher's record/replay pair, the function shadow and the block shadow share the trace.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    LS_TRACE_MAX = 65536,
    LS_DIV_TRACE_MAX = 48,
    LSF_REPLAY_STEP_LIMIT = 250000,
    LS_BLOCK_REPLAY_LIMIT = 511,
};

enum : int32_t { LS_MODE_OFF = 0, LS_MODE_RECORD = 1, LS_MODE_REPLAY = 2 };

struct LsTraceEntry {
    uint8_t kind;  // 0 read, 1 write
    uint8_t size;
    uint32_t addr;
    uint32_t value;
};

extern int32_t g_ls_mode;
extern int32_t g_ls_suppress_record;
extern int32_t g_ls_dirty_observe;

// Record/replay of one native call.
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* count_out, int* saw_exception_out);
void ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* idx_out, uint32_t* kind_out, uint32_t* pc_out, uint32_t* addr_out,
                         uint32_t* exp_out, uint32_t* act_out);
void ls_shadow_abort(void);
void ls_note_exception_entry(void);
void ls_note_replay_pc(uint32_t pc);  // the instruction being replayed, for mismatch reports

// The bus's hooks.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t size, uint32_t value);

int ls_suppress_begin(void);
int ls_suppress_end(void);

void ls_set_window(int frame_lo, int frame_hi);
void ls_set_record_only(int flag);
void ls_func_set_window(int frame_lo, int frame_hi);
void ls_func_set_record_only(int flag);

// Instrumentation entry points of generated code built with lockstep checks.
void ls_at_leader(uint32_t block_address, const CPUState* cpu_state_copy);
void ls_func_enter(uint32_t address, int flag);
void ls_func_exit(uint32_t address, CPUState* ctx, int ran);

int ls_get_diverge_json(char* buffer, int size);
int ls_get_func_json(char* buffer, int size);

// The trace as recorded (tests and diagnostics).
uint32_t ls_trace_count(void);
int ls_trace_overflowed(void);

}  // extern "C"

// The function shadow around a compiled game call made from the interpreter's dispatch.
// lsf_may_arm is false while no shadow is set up (or its difference was found): lsf_arm then arms nothing.
bool lsf_may_arm();
bool lsf_arm(CPUState* ctx, uint32_t entry);
void lsf_finish(CPUState* ctx, uint32_t entry, int ran);
