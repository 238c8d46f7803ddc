// Rules the two dynamic-resolution controllers share: the cost model, the down-block and up-block
// schedules, learning the scaled share. Written once over either controller record.
#pragma once

#include <algorithm>

#include "host/quality/dynres_controllers.h"

namespace dynres_shared {

constexpr double kNever = -1e9;
constexpr double kEps = 1e-9;
constexpr double kShareLearnMinLoad = 0.05;
constexpr double kShareMin = 0.1, kShareMax = 0.95;
constexpr double kStepCostRate = 0.3;

inline int limit(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

inline double predict(double s, int from, int to, double load) {
    if (from <= 0 || to <= 0) return load;
    return load * (double(to) * to / (double(from) * from) * s + (1.0 - s));
}

// Zeroed record with the parameters, the level range and every schedule at its start.
template <typename C, typename P>
void init(C* c, const P& p, int floor, int ceiling, int start) {
    *c = C{};
    c->p = p;
    c->ceiling = limit(ceiling, 1, DYNRES_MAX_LEVEL);
    c->floor = limit(floor, 1, c->ceiling);
    c->level = limit(start, c->floor, c->ceiling);
    c->scaled_share = p.scaled_share;
    c->last_step_t = c->last_down_t = kNever;
    for (int i = 0; i < DYNRES_LEVEL_SLOTS; ++i) {
        c->up_time[i] = kNever;
        c->up_blocked_until[i] = 0;
        c->up_block_len[i] = p.up_block_s;
    }
    c->down_block_len = p.down_block_s;
    c->last_not_bound_t = kNever;
    c->reason = "start";
}

template <typename C>
void set_reason(C* c, const char* reason, double now) {
    c->reason = reason;
    c->reason_t = now;
}

// A down step that did not lower the load: block down steps, doubling the block up to its maximum,
// starting again once such events are rare.
template <typename C>
void block_down(C* c, double now) {
    const double g = (now - c->last_not_bound_t > c->p.down_block_reset_s) ? c->p.down_block_s : c->down_block_len;
    c->down_blocked_until = now + g;
    c->down_block_len = std::min(2 * g, c->p.down_block_max_s);
    c->last_not_bound_t = now;
}

// Stepping down out of a level reached by a recent up step blocks up steps into it, doubling.
template <typename C>
void relapse_check(C* c, int from, double now) {
    if (now - c->up_time[from] < c->p.relapse_s) {
        c->up_blocked_until[from] = now + c->up_block_len[from];
        c->up_block_len[from] = std::min(2 * c->up_block_len[from], c->p.up_block_max_s);
        ++c->relapses;
    }
    c->up_time[from] = kNever;
}

// After long enough at a level its up-block length starts again.
template <typename C>
void expire_up_block(C* c, double now) {
    if (now - c->up_time[c->level] >= c->p.up_block_expiry_s) {
        c->up_block_len[c->level] = c->p.up_block_s;
        c->up_time[c->level] = kNever;
    }
}

template <typename C>
bool up_blocked(const C* c, int level, double now) {
    return level >= 0 && level < DYNRES_LEVEL_SLOTS && now < c->up_blocked_until[level];
}

template <typename C>
double up_blocked_s(const C* c, unsigned level, double now) {
    if (!c || level > unsigned(DYNRES_MAX_LEVEL)) return 0;
    return std::max(0.0, c->up_blocked_until[level] - now);
}

// The step under check did not help when it fell by less than the not-bound share of the prediction.
template <typename C>
bool fell_short(const C* c, double load_now) {
    const double predicted_fall = c->chk_load_before - c->chk_predicted;
    return c->chk_down && predicted_fall > 0 && (c->chk_load_before - load_now) < c->p.not_bound_factor * predicted_fall;
}

// Learns the scaled share from how the load moved across the checked step.
template <typename C>
void learn_share(C* c, double load_now) {
    const int from = c->chk_from, to = c->chk_to;
    if (c->chk_load_before <= kShareLearnMinLoad || from == to || from <= 0) return;
    const double area = double(to) * to / (double(from) * from) - 1.0;
    double r = (load_now / c->chk_load_before - 1.0) / area;
    r = std::clamp(r, kShareMin, kShareMax);
    c->scaled_share += c->p.share_rate * (r - c->scaled_share);
}

// The start of every sample: nothing is measured while forced, for a missing or suppressed sample, or
// while held (an open window is discarded then, an empty one left alone). True when the sample ends.
template <typename C, typename S, typename Discard>
bool sample_ends_early(C* c, const S* s, double now, int open_samples, Discard discard) {
    if (c->forced || !s || s->period <= 0) return true;
    if (s->suppressed) {
        discard(c);
        return true;
    }
    if (now < c->hold_until) {
        if (open_samples > 0) discard(c);
        return true;
    }
    return false;
}

template <typename C, typename Discard>
void hold(C* c, double now, double seconds, Discard discard) {
    c->hold_until = std::max(c->hold_until, now + std::max(0.0, seconds));
    discard(c);
}

// Forces a level (limited to floor..ceiling) or, with 0 or less, releases it; the window is discarded.
template <typename C, typename Discard>
int force(C* c, int level, Discard discard) {
    if (level >= 1) {
        c->forced = c->level = limit(level, c->floor, c->ceiling);
        c->reason = "forced";
    } else {
        c->forced = 0;
        c->reason = "force released";
    }
    discard(c);
    return c->level;
}

template <typename C>
void start_check(C* c, int to, bool down, double load_before) {
    c->chk_active = 1;
    c->chk_from = c->level;
    c->chk_to = to;
    c->chk_windows = 0;
    c->chk_down = down ? 1 : 0;
    c->chk_load_before = load_before;
    c->chk_predicted = predict(c->scaled_share, c->level, to, load_before);
}

}  // namespace dynres_shared
