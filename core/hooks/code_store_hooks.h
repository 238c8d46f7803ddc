// What the execution core asks of the run-time code store: dispatch of guest code without a compiled
// form, code-change answers, the precise slice, the lockstep shadow and the overlay loader's escape
// clean-up; runtime_code/ defines them.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"
#include "core/generated/game_dispatch.h"

extern "C" {

int dirty_ram_dispatch(CPUState* cpu, uint32_t addr, uint32_t ret_addr);
// The compiled function that dirty_ram_dispatch would run at addr first, entered as it would, when its
// memo still knows it: 1 when it ran, else 0 with nothing done (take the full road then).
int dirty_ram_dispatch_memo(CPUState* cpu, uint32_t addr);
int dirty_ram_is_dirty(uint32_t addr);
int dirty_ram_text_native_ok(uint32_t phys);
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count);
int psx_kernel_bless_dispatchable(uint32_t phys);
void psx_segment_miss_record_kind(uint32_t addr, uint32_t key, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
int psx_slice_block_impl(CPUState* cpu, uint32_t block, uint32_t insn_count, uint32_t flag);

extern uint32_t g_async_rfe_resume_pc;   // written by the precise slice only
extern uint32_t g_exec_phase;            // 1 interpreter, 2 overlay, 3 compiled code, 4 GPU
uint32_t psx_exec_phase(void);
extern int32_t g_call_unit_depth;
extern uint32_t g_dirty_safe_resume_pc;
extern uint32_t g_cosim_dirty_pump_site;
extern int32_t g_dirty_interp_active;
extern int32_t g_precise_mode;
extern int32_t g_idle_note_suppress;
extern int32_t g_ls_suppress_record;

// The guest address of the native overlay call in progress (0 when none), for the cycle profile.
uint32_t overlay_loader_native_inprogress(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_loader_shadow_escape_fixup(uint64_t handler_epoch);
void ls_note_exception_entry(void);
void ds_note_thread_switch(void);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
int dirty_ram_text_image_registered(void);
void dirty_ram_clear_image_baseline(void);

// The game's compiled lookup, defined by the game's generated dispatch unit when it is linked.
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr) __attribute__((weak));

}  // extern "C"
