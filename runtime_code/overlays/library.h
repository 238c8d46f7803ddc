// Native libraries shared by the overlay loader and BIOS modules: opening them, finding their
// exports, the platform tag used in cache paths, and the callback table handed to each library with
// the interrupt-check and cycle-charge services behind its slots. The core's view is
// core/hooks/native_library_hooks.h.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"
#include "core/hooks/native_library_hooks.h"

extern "C" {

void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc);
void overlay_cpu_charge(uint32_t cycles);
void psx_native_bad_entry(CPUState* ctx, uint32_t owner, uint32_t pc);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint64_t* count);
void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit);
void overlay_loader_get_irq_suppress(int* on, uint32_t* rate_limit, uint64_t* suppressed);
void overlay_loader_get_ci_skip_diag(uint64_t* out6);

}  // extern "C"

// Internal to runtime_code/.
void overlay_library_read_switches();
bool overlay_library_take_bad_entry();  // the flag set by a library during the last native call
void overlay_library_reset_budget_clock();
extern int32_t g_overlay_shadow_running;  // a shadow comparison is running
