// Per-VBlank dynamic-resolution sampling: how much of the last frame interval the host really worked,
// whether that may be trusted (and why not), and which controller gets it. The first VBlank only
// takes the baseline.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include <SDL.h>

#include "mdec/mdec.h"
#include "core/fntrace.h"
#include "gpu/gpu.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/presenter.h"
#include "host/present/video_state.h"
#include "host/quality/dynres_host.h"
#include "host/quality/dynres_neighbours.h"

namespace {

constexpr double kGameEntryHold = 5.0;
constexpr double kShortHold = 1.0;
// Upper limit in seconds for holds marked short_hold on the render-thread path, so the five
// seconds of a game entry become half a second there.
constexpr double kRenderThreadShortHoldCap = 0.5;
constexpr double kFrameGenOffHold = 0.25;
constexpr double kFrameGenOnHold = 0.1;

// The result of the hold rules for one VBlank. A sample marked suppressed is not to be judged,
// while seconds asks for a hold that outlasts this VBlank. The reason pointer is kept in the
// sampling state afterwards, so it must point to a string that lives on, such as a literal.
struct Hold {
    const char* reason = nullptr;
    double seconds = 0;
    bool suppressed = false;
    bool short_hold = false;
};

// The hold reason and time of this VBlank, each later rule replacing the earlier ones.
Hold hold_for_this_vblank(DynresSampling& st) {
    Hold h;
    // Until the game has started, samples are suppressed without a timed hold. The first VBlank
    // after that is the game entry, recognised by the old value of st.game_started, which is why
    // the flag is updated only after the test.
    const bool started = fntrace_is_game_started() != 0;
    if (!started) {
        h.reason = "boot";
        h.suppressed = true;
    } else if (!st.game_started) {
        h.reason = "game entry";
        h.seconds = kGameEntryHold;
    }
    st.game_started = started;

    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // These rules assign the whole record, so they also replace the seconds of an earlier rule. As
    // long as the condition lasts, the one-second hold is asked for again at each VBlank and
    // therefore runs on for a second after it ends.
    if (info.depth24 || info.disabled) {
        h = {"FMV or no display", kShortHold, true};
    } else {
        if (s_presentation_fast_forward) h = {"fast-forward", kShortHold, true};
        if (mdec_recently_active(2)) h = {"FMV or no display", kShortHold, true};
    }
    // Both functions are weak, so their address has to be tested before the call.
    if (psx_netplay_is_resimulating && psx_netplay_is_resimulating()) {
        h = {"resim", kShortHold, true};
    } else if (autocompile_busy && autocompile_busy()) {
        h = {"overlay compile", kShortHold, true};
    }
    if (sdl_window) {
        int w = 0, hgt = 0;
        SDL_GetWindowSizeInPixels(sdl_window, &w, &hgt);
        if (w != st.win_w || hgt != st.win_h) {
            // The first size read only serves as the baseline. A later change sets reason and time
            // but leaves suppressed as the earlier rules had it.
            const bool first = st.win_w == 0;
            st.win_w = w;
            st.win_h = hgt;
            if (!first) {
                h.reason = "window resize";
                h.seconds = kShortHold;
            }
        }
    }
    bool lengthened = false;
    // Used once and then cleared. The longer of the two times wins, so a state load cannot shorten
    // a hold that another rule has already asked for.
    if (st.pending_load_hold > 0) {
        lengthened = st.pending_load_hold > h.seconds;
        h.reason = "savestate load";
        h.seconds = std::max(st.pending_load_hold, h.seconds);
        st.pending_load_hold = 0;
    }
    h.short_hold = !h.suppressed && ((h.reason && std::string_view(h.reason) == "game entry" && h.seconds > 0) || lengthened);
    return h;
}

// Records the hold reason for the status report: a set reason stands; with none, the old one clears
// once the controller's hold has ended.
void note_hold_reason(DynresSampling& st, const Hold& h, double now, double hold_until) {
    if (h.reason)
        st.hold_reason = h.reason;
    else if (now >= hold_until)
        st.hold_reason = "";
}

bool is_reason(const Hold& h, const char* what) { return h.reason && std::string_view(h.reason) == what; }

// Hands over between the controllers when the render thread starts or stops. The new one begins at
// the scale the renderer really has, with the floor and ceiling kept in ctl for both. Parameters
// and a forced level are read before the init call because they live in the object it sets up
// again.
void switch_controller(bool active, Hold& h) {
    g_dynres.rt_active = active;
    if (dynres_neighbours::ops().render_thread_measure) dynres_neighbours::ops().render_thread_measure(active);
    const int level = dynres_neighbours::stats().scale;
    const int floor = g_dynres.ctl.floor, ceiling = g_dynres.ctl.ceiling;
    if (active) {
        const DynrtParams p = g_dynres.rt.p;
        const int forced = g_dynres.rt.forced;
        dynrt_init(&g_dynres.rt, &p, floor, ceiling, level);
        if (forced) dynrt_force(&g_dynres.rt, forced);
        // Fresh baselines keep the first difference from covering the time before the switch. The
        // other direction needs none, since dynres_vblank_sample renews the ledger baseline in
        // both modes.
        dynres_neighbours::render_thread_costs(g_dynres.rt_sampling.costs);
        g_dynres.rt_sampling.waits = dynres_neighbours::ring_waits();
    } else {
        const DynresParams p = g_dynres.ctl.p;
        const int forced = g_dynres.ctl.forced;
        dynres_init(&g_dynres.ctl, &p, floor, ceiling, level);
        if (forced) dynres_force(&g_dynres.ctl, forced);
    }
    h.seconds = std::max(h.seconds, kShortHold);
    if (!h.reason) h.reason = active ? "render thread started" : "render thread stopped";
}

int sample_main_thread(double now, double T, double E, double work, const Hold& h) {
    DynresController& c = g_dynres.ctl;
    // The hold has to come before the sample, so that this VBlank already falls under it, and
    // before note_hold_reason, which needs the new end time.
    if (h.seconds > 0) dynres_hold(&c, now, h.seconds);
    note_hold_reason(g_dynres.sampling, h, now, c.hold_until);
    const DynresSample s{T, E, work, h.suppressed ? 1 : 0};
    const int level = dynres_sample(&c, &s, now);
    // One line is written per closed window. The decision column is filled only if the reason
    // carries the time of this very sample, so an old reason is not repeated.
    if (g_dynres.trace && c.windows != g_dynres.sampling.trace_windows) {
        g_dynres.sampling.trace_windows = c.windows;
        std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", now - g_dynres.trace_start, c.level, c.last_load,
                     c.last_late, c.last_rate, c.reason && c.reason_t == now ? c.reason : "");
        std::fflush(g_dynres.trace);
    }
    return level;
}

