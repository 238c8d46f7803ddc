// Frame generation at the guest's flips: whether the two newest recorded frames can be interpolated,
// the trips, holds and breaker, how many frames fit (measured costs), the camera fit and the check of
// its first in-between frame; then the new real frame is kept back while the render thread's tick
// draws the in-between frames at display-refresh spacing and finally shows it. A JSON getter
// publishes every counter.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_gl/frame_gen/place.h"
#include "render_gl/frame_gen/plan.h"
#include "render_gl/frame_gen/reproject.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/draw.h"
#include "render_gl/frame_gen/shared.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"
#include "render_gl/wide/wide.h"

// Decides at each guest flip whether in-between frames are worth drawing, then paces them. fg_flip
// does the bookkeeping, reads the load signals, plans a count n, fits the pair and captures the
// real present; start_interval then arms fg_tick, which draws frames 1 to n and finishes with
// fg_present_real. The interval lives in file-level state shared by these functions, with
// s_fg_pending telling whether one is running. Whatever ends an interval goes through
// fg_present_real, so the kept frame is shown before a newer one. Signs of overload feed a breaker
// and a ceiling that limit later plans.
extern "C" void rth_present_payload(uint16_t opcode, const void* payload);

namespace glr {

// True from start_interval until fg_present_real. It lies outside the anonymous namespace, so
// other code can see it.
bool s_fg_pending = false;

namespace {

// s_fg_n is the number of in-between frames of this interval and s_fg_k the next one to draw,
// counted from 1. Once k passes n, the real frame is what remains.
int s_fg_n = 0, s_fg_k = 1;
// Nanoseconds: when the interval began, how long the guest's picture lasts, the spacing between
// shown frames, and when the next one is due. The due time outlives the interval so that the
// cadence can carry on into the next.
uint64_t s_fg_t0 = 0, s_fg_flip_ns = 0, s_fg_step_ns = 0, s_fg_due = 0;
int s_fg_vblanks = 0, s_fg_last_dx = 0, s_fg_last_dy = 0;
bool s_fg_have_last = false;
// Last seen values of two different measures: the number of backpressure events, used by the tick,
// and the total time waited, used by the flip.
uint64_t s_fg_bp_seen = 0, s_fg_bp_ns_seen = 0;
// Seconds of the flip period left for generating, also the limit given to the cost model.
double s_fg_fit_s = 0;

FgBreaker s_fg_brk;
int s_fg_brk_method = -1;
FgCostModel s_fg_cost;
FgCeiling s_fg_ceil;
bool s_fg_models = false;

struct Counters {
    uint64_t flips, dups, flushed, not_planned, rejected, ignored_late, ignored_bp;
    uint64_t trips_late, trips_backed_up, trips_behind;
    uint64_t np[4];  // breaker, stale, held, room
    uint64_t end_ahead, end_bp, end_phase, verdict_ok;
};
Counters s_c{};
int s_fg_last_n = 0, s_fg_last_slots = 0;
double s_fg_last_match_ms = 0, s_fg_last_gen_cpu_ms = 0, s_fg_last_gen_gpu_ms = 0;
char s_fg_noplan_why[96] = "", s_fg_reject_why[64] = "", s_fg_hold_why[32] = "";
FgCamFit s_fg_fit{};
int s_fg_src_list = -1;  // the history entry whose primitives the fit placed (the source)
FgVertex* s_fg_verts = nullptr;
uint32_t s_fg_verts_cap = 0;
float* s_fg_pos = nullptr;
uint32_t s_fg_pos_cap = 0;

// The kept real frame.
uint8_t* s_fg_real_p = nullptr;
uint32_t s_fg_real_len = 0, s_fg_real_cap = 0;
uint16_t s_fg_real_op = 0;
bool s_fg_real_kept = false;

double secs(uint64_t ns) { return (double)ns / 1e9; }
uint64_t nanos(double s) { return s > 0 ? (uint64_t)(s * 1e9) : 0; }

// Sets up the models on first use. The breaker is set up again whenever the method changes,
// because the two methods use different settings, and this discards its trip state. The cost model
// and the ceiling are kept across a change of method.
void models_ready(void) {
    if (!s_fg_models) {
        fg_cost_init(&s_fg_cost, 2, 16);
        fg_ceiling_init(&s_fg_ceil, 15, 2);
        s_fg_models = true;
    }
    const int m = s_fg_method.load();
    if (s_fg_brk_method != m) {
        if (m == 1) fg_breaker_init(&s_fg_brk, 0.1, 1, 1);
        else fg_breaker_init(&s_fg_brk, 0.5, 8, 2);
        s_fg_brk_method = m;
    }
}

// The count to blame for an overload: that of the running interval, or of the last plan when none
// is running.
int running_n(void) { return s_fg_pending ? s_fg_n : s_fg_last_n; }

// Records an overload in both the breaker and the ceiling. The first letter of the reason picks
// the counter, so a new reason beginning with g would be counted as late.
void trip(const char* reason) {
    models_ready();
    const double now = secs(fg_now_ns());
    if (reason[0] == 'g') ++s_c.trips_late;
    else ++s_c.trips_backed_up;
    fg_breaker_trip(&s_fg_brk, now, reason);
    fg_ceiling_trip(&s_fg_ceil, running_n(), now);
}

void set_text(char* dst, size_t size, const char* text) { std::snprintf(dst, size, "%s", text ? text : ""); }

uint64_t bp_wait_ns(void) {
    RenderThreadStats s{};
    rt_get_stats(&s);
    return s.frames_ahead_wait_ns + s.ring_full_wait_ns;
}

// Copies the present record, because the ticks need it after the flip has returned. The realloc
// result goes to a temporary first, so on failure the old buffer and its capacity still match.
bool keep_record(uint16_t op, const void* payload, uint32_t len) {
    if (len > s_fg_real_cap) {
        void* p = std::realloc(s_fg_real_p, len);
        if (!p) return false;
        s_fg_real_p = static_cast<uint8_t*>(p);
        s_fg_real_cap = len;
    }
    std::memcpy(s_fg_real_p, payload, len);
    s_fg_real_len = len;
    s_fg_real_op = op;
    return true;
}

// Grows the work buffers to 3 vertices and 6 floats per primitive. Each has its own capacity,
// updated right after its own realloc, so if the second one fails the first is still described
// correctly.
bool grow_work(uint32_t prims) {
    if (prims > s_fg_verts_cap) {
        void* v = std::realloc(s_fg_verts, (size_t)prims * 3 * sizeof(FgVertex));
        if (!v) return false;
        s_fg_verts = static_cast<FgVertex*>(v);
        s_fg_verts_cap = prims;
    }
    if (prims > s_fg_pos_cap) {
        void* p = std::realloc(s_fg_pos, (size_t)prims * 6 * sizeof(float));
        if (!p) return false;
        s_fg_pos = static_cast<float*>(p);
        s_fg_pos_cap = prims;
    }
    return true;
}

void noplan(const char* why) { set_text(s_fg_noplan_why, sizeof s_fg_noplan_why, why); }

// A source shown through the wide present: views across the whole 4:3 width reach into the margins.
void widen_views(const FgHistoryEntry& e) {
    for (uint32_t v = 0; v < s_fg_fit.view_count && v < (uint32_t)FG_MAX_VIEWS; v++) {
        float* area = s_fg_fit.views[v].area;
        // With a 320-wide picture and a margin of 50, a view from 0 to 319 becomes -50 to 369. A
        // view that covers just part of the width, as in a split screen, keeps its area.
        if (area[0] <= 0 && area[2] >= (float)(e.rect[2] - 1)) {
            area[0] -= (float)e.wide_off;
            area[2] += (float)e.wide_off;
        }
    }
}

// The fit of the pair; the source list's index, or -1 when refused.
int fit_pair(int older, int newer, int n, bool forced) {
    const FgHistoryEntry &o = s_fg_l[older], &w = s_fg_l[newer];
    const uint32_t most = o.prims.count > w.prims.count ? o.prims.count : w.prims.count;
    // Sized for the larger list, since either one can become the source, and for at least one
    // primitive so the buffers exist.
    if (!grow_work(most ? most : 1)) {
        set_text(s_fg_reject_why, sizeof s_fg_reject_why, "no memory");
        return -1;
    }
    FgCamParams prm;
    fg_cam_defaults(&prm);
    const bool rp = s_fg_method.load() == 1;
    prm.keep_partial = rp ? 1 : 0;
    prm.reproject = rp ? 1 : 0;
    const uint64_t t0 = fg_now_ns();
    int source = -1;
    // Reprojection warps the newer frame's picture, so only the newer list may be its source.
    // Otherwise the fit from newer to older is tried first and used if the view with the most
    // points has tz > 0; failing that, the pair is fitted the other way round. The second fit
    // overwrites s_fg_fit and s_fg_verts, so they describe the last attempt.
    if (rp) {
        prm.min_inlier_share = 0.3f;
        if (fg_cam_fit(&o.prims, &w.prims, &prm, &s_fg_fit, s_fg_verts)) source = newer;
    } else {
        if (fg_cam_fit(&w.prims, &o.prims, &prm, &s_fg_fit, s_fg_verts)) {
            uint32_t best = 0, most_pts = 0;
            for (uint32_t v = 0; v < s_fg_fit.view_count; v++)
                if (s_fg_fit.views[v].source_points > most_pts) most_pts = s_fg_fit.views[v].source_points, best = v;
            if (s_fg_fit.view_count && s_fg_fit.views[best].tz > 0) source = older;
        }
        if (source < 0 && fg_cam_fit(&o.prims, &w.prims, &prm, &s_fg_fit, s_fg_verts)) source = newer;
    }
    s_fg_last_match_ms = (double)(fg_now_ns() - t0) / 1e6;
    const FgPrimList& src = s_fg_l[source >= 0 ? source : newer].prims;
    if (source >= 0 && s_fg_l[source].wide) widen_views(s_fg_l[source]);
    if (source >= 0) {
        // A trial placement at the in-between moment farthest from the source, where the
        // displacement is largest: for n = 3 that is x = 0.25. Vertices clamped in depth there
        // show that the camera would pass through geometry, and the pair is refused before a frame
        // is drawn.
        fg_cam_place(&src, &s_fg_fit, s_fg_verts, s_fg_pos, s_fg_pos + (size_t)src.count * 3, nullptr, 1.0 / (n + 1));
        if (s_fg_fit.depth_clamps > 0) {
            s_fg_fit.ok = 0;
            s_fg_fit.reason = "camera passes through geometry";
            source = -1;
        }
    }
    if (source < 0) {
        if (!forced) {
            ++s_c.rejected;
            set_text(s_fg_reject_why, sizeof s_fg_reject_why, s_fg_fit.reason);
            return -1;
        }
        return newer;  // forced: drawn with the recorded positions
    }
    ++s_c.verdict_ok;
    return source;
}

void start_interval(int n, double period, double refresh, uint64_t t0) {
    // The pair is pinned, so the draws keep referring to these two entries while the newest and
    // older indices move on.
    s_fg_pa = s_fg_older, s_fg_pb = s_fg_newer;
    s_fg_n = n, s_fg_k = 1;
    s_fg_t0 = t0;
    s_fg_flip_ns = nanos(period);
    s_fg_step_ns = nanos(fg_step_s(n, period, refresh));
    // A due time left from the previous interval is kept if it lies within one step of the start,
    // which keeps the spacing even across flips. Anything older or farther ahead restarts the
    // cadence at t0.
    if (!(s_fg_due >= t0 && s_fg_due <= t0 + s_fg_step_ns)) s_fg_due = t0;
    s_fg_pending = true;
    // Events up to now are taken as the baseline, so the ticks react only to backpressure that
    // arises during this interval.
    s_fg_bp_seen = rt_backpressure_events();
    rt_tick_at(fg_tick(nullptr, fg_now_ns()) ?: 0);
}

}  // namespace

// Ends a running interval by showing its real frame, then forgets the last flip, so the next one
// is treated as new even at the same address.
void fg_flip_reset(void) {
    if (s_fg_pending) fg_present_real();
    s_fg_pending = false;
    s_fg_have_last = false;
    s_fg_vblanks = 0;
    s_fg_pa = s_fg_pb = -1;
}

// Releases the GL objects, the kept record, the work buffers and the history. Pointers and
// capacities are cleared together, so the next use allocates again.
void fg_release_gl(void) {
    fg_draw_release();
    std::free(s_fg_real_p);
    s_fg_real_p = nullptr;
    s_fg_real_len = s_fg_real_cap = 0;
    s_fg_real_kept = false;
    std::free(s_fg_verts);
    std::free(s_fg_pos);
    s_fg_verts = nullptr, s_fg_pos = nullptr;
    s_fg_verts_cap = s_fg_pos_cap = 0;
    fg_cam_fit_release();
    fg_history_free();
}

// Ends the interval and shows the kept frame, if there is one. The flags are cleared before the
// swap, and a second call returns at once. The due time moves on here too, as the real frame takes
// up a display slot like the generated ones.
void fg_present_real(void) {
    if (!s_fg_pending && !s_fg_real_kept) return;
    s_fg_pending = false;
    s_fg_pa = s_fg_pb = -1;
    if (s_fg_real_kept) {
        s_fg_real_kept = false;
        fg_show_kept();
    }
    s_fgs.real.fetch_add(1);
    s_fg_due = fg_next_due(s_fg_due, fg_now_ns(), s_fg_step_ns);
}

// Handles one guest flip. True means it has been dealt with here, by an interval, a direct swap or
// a dropped repeat; false leaves the real present to the caller.
bool fg_flip(uint16_t op, const void* payload) {
    const uint64_t t_begin = fg_now_ns();
    int32_t a[RTH_PRESENT_ARGS];
    std::memcpy(a, static_cast<const uint8_t*>(payload) + 44, sizeof a);
    const bool wide = op == RTH_PRESENT_WIDE;
    const int x = a[0], y = a[1], h = wide ? a[2] : a[3];
    // A wide present carries no width of its own, so the 4:3 width is worked out from the wide
    // surface less both margins, with 320 if that gives nothing usable.
    const int inner = g_wide_w - 2 * g_wide_off;
    const int w = wide ? (inner >= 1 ? inner : 320) : a[2];
    const bool behind = rt_frames_ahead() >= 2;
    fg_apply_break();
    const int rect = fg_rect_note(x, y, w, h);

    // The same address shown again is not a new picture, but it does count a vblank. A guest that
    // changes its picture at every second vblank brings one repeat between two new flips, which
    // makes vb 2 below.
    if (s_fg_have_last && x == s_fg_last_dx && y == s_fg_last_dy) {
        ++s_fg_vblanks;
        ++s_c.dups;
        return s_fg_pending;  // dropped while the tick shows generated frames
    }
    ++s_fg_vblanks;
    if (s_fg_pending) {
        // A new picture came before the interval was over. The kept frame has to be shown first or
        // the order on screen would be wrong; it counts as flushed only if in-between frames were
        // still to come.
        if (s_fg_k <= s_fg_n) ++s_c.flushed;
        fg_present_real();
    }
    ++s_c.flips;
    // Vblanks the last picture stood for, held to at most 4 so that a long pause does not give a
    // huge period. The first flip counts as 1.
    const int vb = !s_fg_have_last ? 1 : s_fg_vblanks < 4 ? s_fg_vblanks : 4;
    s_fgs.flip_vb.store(vb);
    s_fg_vblanks = 0;
    s_fg_have_last = true;
    s_fg_last_dx = x, s_fg_last_dy = y;

    // If the list being recorded belongs to the buffer now shown, it is complete and the history
    // is rotated. This has to come before s_fg_newer is read below.
    if (s_fg_cur_buf >= 0 && s_fg_cur_buf == rect) {
        fg_rotate();
        s_fg_cur_buf = -1;
    }
    FgHistoryEntry& newer = s_fg_l[s_fg_newer];
    // An entry not yet valid passes here, so its present words are still filled in; the missing
    // validity is caught in the chain of reasons further down.
    const bool newer_usable = !newer.valid || (newer.rect[0] == x && newer.rect[1] == y);
    if (newer_usable) {
        newer.wide = wide ? 1 : 0;
        // The wide present's words are { x, y, height, smooth }: composition wants the smooth flag.
        newer.present_words[0] = wide ? a[3] : a[4];
        newer.present_words[1] = wide ? 0 : a[5];
    }
    const bool rp = s_fg_method.load() == 1;
    // Reprojection warps the picture the newer frame left; the surface moves on, so keep it now.
    if (rp && newer_usable && newer.valid && !wide) rp_slot_capture(s_fg_newer);
    const uint64_t now = fg_now_ns();
    const uint64_t last_gen = s_fgs.last_gen_ns.load();
    // A frame was generated in the last half second. Without one, lateness or waiting cannot be
    // blamed on generation and is merely counted as ignored.
    const bool recent = last_gen && now - last_gen < 500000000ull;
    // exchange reads and clears the signal in one step, so a late mark is acted on once.
    // Reprojection that last took under 3 ms of CPU is not held responsible.
    if (s_fgs.late.exchange(0)) {
        if (recent && !(rp && s_fg_last_gen_cpu_ms < 3)) trip("guest late");
        else ++s_c.ignored_late;
    }
    if (const char* why = s_fgs.hold_reason.exchange(nullptr)) set_text(s_fg_hold_why, sizeof s_fg_hold_why, why);
    const double guest = s_fgs.guest_hz.load() > 1 ? s_fgs.guest_hz.load() : 59.94;
    {
        const uint64_t waited = bp_wait_ns();
        // Waiting time added since the last flip. If the total has dropped below the remembered
        // value, the result is 0 instead of a wrapped unsigned number.
        const double grown = secs(waited - (waited >= s_fg_bp_ns_seen ? s_fg_bp_ns_seen : waited));
        s_fg_bp_ns_seen = waited;
        // A trip needs waits longer than a quarter of the flip period: with vb = 2 at 59.94 Hz
        // that is about 8.3 ms.
        if (grown > vb * 0.25 / guest) {
            if (recent) trip("queue backed up");
            else ++s_c.ignored_bp;
        } else if (grown > 0) {
            ++s_c.ignored_bp;
        }
    }
    models_ready();
    // Being two or more frames behind lowers just the ceiling, a milder step than trip, which
    // involves the breaker too.
    if (recent && behind) {
        ++s_c.trips_behind;
        fg_ceiling_trip(&s_fg_ceil, running_n(), secs(now));
    }
    const double refresh = s_fgs.refresh_hz.load();
    const double period = vb / guest;
    const int slots = fg_slots(period, refresh);
    s_fg_last_slots = slots;
    const double swap = s_fgs.swap_ema.load();
    const double real_cost = vb * s_fg_real_ema + swap;
    // With a period of 33.4 ms, 2 ms of real work per vblank and 1 ms per swap, real_cost is 5 ms
    // and 28.4 - 5 - 1 leaves about 22.4 ms. The harvest comes after this line because it takes
    // the result as its limit.
    s_fg_fit_s = 0.85 * period - real_cost - swap;
    fg_harvest_costs(&s_fg_cost, s_fg_fit_s, rp);

    // A reference has to bind to something, so entry 0 is used when there is no older one. The
    // chain tests s_fg_older < 0 before it looks at the fields.
    const FgHistoryEntry& older = s_fg_older >= 0 ? s_fg_l[s_fg_older] : s_fg_l[0];
    if (!newer_usable) noplan("newer list is another buffer");
    else if (s_fg_older < 0 || !older.valid) noplan("older list invalid");
    else if (!newer.valid) noplan("newer list invalid");
    else if (older.rect[2] != newer.rect[2] || older.rect[3] != newer.rect[3]) {
        std::snprintf(s_fg_noplan_why, sizeof s_fg_noplan_why, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d",
                      older.rect[2], older.rect[3], older.rect[0], older.rect[1], newer.rect[2], newer.rect[3],
                      newer.rect[0], newer.rect[1]);
    } else if (older.wide_w != newer.wide_w) noplan("wide width changed");
    else if (newer.out_scale < 1) noplan("no scale");
    else noplan("");
    if (s_fg_noplan_why[0]) return false;
    if (!fg_surfaces_ensure(newer.wide != 0)) return false;

    const bool forced = fg_forced();
    int n;
    // Forced mode skips the hold, the breaker, the ceiling and the cost plan, and fills the free
    // display slots: 4 slots give 3 frames, and 2 or fewer still give 1.
    if (forced) {
        n = slots < 3 ? 1 : slots - 1;
    } else {
        const double t = secs(now);
        const bool held = now < s_fgs.hold_until.load();
        // fg_breaker_open returns true while generation is allowed, so brk is its negation: true
        // means the breaker stands in the way.
        const bool brk = !fg_breaker_open(&s_fg_brk, t);
        if (held || behind || brk) {
            ++s_c.not_planned;
            // One cause is counted per refused flip, with the breaker taking precedence over being
            // behind, and that over a hold.
            ++s_c.np[brk ? 0 : behind ? 1 : 2];
            return false;
        }
        const double est = fg_cost_estimate(&s_fg_cost, t, s_fg_fit_s);
        s_fgs.published_cost.store(est);
        // A generated frame also costs a swap of its own. With no estimate yet, 0 is passed on and
        // the plan is made without a known cost.
        const double gen_cost = est > 0 ? est + swap : 0;
        n = fg_plan(fg_ceiling_get(&s_fg_ceil, t), period, fg_plan_hz(period, refresh), real_cost, gen_cost, 0.85);
        if (n <= 0) {
            ++s_c.not_planned;
            ++s_c.np[3];
            s_fg_last_n = 0;
            return false;
        }
    }
    const int source = fit_pair(s_fg_older, s_fg_newer, n, forced);
    if (source < 0) {
        s_fg_last_n = 0;
        return false;
    }
    // Later ticks use this to tell which frame the vertices and positions belong to.
    s_fg_src_list = source;
    s_fg_last_n = n;
    const uint32_t len = RTH_PRESENT_HEADER + fg_overlay_bytes(payload);
    // Copied before the capture, so running out of memory returns false while the flip has not
    // been presented yet.
    if (!keep_record(op, payload, len)) return false;
    s_fg_real_kept = fg_capture_present(op, payload);
    if (!s_fg_real_kept) {
        s_fg_last_n = 0;
        return true;  // the capture swapped directly
    }
    // The interval counts from the start of this call, so the time spent on fitting and capturing
    // comes out of it and does not delay the whole sequence.
    start_interval(n, period, refresh, t_begin);
    return true;
}

// Advances the running interval by at most one frame and returns the time it wants to be called
// again, or 0 when it is finished.
uint64_t fg_tick(void*, uint64_t now) {
    if (!s_fg_pending) return 0;
    const bool forced = fg_forced();
    const uint64_t bp = rt_backpressure_events();
    // Drawing goes on only while no guest frame is queued and no new backpressure has shown up.
    // Forced mode ignores both.
    if (forced || (rt_frames_ahead() < 1 && bp == s_fg_bp_seen)) {
        if (now < s_fg_due) return s_fg_due;
        if (s_fg_k <= s_fg_n) {
            const double phase = fg_clock_phase(now - s_fg_t0, s_fg_step_ns, s_fg_flip_ns);
            // A phase of 0 leaves no in-between moment to draw, so the interval is cut short and
            // the real frame shown.
            if (phase == 0) {
                ++s_c.flushed;
                ++s_c.end_phase;
                fg_present_real();
                return 0;
            }
            const FgHistoryEntry& src = s_fg_l[s_fg_src_list];
            const int other = s_fg_src_list == s_fg_pa ? s_fg_pb : s_fg_pa;
            // The phase runs from the older frame to the newer one, while x runs toward the
            // source. At phase 0.25, x is 0.25 for a newer source and 0.75 for an older one.
            const double x = s_fg_src_list == s_fg_pa ? 1 - phase : phase;
            rthf_pause();
            // The entries are checked again at each tick, because they may have become invalid
            // since the flip.
            if (s_fg_l[s_fg_pa].valid && s_fg_l[s_fg_pb].valid && src.valid) {
                FgDrawJob job{s_fg_src_list, other, x, &s_fg_fit, s_fg_verts, s_fg_pos, s_fg_pos_cap,
                              s_fg_real_op, s_fg_real_p};
                FgDrawCost cost{};
                if (fg_draw_generated(job, &cost)) {
                    s_fgs.generated.fetch_add(1);
                    s_fgs.last_gen_ns.store(now);
                }
            }
            rthf_resume();
            // Counted even when the draw was refused, so a failure costs one slot and the sequence
            // still ends.
            ++s_fg_k;
            s_fg_due = fg_next_due(s_fg_due, now, s_fg_step_ns);
            return s_fg_due;
        }
        fg_present_real();
        return 0;
    }
    const bool new_bp = bp != s_fg_bp_seen;
    const uint64_t last_gen = s_fgs.last_gen_ns.load();
    // The ceiling is lowered if the guest is at least two frames ahead, no new backpressure is
    // seen and a frame was generated in the last half second. A single queued frame ends the
    // interval without this penalty.
    if (!new_bp && rt_frames_ahead() > 1 && last_gen && now - last_gen <= 499999999ull) {
        ++s_c.trips_behind;
        models_ready();
        fg_ceiling_trip(&s_fg_ceil, running_n(), secs(now));
    }
    if (s_fg_k <= s_fg_n) {
        ++(new_bp ? s_c.end_bp : s_c.end_ahead);
        ++s_c.flushed;
    }
    s_fg_bp_seen = bp;
    fg_present_real();
    return 0;
}

uint64_t fg_flip_count(void) { return s_c.flips; }

// Keeps the latest measured times in milliseconds. Besides the JSON, fg_flip reads the CPU time
// when it decides whether reprojection caused a late guest.
void fg_cost_published(double gen_cpu_ms, double gen_gpu_ms) {
    s_fg_last_gen_cpu_ms = gen_cpu_ms;
    s_fg_last_gen_gpu_ms = gen_gpu_ms;
}

}  // namespace glr

