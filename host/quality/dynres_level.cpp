// The level controller: main-thread rendering, judged by the host's busy share of each frame period
// and by late frames, over windows of summed guest periods.
#include "host/quality/dynres_controllers.h"
#include "host/quality/dynres_shared.h"

using namespace dynres_shared;

namespace {

// Handed to the shared hold, force and early-end helpers as their way of dropping a window. It
// counts as held only when it had frames. A load of -1 in prev_load stands for no previous window,
// so the two-window busy rule cannot pair loads from either side of a hold. A pending undo is left
// in place.
void discard_window(DynresController* c) {
    if (c->win_frames > 0) ++c->held_windows;
    c->win_period = c->win_busy = c->win_interval = 0;
    c->win_frames = c->win_late = 0;
    c->headroom = 0;
    c->up_ready = 0;
    c->prev_load = -1;
    c->chk_active = 0;
}

void after_step(DynresController* c, double now) {
    c->last_step_t = now;
    c->headroom = 0;
    c->up_ready = 0;
    c->prev_load = -1;
}

// Searches downwards from the next lower level and takes the first one whose predicted load is at
// most 0.8, so the loss of resolution is no larger than needed. When none qualifies, the floor
// stays the target. The check helpers run while c->level still holds the old level.
void step_down(DynresController* c, double load, double now, const char* reason) {
    const int from = c->level;
    int target = c->floor;
    for (int t = from - 1; t >= c->floor; --t) {
        const double predicted = t == 0 ? load : predict(c->scaled_share, from, t, load);
        if (predicted <= c->p.down_target_load) {
            target = t;
            break;
        }
    }
    relapse_check(c, from, now);
    start_check(c, target, true, load);
    c->level = target;
    c->last_down_t = now;
    c->last_step_up = 0;
    after_step(c, now);
    ++c->downs;
    set_reason(c, reason, now);
}

void step_up(DynresController* c, int to, double load, double now) {
    start_check(c, to, false, load);
    c->level = to;
    c->up_time[to] = now;
    c->last_step_up = 1;
    after_step(c, now);
    ++c->ups;
    set_reason(c, "headroom", now);
}

// Judges one full window. The sums are copied and zeroed first, so that every early return below
// leaves an empty window behind. win_period is above zero here because dynres_sample closes a
// window only once it has reached its length.
void close_window(DynresController* c, double now) {
    const double length = c->win_period;
    const double load = c->win_busy / c->win_period;
    const int late = c->win_late;
    c->last_load = load;
    c->last_rate = c->win_interval > 0 ? c->win_frames / c->win_interval : 0;
    c->last_late = late;
    c->closed = 1;
    ++c->windows;
    c->win_period = c->win_busy = c->win_interval = 0;
    c->win_frames = c->win_late = 0;

    // The first window after a step is not used for a decision, since an up step can land in the
    // middle of a window that already holds samples of the old level. The second one judges the
    // step, which with 0.5 s windows is about a second later.
    bool first_after_step = false;
    if (c->chk_active) {
        ++c->chk_windows;
        if (c->chk_windows == 1) {
            first_after_step = true;
        } else {
            c->chk_active = 0;
            if (fell_short(c, load)) {
                block_down(c, now);
                c->undo_level = c->chk_from;
                c->undo_at = now + c->p.undo_delay_s;
                set_reason(c, "down step did not lower the load (not resolution-bound)", now);
            } else {
                learn_share(c, load);
            }
        }
    }
    // The undo waits for the first window that closes after its delay and is cleared before use,
    // so it fires once. The remembered level is limited again to the present floor and ceiling. No
    // check is started for it, so the undo itself is not judged.
    if (c->undo_level != 0 && now >= c->undo_at) {
        const int target = limit(c->undo_level, c->floor, c->ceiling);
        c->undo_level = 0;
        if (target != c->level) {
            ++c->undos;
            c->level = target;
            c->last_step_up = 1;
            after_step(c, now);
            set_reason(c, "undo", now);
            return;
        }
    }
    expire_up_block(c, now);
    const double prev = c->prev_load;
    c->prev_load = load;
    // While an undo is pending no other step is considered, but prev_load has already been updated
    // for the next window.
    if (first_after_step || c->undo_level != 0) return;

    const DynresParams& p = c->p;
    // Either high load comes with at least two late frames, or two windows in a row exceed 0.92.
    // Loads of 0.93 and 0.94 without a late frame are therefore busy at the second window.
    const bool busy = (load >= p.busy_load && late >= p.busy_late_frames) ||
                      (load > p.busy_load_sustained && prev > p.busy_load_sustained);
    if (busy) {
        c->headroom = 0;
        c->up_ready = 0;
        // The two-second spacing between down steps is waived when six or more frames were late. A
        // blocked down step still ends here, with the headroom already lost.
        if (c->level > c->floor && now >= c->down_blocked_until &&
            (now - c->last_down_t >= p.down_spacing_s || late >= p.down_late_frames))
            step_down(c, load, now, late < p.busy_late_frames ? "busy for two windows" : "busy with late frames");
        return;
    }
    if (c->level >= c->ceiling) {
        c->headroom = 0;
        c->up_ready = 0;
        return;
    }
    if (late > 0) {
        c->headroom = 0;
    } else {
        // Headroom grows by the guest time of the window only if the next level up is predicted to
        // stay within 0.75. One late frame or one poor prediction starts it again from zero, so 3
        // s means six good windows of 0.5 s in a row.
        const double predicted = c->level <= 0 ? load : predict(c->scaled_share, c->level, c->level + 1, load);
        c->headroom = predicted <= p.up_load ? c->headroom + length : 0;
    }
    const double spacing = c->last_step_up ? p.up_after_up_s : p.up_after_down_s;
    // This only arms the step; dynres_sample takes it in a suitable frame. The flag is worked out
    // anew at each window that gets this far, so an unused permission can lapse.
    c->up_ready = (c->headroom >= p.up_headroom_s - kEps && now - c->last_step_t >= spacing &&
                   !up_blocked(c, c->level + 1, now))
                      ? 1
                      : 0;
}

}  // namespace

