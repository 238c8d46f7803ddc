// The phase sampler: a background thread that notes every millisecond in which execution phase the
// emulation thread is, into per-second buckets and hot-function tables. Also the host-sampler stubs
// and the two profile fragments the run report embeds.
#pragma once

#include <cstdint>

extern "C" {

constexpr uint32_t PHASE_BUCKETS = 64;
constexpr uint32_t PHASE_HOT_SLOTS = 4096;
constexpr uint32_t PHASE_HOT_PROBES = 16;
constexpr uint32_t HOST_SAMPLER_RING = 65536;

struct PhaseBucket {
    uint64_t second;
    uint32_t total, interp, native, stat, gpu, in_exception;
};
struct PhaseTotals {
    uint64_t all, interp, native, stat;
};
struct HostSamplerSample {
    uint64_t a, b;
};

void* phase_sampler_main(void*);
int phase_sampler_start(void);  // detached; 1 when running
// One sample taken at `now_ms` (the thread's loop body, callable directly).
void phase_sampler_sample(uint64_t now_ms);
void phot_add_to(uint32_t* addrs, uint64_t* counts, uint64_t* drops, uint32_t address);
const PhaseBucket* phase_bucket(unsigned slot);
PhaseTotals phase_totals(void);
// The hot tables: 0 native, 1 static.
void phase_hot_table(int which, const uint32_t** addrs, const uint64_t** counts, uint64_t* drops);

void host_sampler_start(void);
int host_sampler_supported(void);
uint64_t host_sampler_image_base(void);
uint64_t host_sampler_seq(void);
int host_sampler_get(uint64_t seq, HostSamplerSample* out);

int stack_profile_json(char* buf, int size);
int ce_profile_json(char* buf, int size);

}  // extern "C"
