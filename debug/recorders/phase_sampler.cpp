/*
 * Counts, roughly once a millisecond, which execution phase is running, and keeps the results in
 * fixed arrays. phase_sampler_start launches the thread, whose loop hands the monotonic time to
 * phase_sampler_sample; that updates the bucket of the current second and the totals, and files
 * the last function entry through phot_add_to during the static phase. Readers get pointers into
 * the live arrays or a copy of the totals. The JSON writers at the end format into the caller's
 * buffer and return the stored length.
 */
#include "debug/recorders/phase_sampler.h"

#include <pthread.h>
#include <time.h>

#include <cstdio>

#include "core/hooks/code_store_hooks.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "host/present/presenter.h"

namespace {

PhaseBucket s_buckets[PHASE_BUCKETS];
PhaseTotals s_totals{};
uint32_t s_phot_addr[PHASE_HOT_SLOTS];
uint64_t s_phot_cnt[PHASE_HOT_SLOTS];
uint64_t s_phot_drops = 0;
uint32_t s_phots_addr[PHASE_HOT_SLOTS];
uint64_t s_phots_cnt[PHASE_HOT_SLOTS];
uint64_t s_phots_drops = 0;
HostSamplerSample s_host_ring[HOST_SAMPLER_RING];
uint64_t s_host_seq = 0;

uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

extern "C" {

// Open addressing with at most 16 probes, where address 0 marks a free slot and is therefore
// refused as a key. The odd multiplier spreads neighbouring words: 0x80010004 starts at slot 2481,
// 0x80010008 at 866.
void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t address) {
    if (!address || !addrs || !counts) return;
    uint32_t h = (address / 4u) * 2481u;
    for (uint32_t i = 0; i < PHASE_HOT_PROBES; ++i) {
        uint32_t slot = (h + i) % PHASE_HOT_SLOTS;
        if (addrs[slot] == address) {
            counts[slot] += 1;
            return;
        }
        if (addrs[slot] == 0) {
            addrs[slot] = address;
            counts[slot] = 1;
            return;
        }
    }
    // All probed slots belong to other addresses, so the sample is only counted as dropped.
    if (drops) *drops += 1;
}

void phase_sampler_sample(uint64_t now_ms) {
    uint64_t second = now_ms / 1000u;
    PhaseBucket& b = s_buckets[second % PHASE_BUCKETS];
    // A slot is reused every 64 seconds: second 130 lands in slot 2, clears what second 66 left
    // there and starts again. Readers must compare the second field before using a bucket.
    if (b.second != second) b = PhaseBucket{second, 0, 0, 0, 0, 0, 0};
    // Counted for unknown phases too, so the phase counts may add up to less than the total.
    b.total += 1;
    s_totals.all += 1;
    switch (psx_exec_phase()) {
        case 1:
            b.interp += 1;
            s_totals.interp += 1;
            break;
        case 2:
            b.native += 1;
            s_totals.native += 1;
            // No native overlay loader in this build: nothing is in progress to attribute.
            break;
        case 3:
            b.stat += 1;
            s_totals.stat += 1;
            phot_add_to(s_phots_addr, s_phots_cnt, &s_phots_drops, g_psx_last_fn_entry);
            break;
        case 4: b.gpu += 1; break;
        default: break;
    }
    if (psx_get_in_exception()) b.in_exception += 1;
}

void* phase_sampler_main(void*) {
    for (;;) {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
        phase_sampler_sample(monotonic_ms());
    }
    return nullptr;
}

// Call it once: each call starts another thread that adds to the same counters.
int phase_sampler_start(void) {
    pthread_t t;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int ok = pthread_create(&t, &attr, phase_sampler_main, nullptr) == 0;
    pthread_attr_destroy(&attr);
    return ok ? 1 : 0;
}

const PhaseBucket* phase_bucket(unsigned slot) { return slot < PHASE_BUCKETS ? &s_buckets[slot] : nullptr; }
PhaseTotals phase_totals(void) { return s_totals; }
void phase_hot_table(int which, const uint32_t** addrs, const uint64_t** counts, uint64_t* drops) {
    if (addrs) *addrs = which ? s_phots_addr : s_phot_addr;
    if (counts) *counts = which ? s_phots_cnt : s_phot_cnt;
    if (drops) *drops = which ? s_phots_drops : s_phot_drops;
}

void host_sampler_start(void) {}
int host_sampler_supported(void) { return 0; }
uint64_t host_sampler_image_base(void) { return 0; }
uint64_t host_sampler_seq(void) { return s_host_seq; }
int host_sampler_get(uint64_t seq, HostSamplerSample* out) {
    // With s_host_seq at 70000, sequences 4464 to 69999 would be accepted.
    if (!out || seq >= s_host_seq || s_host_seq - seq > HOST_SAMPLER_RING) return 0;
    *out = s_host_ring[seq % HOST_SAMPLER_RING];
    return 1;
}

int stack_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    uint64_t taken = g_stack_prof_seq;
    uint32_t count = taken < STACK_PROF_RECORDS ? static_cast<uint32_t>(taken) : uint32_t{STACK_PROF_RECORDS};
    int pos = std::snprintf(buf, static_cast<size_t>(size),
                            "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
                            g_stack_frame_now, 0u, 0u, static_cast<unsigned>(STACK_PROF_EVERY), count);
    if (pos < 0) return 0;
    if (pos >= size) pos = size - 1;
    // The longest entry has 33 characters, so a margin of 48 also leaves room for the closing
    // brackets and the terminator. When space runs out, fewer samples appear than count says.
    for (uint32_t i = 0; i < count && pos < size - 48; ++i) {
        const StackProfRecord& r = g_stack_prof[(taken - count + i) % STACK_PROF_RECORDS];
        int w = std::snprintf(buf + pos, static_cast<size_t>(size - pos), "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", r.frame, r.depth);
        if (w > 0) pos += w;
    }
    int w = std::snprintf(buf + pos, static_cast<size_t>(size - pos), "]}");
    if (w > 0) pos += w;
    return pos < size ? pos : size - 1;
}

int ce_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    int n = std::snprintf(buf, static_cast<size_t>(size),
                          "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,\"base\":\"0x%llX\","
                          "\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                          0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    return n < 0 ? 0 : (n < size ? n : size - 1);
}

}  // extern "C"
