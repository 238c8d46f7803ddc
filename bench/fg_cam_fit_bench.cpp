// The camera fit between two frames: a turning, moving camera over 2,000 and 20,000 paired vertices
// (30 % of them moving on their own), keyed by scattered words as the GTE's source hashes are. Prints
// the least time of five runs after a warm-up and its ratio to the 2 ms target at 20,000 pairs (below
// 1 meets it).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "render_gl/frame_gen/cam_fit.h"
#include "tests/render_gl/fg_cam_fit_scene.h"

namespace {

constexpr double kTargetMs = 2.0;

double least_ms(int pairs, int* ok, double* median) {
    FgPrimList a = {}, b = {};
    if (!fg_cam_fit_bench_scene(&a, &b, pairs)) {
        std::printf("fg_cam_fit: the scene did not fit its lists\n");
        *ok = 0;
        *median = 0;
        fg_prims_free(&a);
        fg_prims_free(&b);
        return 1.0e9;
    }
    std::vector<FgVertex> verts(b.count * 3);
    FgCamParams params;
    fg_cam_defaults(&params);
    FgCamFit fit;
    // Fits first, untimed, for a fifth of a second: the first grows the working memory a running
    // session keeps between fits and takes the first touches of its pages; the rest bring an idle
    // core up to its working clock (five fits alone take a few milliseconds).
    const auto warm = std::chrono::steady_clock::now();
    do {
        fg_cam_fit(&a, &b, &params, &fit, verts.data());
    } while (std::chrono::steady_clock::now() - warm < std::chrono::milliseconds(200));
    double ms[5];
    for (double& t : ms) {
        auto t0 = std::chrono::steady_clock::now();
        *ok = fg_cam_fit(&a, &b, &params, &fit, verts.data());
        auto t1 = std::chrono::steady_clock::now();
        t = std::chrono::duration<double, std::milli>(t1 - t0).count();
    }
    fg_prims_free(&a);
    fg_prims_free(&b);
    std::sort(ms, ms + 5);
    *median = ms[2];
    return ms[0];
}

}  // namespace

int main() {
    for (int pairs : {2000, 20000}) {
        int ok = 0;
        double median = 0;
        double ms = least_ms(pairs, &ok, &median);
        std::printf("fg_cam_fit: %d pairs: %.3f ms (least of 5 after a warm-up; median %.3f), accepted %d\n", pairs,
                    ms, median, ok);
        if (pairs == 20000) std::printf("fg_cam_fit: ratio time / target (2 ms at 20,000 pairs) = %.2f\n", ms / kTargetMs);
    }
    return 0;
}
