// Precise slices of compiled game blocks (see precise_slice.cpp) and their statistics.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

enum : uint32_t {
    PSX_SLICE_ITER_CAP = 200000,
    PSX_SLICE_EXIT_NONE = 0,
    PSX_SLICE_EXIT_WANTED = 1,
    PSX_SLICE_EXIT_REFUSED = 2,
    PSX_SLICE_EXIT_BAIL = 3,
    PSX_SLICE_EXIT_ITER_CAP = 4,
};

extern uint32_t g_async_rfe_resume_pc;
extern uint64_t g_slice_fired, g_slice_irq_taken;
extern uint32_t g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed;
extern uint32_t g_slice_last_istat, g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable;
extern uint32_t g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want;

void psx_precise_slice_init_from_env(void);
// 1 when the block ran here (the pc word holds where execution continues), 0 when the generated code
// runs it itself.
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_length, uint32_t force);

}  // extern "C"
