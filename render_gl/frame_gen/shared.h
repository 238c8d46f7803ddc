// The words frame generation shares between the emulation thread (presenter rates, holds, pacing,
// statistics) and the render thread. Each is written and read atomically; the cost totals are read
// under a sequence counter (odd while being written).
#pragma once

#include <atomic>
#include <cstdint>

namespace glr {

struct FgShared {
    std::atomic<double> refresh_hz{0}, guest_hz{59.94};
    std::atomic<uint64_t> hold_until{0};
    std::atomic<const char*> hold_reason{nullptr};
    std::atomic<uint64_t> generated{0}, real{0};
    std::atomic<uint32_t> cost_seq{0};
    std::atomic<uint64_t> cost_count{0}, cost_total_ns{0};
    std::atomic<double> published_cost{0}, swap_ema{0};
    std::atomic<int> flip_vb{1};
    std::atomic<int> late{0};
    std::atomic<uint64_t> last_gen_ns{0};
};
extern FgShared s_fgs;

uint64_t fg_now_ns(void);
// Holds frame generation's clock at ns (0: the real clock again), so that a check of where an
// in-between frame lands does not hang on how fast the machine runs.
void fg_clock_hold(uint64_t ns);

}  // namespace glr
