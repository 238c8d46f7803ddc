// Idle skip: a guest loop that only counts a register (or one RAM word) down while it waits for an
// interrupt, or polls I/O registers whose read changes nothing (core/io_decode.h) while it waits for
// a device, is recognised at the block-end interrupt checks, and the guest clock jumps to the next
// event the guest could observe, the counter adjusted as if the skipped iterations had run. Off unless
// switched on; it stands aside under netplay, self-checks and lockstep replay.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// -1 until decided (PSX_IDLE_SKIP on first use, or the start-up configuration writes 0 or 1).
extern int32_t g_idle_skip_enabled;
extern int32_t g_idle_skip_ext;  // RAM-counter loops ("PSX_IDLE_SKIP_EXT")

extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_polls;  // of them, skips over loops that read quiet I/O registers
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;

constexpr int PSX_IDLE_SKIP_MAX_SITES = 16;
constexpr uint32_t PSX_IDLE_SKIP_MAX_QUANTUM = 0x8000;
constexpr uint32_t PSX_IDLE_SKIP_MAX_CYCLES = 1200000;

int psx_idle_skip_is_enabled(void);
void psx_idle_skip_set_host_writer(void (*writer)(uint32_t addr, uint32_t value));
void psx_idle_skip_set_store_tracker(int32_t* track, uint32_t* last_addr, uint32_t* last_value);
void psx_idle_skip_set_store_counter_sites(const uint32_t* sites, int count);
// Called by the interrupt check with the resume pc when idle skipping is on and nothing is pending.
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
// The same for a caller that has just found psx_idle_skip_is_enabled() true.
void psx_idle_note_check_enabled(CPUState* cpu, uint32_t pc);
// Forgets the loop being watched (after a state restore).
void psx_idle_skip_reset_detector(void);

}  // extern "C"
