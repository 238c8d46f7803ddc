// Runtime performance diagnostics of the presenter.
#include "host/present/presenter_diag.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/timing/video_timing.h"
#include "host/session/startup/command_line.h"
#include "render_gl/threads/rt_ring.h"

// The renderer's counters, where it is linked in.
extern "C" uint64_t gl_renderer_swap_wall_ns(void) __attribute__((weak));
// Weak, so its address is null where no render thread is linked in; rt_now tests that before
// calling.
extern "C" void rt_get_stats(RenderThreadStats* out) __attribute__((weak));

namespace {

// The tick totals only grow between two configurations. A span's share is the total now less a
// snapshot taken at the span's start: last_ fields serve the cadence line, base_ fields the bench
// window, and frame_ fields a single frame within it.
struct PerfState {
    bool configured = false;
    bool enabled = false;
    uint32_t interval_ms = PERF_DIAG_DEFAULT_MS;
    uint64_t freq = 1;
    // Counter value at the end of the previous VBlank body; 0 means none has ended yet, so no
    // guest time can be counted.
    uint64_t last_return = 0;
    uint64_t guest_ticks = 0, pacer_ticks = 0, present_ticks = 0, warm_ticks = 0, autocapture_ticks = 0, provider_ticks = 0;
    // The window goes from armed to start_due in runtime_perf_tick, then to started and done in
    // frame_shown. Started and done stay set, so it runs once per configuration.
    bool bench_armed = false, bench_start_due = false, bench_started = false, bench_done = false;
    uint64_t bench_start = 0, bench_end = 0;
    uint64_t frame_now = 0;  // the frame whose VBlank body runs
    // In the bench window: frames shown (their VBlank's wait and present done) more than half a frame
    // after their refresh (the frame before them shown, plus one guest frame), and the longest gap.
    uint64_t prev_shown = 0, late_frames = 0, longest_gap = 0;
    std::vector<uint64_t> gaps;  // every gap in the bench window, for its mean and 99th percentile
    // What each frame of the window spent where, kept for the late ones (printed as [BENCH_LATE]).
    uint64_t base_present = 0, base_swap_ns = 0;
    // Totals as they stood when the previous frame of the window was shown; frame_shown subtracts
    // them to get one frame's share.
    uint64_t frame_guest = 0, frame_pacer = 0, frame_present = 0, frame_warm = 0, frame_swap_ns = 0;
    RenderThreadStats frame_rt{};
    std::vector<PerfLateFrame> late;
    // The moment a frame's refresh released it: shown less its own present. The window's frame rate is
    // timed between these, as its first frame (still blank) presents nothing and its last one does.
    uint64_t body_present = 0, base_release = 0;
    uint64_t base_counter = 0, base_frame = 0, base_guest = 0, base_pacer = 0, base_autocapture = 0, base_provider = 0;
    bool have_last = false;
    uint64_t last_counter = 0, last_frame = 0, last_guest = 0, last_pacer = 0;
    FILE* out = stdout;
};
PerfState s_perf;

// The PlayStation's CPU clock, 44100 x 768; it turns a VBlank's length in cycles into seconds.
constexpr double kGuestClockHz = 33868800.0;

// In nanoseconds, not counter ticks, so callers divide by 1e6 and must not pass it to ms_of.
uint64_t swap_wall_ns() { return gl_renderer_swap_wall_ns ? gl_renderer_swap_wall_ns() : 0; }

// The render thread's counters now (all zero when it does not run).
RenderThreadStats rt_now() {
    RenderThreadStats st{};
    if (rt_get_stats) rt_get_stats(&st);
    return st;
}

// Relies on freq being at least 1, which the default and runtime_perf_configure both ensure. At
// 10,000,000 ticks per second, 25,000 ticks are 2.5 ms.
double ms_of(uint64_t ticks) { return double(ticks) * 1000.0 / double(s_perf.freq); }

// The environment is read once, by whichever of runtime_perf_body_begin and runtime_perf_tick
// comes first. An earlier explicit runtime_perf_configure wins, because it has already set the
// flag.
void ensure_configured() {
    if (s_perf.configured) return;
    runtime_perf_configure(std::getenv("PSX_RUNTIME_PERF_DIAG"), std::getenv("PSX_RUNTIME_PERF_DIAG_MS"),
                           std::getenv("PSX_BENCH_WINDOW"), stdout, stderr);
}

// The moment a VBlank's body ends its frame is shown (its wait and present are done): the bench
// window's gaps, late frames and their listing are taken between these moments, so that a frame is
// charged with its own emulation, wait and present. (Taken at the body's start instead, a frame that
// emulates longer than half a frame after one that waited would count as late although shown on time.)
void frame_shown(uint64_t now) {
    PerfState& p = s_perf;
    // body_present was noted at the body's start, so this is the present time added during this
    // body alone.
    const uint64_t own_present = p.present_ticks - p.body_present;
    const uint64_t released = now > own_present ? now - own_present : 0;
    // The frame that opens the window gets no gap, since bench_started is set further down. A
    // window of 100:200 therefore measures the gaps of frames 101 to 200.
    if (p.bench_started && !p.bench_done) {
        const uint64_t gap = now > p.prev_shown ? now - p.prev_shown : 0;
        const int late = runtime_perf_frame_is_late(gap, p.freq, g_psx_vblank_cycles);
        p.late_frames += late;
        if (late) {
            // Each difference below runs from the snapshots taken at the end of the previous call,
            // so it covers the same stretch of time as the gap.
            const RenderThreadStats st = rt_now();
            PerfLateFrame f{};
            f.frame = p.frame_now;
            f.gap_ms = ms_of(gap);
            f.guest_ms = ms_of(p.guest_ticks - p.frame_guest);
            f.pacer_ms = ms_of(p.pacer_ticks - p.frame_pacer);
            f.present_ms = ms_of(p.present_ticks - p.frame_present);
            f.warm_ms = ms_of(p.warm_ticks - p.frame_warm);
            // Renderer and render-thread times come in nanoseconds, hence the 1e6 here and below
            // in place of ms_of.
            f.swap_ms = double(swap_wall_ns() - p.frame_swap_ns) / 1e6;
            f.ahead_wait_ms = double(st.frames_ahead_wait_ns - p.frame_rt.frames_ahead_wait_ns) / 1e6;
            f.ring_full_ms = double(st.ring_full_wait_ns - p.frame_rt.ring_full_wait_ns) / 1e6;
            f.acquire_ms = double(st.acquire_ns - p.frame_rt.acquire_ns) / 1e6;
            f.acquires = st.acquires - p.frame_rt.acquires;
            f.render_busy_ms = double(st.render_busy_ns - p.frame_rt.render_busy_ns) / 1e6;
            // Converted before subtracting, so a consumed count above the produced one gives a
            // negative number instead of a huge unsigned one.
            f.frames_ahead = int64_t(st.frames_produced) - int64_t(st.frames_consumed);
            // Held back until the window closes; printing here would lengthen the next frame's
            // gap.
            p.late.push_back(f);
        }
        if (gap > p.longest_gap) p.longest_gap = gap;
        p.gaps.push_back(gap);
    }
    // Has to follow the gap block: opened before it, the window would count a gap for its own
    // first frame, measured from a prev_shown not yet set.
    if (p.bench_start_due) {
        p.bench_start_due = false;
        p.bench_started = true;
        // Room for one gap per frame, so the vector need not grow while frames are being timed.
        p.gaps.reserve(p.bench_end - p.bench_start);
        // Wall time is based on the moment of showing, release time on that moment less the
        // frame's own present; the [BENCH] line reports both.
        p.base_counter = now;
        p.base_release = released;
        p.base_frame = p.frame_now;
        p.base_guest = p.guest_ticks;
        p.base_pacer = p.pacer_ticks;
        p.base_autocapture = p.autocapture_ticks;
        p.base_provider = p.provider_ticks;
        p.base_present = p.present_ticks;
        p.base_swap_ns = swap_wall_ns();
    }
    if (!p.bench_started || p.bench_done) return;
    // Taken only after the late-frame figures above have used the old values; refreshed earlier,
    // those differences would come out as zero.
    p.prev_shown = now;
    p.frame_guest = p.guest_ticks;
    p.frame_pacer = p.pacer_ticks;
    p.frame_present = p.present_ticks;
    p.frame_warm = p.warm_ticks;
    p.frame_swap_ns = swap_wall_ns();
    p.frame_rt = rt_now();
    // The window closes on the frame whose number equals bench_end, and that frame's gap is
    // already counted.
    if (p.frame_now != p.bench_end) return;
    p.bench_done = true;
    double mean_ms = 0, p99_ms = 0;
    // Reorders the gaps, which is harmless here as nothing reads them in order afterwards.
    runtime_perf_frame_stats(p.gaps.data(), p.gaps.size(), p.freq, &mean_ms, &p99_ms);
    // Each total is the running sum less its base_ value. For a window of 100:200, frames is 200 -
    // 100 = 100, the same as the number of gaps when every frame is shown in turn.
    std::fprintf(p.out,
                 "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
                 "autocapture_main_ms=%.3f provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu "
                 "overlay_native=+%llu overlay_interp=+%llu overlay_loads=+%u overlay_invalidations=+%u "
                 "overlay_unregistered=+%u overlay_stale=+%llu overlay_revalidations=+%u capture_triggers=+%u "
                 "capture_overlays=+%d capture_last_dispatch_delta=%llu late=%llu longest_frame_ms=%.3f "
                 "mean_frame_ms=%.3f p99_frame_ms=%.3f present_ms=%.3f swap_ms=%.3f release_wall_ms=%.3f\n",
                 static_cast<unsigned long long>(p.bench_start), static_cast<unsigned long long>(p.bench_end),
                 static_cast<unsigned long long>(p.frame_now - p.base_frame), ms_of(now - p.base_counter),
                 ms_of(p.guest_ticks - p.base_guest), ms_of(p.pacer_ticks - p.base_pacer),
                 ms_of(p.autocapture_ticks - p.base_autocapture), ms_of(p.provider_ticks - p.base_provider), 0ull, 0ull,
                 0ull, 0ull, 0u, 0u, 0u, 0ull, 0u, 0u, 0, 0ull, static_cast<unsigned long long>(p.late_frames),
                 ms_of(p.longest_gap), mean_ms, p99_ms, ms_of(p.present_ticks - p.base_present),
                 double(swap_wall_ns() - p.base_swap_ns) / 1e6, ms_of(released > p.base_release ? released - p.base_release : 0));
    for (const PerfLateFrame& f : p.late) runtime_perf_print_late(p.out, &f);
    std::fflush(p.out);
}

}  // namespace

