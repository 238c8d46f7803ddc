// The interpreter for guest code without a trustworthy compiled form: one fetched instruction at a
// time on the shared CPU record, through the same memory callbacks, load timing and instruction-cache
// model as generated code. Main thread only.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"
#include "core/bus/memory.h"

extern "C" {

// Pending delayed load of kernel-area and ROM code (the load delay slot).
struct DirtyRamLdDelay {
    uint32_t rt;
    uint32_t value;
    uint32_t age;
    uint32_t armed;
};

// Refusal report; the dispatcher clears g_unsupported_seen before a block.
extern uint8_t g_unsupported_seen;
extern uint32_t g_unsupported_pc;
extern uint32_t g_unsupported_insn;
extern const char* g_unsupported_reason;
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_aborts;
extern int32_t g_precise_mode;

// Runs the instruction `insn` fetched at `pc`. Non-zero when it ended the block (a branch or jump
// with its delay slot, an exception, a call that continues elsewhere, an interrupt taken, a refusal):
// the pc word then holds the next address (0 after a refusal). Zero when execution goes on at
// *next_out (pc + 4, or the return address of a call that returned into interpreted code).
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out);
// Runs instructions from `pc` exactly as exec_one_fetched would, on a path without its general
// steps, while they need none of them: at most `budget` units (an instruction, or a branch or jump
// with its delay slot), within the 4 KiB page of `pc`, ending after the instruction whose successor
// is `stop`. Returns the units run; *ended is 1 when the last one ended the block (the pc word holds
// the next address), else *next_out holds the next address. 0 when the instruction at `pc` needs
// exec_one_fetched.
uint32_t dirty_ram_run_quick(CPUState* ctx, uint32_t pc, uint32_t budget, uint32_t stop, int* ended,
                             uint32_t* next_out);
// dirty_ram_run_quick, and the dispatcher's handling of a transfer as well where it would only pump
// at the target, find the pump quiet and go on interpreting there (dirty RAM of the same block, no
// overlay, not `stop`): the run then goes on at the target, with *dirty_page its physical page. The
// pumps and their counts are the dispatcher's own.
// Where the pump at a transfer is not quiet, the run takes it itself and goes on behind it; when it
// cannot go on there, *ended says so: DIRTY_RAM_RUN_PUMPED (the pc word holds the target, the pump
// there is done) or DIRTY_RAM_RUN_PUMP_LEFT (that pump moved the pc or bailed).
enum : int { DIRTY_RAM_RUN_PUMPED = 2, DIRTY_RAM_RUN_PUMP_LEFT = 3 };
uint32_t dirty_ram_run_chained(CPUState* ctx, uint32_t pc, uint32_t budget, uint32_t stop, int* ended,
                               uint32_t* next_out, uint32_t* dirty_page);
int exec_delay_slot(CPUState* ctx, uint32_t address);
uint32_t fetch_word(uint32_t address);
int dirty_ram_word_looks_decodable(uint32_t word);

void dirty_ram_ld_delay_flush(uint32_t* regs);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_ld_delay_save(DirtyRamLdDelay* rec);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* rec);
int dirty_ram_ld_delay_pending(void);

}  // extern "C"

// The I/O window (physical) where the CPU fetches code by reading the ports over the bus.
constexpr uint32_t DIRTY_RAM_IO_FETCH_LO = 0x1F801000u, DIRTY_RAM_IO_FETCH_BYTES = 0x3000u;

extern "C" uint32_t dirty_ram_fetch_io(uint32_t address);

// The RAM or BIOS ROM word at a guest address (29 bits, RAM folded by its mask), in the I/O window
// the word its port answers (read through the bus, as the CPU's fetch is); elsewhere a word that
// nothing decodes as code. fetch_word is the same as a function.
inline uint32_t dirty_ram_fetch_inline(uint32_t address) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (__builtin_expect(p >= 0x800000u, 0)) {
        const uint8_t* rom = memory_get_bios_ptr();
        const uint32_t off = (p - 0x1FC00000u) & ~3u;
        if (p - DIRTY_RAM_IO_FETCH_LO < DIRTY_RAM_IO_FETCH_BYTES) return dirty_ram_fetch_io(address);
        if (!rom || p < 0x1FC00000u || off >= PSX_BIOS_ROM_BYTES) return 0xFFFFFFFFu;
        return uint32_t(rom[off]) | uint32_t(rom[off + 1]) << 8 | uint32_t(rom[off + 2]) << 16 | uint32_t(rom[off + 3]) << 24;
    }
    const uint8_t* b = g_psx_ram + ((p & g_psx_ram_mask) & ~3u);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
