// The present thread's slot queue: the render thread draws finished frames into one of two to four
// slots and hands each to the present thread, which shows it through a callback. Generic: the
// renderer supplies the callbacks (its own GL context, the copy and swap, fence disposal).
#pragma once

#include <cstdint>

extern "C" {

enum { PT_MIN_SLOTS = 2, PT_MAX_SLOTS = 4 };

struct PresentThreadConfig {
    int32_t slots;
    int (*context)(void* user, int take);  // 1: make current (1 on success), 0: release
    uint64_t (*present)(void* user, int slot, uint64_t payload);
    void (*dispose)(void* user, uint64_t result);  // optional
    void* user;
};

struct PresentThreadStats {
    uint64_t submits;
    uint64_t presents;
    uint64_t waits;
    uint64_t wait_ns;
    uint64_t present_ns;
    uint64_t present_max_ns;
    int32_t slots;
    int32_t queued_high;
};

int pt_start(const PresentThreadConfig* config);
void pt_stop(void);
int pt_running(void);
int pt_current(void);
int pt_submit(uint64_t payload, uint64_t* out_prev, uint64_t* out_wait_ns);
void pt_drain(void);
void pt_get_stats(PresentThreadStats* out);

}  // extern "C"
