// Dispatch entry points and the dispatcher's module state.
#include "core/generated/dispatch.h"

#include "core/bios/backend.h"

extern "C" {

// The loop that finds 0 here is the outermost, which alone checks interrupts as it ends and
// flattens bails, so every way out must undo the increment.
int32_t g_psx_dispatch_depth = 0;
// While set, nested loops return with pc at the resume address, until one matches its return
// address and stack pointer or the outermost clears it.
uint32_t g_psx_call_bail = 0;
uint64_t g_psx_bail_first = 0;
uint64_t g_psx_bail_resolved = 0;
uint64_t g_psx_bail_flattened = 0;
uint64_t g_dispatch_static_hits = 0;
uint32_t g_debug_current_func_addr = 0;
// A nonzero return ends the step, and the guest goes on at r31.
PsxBiosHleHook g_psx_bios_hle_hook = nullptr;

uint32_t g_psx_last_fn_entry = 0;
uint32_t g_debug_last_store_pc = 0;
uint32_t g_psx_precise_slice = 0;
uint32_t g_psx_cps_mode = 0;

void psx_dispatch(CPUState* cpu, uint32_t addr) {
    const PsxBiosBackend* b = psx_bios_active;
    // With no such entry, pc and the registers stay as they were.
    if (b && b->dispatch) b->dispatch(cpu, addr);
}

void psx_dispatch_call(CPUState* cpu, uint32_t addr, uint32_t ret_addr) {
    const PsxBiosBackend* b = psx_bios_active;
    if (b && b->dispatch_call) b->dispatch_call(cpu, addr, ret_addr);
}

int interp_init(void) { return 0; }
int interp_step(CPUState*) { return 0; }
int interp_run(CPUState*, uint32_t) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
int interp_break_remove(uint32_t) { return 0; }
int interp_trace_count(void) { return 0; }
int interp_trace_get(uint32_t) { return 0; }
uint32_t interp_break_add(uint32_t) { return 0xFFFFFFFFu; }
void interp_break_clear_all(void) {}
void interp_trace_enable(void) {}

}  // extern "C"