extern "C" {

// Null, empty, overflowing or trailing text such as "5000ms" gives 0, which the caller takes as
// invalid. Numbers out of range are clamped instead: "100" and "-5" give 250, "900000" gives
// 600000.
uint32_t runtime_perf_parse_interval(const char* text) {
    if (!text || !text[0]) return 0;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject good text.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != 0) return 0;
    if (v < PERF_DIAG_MIN_MS) return PERF_DIAG_MIN_MS;
    if (v > PERF_DIAG_MAX_MS) return PERF_DIAG_MAX_MS;
    return uint32_t(v);
}

// The outputs are written only on success. "60:660" gives 60 and 660; "0:10", "10:10" and "10:"
// are refused.
int runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end) {
    if (!text) return 0;
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text || !colon[1]) return 0;
    char* e1 = nullptr;
    char* e2 = nullptr;
    errno = 0;
    const unsigned long long a = std::strtoull(text, &e1, 10);
    const unsigned long long b = std::strtoull(colon + 1, &e2, 10);
    // The first number must end exactly at the colon and the second at the end of the text. The
    // minus signs are tested by hand because strtoull accepts them and wraps the value round to a
    // large one.
    if (errno != 0 || e1 != colon || *e2 != 0 || text[0] == '-' || colon[1] == '-') return 0;
    if (a < 1 || b <= a) return 0;
    *start = a;
    *end = b;
    return 1;
}

