// Guest clock and cycle batching.
#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"

#include <cstdlib>

#include "core/device_service.h"

extern "C" {

uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 0;
int32_t g_psx_cyc_bb_defer = 0;
uint32_t* g_psx_cyc_local_acc = nullptr;
int32_t psx_in_device_service = 0;
int32_t g_event_step_conservative = 0;
int32_t g_ls_replay_active = 0;
uint8_t s_cycle_replay_active = 0;
uint64_t s_cycle_replay_live = 0;
int32_t g_psx_guest_time_frozen = 0;
int32_t g_psx_render_pass_active = 0;
uint64_t g_psx_cycle_fast_limit = 0;
uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac = 0;
int32_t g_psx_gcs_batch = 0;

// The state above under hidden names, for this file's common roads: reached directly instead of
// through the global offset table (the runtime is linked into programs only). Loaded modules and
// everything else use the names above. Those that other hot roads use are declared in
// core/timing/clock.h.
extern uint64_t clock_count_here __attribute__((alias("psx_cycle_count"), visibility("hidden")));
extern uint64_t clock_next_service_here __attribute__((alias("psx_next_service_cycle"), visibility("hidden")));
extern uint32_t clock_batch_here __attribute__((alias("g_psx_cyc_batch"), visibility("hidden")));
extern uint32_t clock_batch_limit_here __attribute__((alias("g_psx_cyc_batch_limit"), visibility("hidden")));
extern int32_t psx_cyc_bb_defer_here __attribute__((alias("g_psx_cyc_bb_defer"), visibility("hidden")));
extern int32_t clock_in_service_here __attribute__((alias("psx_in_device_service"), visibility("hidden")));
extern uint32_t clock_scale_here __attribute__((alias("g_psx_gcs_recip_q16"), visibility("hidden")));
extern uint32_t* clock_local_acc_here __attribute__((alias("g_psx_cyc_local_acc"), visibility("hidden")));
extern int32_t clock_replay_here __attribute__((alias("g_ls_replay_active"), visibility("hidden")));
extern int32_t clock_conservative_here __attribute__((alias("g_event_step_conservative"), visibility("hidden")));

uint64_t s_freeze_start = 0;
uint64_t s_freeze_limit = 0;
PsxFreezeOverrunFn s_freeze_overrun = nullptr;
uint8_t s_uncharged_active = 0;
uint8_t s_uncharged_thawed = 0;

// Interpreter and save-state neighbours told about a restore.
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
extern int32_t g_boot_state_cpu_timing_restored;
// Idle-skip detector reset, when the idle skip is linked in.
void psx_idle_skip_reset_detector(void) __attribute__((weak));
// Guest-cycle scale gates: saved and restored around a freeze when the scale is linked in.
void psx_guest_cycle_scale_snapshot(uint32_t* frac, uint32_t* mod_gate_open, uint32_t* ram_gate_open)
    __attribute__((weak));
void psx_guest_cycle_scale_restore(uint32_t frac, uint32_t mod_gate_open, uint32_t ram_gate_open)
    __attribute__((weak));

}  // extern "C"

namespace {

constexpr uint32_t kUnitScale = 0x10000;
constexpr uint32_t kLocalAccCeiling = 0x0FFFFFFF;

inline bool slow_path_on() { return clock_replay_here || clock_conservative_here; }

// The deadline first: nearly every charge falls short of it (a deadline of 0, at the next check, is
// reached by any count).
inline void service_if_due() {
    if (__builtin_expect(clock_count_here >= clock_next_service_here, 0) && !clock_in_service_here) psx_devices_service_to_now();
}

// The common tail of every helper: n cycles reach the count.
inline void apply(uint32_t n) {
    if (slow_path_on()) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cycle_count += n;
    service_if_due();
}

// Applies an old amount and a new one together when they fit in 32 bits, else one after the other.
inline void apply_pair(uint32_t old_amount, uint32_t n) {
    uint32_t sum = old_amount + n;
    if (sum < old_amount) {
        apply(old_amount);
        apply(n);
    } else {
        apply(sum);
    }
}

// Empties the batch before an unbatched charge of n.
inline void empty_batch_then(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b > 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        apply_pair(b, n);
    } else if (n) {
        apply(n);
    }
}

inline uint32_t open_batch_limit() {
    const uint32_t limit = psx_cyc_open_batch_limit();
    g_psx_cyc_batch_limit = limit;
    return limit;
}

