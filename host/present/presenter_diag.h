// Presenter diagnostics: runtime performance accounting with an optional benchmark window ("[BENCH]"
// line) and a periodic runtime cadence line, all off unless PSX_RUNTIME_PERF_DIAG is set.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" {

enum : uint32_t { PERF_DIAG_DEFAULT_MS = 5000, PERF_DIAG_MIN_MS = 250, PERF_DIAG_MAX_MS = 600000 };

// Reads PSX_RUNTIME_PERF_DIAG_MS text: the clamped interval, or 0 when the text is not a base-10 integer.
uint32_t runtime_perf_parse_interval(const char* text);
// Reads PSX_BENCH_WINDOW text "start:end" (start >= 1, end > start); 1 on success.
int runtime_perf_parse_bench_window(const char* text, uint64_t* start, uint64_t* end);

// Configures from the given values (null: unset) and reports on err; the presenter calls it with the
// environment on its first VBlank.
void runtime_perf_configure(const char* enabled, const char* interval, const char* bench, FILE* out, FILE* err);

void runtime_perf_body_begin(void);
// The VBlank body's end: its frame is shown. The bench window's gaps and late frames run between ends.
void runtime_perf_body_end(void);
void runtime_perf_add_pacer(uint64_t ticks);
void runtime_perf_add_present(uint64_t ticks);  // the present's share of the VBlank (the swap included)
void runtime_perf_add_warm(uint64_t ticks);     // the renderer's warm-up of draw states in a held frame
void runtime_perf_tick(uint64_t frame);
// Whether a frame shown `gap` counter ticks (at `ticks_per_second`) after the one before it is late:
// more than half a frame past its refresh, one guest frame of `frame_cycles` CPU cycles on.
int runtime_perf_frame_is_late(uint64_t gap, uint64_t ticks_per_second, uint32_t frame_cycles);
// The mean and the 99th percentile (nearest rank) of `n` gaps between frames, in milliseconds; both 0
// when there are none. Reorders `gaps`.
void runtime_perf_frame_stats(uint64_t* gaps, size_t n, uint64_t ticks_per_second, double* mean_ms, double* p99_ms);
// Where a late frame of the bench window spent the time since the frame before it was shown (the end
// of that frame's VBlank body): its emulation (guest), its own pacer wait, its own present (and of it
// the swap, whichever thread swapped), and the render thread's hand-offs: waits for it to fall within
// the frames allowed ahead, for ring space and for taking the renderer back.
struct PerfLateFrame {
    uint64_t frame;
    double gap_ms, guest_ms, pacer_ms, present_ms, swap_ms, warm_ms, ahead_wait_ms, ring_full_ms, acquire_ms, render_busy_ms;
    uint64_t acquires;
    int64_t frames_ahead;  // frames the render thread had still to show at the tick
};
void runtime_perf_print_late(FILE* out, const PerfLateFrame* frame);
// Whether the bench window has printed its line.
int runtime_perf_bench_done(void);

}  // extern "C"
