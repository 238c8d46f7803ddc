/*
 * Stands in for one guest function. A call first passes a row of gates, and a 0 from them tells
 * the caller to run the translated function, before anything is written to the guest. A call that
 * passes may move the clock forward while the drive is loading, then gets the counter word in v0,
 * an interrupt check and a pc set to its return address. The switches, site lists and totals are
 * file-wide state that the setters change and the report functions read.
 */
#include "core/timing/vsync_query.h"

#include <cstdio>

#include "core/timing/clock.h"
#include "core/hooks/code_store_hooks.h"
#include "core/irq/interrupts.h"

extern "C" {
// The drive, when it is linked in.
int cdrom_load_in_progress(void) __attribute__((weak));
// Both symbols are weak: without the drive their addresses are null, so each is tested before it
// is called.
uint32_t cdrom_cycles_to_irq(uint32_t mask) __attribute__((weak));
}

namespace {

constexpr uint32_t kQueryMode = 0xFFFFFFFFu;  // a0 of the counter query
constexpr uint32_t kHorizonMin = 65;
// A wait outside 65 to 1200000 cycles is skipped, not trimmed to fit.
constexpr uint32_t kHorizonMax = 1200000;

struct Target {
    uint32_t func = 0, counter = 0, gpustat_ptr = 0, timer1_ptr = 0, timer1_cache = 0;
} s_cfg;

int32_t s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any = 0;

struct SiteList {
    uint32_t sites[PSX_VSYNC_QUERY_MAX_SITES];
    uint32_t count = 0;
    void add(uint32_t a) {
        // Zero and repeated addresses are dropped, and so is a new one once the array is full, so
        // count stays within it.
        if (a == 0 || count == PSX_VSYNC_QUERY_MAX_SITES || has(a)) return;
        sites[count++] = a;
    }
    bool has(uint32_t a) const {
        for (uint32_t i = 0; i < count; ++i)
            if (sites[i] == a) return true;
        return false;
    }
} s_horizon, s_extra;

uint64_t s_calls = 0, s_handled = 0, s_fallback_mode = 0, s_fallback_diagnostic = 0, s_fallback_layout = 0;
uint64_t s_horizon_hits = 0, s_horizon_cycles = 0, s_extra_hits = 0, s_extra_cycles = 0;

int store(int32_t& flag, int32_t on) { return flag = on ? 1 : 0; }

}  // namespace

extern "C" {

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache) {
    s_cfg = {func, counter, gpustat_ptr, timer1_ptr, timer1_cache};
}

int psx_vsync_query_hle_try(CPUState* cpu, uint32_t addr) {
    if (s_cfg.func == 0 || addr != s_cfg.func) return 0;
    return psx_vsync_query_hle_enter(cpu, s_cfg.func, s_cfg.counter, s_cfg.gpustat_ptr, s_cfg.timer1_ptr,
                                     s_cfg.timer1_cache);
}

int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                              uint32_t) {
    // A call adds to s_calls and to just one of the handled or fallback counters, so those four
    // sum to the calls.
    s_calls += 1;
    if (!s_enabled || cpu->gpr[4] != kQueryMode) {
        s_fallback_mode += 1;
        return 0;
    }
    if (g_precise_mode) {
        s_fallback_diagnostic += 1;
        return 0;
    }
    // The two guest words must hold the GPUSTAT and timer 1 port addresses; anything else means
    // the configured layout does not match what is in memory.
    if (cpu->read_word(gpustat_ptr) != PSX_VSYNC_QUERY_GPUSTAT_PORT ||
        cpu->read_word(timer1_ptr) != PSX_VSYNC_QUERY_TIMER1_PORT) {
        s_fallback_layout += 1;
        return 0;
    }
    s_handled += 1;
    const uint32_t ra = cpu->gpr[31];
    const bool at_site = s_horizon.has(ra);
    // An address in both lists counts as a main site, so the extra switch cannot turn it off.
    const bool at_extra = !at_site && s_extra.has(ra);
    const bool loading = cdrom_load_in_progress && cdrom_load_in_progress();
    if (s_horizon_enabled && loading && (s_horizon_any || at_site || (at_extra && s_extra_horizon_enabled))) {
        uint32_t g = cycles_to_next_event();
        // With an event 64 cycles away or nearer, the drive's own wait is taken if it is long
        // enough: g = 20 and cd = 5000 give 5000, while cd = 40 leaves 20 and no jump follows.
        if (g <= 64 && cdrom_cycles_to_irq) {
            const uint32_t cd = cdrom_cycles_to_irq(0xFFFFFFFFu);
            if (cd >= kHorizonMin && cd <= 0xFFFFFFFEu) g = cd;
        }
        if (g >= kHorizonMin && g <= kHorizonMax) {
            psx_advance_cycles(g);
            if (at_extra) s_extra_hits += 1, s_extra_cycles += g;
            else s_horizon_hits += 1, s_horizon_cycles += g;
        }
    }
    // The query's answer: the counter word, returned to the caller.
    cpu->gpr[2] = cpu->read_word(counter);
    // v0 is filled before this check and pc is written after it, so the call returns to ra
    // whatever pc the check left.
    psx_check_interrupts_at(cpu, ra);
    cpu->pc = ra;
    return 1;
}

int psx_vsync_query_hle_set_enabled(int32_t on) { return store(s_enabled, on); }
int psx_vsync_query_hle_set_horizon_enabled(int32_t on) { return store(s_horizon_enabled, on); }
int psx_vsync_query_hle_set_extra_horizon_enabled(int32_t on) { return store(s_extra_horizon_enabled, on); }
int psx_vsync_query_hle_set_horizon_any(int32_t on) { return store(s_horizon_any, on); }
void psx_vsync_query_hle_add_event_horizon_site(uint32_t a) { s_horizon.add(a); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t a) { s_extra.add(a); }

// Writes the members without enclosing braces. The result is snprintf's full length, so a value of
// size or more means the text was cut.
int psx_vsync_query_hle_stats_json(char* buffer, size_t size) {
    return std::snprintf(
        buffer, size,
        "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
        "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
        "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
        "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
        s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (unsigned long long)s_calls,
        (unsigned long long)s_handled, (unsigned long long)s_fallback_mode, (unsigned long long)s_fallback_diagnostic,
        (unsigned long long)s_fallback_layout, s_horizon.count, (unsigned long long)s_horizon_hits,
        (unsigned long long)s_horizon_cycles, s_extra.count, (unsigned long long)s_extra_hits,
        (unsigned long long)s_extra_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits) *hits = s_horizon_hits + s_extra_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_cycles;
}

}  // extern "C"
