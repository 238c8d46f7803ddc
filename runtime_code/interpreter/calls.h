// Between the interpreter and its dispatcher: the call path of JAL and JALR, and the interrupt taken
// after a COP0 write. Internal to runtime_code/.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

// A call from interpreted code at `call_pc` to `target`, after the link register and the delay slot.
// Returns 1 when the block ends (the pc word holds the next address), 0 when interpretation goes on
// at *next_out (the return address).
int dirty_ram_interp_call(CPUState* ctx, uint32_t call_pc, uint32_t target, bool jalr, uint32_t link_reg,
                          uint32_t* next_out);
// Whether a call from interpreted code can reach neither compiled code, a native overlay nor a span's
// rules just now: dirty_ram_interp_call then only sets the pc word to a target that
// is_local_dirty_target finds and that JALR names or that looks decodable, and ends the block.
bool dirty_ram_interp_calls_stay_interpreted(void);

// g_dirty_ram_insns_run at the dispatcher's last interrupt check point (its pump).
extern uint64_t g_dirty_last_pump_insns;

// Takes a software interrupt made deliverable by a COP0 write at `pc`; 1 when control went elsewhere.
int dirty_ram_interp_cop0_interrupt(CPUState* ctx, uint32_t pc);
