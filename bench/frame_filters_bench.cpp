// The ARGB8888 frame blend and flash guard on 640x480 frames against a memcpy of the same frame:
// the median of 5 runs each, printed as throughput relative to memcpy (higher is better; target 0.3).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render_gl/post/frame_filters.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 200;
constexpr double kTarget = 0.3;

template <typename Body>
double median_seconds(Body body) {
    double runs[5];
    for (double& r : runs) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        r = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    std::sort(runs, runs + 5);
    return runs[2];
}

}  // namespace

int main() {
    std::vector<uint32_t> a((size_t)kW * kH), b((size_t)kW * kH), dst((size_t)kW * kH);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = (uint32_t)(i * 2654435761u);
        b[i] = ~a[i];
    }
    volatile uint32_t sink = 0;
    const double copy = median_seconds([&] {
        for (int f = 0; f < kFrames; ++f) {
            std::memcpy(dst.data(), (f & 1) ? a.data() : b.data(), a.size() * 4);
            sink = sink + dst[(size_t)f];
        }
    });
    FrameBlendState* blend = tessor_frame_blend_create();
    const double blended = median_seconds([&] {
        for (int f = 0; f < kFrames; ++f) {
            std::memcpy(dst.data(), (f & 1) ? a.data() : b.data(), a.size() * 4);
            tessor_frame_blend_apply(blend, dst.data(), kW, kH, kW * 4);
        }
    });
    tessor_frame_blend_destroy(blend);
    FlashGuardState* guard = tessor_flash_guard_create();
    const double guarded = median_seconds([&] {
        for (int f = 0; f < kFrames; ++f) {
            std::memcpy(dst.data(), (f & 1) ? a.data() : b.data(), a.size() * 4);
            tessor_flash_guard_apply(guard, dst.data(), kW, kH, kW * 4);
        }
    });
    tessor_flash_guard_destroy(guard);
    // Each filter loop also pays the refill copy: subtract it to compare the filter alone.
    const double blend_ratio = copy / std::max(blended - copy, 1e-9);
    const double guard_ratio = copy / std::max(guarded - copy, 1e-9);
    std::printf("frame blend: %.2f of memcpy (target %.1f or more) %s\n", blend_ratio, kTarget,
                blend_ratio >= kTarget ? "ok" : "SLOW");
    std::printf("flash guard: %.2f of memcpy (target %.1f or more) %s\n", guard_ratio, kTarget,
                guard_ratio >= kTarget ? "ok" : "SLOW");
    return 0;
}
