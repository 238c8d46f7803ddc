#include "render_gl/frame_gen/plan.h"

#include <algorithm>
#include <cmath>

extern "C" {

int fg_slots(double period, double refresh_hz) {
    if (!(period > 0) || !(refresh_hz > 0)) return 0;
    double refreshes = period * refresh_hz;
    // A flip a little shorter than a whole number of refreshes (59.94 Hz on 60 Hz) still takes it.
    for (int n = 1; n <= 63; n++) {
        if (n / refreshes >= 0.985) return n;
    }
    return 64;
}

double fg_plan_hz(double period, double refresh_hz) {
    if (!(period > 0) || !(refresh_hz > 0)) return refresh_hz;
    return fg_slots(period, refresh_hz) / period;
}

int fg_plan(int max_n, double interval, double rate, double real_cost, double gen_cost, double share) {
    if (!(interval > 0) || !(rate > 0) || max_n <= 0) return 0;
    double slots = std::floor(rate * interval + 0.5);
    if (!(slots >= 2)) return 0;
    double cap = std::min(slots - 1, (double)max_n);
    double budget = interval * share - std::max(real_cost, 0.0);
    if (!(budget > 0)) return 0;
    // Unknown cost: try one frame when a third of the time is left, and measure.
    if (!(gen_cost > 0)) return budget >= interval * share / 3 ? 1 : 0;
    double n = std::floor(budget / gen_cost);
    if (!(n > 0)) return 0;
    return (int)std::min(n, cap);
}

double fg_step_s(int n, double interval, double rate) {
    if (rate > 0) return 1 / rate;
    if (n > 0 && interval > 0) return interval / (n + 1);
    return std::max(interval, 0.0);
}

uint64_t fg_next_due(uint64_t previous_due_ns, uint64_t now_ns, uint64_t step_ns) {
    // Close behind the last due time: keep the cadence rather than restart it from now.
    if (previous_due_ns > 0 && previous_due_ns <= now_ns && now_ns - previous_due_ns < step_ns / 2)
        return previous_due_ns + step_ns;
    return now_ns + step_ns;
}

double fg_clock_phase(uint64_t a_ns, uint64_t b_ns, uint64_t period_ns) {
    if (period_ns == 0) return 0;
    double phase = ((double)a_ns + (double)b_ns) / (double)period_ns;
    return phase >= 0.985 ? 0 : phase;
}

int fg_pace_note(FgPace* pace, double now, double period, double tolerance) {
    if (!pace || !(period > 0)) return 0;
    if (!pace->started) {
        pace->started = 1;
        pace->expected = now + period;
        return 0;
    }
    if (now > pace->expected + tolerance) {
        pace->expected = now + period;
        return 1;
    }
    if (now < pace->expected - period) {
        pace->expected = now + period;
        return 0;
    }
    pace->expected += period;
    return 0;
}

}  // extern "C"
