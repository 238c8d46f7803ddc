// Guest threads: the guest kernel's thread control blocks, and switching between them with the
// deterministic scheduler (save the outgoing context, escape to the run loop, which restores the
// target). Host fibers are not built: the fiber calls stand for the one host context.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

constexpr uint32_t PSX_TCB_SIZE = 192;
constexpr uint32_t PSX_TCB_IN_USE = 0x4000;
constexpr uint32_t PSX_TCB_FREE = 0x1000;

int psx_hle_scheduler_set_default(int deterministic);
int psx_hle_scheduler_enabled(void);
int psx_tcb_is_valid(CPUState* cpu, uint32_t tcb);
uint32_t psx_tcb_state(CPUState* cpu, uint32_t tcb);
void psx_save_context_to_tcb(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
void psx_sched_save_context(CPUState* cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState* cpu, uint32_t tcb);
uint32_t psx_sched_current_tcb(CPUState* cpu);
void psx_sched_set_current_tcb(CPUState* cpu, uint32_t tcb);
// SYSCALL a0 = 3 (change thread to a1); same result convention as psx_syscall.
int psx_syscall_change_thread(CPUState* cpu);

void* psx_fiber_current(void);
void psx_fiber_switch(void* fiber);

}  // extern "C"