void runtime_perf_configure(const char* enabled, const char* interval, const char* bench, FILE* out, FILE* err) {
    // Drops all totals, snapshots and window progress of an earlier configuration.
    s_perf = PerfState{};
    s_perf.configured = true;
    s_perf.out = out;
    s_perf.enabled = QuenvarV4::env_truthy(enabled);
    // When disabled, the interval and window texts are not even parsed, and the accounting calls
    // return on this same flag.
    if (!s_perf.enabled) return;
    s_perf.freq = SDL_GetPerformanceFrequency();
    if (s_perf.freq < 1) s_perf.freq = 1;
    // Invalid text is reported and leaves the default of 5000 ms in place.
    if (interval) {
        const uint32_t ms = runtime_perf_parse_interval(interval);
        if (ms)
            s_perf.interval_ms = ms;
        else
            std::fprintf(err, "quenvar: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n", interval);
    }
    if (bench) {
        // Refused text leaves the window unarmed while the cadence line still works.
        if (runtime_perf_parse_bench_window(bench, &s_perf.bench_start, &s_perf.bench_end))
            s_perf.bench_armed = true;
        else
            std::fprintf(err, "quenvar: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= 1, end > start)\n",
                         bench);
    }
    std::fprintf(out, "quenvar: runtime perf diagnostics enabled: interval=%u ms", s_perf.interval_ms);
    if (s_perf.bench_armed)
        std::fprintf(out, ", bench=%llu:%llu", static_cast<unsigned long long>(s_perf.bench_start),
                     static_cast<unsigned long long>(s_perf.bench_end));
    std::fprintf(out, "\n");
    std::fflush(out);
}

