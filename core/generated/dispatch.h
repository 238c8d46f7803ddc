// Guest address dispatch: the loop to which every generated function returns, and the two entry
// points through the active BIOS backend.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

extern int32_t g_psx_dispatch_depth;       // dispatch loops active on the host stack
extern uint32_t g_psx_call_bail;           // a broken call contract is being unwound
extern uint64_t g_psx_bail_first;          // contracts found broken
extern uint64_t g_psx_bail_resolved;       // bails that ended at their own return address
extern uint64_t g_psx_bail_flattened;      // bails continued by the outermost loop
extern uint64_t g_dispatch_static_hits;    // calls made from the BIOS dispatch table
extern uint32_t g_debug_current_func_addr; // key of the BIOS table entry last called

typedef int (*PsxBiosHleHook)(CPUState* cpu, uint32_t phys_addr);
extern PsxBiosHleHook g_psx_bios_hle_hook;

// Run guest code from `addr` until the guest stops / until it returns to `ret_addr` with the stack
// pointer it started with. Both do nothing without an active BIOS backend.
void psx_dispatch(CPUState* cpu, uint32_t addr);
void psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t ret_addr);

// Inert interpreter interface kept for outside callers.
int interp_init(void);
int interp_step(CPUState* cpu);
int interp_run(CPUState* cpu, uint32_t max_steps);
int interp_hit_breakpoint(void);
int interp_break_remove(uint32_t addr);
int interp_trace_count(void);
int interp_trace_get(uint32_t index);
uint32_t interp_break_add(uint32_t addr);
void interp_break_clear_all(void);
void interp_trace_enable(void);

// Globals every generated function touches.
extern uint32_t g_psx_last_fn_entry;     // guest address of the last generated function entered
extern uint32_t g_debug_last_store_pc;   // address of the store about to store
extern uint32_t g_psx_precise_slice;     // the precise slice is armed
extern uint32_t g_psx_cps_mode;          // generated code is in continuation-passing form

}  // extern "C"
