// The render-time controller: render-thread rendering, judged by the render thread's measured cost
// per frame against the guest period and by how long the main thread waited on the render queue.
#include "host/quality/dynres_controllers.h"
#include "host/quality/dynres_shared.h"

using namespace dynres_shared;

namespace {

// Clears the sums only. The over-budget count and the headroom span several windows, so they are
// reset separately where a rule asks for it.
void clear_window(DynrtController* c) {
    c->win_period = c->win_interval = c->win_cost = c->win_wait = c->win_fg = 0;
    c->win_samples = c->win_frames = 0;
}

void discard_window(DynrtController* c) {
    if (c->win_samples > 0) ++c->held_windows;
    clear_window(c);
    c->over_count = 0;
    c->headroom_s = 0;
    c->chk_active = 0;
}

// Notes the queue wait share from before the step, so that close_window can later tell whether the
// queue drained even if the cost hardly fell. Both counters that lead to a step restart, so the
// next one needs fresh evidence.
void step_to(DynrtController* c, int to, bool down, double now, const char* reason) {
    const int from = c->level;
    start_check(c, to, down, c->load);
    c->chk_wait_before = c->bp_share;
    if (down) {
        relapse_check(c, from, now);
        c->last_down_t = now;
        ++c->downs;
    } else {
        c->up_time[to] = now;
        ++c->ups;
    }
    c->level = to;
    c->last_step_t = now;
    c->over_count = 0;
    c->headroom_s = 0;
    set_reason(c, reason, now);
}

void close_window(DynrtController* c, double now) {
    const DynrtParams& p = c->p;
    const double period = c->win_period, interval = c->win_interval, cost = c->win_cost, wait = c->win_wait,
                 fg = c->win_fg;
    const int samples = c->win_samples, frames = c->win_frames;
    clear_window(c);
    ++c->windows;
    // With 15 samples in a window, fewer than 8 rendered frames make it thin. Its cost per frame
    // would say little, so the last load stays as it was and a running step check is dropped.
    if (frames <= 0 || frames < p.min_frame_fraction * samples) {
        ++c->thin_windows;
        c->over_count = 0;
        c->headroom_s = 0;
        c->chk_active = 0;
        return;
    }
    const double mean_period = period / samples;
    const double per_frame = cost / frames;
    // Load is the mean cost of a rendered frame over the mean guest period. For example, 15 frames
    // costing 180 ms in total are 12 ms each, which against 16.7 ms gives 0.72. Dividing by frames
    // and not by samples keeps skipped frames from making the load look low.
    c->load = per_frame / mean_period;
    c->load_net_fg = (cost - fg) / frames / mean_period;
    c->bp_share = interval > 0 ? wait / interval : 0;
    c->guest_hz = interval > 0 ? samples / interval : 0;
    c->closed = 1;

    bool descent = false;
    // A deadline of 0 means armed but not yet running. The clock starts at the first window that
    // is not thin, so holds and thin windows do not use up the six seconds of fast descent.
    if (c->descent_armed) {
        if (c->descent_deadline == 0) {
            c->descent_deadline = now + p.descent_s;
            descent = true;
        } else if (now > c->descent_deadline) {
            c->descent_armed = 0;
        } else {
            descent = true;
        }
    }
    const double mean_interval = interval / samples;
    // The guest counts as the limit when the queue is idle, frames take over 3% longer than the
    // period and the render cost stays below 90% of the interval. With a 16.7 ms period, a 20 ms
    // interval and a 17 ms cost, 18 exceeds 17, so the window is guest-bound although its load is
    // above 1.
    c->guest_bound = (c->bp_share < p.idle_share && mean_interval > p.guest_interval_factor * mean_period &&
                      mean_interval * p.guest_cost_factor > per_frame)
                         ? 1
                         : 0;
    if (c->guest_bound) ++c->guest_bound_windows;

    bool first_after_step = false;
    if (c->chk_active) {
        ++c->chk_windows;
        if (c->chk_windows == 1) {
            first_after_step = true;
        } else {
            c->chk_active = 0;
            // A step taken against a full queue helped when the queue has drained.
            const bool drained = c->chk_wait_before >= p.queue_share && c->bp_share < p.idle_share;
            if (fell_short(c, c->load) && !drained) {
                c->descent_armed = 0;
                descent = false;
                // A single short step may be noise, so it only leaves a strike. A second one
                // within the expiry time blocks down steps and returns to the higher starting
                // level: after 6 to 5 and 5 to 4 both fall short, the result is 6, within the
                // limits. The return leaves at once because the measured load belongs to the level
                // just left.
                if (!c->strike) {
                    c->strike = 1;
                    c->strike_level = c->chk_from;
                    c->strike_t = now;
                    set_reason(c, "down step removed less than predicted (one strike)", now);
                } else {
                    c->strike = 0;
                    block_down(c, now);
                    const int target = limit(std::max(c->strike_level, c->chk_from), c->floor, c->ceiling);
                    if (target != c->level) {
                        ++c->undos;
                        c->level = target;
                        c->last_step_t = now;
                    }
                    c->over_count = 0;
                    c->headroom_s = 0;
                    set_reason(c, "two down steps did not lower the cost: undone, down steps blocked", now);
                    return;
                }
            } else {
                // Only a down step that helped clears the strike; a passed check on an up step
                // leaves it standing.
                if (c->chk_down) c->strike = 0;
                learn_share(c, c->load);
            }
        }
    }
    if (c->strike && now - c->strike_t > p.strike_expiry_s) c->strike = 0;
    expire_up_block(c, now);
    if (first_after_step) return;

    // Over budget means a load of at least 0.85 or at least 5% of the time spent waiting on the
    // queue. A guest-bound window is exempt, since a lower resolution would not speed it up.
    c->over = (!c->guest_bound && (c->bp_share >= p.queue_share || c->load >= 1.0 - p.headroom)) ? 1 : 0;
    if (c->over) {
        ++c->over_count;
        c->headroom_s = 0;
        const bool queue_full = c->bp_share >= p.queue_share;
        // A full queue or a load of 1.0 steps down at once, while a load between 0.85 and 1.0
        // needs two windows. The count also grows while down steps are blocked, so a step can
        // follow as soon as the block ends.
        const bool urgent = queue_full || c->load >= p.over_load_now;
        if (c->level <= c->floor) {
            set_reason(c, "over budget at the floor", now);
            return;
        }
        if (now < c->down_blocked_until) return;
        if (!urgent && c->over_count < p.over_windows) return;
        int target = c->level - 1;
        const char* reason = queue_full ? "queue full (render thread behind)"
                             : urgent   ? "render cost over the interval"
                                        : "render cost over budget";
        // The fast descent needs the load itself to be high, or two windows over budget; a full
        // queue alone is not enough at the first window. Its target is used only if it lies deeper
        // than the usual single level.
        if (descent && (c->load >= p.over_load_now || c->over_count >= p.over_windows)) {
            const int t = dynrt_descent_target(c, c->level, c->load);
            if (t < target) {
                target = t;
                ++c->fast_downs;
                reason = "fast descent (predicted from area)";
            }
        }
        if (descent) c->descent_used = 1;
        step_to(c, target, true, now, reason);
        return;
    }
    c->over_count = 0;
    // The first judged window back within budget after a descent step ends the fast descent, even
    // if its deadline has not passed.
    if (c->descent_used) {
        c->descent_armed = 0;
        c->descent_used = 0;
    }
    if (c->guest_bound) set_reason(c, "guest-bound (no step)", now);
    if (c->level >= c->ceiling) {
        c->headroom_s = 0;
        return;
    }
    const double predicted = predict(c->scaled_share, c->level, c->level + 1, c->load);
    // Twelve windows of 0.25 s in a row must have an idle queue and a predicted load of at most
    // 0.7 at the next level. Any other window starts the count again.
    c->headroom_s = (c->bp_share < p.idle_share && predicted <= p.up_load) ? c->headroom_s + period : 0;
    if (c->headroom_s >= p.up_headroom_s - kEps && now - c->last_step_t >= p.up_spacing_s &&
        !up_blocked(c, c->level + 1, now)) {
        c->descent_armed = 0;
        step_to(c, c->level + 1, false, now, "headroom");
    }
}

}  // namespace

