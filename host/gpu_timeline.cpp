// GPU timeline ring; allocated on the first note.
#include "host/gpu_timeline.h"

#include <memory>

#include "core/clock.h"
#include "host/frame_counter.h"

namespace {
// Each note overwrites the oldest slot once the ring is full, while the running total numbers the
// entries and freezing drops new notes.
std::unique_ptr<GpuTimelineEntry[]> s_ring;
uint64_t s_total = 0;
bool s_frozen = false;
}  // namespace

extern "C" {

void gpu_timeline_note(int32_t kind, int32_t a, int32_t b) {
    if (s_frozen) return;
    if (!s_ring) s_ring.reset(new GpuTimelineEntry[GPU_TIMELINE_ENTRIES]());
    s_ring[s_total % GPU_TIMELINE_ENTRIES] = GpuTimelineEntry{psx_cycle_count, s_frame_count, a, b, kind};
    ++s_total;
}

void gpu_timeline_set_frozen(int frozen) { s_frozen = frozen != 0; }

uint64_t gpu_timeline_total(void) { return s_total; }

const GpuTimelineEntry* gpu_timeline_get(uint64_t n) {
    // With a total of 40000, entries 7232 to 39999 are readable; 7231 has been overwritten and
    // 40000 is not yet written.
    if (!s_ring || n >= s_total || s_total - n > GPU_TIMELINE_ENTRIES) return nullptr;
    return &s_ring[n % GPU_TIMELINE_ENTRIES];
}

}  // extern "C"
