// The dispatcher's per-call hook: a short ring of recent dispatches, the stack-domain ring, the
// armed function-entry trace, the bail-ledger feed, and the game-start marker that ends the boot
// phase the first time the dispatcher reaches the game (its entry, or its native code once the code
// image is registered). The starvation ring and watchdog have no behaviour in this build.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

struct PsxDispatchTailEntry {
    uint64_t cycle;
    uint32_t target;
    uint32_t ra;
    uint32_t sp;
};

struct PsxStackDomainEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t prev_sp;
    uint32_t new_sp;
    uint32_t target;
    uint32_t ra;
    uint32_t thread;
    uint32_t frame;
};

struct PsxFnTraceEntry {
    uint32_t frame, target, ra, a0, a1, a2, a3, s3, sp;
};

constexpr uint32_t PSX_DISPATCH_TAIL_SIZE = 128;
constexpr uint32_t PSX_SPDOM_RING_SIZE = 512;
constexpr uint32_t PSX_FNTRACE_RING_SIZE = 0x400000;
constexpr uint32_t PSX_FNTRACE_MAX_ARMED = 32;

extern PsxDispatchTailEntry g_disp_tail[PSX_DISPATCH_TAIL_SIZE];
extern uint64_t g_disp_tail_seq;
extern PsxStackDomainEntry g_spdom_ring[PSX_SPDOM_RING_SIZE];
extern uint64_t g_spdom_seq;
extern PsxFnTraceEntry* g_fntrace_ring;  // allocated when the trace is first armed
extern uint64_t g_fntrace_seq;

void fntrace_record(CPUState* cpu, uint32_t addr);
void fntrace_set_game_range(uint32_t entry, uint32_t range_end);
int fntrace_is_game_started(void);
void fntrace_restore_game_started(int32_t started);
void fntrace_set_game_started(int started);  // the same, for tests and tools
void fntrace_maybe_mark_game_started(CPUState* cpu, uint32_t target);
// 0 when fntrace_maybe_mark_game_started has nothing left to look at (the game started, or no entry is known).
int fntrace_game_start_pending(void);
void fntrace_mark_game_started(CPUState* cpu);

// Arming of the function-entry trace: an address (unique, at most 32), -1 for record-all, 0 clears.
void fntrace_arm(uint32_t addr);
void fntrace_arm_clear(void);
void fntrace_clear(void);
uint32_t fntrace_arm_count(void);
uint32_t fntrace_arm_get(unsigned i);  // 0 out of range
int fntrace_record_all(void);
extern uint32_t g_insn_log_frozen;

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
void starvation_watchdog_heartbeat(void);

}  // extern "C"
