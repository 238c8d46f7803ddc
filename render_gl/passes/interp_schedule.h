// The clock of temporal frame blending: one source interval of blended presents spread over the
// performance counter, and the tracker that learns how many VBlanks a guest frame is shown for.
// Pure arithmetic: no GL, no state of its own.
#pragma once

#include <cstdint>

extern "C" {

// Times in performance-counter ticks; all zero is idle.
struct FrameInterpolationSchedule {
    double source_end;       // expected end of the current source interval, carried to the next
    double next_present;     // time of the next blended present
    double interval_start, interval_end;
    double present_interval; // ticks between blended presents
    double phase_start, phase_end;  // blend weights at the interval's ends (0 previous, 1 current)
};

struct FrameFlipTracker {
    uint32_t vblanks_since_flip;  // stays at 65535
    uint32_t flip_period;         // VBlanks per guest frame, 1..4
    uint32_t flips;
};

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s);
// 0 (record zeroed) on a zero frequency, rates out of 1..1000, source above present, or an interval
// under one tick.
int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                       double source_hz, double present_hz);
int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                             double source_hz, double present_hz, double phase_a, double phase_b);
// The next present of the interval: its time (never before now, never after the interval's end) and
// its blend weight; 0 when the interval has no more.
int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_time,
                                      float* out_phase);
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_time, uint64_t limit);
double frame_interpolation_schedule_consume(FrameInterpolationSchedule* s);
uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s);

void frame_flip_tracker_reset(FrameFlipTracker* t);
// This VBlank's index within the flip period; the phases bound the blend over it.
uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, float* out_phase, float* out_next_phase);
int frame_flip_is_new_frame(int changed, int nothing_valid, int dirty, int origin_x, int origin_y, int last_x,
                            int last_y);

}  // extern "C"
