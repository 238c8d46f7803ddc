// Traps handed over by generated code: SYSCALL, BREAK, arithmetic overflow, misaligned access in
// BIOS code, and jumps to addresses without compiled code. All but SYSCALL are fatal and leave a
// report in "psx_crash.txt".
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

extern uint32_t g_pc0_reason;             // 3: syscall answered in place; 4: unknown target ended quietly
extern uint64_t g_sentinel_reach_traps;
extern uint32_t g_sentinel_reach_async;
extern uint64_t g_async_rfe_fire_count;

// 0: answered in place, continue with the next instruction (pc = 0);
// non-zero: pc holds where the guest continues and the caller must leave.
int psx_syscall(CPUState* cpu, uint32_t code);
[[noreturn]] void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
[[noreturn]] void psx_arith_overflow(CPUState* cpu);
[[noreturn]] void psx_unaligned_access(CPUState* cpu, uint32_t addr, uint32_t pc);
void psx_unknown_dispatch(CPUState* cpu, uint32_t addr, uint32_t key);
[[noreturn]] void trap_crash(const char* text);
uint32_t traps_parity_rw(void* cpu, uint32_t addr);

// Writes `text` and a newline as the whole content of "psx_crash.txt" (no halt).
void psx_write_crash_report(const char* text);

}  // extern "C"
