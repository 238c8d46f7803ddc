// Guest threads: the guest kernel's thread control blocks, and switching between them with the
// deterministic scheduler (save the outgoing context, escape to the run loop, which restores the
// target) or with host fibers (each guest thread keeps its host frames on its own stack).
#pragma once

#include <cstddef>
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

// The ring of context saves and restores of thread control blocks: the newest 256, and the total.
constexpr uint32_t PSX_THREAD_CTX_RING_SIZE = 256;
struct PsxThreadCtxRecord {
    uint32_t seq, frame;
    uint8_t restore;  // 1 for a restore from the block, 0 for a save to it
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
};
const PsxThreadCtxRecord* psx_thread_ctx_ring(uint64_t* total);

// PSX_HLE_SCHEDULER's value: unset or empty gives the default, a leading 0 fibers (0), else 1.
int psx_hle_scheduler_parse(const char* value, int default_mode);
// PSX_FIBER_STACK_KB's value in bytes: unset or empty 1,024 KiB, at least 256 KiB.
size_t psx_fiber_stack_bytes_of(const char* value);

constexpr uint32_t PSX_HOST_THREAD_SLOTS = 32;
constexpr size_t PSX_FIBER_MIN_STACK = 131072;
struct PsxFiber;
PsxFiber* psx_fiber_convert_thread(void);
void* psx_fiber_current(void);
PsxFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* arg);
void psx_fiber_switch(void* fiber);
void psx_fiber_destroy(PsxFiber* fiber);
void psx_fiber_trampoline(uint32_t hi, uint32_t lo);
int psx_find_host_thread(uint32_t tcb);  // slot, or -1
int psx_alloc_host_thread(void);         // fatal when all are in use
void psx_thread_fiber_entry(void* slot);

}  // extern "C"
