// The camera fit between two frames: a turning, moving camera over 2,000 and 20,000 paired vertices
// (30 % of them moving on their own), keyed by scattered words as the GTE's source hashes are. Prints
// the least time of five runs after a warm-up and its ratio to the 2 ms target at 20,000 pairs (below
// 1 meets it).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "render_gl/fg_cam_fit.h"

namespace {

constexpr double kTargetMs = 2.0;

void fill(FgPrimList* a, FgPrimList* b, int pairs) {
    std::mt19937 rng(pairs);
    std::uniform_real_distribution<float> xy(-400, 400), z(300, 4000), push(20, 40);
    const double ang = 0.08, c = std::cos(ang), s = std::sin(ang);
    for (int i = 0; i + 2 < pairs; i += 3) {
        FgPrim pa = {}, pb = {};
        pa.view_key = pb.view_key = 1;
        for (int v = 0; v < 3; v++) {
            float x = xy(rng), y = xy(rng), d = z(rng);
            pa.key[v] = pb.key[v] = (uint32_t)(i + v + 1) * 2654435761u;
            pa.view[v * 3] = x, pa.view[v * 3 + 1] = y, pa.view[v * 3 + 2] = d;
            // A turn about the vertical axis and a step forward.
            pb.view[v * 3] = (float)(c * x + s * d + 5);
            pb.view[v * 3 + 1] = y;
            pb.view[v * 3 + 2] = (float)(-s * x + c * d - 40);
            if ((i + v) % 10 < 3) pb.view[v * 3] += push(rng);
            pa.proj[v] = pb.proj[v] = 300;
        }
        fg_prims_add(a, &pa);
        fg_prims_add(b, &pb);
    }
}

double least_ms(int pairs, int* ok, double* median) {
    FgPrimList a = {}, b = {};
    fill(&a, &b, pairs);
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