extern "C" {

void dynrt_default_params(DynrtParams* p) {
    if (!p) return;
    *p = DynrtParams{.window_s = 0.25,
                     .headroom = 0.15,
                     .over_windows = 2,
                     .over_load_now = 1.0,
                     .queue_share = 0.05,
                     .idle_share = 0.01,
                     .guest_interval_factor = 1.03,
                     .guest_cost_factor = 0.9,
                     .up_load = 0.7,
                     .up_headroom_s = 3.0,
                     .up_spacing_s = 2.0,
                     .not_bound_factor = 0.3,
                     .down_block_s = 20.0,
                     .down_block_max_s = 320.0,
                     .down_block_reset_s = 300.0,
                     .strike_expiry_s = 2.0,
                     .relapse_s = 10.0,
                     .up_block_s = 10.0,
                     .up_block_max_s = 160.0,
                     .up_block_expiry_s = 60.0,
                     .scaled_share = 0.8,
                     .share_rate = 0.3,
                     .gap_factor = 4.0,
                     .gap_hold_s = 1.0,
                     .min_frame_fraction = 0.5,
                     .descent_s = 6.0,
                     .descent_load = 0.78};
}

void dynrt_init(DynrtController* c, const DynrtParams* p, int floor, int ceiling, int start) {
    if (!c) return;
    DynrtParams defaults;
    dynrt_default_params(&defaults);
    init(c, p ? *p : defaults, floor, ceiling, start);
    // A new controller starts with the fast descent armed, so a starting level that is far too
    // high is left in few steps. A descent time of zero turns this off.
    c->descent_armed = c->p.descent_s > 0 ? 1 : 0;
}

int dynrt_sample(DynrtController* c, const DynrtSample* s, double now) {
    if (!c) return 0;
    if (sample_ends_early(c, s, now, c->win_samples, discard_window)) return c->level;
    const double wait = s->wait > 0 ? s->wait : 0;
    // Time spent waiting on the render queue is taken out first, because it is the very sign of
    // overload this controller looks for. An 80 ms interval with 30 ms of waiting leaves 50 ms,
    // which is below the 66.7 ms limit at a 16.7 ms period and is counted.
    if (s->interval - wait > c->p.gap_factor * s->period) {
        dynrt_hold(c, now, c->p.gap_hold_s);
        set_reason(c, "gap", now);
        return c->level;
    }
    c->win_period += s->period;
    c->win_interval += s->interval;
    ++c->win_samples;
    // A sample without frames still adds its period and interval above, which is how a window
    // comes to be recognised as thin.
    if (s->frames > 0 && s->cost >= 0) {
        c->win_frames += s->frames;
        c->win_cost += s->cost;
        // The generated-frame share is kept within the total cost, so load_net_fg cannot fall
        // below zero.
        c->win_fg += std::min(s->cost, s->fg_cost > 0 ? s->fg_cost : 0.0);
    }
    if (s->wait > 0) c->win_wait += s->wait;
    if (c->win_period >= c->p.window_s - kEps) close_window(c, now);
    return c->level;
}

void dynrt_hold(DynrtController* c, double now, double seconds) {
    if (c) hold(c, now, seconds, discard_window);
}

int dynrt_force(DynrtController* c, int level) { return c ? force(c, level, discard_window) : 0; }

double dynrt_predict(const DynrtController* c, int from, int to, double load) {
    return c ? predict(c->scaled_share, from, to, load) : load;
}

double dynrt_up_blocked_s(const DynrtController* c, unsigned level, double now) { return up_blocked_s(c, level, now); }

// Can be called again at any time: the deadline returns to 0 and the full six seconds start over
// at the next window that is not thin.
void dynrt_arm_descent(DynrtController* c) {
    if (!c || c->p.descent_s <= 0) return;
    c->descent_armed = 1;
    c->descent_used = 0;
    c->descent_deadline = 0;
}

// Assumes that cost follows the pixel area, the square of the level. From level 4 with a load of
// 1.5, level 3 gives 0.84 and is too much for 0.78, while level 2 gives 0.375 and is taken. The
// floor is the fallback without a test, and the result is never above the starting level.
int dynrt_descent_target(const DynrtController* c, int from, double load) {
    if (!c) return from;
    for (int t = from - 1; t > c->floor; --t)
        if (load * t * t / (double(from) * from) <= c->p.descent_load) return t;
    return std::min(c->floor, from);
}

}  // extern "C"