// Scales n by the guest-cycle scale; returns false when everything stayed in the remainder.
inline bool scale_cycles(uint32_t n, uint32_t* out) {
    uint64_t x = static_cast<uint64_t>(n) * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFF);
    g_psx_gcs_frac = static_cast<uint32_t>(x & 0xFFFF);
    if (x < 0x10000) return false;
    *out = static_cast<uint32_t>(x >> 16);
    return true;
}

void scaled_batched_charge(uint32_t n) {
    if (!g_psx_gcs_batch) {
        psx_cpu_charge(n);
        return;
    }
    uint32_t scaled;
    if (!scale_cycles(n, &scaled)) return;
    if (slow_path_on()) {
        psx_advance_cycles(scaled);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += scaled;
        return;
    }
    uint32_t s = g_psx_cyc_batch + scaled;
    if (s < scaled) {
        psx_advance_cycles(scaled);
        return;
    }
    uint32_t limit = g_psx_cyc_batch == 0 ? open_batch_limit() : g_psx_cyc_batch_limit;
    if (s >= limit) {
        psx_advance_cycles(scaled);  // applies the batch and the new cycles together
    } else {
        g_psx_cyc_batch = s;
    }
}

void charge_through_local_acc(uint32_t n) {
    uint32_t* acc = g_psx_cyc_local_acc;
    uint32_t sum = *acc + n;
    if (sum >= n && sum <= kLocalAccCeiling) {
        *acc = sum;
        return;
    }
    uint32_t a = *acc;
    *acc = 0;
    g_psx_cyc_local_acc = nullptr; psx_modes_live_changed();
    if (a > 0) empty_batch_then(a);
    g_psx_cyc_local_acc = acc; psx_modes_live_changed();
    *acc = n;
}

// psx_cyc_charge and psx_cyc_batch_flush past their common roads.
__attribute__((noinline)) void charge_general(uint32_t n) {
    if (g_psx_gcs_recip_q16 != kUnitScale) {
        scaled_batched_charge(n);
        return;
    }
    if (slow_path_on()) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    if (g_psx_cyc_local_acc) {
        charge_through_local_acc(n);
        return;
    }
    uint32_t old = g_psx_cyc_batch;
    uint32_t s = old + n;
    if (s < old) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        apply(old);
        apply(n);
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = s;  // the body's block-end flush applies it
        return;
    }
    uint32_t limit = old == 0 ? open_batch_limit() : g_psx_cyc_batch_limit;
    if (s < limit) {
        g_psx_cyc_batch = s;
    } else {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        apply(s);
    }
}

__attribute__((noinline)) void flush_general() {
    uint32_t* acc = g_psx_cyc_local_acc;
    if (acc && *acc > 0) {
        uint32_t a = *acc;
        *acc = 0;
        g_psx_cyc_local_acc = nullptr; psx_modes_live_changed();
        uint32_t b = g_psx_cyc_batch;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        apply_pair(b, a);
        g_psx_cyc_local_acc = acc; psx_modes_live_changed();
    }
    uint32_t b = g_psx_cyc_batch;
    if (b > 0) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        apply(b);
    }
}

__attribute__((noinline)) void advance_general(uint32_t n) { empty_batch_then(n); }

}  // namespace

extern "C" {
// The mode word's generation (core/generated/code_modes.h) at which the switches of the batch-only road were
// last found open: unscaled, no replay, no conservative stepping, no service running and no body
// accumulator. Each of them moves the generation as it is written (their writers call
// psx_modes_changed or psx_modes_live_changed; tests/core/code_modes_test.cpp looks), so while it
// stands they need not be read again. One short of the generation where they were found closed.
uint32_t clock_batch_road_generation_here = ~0u;
}

namespace {

__attribute__((noinline)) void charge_reading_switches(uint32_t n) {
    const uint32_t generation = psx_modes_generation_here;
    const bool open =
        ((g_psx_gcs_recip_q16 ^ kUnitScale) | uint32_t(g_ls_replay_active | g_event_step_conservative | psx_in_device_service)) == 0 &&
        !g_psx_cyc_local_acc;
    clock_batch_road_generation_here = open ? generation : generation - 1;
    const uint32_t old = g_psx_cyc_batch, s = old + n;
    if (open && s >= old && g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = s;
        return;
    }
    charge_general(n);
}

}  // namespace

