/*
 * Keeps the requested divisor apart from the one in force. The setters store the request or a gate
 * state and let apply choose between the requested divisor and 1; set_live then publishes the
 * matching 16.16 factor for the cycle charges. The RAM conditions are evaluated only in the VBlank
 * call, which compares guest memory through the installed reader.
 */
#include "core/timing/guest_cycle_scale.h"

#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/hooks/mod_hooks.h"

namespace {

// One condition: the value read at addr, ANDed with mask, must equal value. addr is physical and
// value is already masked.
struct RamGate {
    uint32_t addr, size, mask, value;
};
static_assert(sizeof(RamGate) == 16);

uint32_t s_psx_gcs_cfg = 1;
uint32_t s_psx_gcs_live = 1;
int32_t s_psx_gcs_gated = 0;
int32_t s_psx_gcs_open = 0;
RamGate s_psx_gcs_ram[PSX_GCS_MAX_RAM_GATES];
uint32_t s_psx_gcs_ram_n = 0;
int32_t s_psx_gcs_ram_open = 0;
PsxGcsRamReader s_psx_gcs_ram_read = nullptr;

// Rounds to nearest by adding half the divisor: 6 gives (65536 + 3) / 6 = 10923, where plain
// division would give 10922. Divisors 0 and 1 mean full cost, 0x10000.
uint32_t factor_for(uint32_t live) {
    if (live <= 1) return 0x10000;
    if (live > PSX_GCS_MAX_DIVISOR) live = PSX_GCS_MAX_DIVISOR;
    return (0x10000 + live / 2) / live;
}

void set_live(uint32_t live) {
    // An unchanged divisor must leave the fraction alone, or repeated setter calls would keep
    // dropping partial cycles.
    if (live == s_psx_gcs_live) return;
    s_psx_gcs_live = live;
    g_psx_gcs_recip_q16 = factor_for(live); psx_modes_changed();
    // The remainder was built up under the old factor, so it does not carry over.
    g_psx_gcs_frac = 0;
}

void apply() {
    uint32_t live;
    // A closed mod gate wins over the RAM conditions, but counts only while gating is on. With no
    // RAM conditions that side is open.
    if (s_psx_gcs_gated && !s_psx_gcs_open) live = 1;
    else if (s_psx_gcs_ram_n == 0 || s_psx_gcs_ram_open) live = s_psx_gcs_cfg;
    else live = 1;
    set_live(live);
}

}  // namespace

extern "C" {

void psx_guest_cycle_scale_set(uint32_t divisor) {
    s_psx_gcs_cfg = divisor == 0 ? 1 : (divisor > PSX_GCS_MAX_DIVISOR ? PSX_GCS_MAX_DIVISOR : divisor);
    apply();
}

void psx_guest_cycle_scale_set_gated(int32_t gated) {
    s_psx_gcs_gated = gated ? 1 : 0;
    apply();
}

void psx_guest_cycle_scale_gate_open(int32_t open) {
    s_psx_gcs_open = open ? 1 : 0;
    apply();
}

void psx_mod_set_guest_cycle_scale_gate(int32_t open) {
    // Inside the host output scope the request is dropped and the gate keeps its state.
    if (psx_mod_host_output_scope()) return;
    psx_guest_cycle_scale_gate_open(open);
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader) { s_psx_gcs_ram_read = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t size, uint32_t mask, uint32_t value) {
    if (s_psx_gcs_ram_n >= PSX_GCS_MAX_RAM_GATES) return 0;
    if (size != 1 && size != 2 && size != 4) return 0;
    const uint32_t phys = addr & 0x1FFFFFFF;
    // Rejects misaligned addresses and those at or above 8 MiB once the segment bits are gone:
    // 0x80010002 with size 4 fails on its low bits.
    if (phys & ((size - 1) | 0x1F800000u)) return 0;
    const uint32_t size_mask = size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    mask &= size_mask;
    // Masking value here lets the VBlank check compare it directly with the masked read.
    s_psx_gcs_ram[s_psx_gcs_ram_n++] = {phys, size, mask, value & mask};
    // A new condition has not been checked yet, so the whole set counts as closed.
    s_psx_gcs_ram_open = 0;
    set_live(1);  // until the next VBlank check
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_psx_gcs_ram_n = 0;
    s_psx_gcs_ram_open = 0;
    apply();
}

void psx_guest_cycle_scale_vblank(void) {
    // Without a reader the last result stands.
    if (s_psx_gcs_ram_n == 0 || !s_psx_gcs_ram_read) return;
    int32_t all = 1;
    for (uint32_t i = 0; i < s_psx_gcs_ram_n; ++i) {
        const RamGate& g = s_psx_gcs_ram[i];
        if ((s_psx_gcs_ram_read(g.addr, g.size) & g.mask) != g.value) {
            all = 0;
            break;
        }
    }
    // All conditions must hold; the scale is recomputed only when the combined result flips.
    if (all != s_psx_gcs_ram_open) {
        s_psx_gcs_ram_open = all;
        apply();
    }
}

uint32_t psx_guest_cycle_scale(void) { return s_psx_gcs_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_psx_gcs_live; }
uint32_t psx_guest_cycle_scale_config(void) { return s_psx_gcs_cfg; }

void psx_guest_cycle_scale_snapshot(uint32_t* frac, uint32_t* mod_gate_open, uint32_t* ram_gate_open) {
    if (frac) *frac = g_psx_gcs_frac;
    if (mod_gate_open) *mod_gate_open = static_cast<uint32_t>(s_psx_gcs_open);
    if (ram_gate_open) *ram_gate_open = static_cast<uint32_t>(s_psx_gcs_ram_open);
}

void psx_guest_cycle_scale_restore(uint32_t frac, uint32_t mod_gate_open, uint32_t ram_gate_open) {
    s_psx_gcs_open = mod_gate_open ? 1 : 0;
    s_psx_gcs_ram_open = ram_gate_open ? 1 : 0;
    apply();
    // Written after apply, which clears the fraction when the divisor changes. At full cost there
    // is no fraction to keep.
    g_psx_gcs_frac = g_psx_gcs_recip_q16 == 0x10000 ? 0 : (frac & 0xFFFF);
}

}  // extern "C"