using namespace glr;

// Writes the counters as JSON members without the enclosing braces, which the caller has to add.
// Returns the length without the terminator, or 0 when there is no buffer or the formatting fails.
extern "C" int gl_renderer_frame_gen_json(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const uint64_t now = fg_now_ns();
    const double t = secs(now);
    const bool on = s_fg_on.load() != 0;
    // The breaker holds no usable state until models_ready has run, so s_fg_models is tested
    // before it is asked.
    const int active = on && s_rth_on && s_fg_models ? fg_breaker_open(&s_fg_brk, t) : 0;
    const uint64_t hold = s_fgs.hold_until.load();
    const double breaker_s = s_fg_models && s_fg_brk.held_until > t ? s_fg_brk.held_until - t : 0;
    const FgCamView& v0 = s_fg_fit.views[0];
    // Rotation angle from the quaternion's real part: 0.5 gives 120 degrees. The absolute value is
    // used because a quaternion and its negative are the same rotation, and the limit of 1 keeps
    // rounding from making acos return NaN.
    const double angle = s_fg_fit.view_count ? 2 * std::acos(std::fmin(std::fabs(v0.qw), 1.0)) * 180 / M_PI : 0;
    const double shift = s_fg_fit.view_count ? std::sqrt(v0.tx * v0.tx + v0.ty * v0.ty + v0.tz * v0.tz) : 0;
    FgDrawStats ds{};
    fg_draw_stats(&ds);
    const uint64_t swaps = s_swaps_total;
    // Conversions and arguments are matched by position alone, so a new key has to be added at the
    // same place in both lists and with a matching type.
    const int n = std::snprintf(
        buffer, (size_t)size,
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,"
        "\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,"
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,"
        "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%llu,\"breaker_s\":%.2f,"
        "\"trips\":%u,\"last_trip\":\"%s\",\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,"
        "\"gen_cold\":%u,\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,"
        "\"real_gpu_ms\":%.3f,\"ceiling\":%d,\"trips_late\":%llu,\"trips_backed_up\":%llu,\"trips_behind\":%llu,"
        "\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,"
        "\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,\"clamped\":%d,\"guessed\":%d,\"verdict_ok\":%llu,"
        "\"rejected\":%llu,\"reject_why\":\"%s\",\"noplan_why\":\"%s\",\"rp_ms\":[0,%.3f,%.3f],\"rp_zn\":%llu,"
        "\"reprojected\":%llu,\"reproject_fallback\":%llu,\"reproject\":%d,\"np\":[%llu,%llu,%llu,%llu],"
        "\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu",
        on ? 1 : 0, active, fg_forced() ? 1 : 0, (unsigned long long)s_fgs.generated.load(),
        (unsigned long long)s_fgs.real.load(), (unsigned long long)s_c.flips, (unsigned long long)s_c.dups,
        (unsigned long long)s_c.flushed, (unsigned long long)s_c.not_planned, s_fg_last_n, s_fg_last_slots,
        s_fgs.flip_vb.load(), s_fgs.refresh_hz.load(), s_fg_real_ema * 1e3, s_fgs.published_cost.load() * 1e3,
        s_fg_last_gen_cpu_ms, s_fg_last_gen_gpu_ms, s_fgs.swap_ema.load() * 1e3, s_fg_last_match_ms,
        s_fg_fit.prim_count, s_fg_fit.view_count, v0.pairs, v0.inliers, (unsigned long long)s_fg_src_seen, breaker_s,
        s_fg_models ? s_fg_brk.trips : 0u, s_fg_models && s_fg_brk.reason ? s_fg_brk.reason : "",
        hold > now ? secs(hold - now) : 0.0, s_fg_hold_why, (unsigned long long)swaps, s_fg_cost.samples,
        s_fg_cost.cold_skipped, s_fg_cost.probes, (unsigned long long)s_c.ignored_late,
        (unsigned long long)s_c.ignored_bp, s_fg_real_ema * 1e3, s_fg_real_gpu_ema * 1e3,
        s_fg_models ? s_fg_ceil.current : 15, (unsigned long long)s_c.trips_late,
        (unsigned long long)s_c.trips_backed_up, (unsigned long long)s_c.trips_behind, s_fg_fit.class_count[0],
        s_fg_fit.class_count[1], s_fg_fit.class_count[2], s_fg_fit.class_count[3], angle, shift,
        s_fg_fit.depth_clamps, s_fg_fit.uneven_averages, (unsigned long long)s_c.verdict_ok,
        (unsigned long long)s_c.rejected, s_fg_reject_why, s_fg_noplan_why, ds.rp_z_ms, ds.rp_w_ms,
        (unsigned long long)ds.rp_zn, (unsigned long long)ds.rp_frames, (unsigned long long)ds.rp_fallback,
        s_fg_method.load() == 1 ? 1 : 0, (unsigned long long)s_c.np[0], (unsigned long long)s_c.np[1],
        (unsigned long long)s_c.np[2], (unsigned long long)s_c.np[3], (unsigned long long)s_c.end_ahead,
        (unsigned long long)s_c.end_bp, (unsigned long long)s_c.end_phase);
    if (n < 0) {
        buffer[0] = 0;
        return 0;
    }
    // snprintf returns the length the full text would have had. If it was cut, the result is size
    // - 1, the number of characters that did fit.
    return n < size ? n : size - 1;
}
