/*
 * Keeps three independent records that throttle frame generation by time, by measured cost and by
 * count. None of them reads a clock: callers pass in now, and every decision comes from comparing
 * it with stored times. Each record needs its init call first, since the later calls build on the
 * values it sets.
 */
#include "render_gl/frame_gen/limits.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr double kNever = -1e30;
}

extern "C" {

void fg_breaker_init(FgBreaker* b, double base_hold, double max_hold, double window) {
    if (!b) return;
    std::memset(b, 0, sizeof *b);
    b->base_hold = base_hold;
    b->max_hold = max_hold;
    b->window = window;
    b->held_until = b->released_at = kNever;
}

void fg_breaker_trip(FgBreaker* b, double now, const char* reason) {
    if (!b) return;
    b->trips++;
    b->reason = reason;
    if (now < b->held_until) return;  // trouble during a hold does not lengthen it
    // With base 1, max 8 and window 5, a trip at 0 holds until 1. Another at 3 comes 2 after that
    // release, so the hold doubles and lasts until 5.
    if (b->hold > 0 && now - b->released_at <= b->window)
        b->hold = std::min(b->hold * 2, b->max_hold);
    else
        b->hold = b->base_hold;
    b->held_until = b->released_at = now + b->hold;
}

int fg_breaker_open(const FgBreaker* b, double now) { return !b || now >= b->held_until; }

void fg_cost_init(FgCostModel* m, double back_off_first, double back_off_max) {
    if (!m) return;
    std::memset(m, 0, sizeof *m);
    m->back_off = m->back_off_first = back_off_first;
    m->back_off_max = back_off_max;
    // The memset also clears clamp_outliers, so that flag has to be set after init.
    m->over_since = -1;
}

void fg_cost_cold(FgCostModel* m, int n) {
    // Overlapping requests do not add up: with 3 left, asking for 2 keeps 3.
    if (m) m->cold_left = std::max(m->cold_left, n);
}

void fg_cost_add(FgCostModel* m, double cost, double limit) {
    if (!m || !(cost > 0)) return;
    if (m->cold_left > 0) {
        m->cold_left--;
        m->cold_skipped++;
        return;
    }
    m->samples++;
    if (m->probing) {
        m->estimate = cost;
        m->probing = 0;
        if (limit > 0 && cost > limit)
            m->back_off = std::min(m->back_off * 2, m->back_off_max);
        else
            m->back_off = m->back_off_first;
    } else if (m->estimate == 0) {
        m->estimate = cost;
    } else {
        // One spike counts as at most four times the estimate: at estimate 2, a cost of 20 becomes
        // 8 and the result is 3.2.
        if (m->clamp_outliers && cost > 4 * m->estimate) cost = 4 * m->estimate;
        m->estimate = 0.8 * m->estimate + 0.2 * cost;
    }
    if (!(limit > 0 && m->estimate > limit)) m->over_since = -1;
}

double fg_cost_estimate(FgCostModel* m, double now, double limit) {
    if (!m || m->estimate == 0) return 0;
    if (m->probing) {
        // While the probe's sample is outstanding the old estimate stands. If none arrives within
        // a back-off, the probe is dropped and the wait starts over.
        if (now - m->probe_at < m->back_off) return m->estimate;
        m->probing = 0;
        m->over_since = now;
    }
    if (limit > 0 && m->estimate > limit) {
        if (m->over_since < 0) {
            m->over_since = now;
            return m->estimate;
        }
        if (now - m->over_since >= m->back_off) {
            // Over the limit for a whole back-off: plan one frame and measure again.
            m->probing = 1;
            m->probe_at = m->over_since = now;
            m->probes++;
            return 0;
        }
        return m->estimate;
    }
    m->over_since = -1;
    return m->estimate;
}

void fg_ceiling_init(FgCeiling* c, int n, double interval) {
    if (!c) return;
    c->current = c->maximum = n;
    c->last_trip = kNever;
    c->interval = interval;
}

void fg_ceiling_trip(FgCeiling* c, int failed_n, double now) {
    if (!c || failed_n <= 0) return;
    int v = std::max(failed_n, 2);
    // A failure at 4 lowers a ceiling of 6 to 3. Treating 1 as 2 keeps the result at 1 or more.
    if (v <= c->current) c->current = v - 1;
    c->last_trip = now;
}

int fg_ceiling_get(FgCeiling* c, double now) {
    if (!c) return 0;
    while (c->current < c->maximum && now - c->last_trip >= c->interval) {
        c->current++;
        // Advancing by whole intervals keeps the remainder: interval 10, trip at 100, read at 125
        // gives two steps and leaves 5 counted towards the next.
        c->last_trip = c->last_trip == kNever ? now : c->last_trip + c->interval;
    }
    return c->current;
}

}  // extern "C"