int sample_render_thread(double now, double T, double E, Hold& h) {
    DynrtController& c = g_dynres.rt;
    DynrtSampling& rs = g_dynres.rt_sampling;
    if (h.short_hold) h.seconds = std::min(h.seconds, kRenderThreadShortHoldCap);
    // After these events the load may differ widely from before, so several levels may be dropped
    // at once. Arming here is not wasted on the hold, because the descent clock starts only with
    // the next full window.
    if (is_reason(h, "savestate load") || is_reason(h, "game entry") || is_reason(h, "window resize"))
        dynrt_arm_descent(&c);
    if (h.seconds > 0) dynrt_hold(&c, now, h.seconds);
    note_hold_reason(g_dynres.sampling, h, now, c.hold_until);

    uint64_t costs[DYNRES_RT_COUNTERS];
    dynres_neighbours::render_thread_costs(costs);
    const uint64_t waits = dynres_neighbours::ring_waits();
    // The counters are cumulative, so each sample works on differences. The baselines move on even
    // in a suppressed sample, which keeps held time out of the next one.
    const int F = int(costs[0] - rs.costs[0]);
    const double C = double(costs[1] - rs.costs[1]) * 1e-9;
    const double Wt = double(waits - rs.waits) * 1e-9;
    rs.sum_cpu_ms += double(costs[2] - rs.costs[2]) * 1e-6;
    rs.sum_gpu_ms += double(costs[3] - rs.costs[3]) * 1e-6;
    rs.sum_frames += uint64_t(F > 0 ? F : 0);
    rs.sum_gpu_frames += costs[4] - rs.costs[4];
    std::copy(costs, costs + DYNRES_RT_COUNTERS, rs.costs);
    rs.waits = waits;

    uint64_t generated = 0, timed = 0, time_ns = 0;
    if (dynres_neighbours::ops().frame_gen_costs) dynres_neighbours::ops().frame_gen_costs(&generated, &timed, &time_ns);
    // Mean cost of the newly timed generated frames; without new ones the last value stays and no
    // division by zero can occur. If 4 timed frames took 2 ms, each costs 0.5 ms, and 2 newly
    // generated frames add 1 ms to the pending cost.
    if (timed > rs.fg_timed) rs.fg_cost_per_frame = double(time_ns - rs.fg_time_ns) * 1e-9 / double(timed - rs.fg_timed);
    // The comparison guards the unsigned subtraction, which would wrap to a huge number if the
    // counter had gone back.
    if (generated >= rs.fg_generated) rs.fg_pending += double(generated - rs.fg_generated) * rs.fg_cost_per_frame;
    rs.fg_generated = generated;
    rs.fg_timed = timed;
    rs.fg_time_ns = time_ns;
    double G = 0;
    // The controller ignores the cost of a sample without frames, so the pending cost waits for
    // one that has some. A suppressed sample throws it away instead.
    if (F > 0 && !h.suppressed) {
        G = rs.fg_pending;
        rs.fg_pending = 0;
    } else if (h.suppressed) {
        rs.fg_pending = 0;
    }

    // Read before sampling, so that a drop made by this sample can be told apart below. A drop
    // calls the frame generation hold with 0; being over budget even without the generated frames'
    // cost calls it with 1.
    const int before = c.level;
    const DynrtSample s{T, E, F, C + G, Wt, h.suppressed ? 1 : 0, G};
    const int level = dynrt_sample(&c, &s, now);
    if (const auto hold = dynres_neighbours::ops().frame_gen_hold) {
        if (level < before)
            hold(0, kFrameGenOffHold);
        else if (c.over_count > 0 && c.load_net_fg >= 1.0 - c.p.headroom)
            hold(1, kFrameGenOnHold);
    }
    if (c.windows != rs.trace_windows) {
        rs.trace_windows = c.windows;
        // Averages cover everything since the last closed window and are zero if no frame was
        // counted. They are worked out even without a trace file.
        rs.cpu_ms = rs.sum_frames ? rs.sum_cpu_ms / double(rs.sum_frames) : 0;
        rs.gpu_ms = rs.sum_gpu_frames ? rs.sum_gpu_ms / double(rs.sum_gpu_frames) : 0;
        rs.sum_cpu_ms = rs.sum_gpu_ms = 0;
        rs.sum_frames = rs.sum_gpu_frames = 0;
        if (g_dynres.trace) {
            if (!rs.header_written) {
                rs.header_written = true;
                std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                           g_dynres.trace);
            }
            std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now - g_dynres.trace_start, c.level,
                         c.load, c.bp_share, c.guest_hz, rs.cpu_ms, rs.gpu_ms, c.guest_bound,
                         c.reason && c.reason_t == now ? c.reason : "");
            std::fflush(g_dynres.trace);
        }
    }
    return level;
}

}  // namespace