extern "C" {

// Most charges that miss their inline form still only add to the batch: that road comes first,
// before anything else is set up, and its switches are read again only where the generation moved.
void psx_cyc_charge(uint32_t n) {
    if (__builtin_expect(psx_modes_generation_here != clock_batch_road_generation_here, 0)) {
        charge_reading_switches(n);
        return;
    }
    const uint32_t old = clock_batch_here, s = old + n;
    if (s >= old && psx_cyc_bb_defer_here > 0) {
        clock_batch_here = s;  // the body's block-end flush applies it
        return;
    }
    charge_general(n);
}

void psx_cpu_charge(uint32_t n) {
    if (g_psx_gcs_recip_q16 != kUnitScale) {
        uint32_t scaled;
        if (!scale_cycles(n, &scaled)) return;
        n = scaled;
    }
    empty_batch_then(n);
}

// empty_batch_then with its common road in a leaf: the batch and n fit, no replay or conservative
// stepping (read as the charge's open road where its generation stands).
void psx_advance_cycles(uint32_t n) {
    const uint32_t b = clock_batch_here, s = b + n;
    if (__builtin_expect(s >= b && (psx_modes_generation_here == clock_batch_road_generation_here || !slow_path_on()), 1)) {
        if (s == 0) return;
        if (b) {
            clock_batch_here = 0;
            clock_batch_limit_here = 0;
        }
        clock_count_here += s;
        service_if_due();
        return;
    }
    advance_general(n);
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) psx_cycle_frozen_time_check();
        return;
    }
    if (g_event_step_conservative) {
        psx_devices_service_scheduled();
        while (n > 0) {
            uint32_t step = 1;
            if (!g_event_step_conservative) {
                uint32_t to_vblank = psx_devices_cycles_to_vblank();
                step = (to_vblank > 0 && to_vblank < n) ? to_vblank : n;
            }
            psx_devices_step(step);
            psx_devices_service_scheduled();
            n -= step;
        }
        s_devices_synced_cycle = psx_cycle_count;
        psx_next_service_cycle = 0;
        return;
    }
    psx_cycle_count += n;
    service_if_due();
}

void psx_cyc_batch_flush(void) {
    // Without an accumulator the batch (if any) reaches the count at once; the batch road found open
    // at this generation says as much.
    if (psx_modes_generation_here == clock_batch_road_generation_here || (!clock_local_acc_here && !slow_path_on())) {
        const uint32_t b = clock_batch_here;
        if (b == 0) return;
        clock_batch_here = 0;
        clock_batch_limit_here = 0;
        clock_count_here += b;
        service_if_due();
        return;
    }
    flush_general();
}

int32_t psx_cyc_bb_defer_cleanup(void) {
    int32_t d = psx_cyc_bb_defer_here;
    if (d > 0) {
        d -= 1;
        psx_cyc_bb_defer_here = d;
        if (d == 0) {
            // psx_cyc_batch_flush_inline (core/timing/clock.h) on the same objects.
            const uint32_t b = clock_batch_here;
            if (b == 0 && !clock_local_acc_here) return d;
            const uint64_t c = clock_count_here + b;
            if (clock_local_acc_here || (clock_replay_here | clock_conservative_here) ||
                (!clock_in_service_here && (clock_next_service_here == 0 || c >= clock_next_service_here))) {
                psx_cyc_batch_flush();
                return d;
            }
            clock_batch_here = 0;
            clock_batch_limit_here = 0;
            clock_count_here = c;
        }
    } else if (d == 0) {
        psx_cyc_batch_flush();
    }
    return d;
}

uint64_t psx_get_cycle_count(void) {
    uint64_t c = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc) c += *g_psx_cyc_local_acc;
    return c;
}

void psx_cyc_step(CPUState* cpu, uint32_t reg_mask) { psx_cyc_step_inline(cpu, reg_mask); }

void psx_cycle_frozen_time_check(void) {
    psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_MAX_AHEAD;
    g_psx_cycle_fast_limit = 0;
    if (s_freeze_limit == 0 || psx_cycle_count - s_freeze_start <= s_freeze_limit) return;
    if (s_uncharged_active) {
        // The region outlived its limit: it becomes charged time and the devices catch up.
        g_psx_guest_time_frozen = 0; psx_modes_changed();
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        psx_next_service_cycle = 0;
    } else {
        PsxFreezeOverrunFn cb = s_freeze_overrun;
        s_freeze_overrun = nullptr;
        if (cb) cb();
    }
}

static void fill_save(PsxCycleSave* save) {
    save->cycle_count = psx_cycle_count;
    save->next_service_cycle = psx_next_service_cycle;
    save->fast_limit = g_psx_cycle_fast_limit;
    save->batch = g_psx_cyc_batch;
    save->batch_limit = g_psx_cyc_batch_limit;
    save->local_acc = g_psx_cyc_local_acc;
    save->local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    save->in_device_service = psx_in_device_service;
    save->defer_depth = g_psx_cyc_bb_defer;
    save->scale_frac = g_psx_gcs_frac;
    save->mod_gate_open = 0;
    save->ram_gate_open = 0;
    if (psx_guest_cycle_scale_snapshot) psx_guest_cycle_scale_snapshot(nullptr, &save->mod_gate_open, &save->ram_gate_open);
}

