// Guest clock and cycle batching: the one 64-bit count of guest CPU cycles from which every timed
// device is advanced, and the helpers through which generated code and runtime stand-ins charge it.
// Charges accumulate in a small batch and reach the count at a threshold, at a block end, or when
// the device service is due.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// ---- clock state (owned by the execution core, main thread only) ----
extern uint64_t psx_cycle_count;            // cycles applied so far
extern uint64_t psx_next_service_cycle;     // next device service point; 0 = at the next check
extern uint32_t g_psx_cyc_batch;            // charged, not yet applied
extern uint32_t g_psx_cyc_batch_limit;      // threshold of the open batch; 0 = none open
extern int32_t g_psx_cyc_bb_defer;          // generated bodies active on the host stack
extern uint32_t* g_psx_cyc_local_acc;       // optional local accumulator of a running body
extern int32_t psx_in_device_service;       // 1 while the device service runs
extern int32_t g_event_step_conservative;   // apply every cycle as its own device step
extern int32_t g_ls_replay_active;          // the lockstep shadow replays a recorded block
extern uint8_t s_cycle_replay_active;       // the replay clock is swapped in
extern uint64_t s_cycle_replay_live;        // live count kept aside meanwhile
extern int32_t g_psx_guest_time_frozen;     // render pass or uncharged region
extern int32_t g_psx_render_pass_active;
extern uint64_t g_psx_cycle_fast_limit;     // never raised in this program; cleared by services
extern uint32_t g_psx_gcs_recip_q16;        // guest-cycle scale, 16.16 (0x10000 = 1.0)
extern uint32_t g_psx_gcs_frac;             // sub-cycle remainder (low 16 bits)
extern int32_t g_psx_gcs_batch;             // scaled charges may batch
// The count, the deadline, the batch and its threshold and the depth under hidden names, for the
// runtime's own hot roads (the clock's, the block end's, the mode word's test): reached directly
// instead of through the global offset table (the runtime is linked into programs only). Loaded
// modules and everything else use the names above; a hidden reference to one of those would hide it
// from them.
extern uint64_t clock_count_here __attribute__((visibility("hidden")));
extern uint64_t clock_next_service_here __attribute__((visibility("hidden")));
extern uint32_t clock_batch_here __attribute__((visibility("hidden")));
extern uint32_t clock_batch_limit_here __attribute__((visibility("hidden")));
extern int32_t psx_cyc_bb_defer_here __attribute__((visibility("hidden")));
extern int32_t clock_in_service_here __attribute__((visibility("hidden")));
extern uint32_t clock_scale_here __attribute__((visibility("hidden")));
// The mode word's generation at which psx_cyc_charge last found its batch-only road open (no scale,
// replay, conservative stepping, service or body accumulator); one short of it where it found the
// road closed. While the generation stands, psx_cyc_batch_flush only moves the batch to the count.
extern uint32_t clock_batch_road_generation_here __attribute__((visibility("hidden")));

// The most cycles a batch opened outside generated code holds before they reach the count (fewer
// when the next device service is nearer).
constexpr uint32_t PSX_CYC_BATCH_CEILING = 64;

// The threshold a batch opened now gets: the cycles left to the next device service, at most the
// ceiling, and 1 when the service is due.
static inline uint32_t psx_cyc_open_batch_limit(void) {
    if (psx_next_service_cycle <= psx_cycle_count) return 1;
    const uint64_t ahead = psx_next_service_cycle - psx_cycle_count;
    return ahead < PSX_CYC_BATCH_CEILING ? static_cast<uint32_t>(ahead) : PSX_CYC_BATCH_CEILING;
}

typedef void (*PsxFreezeOverrunFn)(void);

// Caller-provided save area of a freeze or uncharged region.
struct PsxCycleSave {
    uint64_t cycle_count;
    uint64_t next_service_cycle;
    uint64_t fast_limit;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_value;
    int32_t in_device_service;
    int32_t defer_depth;
    uint32_t scale_frac;
    uint32_t mod_gate_open;
    uint32_t ram_gate_open;
};

// ---- charge helpers ----
void psx_cyc_charge(uint32_t cycles);        // scaled, batched
void psx_cpu_charge(uint32_t cycles);        // scaled, applied at once (empties the batch first)
void psx_advance_cycles(uint32_t cycles);    // unscaled, applied at once (empties the batch first)
void psx_advance_cycles_slow(uint32_t cycles);
void psx_cyc_batch_flush(void);              // block end: apply accumulator and batch
int32_t psx_cyc_bb_defer_cleanup(void);      // epilogue of a generated body; returns the new depth
uint64_t psx_get_cycle_count(void);          // count + batch + local accumulator

// The per-instruction step of the load-delay model as a function: spend a credit or charge 1,
// zero the credits of the registers in `reg_mask` (bit 0 ignored), retire the pending load.
void psx_cyc_step(CPUState* cpu, uint32_t reg_mask);