// Guest time is whatever passes between the end of one VBlank body and the start of the next.
void runtime_perf_body_begin(void) {
    ensure_configured();
    if (!s_perf.enabled) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    if (s_perf.last_return != 0 && now >= s_perf.last_return) s_perf.guest_ticks += now - s_perf.last_return;
    // Mark from which frame_shown works out this body's own present.
    s_perf.body_present = s_perf.present_ticks;
}

void runtime_perf_body_end(void) {
    if (!s_perf.enabled) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    // The same reading ends this frame and starts the next stretch of guest time, so no time falls
    // between the two.
    s_perf.last_return = now;
    frame_shown(now);
}

// This and the two calls below do not configure anything: amounts reported before the first
// configuration are dropped.
void runtime_perf_add_pacer(uint64_t ticks) {
    if (s_perf.enabled) s_perf.pacer_ticks += ticks;
}

void runtime_perf_add_present(uint64_t ticks) {
    if (s_perf.enabled) s_perf.present_ticks += ticks;
}

void runtime_perf_add_warm(uint64_t ticks) {
    if (s_perf.enabled) s_perf.warm_ticks += ticks;
}

int runtime_perf_frame_is_late(uint64_t gap, uint64_t ticks_per_second, uint32_t frame_cycles) {
    // A frame length of 0 falls back to the NTSC one. With 564,480 cycles a frame lasts 1/60 s, so
    // at 1,000,000 ticks per second the limit is about 25,000 ticks: a gap of 24,000 is on time,
    // one of 26,000 is late.
    const double frame = double(frame_cycles ? frame_cycles : uint32_t(PSX_NTSC_VBLANK_CYCLES)) / kGuestClockHz;
    return double(gap) > 1.5 * frame * double(ticks_per_second) ? 1 : 0;
}

void runtime_perf_frame_stats(uint64_t* gaps, size_t n, uint64_t ticks_per_second, double* mean_ms, double* p99_ms) {
    *mean_ms = *p99_ms = 0;
    // Without gaps the rank below would be 0 and rank - 1 would wrap.
    if (!gaps || n == 0 || ticks_per_second == 0) return;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) sum += double(gaps[i]);
    const double to_ms = 1000.0 / double(ticks_per_second);
    *mean_ms = sum / double(n) * to_ms;
    // Nearest rank: the smallest gap that at least 99 % of the gaps do not exceed.
    const size_t rank = (99 * n + 99) / 100;
    // Puts just the ranked gap in its sorted place, which costs less than a full sort. For 600
    // gaps the rank is 594, so index 593 is read and six gaps may be longer; for a single gap it
    // is index 0.
    std::nth_element(gaps, gaps + (rank - 1), gaps + n);
    *p99_ms = double(gaps[rank - 1]) * to_ms;
}

