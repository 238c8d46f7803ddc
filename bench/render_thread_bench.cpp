// The render thread's ring alone: 32-byte records written by this thread and replayed by the render
// thread through an empty callback, with a frame end every 256 records. Prints the time per record
// (the minimum of 5 runs) and its ratio to the 100 ns target.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "render_gl/threads/rt_ring.h"

namespace {

constexpr int kRecords = 2000000, kRuns = 5, kFrame = 256;

volatile uint32_t s_sink = 0;
void exec(void*, const RenderThreadRecord* h, const void* payload) {
    s_sink = s_sink + h->opcode + static_cast<const uint32_t*>(payload)[0];
}
void context(void*, int) {}

double run_once() {
    RenderThreadConfig c{};
    c.ring_size = 0x2000000;  // as the renderer uses it
    c.frames_ahead = 8;
    c.exec = exec;
    c.context = context;
    if (!rt_start(&c)) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRecords; ++i) {
        uint32_t* p = static_cast<uint32_t*>(rt_cmd_begin(9, 0, 16));  // 16 header + 16 payload bytes
        p[0] = (uint32_t)i;
        p[1] = p[2] = p[3] = 0;
        rt_cmd_commit();
        if (i % kFrame == kFrame - 1) rt_frame_end();
    }
    rt_drain();
    const auto t1 = std::chrono::steady_clock::now();
    rt_stop();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kRecords;
}

}  // namespace

int main() {
    double best = -1;
    for (int r = 0; r < kRuns; ++r) {
        const double ns = run_once();
        if (ns > 0 && (best < 0 || ns < best)) best = ns;
    }
    std::printf("render-thread ring, %d records of 32 bytes recorded and replayed, min of %d runs:\n", kRecords, kRuns);
    std::printf("  %.1f ns per record (target under 100 ns: ratio to target %.2f)\n", best, best / 100.0);
    return best > 0 ? 0 : 1;
}
