// The guest cycle profile: every N guest cycles the device service samples what the guest is doing
// into a ring of 524,288 samples, which can be written out as CSV. Installed only by the diagnostics
// server; the ring is allocated when it is installed.
#pragma once

#include <cstdint>

extern "C" {

struct PsxCycleSample {
    uint64_t cycle;     // the service's target cycle
    uint32_t frame;     // presenter frames so far
    uint32_t block;     // last block entered
    uint32_t fn;        // last generated function entered
    uint32_t ra;        // r31 of the CPU record the diagnostics watch
    uint32_t native;    // native overlay call in progress
    uint32_t dispatch;  // function the dispatcher is running
    uint32_t weight;    // sample periods covered
    uint8_t phase;      // execution phase
    uint8_t flags;      // 1 while in an exception
};

constexpr uint32_t PSX_GCP_CAPACITY = 0x80000;
constexpr uint32_t PSX_GCP_DEFAULT_PERIOD = 4096;

uint32_t guest_cycle_profile_install(void);
void gcp_record(uint64_t cycle, uint32_t periods);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
int guest_cycle_profile_get(uint64_t seq, PsxCycleSample* out);
int guest_cycle_profile_write_csv(const char* path, uint32_t first_frame, uint32_t last_frame, uint64_t* count,
                                  uint64_t* weight_sum);

}  // extern "C"