void runtime_perf_print_late(FILE* out, const PerfLateFrame* f) {
    // rest_ms is what guest, pacer, present and warm-up leave of the gap: 30 - 12 - 8 - 6 - 1 = 3
    // ms. The swap is not subtracted, being part of the present already, nor are the render
    // thread's figures.
    std::fprintf(out,
                 "[BENCH_LATE] frame=%llu gap_ms=%.3f guest_ms=%.3f pacer_ms=%.3f present_ms=%.3f swap_ms=%.3f "
                 "warm_ms=%.3f rest_ms=%.3f ahead_wait_ms=%.3f "
                 "ring_full_ms=%.3f acquires=+%llu acquire_ms=%.3f render_busy_ms=%.3f frames_ahead=%lld\n",
                 static_cast<unsigned long long>(f->frame), f->gap_ms, f->guest_ms, f->pacer_ms, f->present_ms,
                 f->swap_ms, f->warm_ms, f->gap_ms - f->guest_ms - f->pacer_ms - f->present_ms - f->warm_ms,
                 f->ahead_wait_ms, f->ring_full_ms,
                 static_cast<unsigned long long>(f->acquires), f->acquire_ms, f->render_busy_ms,
                 static_cast<long long>(f->frames_ahead));
}

int runtime_perf_bench_done(void) { return s_perf.bench_done ? 1 : 0; }

// Sets the frame number that frame_shown works with, so it has to run before runtime_perf_body_end
// of the same frame.
void runtime_perf_tick(uint64_t frame) {
    ensure_configured();
    if (!s_perf.enabled) return;
    const uint64_t now = SDL_GetPerformanceCounter();
    s_perf.frame_now = frame;
    if (s_perf.bench_armed && !s_perf.bench_started && !s_perf.bench_start_due && frame == s_perf.bench_start)
        s_perf.bench_start_due = true;  // the window opens once this frame is shown
    // The first tick has no earlier point to measure from, so it only takes the snapshot.
    if (!s_perf.have_last) {
        s_perf.have_last = true;
        s_perf.last_counter = now;
        s_perf.last_frame = frame;
        s_perf.last_guest = s_perf.guest_ticks;
        s_perf.last_pacer = s_perf.pacer_ticks;
        return;
    }
    const double secs = double(now - s_perf.last_counter) / double(s_perf.freq);
    // Returning without touching the snapshot lets the period run on to the first tick at or past
    // the interval. As the interval is at least 250 ms, secs is well above 0 in the divisions
    // below.
    if (secs * 1000.0 < s_perf.interval_ms) return;
    // Rates are per second of real time: 300 frames over 5 s read as 60 Hz, and 3000 ms of guest
    // work over them as 600 ms/s.
    std::fprintf(s_perf.out,
                 "quenvar: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, overflows=+%llu, "
                 "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f ms/s; work "
                 "guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; overlay "
                 "native=+%llu interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu "
                 "first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture "
                 "triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
                 double(frame - s_perf.last_frame) / secs, 0.0, 0.0, 0ull, 0ull, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                 ms_of(s_perf.guest_ticks - s_perf.last_guest) / secs, ms_of(s_perf.pacer_ticks - s_perf.last_pacer) / secs,
                 0.0, 0.0, 0.0, 0.0, 0ull, 0ull, 0u, 0ull, 0ull, 0ull, 0u, 0u, 0u, 0.0, 0.0, 0.0, 0u, 0, 0ull);
    std::fflush(s_perf.out);
    // Uses the reading from before the print, so the time spent printing belongs to the next
    // period.
    s_perf.last_counter = now;
    s_perf.last_frame = frame;
    s_perf.last_guest = s_perf.guest_ticks;
    s_perf.last_pacer = s_perf.pacer_ticks;
}

}  // extern "C"
