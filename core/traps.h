// Traps handed over by generated code: SYSCALL, BREAK, arithmetic overflow, misaligned access in
// BIOS code, reserved instructions, and jumps to addresses without compiled code. SYSCALL, reserved
// instructions and fetches the console refuses become guest exceptions; the rest are fatal and leave
// a report in "psx_crash.txt".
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

// The exception codes of CAUSE that these traps raise.
enum : uint32_t { PSX_EXC_IBE = 6, PSX_EXC_RI = 10 };

// A guest exception as the CPU takes it: CAUSE gets `code` (and the branch-delay bit when the
// faulting instruction sat in a delay slot, `epc` then being the branch), EPC, the mode stack of SR
// pushed, and pc the exception vector (the ROM's while SR's BEV is set). The caller leaves to pc.
void psx_raise_exception(CPUState* cpu, uint32_t code, uint32_t epc, int in_delay_slot);
// A reserved instruction at `pc` (not in a delay slot): the reserved-instruction exception.
void psx_reserved_instruction(CPUState* cpu, uint32_t pc);
// Whether the word's primary opcode is one the CPU leaves unassigned (it raises the
// reserved-instruction exception); coprocessor opcodes are not among them.
inline bool psx_is_reserved_opcode(uint32_t word) {
    const uint32_t op = word >> 26;
    return (op >= 0x14 && op <= 0x1F) || op == 0x27 || op == 0x2C || op == 0x2D || op == 0x2F ||
           (op >= 0x34 && op <= 0x37) || op >= 0x3C;
}
// Whether code can be fetched at the physical address: the scratchpad is a data cache that the
// instruction bus does not reach (a fetch there is a bus error).
inline bool psx_is_scratchpad_fetch(uint32_t phys) { return (phys & 0x1FFFFC00u) == 0x1F800000u; }
[[noreturn]] void trap_crash(const char* text);
uint32_t traps_parity_rw(void* cpu, uint32_t addr);

// Writes `text` and a newline as the whole content of "psx_crash.txt" (no halt).
void psx_write_crash_report(const char* text);

}  // extern "C"
