// What generated code may do inline, as one word of bits. Every bit depends only on state that
// changes outside generated code (the runtime, the devices, the host) or through a guest write of SR
// or CAUSE, so a body reads the word at its entry and again after everything that may change it: a
// call into the runtime, a block end that left its common path, a write of SR or CAUSE. Between those
// points the word stays true, and the inline paths it opens do exactly what the out-of-line paths
// would.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"

enum : uint32_t {
    PSX_MODE_BATCH = 1u,      // charges only add to the batch (psx_cyc_charges_batch_only)
    PSX_MODE_END = 2u,        // the same and guest time runs: a block end's clock part is plain
    PSX_MODE_STORE = 4u,      // RAM stores may be plain (psx_bus_plain_store_open, no event-value filter) through the bus's callbacks
    PSX_MODE_LOAD = 8u,       // word and halfword RAM loads take their fast path, the load-delay model on
    PSX_MODE_LOAD_BYTE = 16u, // the same for byte loads (psx_cyc_byte_fast_path_ok without the address)
    PSX_MODE_QUIET = 32u,     // an interrupt check finds nothing to do (psx_irq_fast_none_ok but its poller count)
    PSX_MODE_ICACHE = 64u,    // the cache model runs (g_psx_icache_active is 1): a hit is the tag test alone
    PSX_MODE_GAME_START = 128u, // the cache model runs and the precise slice is not armed: a game block's start is the tag test alone
    // Only in the word a full block end returns with room for counted ends (core/generated/rare.h):
    // the check is quiet but for the idle detector's note, so each counted end asks
    // psx_idle_end_restarts (core/idle/idle_skip.h) first.
    PSX_MODE_IDLE_END = 256u,
    PSX_MODE_BITS = 0x1FFu,
};

// Without PSX_MODE_BATCH a charge may run the device service, which changes what the other bits
// stand for, so then the word is 0 and generated code takes the out-of-line paths throughout.

// The word reckoned in full.
extern "C" uint32_t psx_generated_modes(const CPUState* cpu);

// The same word as the last full reckoning left it while no writer of its kept inputs has called
// psx_modes_changed since: what the body's calls and block ends read back after each call. Kept are
// the store and load observers, recorders and replays, the bus callbacks, the load-delay switch,
// netplay, the clock's scaling and stepping switches, the frozen clock, the handler and
// deferred-switch state, the idle skip's switch, the cache model and slice switches and the poll
// proof: whoever writes one of them calls psx_modes_changed (tests/core/code_modes_test.cpp looks).
// The inputs that come and go between two reckonings (the device service, a body's accumulator, the
// interrupt lines, a running transfer) are kept as well, their writers calling psx_modes_live_changed
// (core/generated/code_modes_live.h); SR and CAUSE, a body's depth and the store tracking are read at each call.
extern "C" uint32_t g_psx_modes_generation;
// The same object under a hidden name, for the runtime's own hot tests: reached directly instead of
// through the global offset table (the runtime is linked into programs only). Loaded modules and
// everything else use the name above; a hidden reference to that one would hide it from them.
extern "C" uint32_t psx_modes_generation_here __attribute__((visibility("hidden")));
extern "C" uint32_t psx_gen_modes(const CPUState* cpu);
// The word a body's entry reads: psx_gen_modes, and reckoned in full also when the CPU's store
// callbacks are not those of the last reckoning. Netplay's switch and the bus's event-value filter
// are kept as well: the filter is an environment switch read once, and a netplay core that starts or
// ends a session calls psx_modes_changed. The outermost dispatch loop moves the generation as it
// starts, so what a host or test changed between two runs is seen without a writer's call.
extern "C" uint32_t psx_gen_entry_modes(const CPUState* cpu);
inline void psx_modes_changed() { g_psx_modes_generation += 1; }
