// The GPU timeline: the last 32,768 GPU and presentation events (VBlanks, display starts, drawing
// areas, list walks, presents, fills) with the guest cycle and frame at which they happened.
#pragma once

#include <cstdint>

#include "gpu/gpu_hooks.h"  // gpu_timeline_note, as the GPU calls it

extern "C" {

enum { GPU_TIMELINE_ENTRIES = 32768 };

enum GpuTimelineKind {
    GPU_TL_VBLANK = 1,
    GPU_TL_DISP_START = 2,
    GPU_TL_DRAW_AREA = 3,
    GPU_TL_LL_START = 4,
    GPU_TL_LL_END = 5,
    GPU_TL_PRESENT = 6,       // value1: 1 wide frame buffer, 2 VRAM, 3 software, 4 held last frame
    GPU_TL_PRESENT_SKIP = 7,  // value1: the path as above
    GPU_TL_DISP_CAPTURE = 8,
    GPU_TL_FILL = 9,
};

struct GpuTimelineEvent {
    uint64_t cycle;
    uint32_t frame;
    int32_t value1, value2;
    uint8_t kind;
};
typedef GpuTimelineEvent GpuTimelineEntry;

// Safe against a second writer (the render thread notes presents).
void gpu_timeline_note(int32_t kind, int32_t value1, int32_t value2);
int gpu_timeline_set_frozen(int on);
uint64_t gpu_timeline_total(void);
// Event n while it is not yet overwritten (n < total, total - n <= GPU_TIMELINE_ENTRIES).
bool gpu_timeline_get(uint64_t n, GpuTimelineEvent* out);
const char* gpu_timeline_kind_name(int kind);

}  // extern "C"
