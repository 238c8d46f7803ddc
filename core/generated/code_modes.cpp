// The inline-path word of generated code (core/generated/code_modes.h).
#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"

#include <cstring>

#include "core/bus/plain_store.h"
#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/hooks/netplay_hooks.h"

namespace {

// The bits of the inputs that change rarely, as last reckoned, for the CPU and generation they were
// reckoned at. PSX_MODE_QUIET here stands for "netplay is off"; the other bits say the rare inputs
// allow the store and load roads.
const CPUState* s_rare_cpu = nullptr;
uint32_t s_rare_generation = 0;
uint32_t s_rare_live = 0;  // psx_modes_live_count() then: the generation's live moves since are told apart
// The CPU's store callbacks at that reckoning: a host or test may swap them on the same CPU between
// two bodies without a writer's call, so an entry compares them.
void (*s_rare_write_word)(uint32_t, uint32_t) = nullptr;
void (*s_rare_write_half)(uint32_t, uint32_t) = nullptr;
void (*s_rare_write_byte)(uint32_t, uint32_t) = nullptr;
uint32_t s_rare_bits = 0;
// The word as the inputs that change only with the generation allow it, reckoned with the rare bits:
// what the live inputs (with_live) may still take away.
uint32_t s_steady_bits = 0;

uint32_t rare_bits(const CPUState* cpu) {
    uint32_t m = 0;
    if (!psx_netplay_active()) m |= PSX_MODE_QUIET;
    const bool stores_plain =
        !((&g_overlay_flush_pending_cycles && g_overlay_flush_pending_cycles) || g_psx_render_pass_active ||
          (&g_ls_mode && g_ls_mode != 0) || (&g_ds_recording && g_ds_recording != 0) || g_psx_ram_store_observed_always != 0 ||
          (&g_card_data_watch_armed && g_card_data_watch_armed) || (&g_parity_trace_armed && g_parity_trace_armed));
    if (stores_plain && !psx_bus_event_value_filtered() && cpu->write_word == psx_write_word && cpu->write_half == psx_write_half &&
        cpu->write_byte == psx_write_byte)
        m |= PSX_MODE_STORE;
    const bool recorded = (&g_ls_mode && g_ls_mode) || (&g_ds_recording && g_ds_recording);
    if (!recorded && g_psx_load_delay > 0) {
        m |= PSX_MODE_LOAD;
        if (!g_ls_replay_active && !(&g_ram_read_watch_active && g_ram_read_watch_active)) m |= PSX_MODE_LOAD_BYTE;
    }
    return m;
}

// The word from the rare inputs' bits and the inputs that change often, read each time.
inline uint32_t compose(const CPUState* cpu, uint32_t rare) {
    if (!psx_cyc_charges_batch_only()) return 0;
    uint32_t m = PSX_MODE_BATCH | (g_psx_guest_time_frozen ? 0u : PSX_MODE_END);
    if ((rare & PSX_MODE_QUIET) && !in_exception && !g_psx_irq_defer_switch_pending && (i_stat & i_mask) == 0 &&
        (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) == 0 && g_idle_skip_enabled == 0)
        m |= PSX_MODE_QUIET;
    if (g_psx_icache_active == 1) m |= PSX_MODE_ICACHE;
    if (g_psx_icache_active == 1 && !g_psx_precise_slice) m |= PSX_MODE_GAME_START;
    if ((rare & PSX_MODE_STORE) && !g_psx_track_last_store && !(g_psx_bus_sr_ptr && (*g_psx_bus_sr_ptr & 0x10000u)))
        m |= PSX_MODE_STORE;
    if (rare & PSX_MODE_LOAD) {
        m |= PSX_MODE_LOAD;
        if ((rare & PSX_MODE_LOAD_BYTE) && g_psx_poll_proof == 0 && !(&g_dma_exec_depth && g_dma_exec_depth > 0))
            m |= PSX_MODE_LOAD_BYTE;
    }
    return m;
}

// compose's bits from the inputs whose writers call psx_modes_changed: the clock's scaling, replay and
// stepping switches, the frozen clock, the handler and deferred-switch state, the idle skip's switch,
// the cache model and the slice, the poll proof. 0 where charges cannot only batch.
uint32_t steady_bits(uint32_t rare) {
    if (((g_psx_gcs_recip_q16 ^ 0x10000u) | uint32_t(g_ls_replay_active | g_event_step_conservative)) != 0) return 0;
    uint32_t m = PSX_MODE_BATCH | (g_psx_guest_time_frozen ? 0u : PSX_MODE_END);
    if ((rare & PSX_MODE_QUIET) && !in_exception && !g_psx_irq_defer_switch_pending && g_idle_skip_enabled == 0) m |= PSX_MODE_QUIET;
    if (g_psx_icache_active == 1) m |= PSX_MODE_ICACHE;
    if (g_psx_icache_active == 1 && !g_psx_precise_slice) m |= PSX_MODE_GAME_START;
    if (rare & PSX_MODE_STORE) m |= PSX_MODE_STORE;
    if (rare & PSX_MODE_LOAD) {
        m |= PSX_MODE_LOAD;
        if ((rare & PSX_MODE_LOAD_BYTE) && g_psx_poll_proof == 0) m |= PSX_MODE_LOAD_BYTE;
    }
    return m;
}

// The steady bits less what the inputs read at every call take away: those that change on their own
// many times between two reckonings (the device service, a body's accumulator and depth, the interrupt
// lines, SR and CAUSE as guest code writes them, the store tracker, a running transfer). Equal to
// compose for the same inputs.
inline uint32_t with_live(const CPUState* cpu, uint32_t m) {
    if (psx_in_device_service || g_psx_cyc_local_acc || g_psx_cyc_bb_defer <= 0) return 0;  // m of 0 stays 0 below
    if ((m & PSX_MODE_QUIET) && ((i_stat & i_mask) | (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u)) != 0)
        m &= ~uint32_t(PSX_MODE_QUIET);
    if ((m & PSX_MODE_STORE) && (g_psx_track_last_store || (g_psx_bus_sr_ptr && (*g_psx_bus_sr_ptr & 0x10000u))))
        m &= ~uint32_t(PSX_MODE_STORE);
    if ((m & PSX_MODE_LOAD_BYTE) && &g_dma_exec_depth && g_dma_exec_depth > 0) m &= ~uint32_t(PSX_MODE_LOAD_BYTE);
    return m;
}

// The whole word as last reckoned, for the CPU, generation, SR and CAUSE it was reckoned at
// (core/generated/code_modes_live.h), the two registers side by side as one compare: what else moves in
// CAUSE (the IP2 bit, an exception's code) moves with an interrupt line or SR, which bring a
// reckoning anyway. `cpu` is null where the word may not be kept: the idle detector was tracking
// stores or no body was running (neither moves the generation, so the word is kept only while the
// tracker reads 0 and a body runs, which a nested body's entry and exit do not change), or the bus
// watches an SR other than the CPU's.
struct Kept {
    const CPUState* cpu;
    uint64_t sr_cause;
    uint32_t generation;
    uint32_t word;
};
Kept s_kept{};

static_assert(PSX_COP0_CAUSE == PSX_COP0_SR + 1, "SR and CAUSE side by side");
inline uint64_t sr_cause(const CPUState* cpu) {
    uint64_t v;
    std::memcpy(&v, &cpu->cop0[PSX_COP0_SR], sizeof v);
    return v;
}

inline uint32_t keep(const CPUState* cpu, uint32_t word) {
    const bool keepable = g_psx_track_last_store == 0 && g_psx_cyc_bb_defer > 0 &&
                          (!g_psx_bus_sr_ptr || g_psx_bus_sr_ptr == &cpu->cop0[PSX_COP0_SR]);
    s_kept = Kept{keepable ? cpu : nullptr, sr_cause(cpu), g_psx_modes_generation, word};
    return word;
}

// The generation and the depth through their hidden names (core/generated/code_modes.h, core/timing/clock.h).
inline bool kept_holds(const CPUState* cpu) {
    return cpu == s_kept.cpu && psx_modes_generation_here == s_kept.generation && sr_cause(cpu) == s_kept.sr_cause &&
           g_psx_track_last_store == 0 && psx_cyc_bb_defer_here > 0;
}

}  // namespace

