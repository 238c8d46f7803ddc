/*
 * Logs device notes, while armed, into a ring that keeps the newest 1,048,576; disarming leaves
 * the records and the count in place, so arming again continues the numbering.
 */
#include "debug/device_trace.h"

#include <chrono>
#include <cstdlib>

#include "host/frame_counter.h"

namespace {

struct DeviceTraceRecord {
    uint64_t seq;
    // Ticks of the host's steady clock, not guest cycles.
    uint64_t host_cycle;
    uint32_t frame;
    uint32_t source;
    uint32_t tag;
};

constexpr uint32_t kRingSize = 1u << 20;
DeviceTraceRecord* s_ring = nullptr;  // allocated when armed
bool s_armed = false;
uint64_t s_seq = 0;

}  // namespace

extern "C" {

void device_trace_arm(int on) {
    if (on && !s_ring) s_ring = static_cast<DeviceTraceRecord*>(std::calloc(kRingSize, sizeof(DeviceTraceRecord)));
    s_armed = on && s_ring;
}

void device_trace_note(uint32_t source, uint32_t tag) {
    if (!s_armed) return;
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    s_ring[s_seq % kRingSize] = {s_seq, static_cast<uint64_t>(ticks), static_cast<uint32_t>(s_frame_count), source, tag};
    s_seq += 1;
}

uint64_t device_trace_count(void) { return s_seq; }

}  // extern "C"