extern "C" {

void dynres_vblank_sample(void) {
    if (!g_dynres.enabled || !g_gl_active) return;
    DynresSampling& st = g_dynres.sampling;
    const uint64_t counter = frame_pacer_counter();
    const double f = double(frame_pacer_frequency());
    uint64_t ledger[DYNRES_LEDGER_COUNTERS];
    dynres_neighbours::host_ledger(ledger);
    // Differences need a starting point, so the first call stores the baselines and judges
    // nothing.
    if (st.last_sample == 0) {
        st.last_sample = counter;
        std::copy(ledger, ledger + DYNRES_LEDGER_COUNTERS, st.ledger);
        st.pacer_wait_last = st.pacer_wait;
        return;
    }
    const double now = double(counter) / f;
    const double T = g_frame_period_ms / 1000.0;
    const double E = double(counter - st.last_sample) / f;
    uint64_t d[DYNRES_LEDGER_COUNTERS];
    for (int i = 0; i < DYNRES_LEDGER_COUNTERS; ++i) d[i] = ledger[i] - st.ledger[i];
    const double d1 = double(d[1]) / f;
    const uint64_t n = d[4];
    // Of n events counted in d[4], one share of d[2] remains as work and the rest is taken off.
    // With n = 3 and 6 ms, 4 ms are subtracted; below two events nothing is.
    const double d3 = n >= 2 ? double(d[2]) / f * double(n - 1) / double(n) : 0;
    // In a late frame with nothing in d[1], the time in d[3] stays in the busy time; otherwise it
    // is subtracted like a wait.
    const double d4 = (d1 <= 0 && g_dynres.ctl.p.late_factor * T < E) ? 0 : double(d[3]) / f;
    // Busy time is what remains of the interval after all waits. An interval of 16.7 ms with 6 ms
    // of pacer wait, 1 ms in d[0] and 1.7 ms in d[1] leaves 8 ms.
    const double busy = E - double(st.pacer_wait - st.pacer_wait_last) / f - double(d[0]) / f - d4 - d1 - d3;
    // Time spent on applying a step is removed, so a step does not count as load against the level
    // it has just chosen.
    const double work = busy - double(st.step_cost) / f;
    st.last_sample = counter;
    std::copy(ledger, ledger + DYNRES_LEDGER_COUNTERS, st.ledger);
    st.pacer_wait_last = st.pacer_wait;
    st.step_cost = 0;

    // A step is applied at the end of a call, so the interval that contains it is known only one
    // VBlank later.
    if (st.step.noted) {
        st.step.noted = false;
        st.step.interval_ms = 1000.0 * E;
        if (g_dynres.trace)
            std::fprintf(g_dynres.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", now - g_dynres.trace_start,
                         st.step.new_level, st.step.old_level, st.step.new_level, st.step.cost_ms, 1000.0 * E);
    }

    Hold h = hold_for_this_vblank(st);
    const bool active = dynres_neighbours::render_thread_active();
    // The switch comes before sampling, so the controller that gets this sample is already set up
    // and the hold is already extended.
    if (active != g_dynres.rt_active) switch_controller(active, h);
    const int level = active ? sample_render_thread(now, T, E, h) : sample_main_thread(now, T, E, work, h);
    // Runs after step_cost was cleared above, so the cost of a step made here belongs to the next
    // interval.
    dynres_apply_level(level);
}

}  // extern "C"