extern "C" uint32_t psx_generated_modes(const CPUState* cpu) {
    s_rare_bits = rare_bits(cpu);
    s_steady_bits = steady_bits(s_rare_bits);
    s_rare_cpu = cpu;
    s_rare_generation = g_psx_modes_generation;
    s_rare_live = psx_modes_live_count();
    s_rare_write_word = cpu->write_word;
    s_rare_write_half = cpu->write_half;
    s_rare_write_byte = cpu->write_byte;
    return keep(cpu, compose(cpu, s_rare_bits));
}

namespace {

// The word where the kept one does not hold: the live part alone where the generation moved only
// by live writers since the last full reckoning, the whole word otherwise.
__attribute__((noinline)) uint32_t reckon(const CPUState* cpu) {
    if (cpu != s_rare_cpu || g_psx_modes_generation - s_rare_generation != psx_modes_live_count() - s_rare_live)
        return psx_generated_modes(cpu);
    return keep(cpu, with_live(cpu, s_steady_bits));
}

}  // namespace

extern "C" uint32_t psx_gen_entry_modes(const CPUState* cpu) {
    if (__builtin_expect(cpu->write_word != s_rare_write_word || cpu->write_half != s_rare_write_half ||
                             cpu->write_byte != s_rare_write_byte,
                         0))
        return psx_generated_modes(cpu);
    if (__builtin_expect(kept_holds(cpu), 1)) return s_kept.word;
    return reckon(cpu);
}

extern "C" uint32_t psx_gen_modes(const CPUState* cpu) {
    if (__builtin_expect(kept_holds(cpu), 1)) return s_kept.word;
    return reckon(cpu);
}
