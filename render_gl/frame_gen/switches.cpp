// Frame generation's entry points on the emulation thread: the switches, the presenter's rates, the
// holds asked for by dynamic resolution, the statistics getters and the GTE sources sent ahead of
// each precisely projected triangle. What they share with the render thread are single atomic words.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/plan.h"
#include "render_gl/frame_gen/reproject.h"
#include "render_gl/frame_gen/shared.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/rt_ring.h"

namespace glr {

// Each switch change passes rth_guard, stores the atomic, frees the GL objects the new state has
// no use for when s_ctx is set, and ends in fg_history_reset. Rates, holds and statistics work
// through s_fgs alone, so they need no guard. fg_pace_frame and the hold both take the time from
// fg_now_ns, so a held clock governs the two alike.
std::atomic<int> s_fg_on{0}, s_fg_method{0};
std::atomic<int> s_fg_force{0};
FgShared s_fgs;

bool fg_forced(void) { return s_fg_force.load(std::memory_order_relaxed) != 0; }

namespace {

void read_force(void) {
    const char* e = std::getenv("PSX_FRAME_GEN_FORCE");
    s_fg_force.store(e && e[0] == '1' ? 1 : 0);
}

}  // namespace

namespace {
std::atomic<uint64_t> s_fg_held_ns{0};
}

uint64_t fg_now_ns(void) {
    const uint64_t held = s_fg_held_ns.load(std::memory_order_relaxed);
    return held ? held : rt_now_ns();
}

void fg_clock_hold(uint64_t ns) { s_fg_held_ns.store(ns, std::memory_order_relaxed); }

void fg_pace_frame(void) {
    static FgPace pace{};
    const double rate = s_fgs.guest_hz.load();
    // Written as a negation so that a NaN rate is turned away too; the divisions below need a rate
    // above 1.
    if (!s_fg_on.load(std::memory_order_relaxed) || !(rate > 1)) return;
    if (fg_pace_note(&pace, (double)fg_now_ns() / 1e9, 1 / rate, 2 / rate)) s_fgs.late.store(1);
}

}  // namespace glr

using namespace glr;

extern "C" {

void gl_renderer_set_frame_generation(int on) {
    rth_guard("frame_generation");
    read_force();
    s_fg_on.store(on ? 1 : 0);
    if (!on && s_ctx) fg_release_gl();
    fg_history_reset();
}

int gl_renderer_frame_generation(void) { return s_fg_on.load(std::memory_order_relaxed); }

void gl_renderer_set_frame_generation_method(int method) {
    rth_guard("frame_generation_method");
    const int m = method == 1 ? 1 : 0;
    // Setting the method already in use returns here and so keeps the frame history.
    if (m == s_fg_method.load()) return;
    s_fg_method.store(m);
    if (m == 0 && s_ctx) rp_free();
    fg_history_reset();
}

int gl_renderer_frame_generation_method(void) { return s_fg_method.load(std::memory_order_relaxed); }

void gl_renderer_fg_source(const uint32_t* keys, const int32_t* view_xyz, const int32_t* proj_dist,
                           const int32_t* screen_x, const int32_t* screen_y) {
    if (!s_fg_on.load(std::memory_order_relaxed) || !rth_elsewhere() || !rth_record_mode()) return;
    if (!keys || !view_xyz || !proj_dist || !screen_x || !screen_y) return;
    FgSourceRecord r;
    std::memcpy(r.key, keys, sizeof r.key);
    // Interleaves the coordinates as x0, y0, x1, y1, x2, y2.
    for (int k = 0; k < 3; k++) r.screen[2 * k] = screen_x[k], r.screen[2 * k + 1] = screen_y[k];
    std::memcpy(r.view, view_xyz, sizeof r.view);
    std::memcpy(r.proj, proj_dist, sizeof r.proj);
    void* p = rt_cmd_begin(RTH_FG_SOURCE, 0, sizeof r);
    // With no room given for the command the record is dropped, and there must be no commit.
    if (!p) return;
    std::memcpy(p, &r, sizeof r);
    rt_cmd_commit();
}

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz) {
    s_fgs.refresh_hz.exchange(refresh_hz);
    // A rate of 1 or less, or NaN, leaves the last good rate standing.
    if (guest_hz > 1) s_fgs.guest_hz.exchange(guest_hz);
}

void gl_renderer_frame_gen_hold(int kind, double seconds) {
    if (!s_fg_on.load()) return;
    const bool reproject = s_fg_method.load() == 1;
    if (kind == 1 && reproject) return;
    s_fgs.hold_reason.store(kind == 1 ? "dynres over budget" : "dynres stepped down");
    // Catches zero, negative and NaN lengths before the cast to an integer.
    if (!(seconds > 0)) seconds = 0.1;
    // Reprojection is held for 50 ms at most, so the 0.1 s default above is halved for it.
    if (reproject && seconds > 0.05) seconds = 0.05;
    const uint64_t until = fg_now_ns() + (uint64_t)(seconds * 1e9);
    uint64_t cur = s_fgs.hold_until.load();
    // Raises hold_until to the later time and never shortens it: a failed exchange reloads cur,
    // and the loop ends once cur has reached until.
    while (until > cur && !s_fgs.hold_until.compare_exchange_weak(cur, until)) {
    }
}

void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real) {
    if (generated) *generated = s_fgs.generated.load();
    if (real) *real = s_fgs.real.load();
}

void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns) {
    if (generated) *generated = s_fgs.generated.load();
    uint64_t m, c;
    for (;;) {
        const uint32_t s0 = s_fgs.cost_seq.load(std::memory_order_acquire);
        if (s0 & 1) continue;
        m = s_fgs.cost_count.load(std::memory_order_relaxed);
        c = s_fgs.cost_total_ns.load(std::memory_order_relaxed);
        // Keeps the two relaxed loads ahead of the second look at cost_seq; an unchanged even
        // value then proves that m and c belong together.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s_fgs.cost_seq.load(std::memory_order_relaxed) == s0) break;
    }
    if (measured) *measured = m;
    if (cost_ns) *cost_ns = c;
}

double gl_renderer_frame_gen_real_share(void) {
    if (!s_fg_on.load() || !s_rth_on || !rth_record_mode()) return 1;
    const int vb = s_fgs.flip_vb.load();
    const double rate = s_fgs.guest_hz.load(), refresh = s_fgs.refresh_hz.load();
    const double cost = s_fgs.published_cost.load(), swap = s_fgs.swap_ema.load();
    if (vb < 2 || !(rate > 0) || !(refresh > 0) || !(cost > 0)) return 1;
    const double period = vb / rate;
    const int slots = fg_slots(period, refresh);
    if (slots < 2) return 1;
    // The real frame gets 85% of the period less the cost of the in-between frames. With a period
    // of 33.3 ms, 2 slots and 3 ms for cost plus swap: (28.3 - 3) / 33.3 = 0.76. At 20 ms the
    // result is 0.25, raised to 0.35 below.
    const double share = (0.85 * period - (cost + swap) * (slots - 1)) / period;
    return share < 0.35 ? 0.35 : share > 1 ? 1 : share;
}

}  // extern "C"
