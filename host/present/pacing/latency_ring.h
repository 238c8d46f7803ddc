// The latency ring: host time stamps (performance counter) of the last 4096 frames: frame start or
// input, pacing done, swap begin, swap end; summarised as JSON for the diagnostics server.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { LATENCY_RING_FRAMES = 4096, LATENCY_BACKEND_MAX = 15 };

struct LatencyFrameRecord {
    uint64_t input;
    uint64_t paced;
    uint64_t swap_begin;
    uint64_t swap_end;
    uint64_t frame;
};

void latency_ring_frame_begin(void);
void latency_ring_mark(int phase);  // 1 paced, 2 swap begin, 3 swap end
void latency_ring_restamp_input(void);
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
int latency_ring_summary_json(char* buffer, size_t size, int window);
int latency_ring_dump_json(char* buffer, size_t size, int window);

// The counter the ring reads (SDL's performance counter unless replaced; null restores it) (tests).
void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t (*frequency)(void));
void latency_ring_reset(void);

}  // extern "C"
