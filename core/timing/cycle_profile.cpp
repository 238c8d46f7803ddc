/*
 * Samples land in a ring indexed by a running sequence number, so readers ask for samples by
 * number rather than by slot. Installing allocates the ring and points the cycle sample hook at
 * gcp_record; after that each call to the hook fills one slot and advances the total. The readers
 * and the CSV writer derive from that total which numbers are still held.
 */
#include "core/timing/cycle_profile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/hooks/code_store_hooks.h"
#include "core/hooks/debug_hooks.h"
#include "core/device_service.h"
#include "core/generated/dispatch.h"
#include "core/hooks/frame_hooks.h"
#include "core/irq/interrupts.h"

extern "C" {
// Linked in with its owner when it exists: the last block entered.
extern uint32_t g_psx_last_block __attribute__((weak));
}

namespace {

std::vector<PsxCycleSample> s_gcp;  // allocated at install
// Samples ever recorded, also the sequence number of the next one; it is not reduced when the ring
// wraps.
uint64_t s_gcp_total = 0;
uint32_t s_period = 0;

// Base 0 lets the variable be decimal, 0x hex or 0-prefixed octal: "0x1000" gives 4096. Text with
// no leading number gives 0.
uint32_t period_from_env() {
    const char* v = std::getenv("PSX_GCP_PERIOD");
    if (!v || !*v) return PSX_GCP_DEFAULT_PERIOD;
    return uint32_t(std::strtoul(v, nullptr, 0));
}

}  // namespace

extern "C" {

uint32_t guest_cycle_profile_install(void) {
    s_period = period_from_env();
    // Sized before the hook is set, so the hook finds slots to write. A second install keeps the
    // samples and the total.
    if (s_gcp.empty()) s_gcp.resize(PSX_GCP_CAPACITY);
    psx_cycle_sample_hook = gcp_record;
    psx_cycle_sample_period = s_period;
    return s_period;
}

void gcp_record(uint64_t cycle, uint32_t periods) {
    if (s_gcp.empty()) return;
    // The mask works as a modulo because the capacity is a power of two: sample 524,290 goes to
    // slot 2, over sample 2.
    PsxCycleSample& s = s_gcp[s_gcp_total & (PSX_GCP_CAPACITY - 1)];
    s.cycle = cycle;
    s.frame = uint32_t(s_frame_count);
    // The symbol is weak, so its address is null when nothing defines it; the address must be
    // tested before the value is read.
    s.block = &g_psx_last_block ? g_psx_last_block : 0;
    s.fn = g_psx_last_fn_entry;
    s.ra = debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
    s.native = overlay_loader_native_inprogress();
    s.dispatch = g_debug_current_func_addr;
    s.weight = periods;
    s.phase = uint8_t(psx_exec_phase());
    s.flags = psx_get_in_exception() ? 1 : 0;
    s_gcp_total += 1;
}

uint32_t guest_cycle_profile_period(void) { return s_period; }
uint64_t guest_cycle_profile_total(void) { return s_gcp_total; }
uint32_t guest_cycle_profile_capacity(void) { return PSX_GCP_CAPACITY; }
uint64_t guest_cycle_profile_oldest(void) {
    return s_gcp_total < PSX_GCP_CAPACITY ? 0 : s_gcp_total - PSX_GCP_CAPACITY;
}

int guest_cycle_profile_get(uint64_t seq, PsxCycleSample* out) {
    // seq is checked against the total first, so the subtraction cannot wrap. With 524,290
    // recorded, 2 is the oldest number accepted.
    if (!out || s_gcp.empty() || seq >= s_gcp_total || s_gcp_total - seq > PSX_GCP_CAPACITY) return 0;
    *out = s_gcp[seq & (PSX_GCP_CAPACITY - 1)];
    return 1;
}

int guest_cycle_profile_write_csv(const char* path, uint32_t first_frame, uint32_t last_frame, uint64_t* count,
                                  uint64_t* weight_sum) {
    std::FILE* f = path ? std::fopen(path, "wb") : nullptr;
    if (!f) return 0;
    std::fputs("seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n", f);
    uint64_t lines = 0, weights = 0;
    PsxCycleSample s;
    for (uint64_t seq = guest_cycle_profile_oldest(); seq < s_gcp_total; ++seq) {
        // Both frame bounds are inclusive.
        if (!guest_cycle_profile_get(seq, &s) || s.frame < first_frame || s.frame > last_frame) continue;
        std::fprintf(f, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", (unsigned long long)seq,
                     (unsigned long long)s.cycle, s.frame, s.weight, unsigned(s.phase), unsigned(s.flags), s.block, s.fn,
                     s.ra, s.native, s.dispatch);
        lines += 1;
        weights += s.weight;
    }
    std::fclose(f);
    // The outputs are optional and stay untouched when the file could not be opened.
    if (count) *count = lines;
    if (weight_sum) *weight_sum = weights;
    return 1;
}

}  // extern "C"