static void start_frozen(uint64_t limit) {
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_local_acc = nullptr; psx_modes_live_changed();
    psx_in_device_service = 0; psx_modes_live_changed();
    s_freeze_start = psx_cycle_count;
    s_freeze_limit = limit;
    g_psx_guest_time_frozen = 1; psx_modes_changed();
    psx_next_service_cycle = psx_cycle_count + PSX_SERVICE_MAX_AHEAD;
    g_psx_cycle_fast_limit = 0;
}

static void restore_batch_state(const PsxCycleSave* save) {
    g_psx_cyc_batch = save->batch;
    g_psx_cyc_batch_limit = save->batch_limit;
    g_psx_cyc_local_acc = save->local_acc; psx_modes_live_changed();
    if (save->local_acc) *save->local_acc = save->local_acc_value;
    psx_in_device_service = save->in_device_service; psx_modes_live_changed();
    g_psx_cyc_bb_defer = save->defer_depth;
}

int psx_cycle_freeze_begin(PsxCycleSave* save, uint64_t limit, PsxFreezeOverrunFn overrun) {
    if (!save || g_psx_guest_time_frozen) return 0;
    fill_save(save);
    start_frozen(limit);
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1; psx_modes_changed();
    return 1;
}

void psx_cycle_freeze_end(PsxCycleSave* save) {
    g_psx_render_pass_active = 0; psx_modes_changed();
    g_psx_guest_time_frozen = 0; psx_modes_changed();
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!save) return;
    psx_cycle_count = save->cycle_count;
    psx_next_service_cycle = save->next_service_cycle;
    g_psx_cycle_fast_limit = save->fast_limit;
    restore_batch_state(save);
    if (psx_guest_cycle_scale_restore) {
        psx_guest_cycle_scale_restore(save->scale_frac, save->mod_gate_open, save->ram_gate_open);
    } else {
        g_psx_gcs_frac = g_psx_gcs_recip_q16 == kUnitScale ? 0 : save->scale_frac;
    }
}

int psx_cycle_uncharged_begin(PsxCycleSave* save, uint64_t limit) {
    if (!save || g_psx_guest_time_frozen) return 0;
    fill_save(save);
    start_frozen(limit);
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    if (!s_uncharged_active) return 0;
    return psx_cycle_count - s_freeze_start;
}

int psx_cycle_uncharged_end(PsxCycleSave* save) {
    bool thawed = s_uncharged_thawed != 0;
    g_psx_guest_time_frozen = 0; psx_modes_changed();
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!save) return 0;
    if (!thawed) {
        psx_cycle_count = save->cycle_count;
        psx_next_service_cycle = save->next_service_cycle;
        g_psx_cycle_fast_limit = save->fast_limit;
    }
    restore_batch_state(save);
    return thawed ? 0 : 1;
}

int psx_cycle_replay_begin(uint64_t replay_count) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = replay_count;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t replay = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return replay;
}

void psx_cycles_resync_after_restore(CPUState* cpu) {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr; psx_modes_live_changed();
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    psx_in_device_service = 0; psx_modes_live_changed();
    if (psx_idle_skip_reset_detector) psx_idle_skip_reset_detector();
    if (cpu && !g_boot_state_cpu_timing_restored) {
        cpu->muldiv_ready = psx_cycle_count;
        cpu->gte_ready = psx_cycle_count;
        for (uint8_t& credit : cpu->read_absorb) credit = 0;
        cpu->read_absorb_which = 0;
        cpu->read_fudge = PSX_LOAD_NONE;
        cpu->load_which = PSX_LOAD_NONE;
        cpu->load_absorb = 0;
    }
    g_boot_state_cpu_timing_restored = 0;
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_reset_for_boot(void) {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    g_psx_cyc_local_acc = nullptr; psx_modes_live_changed();
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    psx_in_device_service = 0; psx_modes_live_changed();
    g_psx_cycle_fast_limit = 0;
    psx_devices_reset_deadlines();
}

void psx_event_step_conservative_env_init(void) {
    const char* v = std::getenv("PSX_EVENT_STEP_CONSERVATIVE");
    g_event_step_conservative = (v && v[0] == '1') ? 1 : 0; psx_modes_changed();
}

}  // extern "C"