// ---- frozen and uncharged time, replay clock ----
int psx_cycle_freeze_begin(PsxCycleSave* save, uint64_t limit, PsxFreezeOverrunFn overrun);
void psx_cycle_freeze_end(PsxCycleSave* save);
int psx_cycle_uncharged_begin(PsxCycleSave* save, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(PsxCycleSave* save);
int psx_cycle_replay_begin(uint64_t replay_count);
uint64_t psx_cycle_replay_end(void);

// ---- lifecycle ----
void psx_cycles_resync_after_restore(CPUState* cpu);
void psx_cycles_reset_for_boot(void);
void psx_event_step_conservative_env_init(void);

// Runs the check that frozen time performs when it reaches its service point (also used by the
// device service while time is frozen).
void psx_cycle_frozen_time_check(void);

}  // extern "C"

// psx_cyc_charge with its common case inline: unscaled, no replay or conservative stepping, no local
// accumulator, outside the device service, and the sum fits. Inside a generated body the batch only
// accumulates; elsewhere it accumulates while it stays below the open batch's threshold. Opening a
// batch and reaching its threshold take the out-of-line charge.
__attribute__((always_inline)) inline void psx_cyc_charge_inline(uint32_t n) {
    const uint32_t old = g_psx_cyc_batch, s = old + n;
    if (g_psx_gcs_recip_q16 == 0x10000u && !(g_ls_replay_active | g_event_step_conservative | psx_in_device_service) &&
        !g_psx_cyc_local_acc && s >= old && (g_psx_cyc_bb_defer > 0 || (old != 0 && s < g_psx_cyc_batch_limit))) {
        g_psx_cyc_batch = s;
        return;
    }
    psx_cyc_charge(n);
}

// Whether psx_cyc_charge_inline only adds to the batch (short of overflow): unscaled, no replay,
// conservative stepping, device service or local accumulator, inside a generated body. Charges made
// while it holds add up, so a body may hand several to the batch as one until something is called.
__attribute__((always_inline)) inline bool psx_cyc_charges_batch_only() {
    return ((g_psx_gcs_recip_q16 ^ 0x10000u) |
            uint32_t(g_ls_replay_active | g_event_step_conservative | psx_in_device_service)) == 0 &&
           !g_psx_cyc_local_acc && g_psx_cyc_bb_defer > 0;
}

// psx_cpu_charge with its common case inline: unscaled, no replay or conservative stepping, and the
// batch plus the charge fit and stay short of the next device service (or the service is running).
__attribute__((always_inline)) inline void psx_cpu_charge_inline(uint32_t n) {
    const uint32_t b = g_psx_cyc_batch, sum = b + n;
    const uint64_t c = psx_cycle_count + sum;
    if (g_psx_gcs_recip_q16 == 0x10000u && !(g_ls_replay_active | g_event_step_conservative) && sum >= b &&
        (psx_in_device_service || (psx_next_service_cycle != 0 && c < psx_next_service_cycle))) {
        if (b) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
        }
        psx_cycle_count = c;
        return;
    }
    psx_cpu_charge(n);
}

// The block-end flush with its common case inline: no local accumulator, no replay or conservative
// stepping, and the batch stays short of the next device service, so it only reaches the count.
// Anything else (a service falls due, an accumulator is open) takes the out-of-line flush.
__attribute__((always_inline)) inline void psx_cyc_batch_flush_inline() {
    const uint32_t b = g_psx_cyc_batch;
    if (b == 0 && !g_psx_cyc_local_acc) return;
    const uint64_t c = psx_cycle_count + b;
    if (g_psx_cyc_local_acc || (g_ls_replay_active | g_event_step_conservative) ||
        (!psx_in_device_service && (psx_next_service_cycle == 0 || c >= psx_next_service_cycle))) {
        psx_cyc_batch_flush();
        return;
    }
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count = c;
}

// psx_get_cycle_count for callers on a hot path.
inline uint64_t psx_get_cycle_count_inline() {
    uint64_t c = psx_cycle_count + g_psx_cyc_batch;
    if (g_psx_cyc_local_acc) c += *g_psx_cyc_local_acc;
    return c;
}

// Inline form of the per-instruction step, for runtime stubs that charge like generated code.
inline void psx_cyc_step_inline(CPUState* cpu, uint32_t reg_mask) {
    uint8_t& credit = cpu->read_absorb[cpu->read_absorb_which];
    if (credit) {
        credit -= 1;
    } else {
        psx_cyc_charge_inline(1);
    }
    for (uint32_t m = reg_mask & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
    cpu->read_absorb[cpu->load_which] = static_cast<uint8_t>(cpu->load_absorb);
    cpu->read_fudge = cpu->load_which;
    cpu->read_absorb_which |= cpu->load_which & 31;
    cpu->load_which = PSX_LOAD_NONE;
}
