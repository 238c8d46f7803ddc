/*
 * Spreads blended presents over one source interval at a time, in performance-counter ticks, and
 * separately turns VBlank counts into blend phases. A successful begin opens an interval, chained
 * to the last one where possible; next then hands out times and weights, while due and consume
 * split the check from the advance. All of them move the same next_present, which carries over
 * between intervals so the present rhythm survives a new source frame. After a reset or a failed
 * begin the present interval is zero, and next and due return 0. The state lives in the caller's
 * structs.
 */
#include "render_gl/passes/interp_schedule.h"

#include <cmath>

namespace {

double clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

uint64_t tick_of(double t) { return t <= 0.0 ? 0 : (uint64_t)std::llround(t); }

}  // namespace

extern "C" {

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* s) {
    if (s) *s = FrameInterpolationSchedule{};
}

int frame_interpolation_schedule_begin(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                       double source_hz, double present_hz) {
    if (!s) return 0;
    const bool rates_ok = frequency != 0 && std::isfinite(source_hz) && std::isfinite(present_hz) &&
                          source_hz >= 1.0 && source_hz <= 1000.0 && present_hz <= 1000.0 && source_hz <= present_hz;
    const double f = (double)frequency;
    const double S = rates_ok ? f / source_hz : 0.0, P = rates_ok ? f / present_hz : 0.0;
    if (!rates_ok || S < 1.0 || P < 1.0) {
        *s = FrameInterpolationSchedule{};
        return 0;
    }
    const double t = (double)now;
    // A stored end far from now (a pause, a hitch, the first interval) restarts rather than catches up.
    // Catching up from an end one whole interval or more behind would give an interval already past,
    // with no present left in it, and the new frame would never be shown.
    if (!(s->source_end > 0.0) || s->source_end > t + S || t >= s->source_end + S) {
        // The first present comes one present interval after now. Going from 30 to 60 Hz, the
        // interval then holds two presents, at weights 0.5 and 1.0.
        s->interval_start = t;
        s->source_end = t + S;
        s->next_present = t + P;
    } else {
        // Starting from the stored end rather than from now keeps jitter in the caller's timing
        // from building up. next_present is deliberately left as it was.
        s->interval_start = s->source_end;
        s->source_end = s->interval_start + S;
    }
    s->interval_end = s->source_end;
    s->present_interval = P;
    s->phase_start = 0.0;
    s->phase_end = 1.0;
    // Presents wholly late are dropped; the latest due one is kept.
    if (s->next_present + P <= t) s->next_present += std::floor((t - s->next_present) / P) * P;
    while (s->next_present + P <= t) s->next_present += P;
    return 1;
}

int frame_interpolation_schedule_begin_phase(FrameInterpolationSchedule* s, uint64_t now, uint64_t frequency,
                                             double source_hz, double present_hz, double phase_a, double phase_b) {
    if (!frame_interpolation_schedule_begin(s, now, frequency, source_hz, present_hz)) return 0;
    const double a = clamp01(phase_a), b = clamp01(phase_b);
    s->phase_start = a;
    // A reversed range collapses to its start: phases 0.5 and 0.25 give a constant 0.5.
    s->phase_end = b > a ? b : a;
    return 1;
}

int frame_interpolation_schedule_next(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_time,
                                      float* out_phase) {
    // The half tick of slack keeps rounding in the repeated additions from losing the present that
    // falls on the interval's end.
    if (!s || !(s->present_interval > 0.0) || s->next_present > s->interval_end + 0.5) return 0;
    const double t = s->next_present;
    s->next_present += s->present_interval;
    const double n = (double)now;
    // The end is applied last, so it wins even when now is already past it. The weight follows
    // this adjusted time: in an interval from 0 to 100, a present planned for 50 but requested at
    // 70 gets 0.7.
    const double d = std::fmin(s->interval_end, std::fmax(n, t));
    const double span = s->interval_end - s->interval_start;
    const double frac = span > 0.0 ? clamp01((d - s->interval_start) / span) : 1.0;
    if (out_time) *out_time = tick_of(d);
    if (out_phase) *out_phase = (float)(s->phase_start + (s->phase_end - s->phase_start) * frac);
    return 1;
}

// Skips to the latest present that both now and limit have reached: from 100 with an interval of
// 50, now 210 and a later limit give 200. That present is not used up, so repeated calls report it
// until consume is called.
int frame_interpolation_schedule_due(FrameInterpolationSchedule* s, uint64_t now, uint64_t* out_time, uint64_t limit) {
    if (!s || !(s->present_interval > 0.0) || !(s->next_present > 0.0)) return 0;
    const double n = (double)now, l = (double)limit, P = s->present_interval;
    while (s->next_present + P <= n && s->next_present + P <= l) s->next_present += P;
    if (s->next_present <= n && s->next_present <= l) {
        if (out_time) *out_time = tick_of(s->next_present);
        return 1;
    }
    return 0;
}

double frame_interpolation_schedule_consume(FrameInterpolationSchedule* s) {
    if (!s) return 0.0;
    if (s->present_interval > 0.0) s->next_present += s->present_interval;
    // This is the time of the following present, not of the one just consumed.
    return s->next_present;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* s) {
    return s ? tick_of(s->interval_end) : 0;
}

void frame_flip_tracker_reset(FrameFlipTracker* t) {
    if (t) *t = FrameFlipTracker{0, 1, 0};
}

uint32_t frame_flip_tracker_vblank(FrameFlipTracker* t, int flipped, float* out_phase, float* out_next_phase) {
    if (!t) {
        if (out_phase) *out_phase = 0.0f;
        if (out_next_phase) *out_next_phase = 1.0f;
        return 0;
    }
    // A zero-filled tracker works too; without this the divisions below would be by zero.
    if (t->flip_period == 0) t->flip_period = 1;
    uint32_t i = t->vblanks_since_flip;
    if (flipped) {
        // The first flip after a reset has no previous one to measure against.
        if (t->flips >= 1) {
            // The counter already includes the flip's own VBlank, so flips on every second VBlank
            // read 2 here. The phases then run 0 to 0.5 and 0.5 to 1.
            const uint32_t p = t->vblanks_since_flip;
            t->flip_period = p < 1 ? 1 : p > 4 ? 4 : p;
        }
        // Stops at the maximum, as wrapping to 0 would make the next flip look like the first.
        if (t->flips != 0xFFFFFFFFu) ++t->flips;
        t->vblanks_since_flip = 0;
        i = 0;
    }
    const double period = (double)t->flip_period;
    // When a frame is held longer than its period, both phases stay at 1.
    if (out_phase) *out_phase = (float)clamp01((double)i / period);
    if (out_next_phase) *out_next_phase = (float)clamp01((double)(i + 1) / period);
    if (i <= 65534) t->vblanks_since_flip = i + 1;
    return i;
}

int frame_flip_is_new_frame(int changed, int nothing_valid, int dirty, int origin_x, int origin_y, int last_x,
                            int last_y) {
    return (changed || nothing_valid || dirty || origin_x != last_x || origin_y != last_y) ? 1 : 0;
}

}  // extern "C"
