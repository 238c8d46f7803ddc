// GPU timeline ring; the slot array is allocated on the first note. The event number is taken with an
// atomic add so the render thread's present notes and the main thread's GPU notes never share a slot.
#include "host/present/pacing/gpu_timeline.h"

#include <atomic>
#include <memory>

#include "core/timing/clock.h"
#include "host/present/pacing/frame_counter.h"

namespace {
std::unique_ptr<GpuTimelineEvent[]> s_ring;
std::atomic<uint64_t> s_total{0};
std::atomic<bool> s_frozen{false};
}  // namespace

extern "C" {

void gpu_timeline_note(int32_t kind, int32_t value1, int32_t value2) {
    if (s_frozen.load(std::memory_order_relaxed)) return;
    if (!s_ring) s_ring.reset(new GpuTimelineEvent[GPU_TIMELINE_ENTRIES]());
    const uint64_t n = s_total.fetch_add(1, std::memory_order_acq_rel);
    s_ring[n % GPU_TIMELINE_ENTRIES] =
        GpuTimelineEvent{psx_cycle_count, (uint32_t)s_frame_count, value1, value2, (uint8_t)kind};
}

int gpu_timeline_set_frozen(int on) {
    s_frozen = on != 0;
    return on != 0;
}

uint64_t gpu_timeline_total(void) { return s_total.load(std::memory_order_acquire); }

bool gpu_timeline_get(uint64_t n, GpuTimelineEvent* out) {
    const uint64_t total = gpu_timeline_total();
    if (!s_ring || n >= total || total - n > GPU_TIMELINE_ENTRIES) return false;
    if (out) *out = s_ring[n % GPU_TIMELINE_ENTRIES];
    return true;
}

const char* gpu_timeline_kind_name(int kind) {
    static const char* const kNames[] = {"?",       "vblank",       "disp_start",   "draw_area", "ll_start",
                                         "ll_end", "present",      "present_skip", "disp_capture", "fill"};
    return kind >= 1 && kind <= 9 ? kNames[kind] : "?";
}

}  // extern "C"
