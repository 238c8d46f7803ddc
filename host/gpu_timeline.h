// The GPU timeline: the last 32,768 GPU events (VBlanks, display starts, drawing areas, list walks,
// presents, fills) with the guest cycle and frame at which they happened.
#pragma once

#include <cstdint>

extern "C" {

enum { GPU_TIMELINE_ENTRIES = 32768 };

enum GpuTimelineKind {
    GPU_TL_VBLANK = 1,
    GPU_TL_DISP_START = 2,
    GPU_TL_DRAW_AREA = 3,
    GPU_TL_LL_START = 4,
    GPU_TL_LL_END = 5,
    GPU_TL_PRESENT = 6,
    GPU_TL_PRESENT_SKIP = 7,
    GPU_TL_DISP_CAPTURE = 8,
    GPU_TL_FILL = 9,
};

struct GpuTimelineEntry {
    uint64_t cycle;
    uint64_t frame;
    int32_t a, b, kind;
};

void gpu_timeline_note(int32_t kind, int32_t a, int32_t b);
void gpu_timeline_set_frozen(int frozen);
// Total notes ever taken; entry n (n < total, n >= total - GPU_TIMELINE_ENTRIES) is returned by
// gpu_timeline_get, others give null.
uint64_t gpu_timeline_total(void);
const GpuTimelineEntry* gpu_timeline_get(uint64_t n);

}  // extern "C"