extern "C" {

// The thresholds are deliberately spread: busy starts at 0.9, a down step aims for 0.8 and an up
// step needs a predicted 0.75. Bringing them closer together makes the level more likely to swing
// back and forth.
void dynres_default_params(DynresParams* p) {
    if (!p) return;
    *p = DynresParams{.window_s = 0.5,
                      .late_factor = 1.1,
                      .gap_factor = 4.0,
                      .gap_hold_s = 1.0,
                      .busy_load = 0.9,
                      .busy_late_frames = 2,
                      .busy_load_sustained = 0.92,
                      .down_target_load = 0.8,
                      .down_spacing_s = 2.0,
                      .down_late_frames = 6,
                      .not_bound_factor = 0.3,
                      .undo_delay_s = 1.0,
                      .down_block_s = 30.0,
                      .down_block_max_s = 480.0,
                      .down_block_reset_s = 300.0,
                      .up_load = 0.75,
                      .up_headroom_s = 3.0,
                      .up_after_up_s = 3.0,
                      .up_after_down_s = 5.0,
                      .relapse_s = 10.0,
                      .up_block_s = 10.0,
                      .up_block_max_s = 160.0,
                      .up_block_expiry_s = 60.0,
                      .scaled_share = 0.6,
                      .share_rate = 0.3,
                      .step_cost_s = 0.004};
}

void dynres_init(DynresController* c, const DynresParams* p, int floor, int ceiling, int start) {
    if (!c) return;
    DynresParams defaults;
    dynres_default_params(&defaults);
    init(c, p ? *p : defaults, floor, ceiling, start);
    c->prev_load = -1;
    c->step_cost = c->p.step_cost_s;
}

int dynres_sample(DynresController* c, const DynresSample* s, double now) {
    if (!c) return 0;
    if (sample_ends_early(c, s, now, c->win_frames, discard_window)) return c->level;
    // At a period of 16.7 ms, an interval above about 66.7 ms is a gap. It starts a hold of one
    // second and is not added to a window.
    if (s->interval > c->p.gap_factor * s->period) {
        dynres_hold(c, now, c->p.gap_hold_s);
        set_reason(c, "gap", now);
        return c->level;
    }
    // The caller derives busy time by subtraction, so it can come out negative and is clamped.
    const double busy = s->busy > 0 ? s->busy : 0;
    // An up step lands in a frame with room to absorb its own cost.
    if (c->up_ready && s->period - busy >= c->step_cost && c->level < c->ceiling) {
        // With a 16.7 ms period and a step cost of 4 ms, a frame busy for 12 ms has room and one
        // busy for 13 ms does not. The load of the last closed window is passed because the
        // running window may be partial.
        step_up(c, c->level + 1, c->last_load, now);
        return c->level;
    }
    c->win_period += s->period;
    c->win_busy += busy;
    c->win_interval += s->interval;
    ++c->win_frames;
    if (s->interval > c->p.late_factor * s->period) ++c->win_late;
    // Length is counted in guest periods, not wall time, so a slow host does not shorten the
    // window in frames.
    if (c->win_period >= c->p.window_s - kEps) close_window(c, now);
    return c->level;
}

void dynres_hold(DynresController* c, double now, double seconds) {
    if (c) hold(c, now, seconds, discard_window);
}

int dynres_force(DynresController* c, int level) {
    if (!c) return 0;
    // Choosing a level cancels a pending undo, which could otherwise replace it later.
    if (level >= 1) c->undo_level = 0;
    return force(c, level, discard_window);
}

double dynres_predict(const DynresController* c, int from, int to, double load) {
    return c ? predict(c->scaled_share, from, to, load) : load;
}

double dynres_up_blocked_s(const DynresController* c, unsigned level, double now) { return up_blocked_s(c, level, now); }

void dynres_note_step_cost(DynresController* c, double seconds) {
    if (c && seconds > 0) c->step_cost += kStepCostRate * (seconds - c->step_cost);
}

}  // extern "C"
