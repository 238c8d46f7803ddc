// First form of the run-time code store's services to the execution core.
#include "runtime_code/code_store_hooks.h"

extern "C" {

uint32_t g_async_rfe_resume_pc = 0;
uint32_t g_exec_phase = 3;
int32_t g_call_unit_depth = 0;
uint32_t g_dirty_safe_resume_pc = 0;
uint32_t g_cosim_dirty_pump_site = 0;
int32_t g_dirty_interp_active = 0;
int32_t g_precise_mode = 0;
int32_t g_idle_note_suppress = 0;
int32_t g_ls_suppress_record = 0;

// Compiled game code runs for exactly its own addresses; nothing else can run yet.
int dirty_ram_dispatch(CPUState* cpu, uint32_t addr, uint32_t /*ret_addr*/) {
    return psx_dispatch_game_compiled ? psx_dispatch_game_compiled(cpu, addr) : 0;
}

int dirty_ram_is_dirty(uint32_t) { return 0; }
int dirty_ram_text_native_ok(uint32_t) { return 1; }
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange*, uint32_t) { return 1; }
int psx_kernel_bless_dispatchable(uint32_t) { return 1; }
void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
int psx_slice_block_impl(CPUState*, uint32_t, uint32_t, uint32_t) { return 0; }
uint32_t psx_exec_phase(void) { return g_exec_phase; }

int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t) {}
void ls_note_exception_entry(void) {}
void ds_note_thread_switch(void) {}
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
int dirty_ram_text_image_registered(void) { return 0; }
void dirty_ram_clear_image_baseline(void) {}

}  // extern "C"
