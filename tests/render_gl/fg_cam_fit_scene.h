// The camera fit's benchmark scene, shared by the benchmark and the test that pins its answers: a camera
// turning about the vertical axis and stepping forward over points keyed by scattered words (as the
// GTE's source hashes are), 30 % of them pushed aside.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

#include "render_gl/frame_gen/cam_fit.h"

// Fills `a` and `b` with `pairs` paired vertices; false when a list refused a primitive.
inline bool fg_cam_fit_bench_scene(FgPrimList* a, FgPrimList* b, int pairs) {
    std::mt19937 rng(pairs);
    std::uniform_real_distribution<float> xy(-400, 400), z(300, 4000), push(20, 40);
    const double ang = 0.08, c = std::cos(ang), s = std::sin(ang);
    bool all = true;
    for (int i = 0; i + 2 < pairs; i += 3) {
        FgPrim pa = {}, pb = {};
        pa.view_key = pb.view_key = 1;
        for (int v = 0; v < 3; v++) {
            float x = xy(rng), y = xy(rng), d = z(rng);
            pa.key[v] = pb.key[v] = (uint32_t)(i + v + 1) * 2654435761u;
            pa.view[v * 3] = x, pa.view[v * 3 + 1] = y, pa.view[v * 3 + 2] = d;
            pb.view[v * 3] = (float)(c * x + s * d + 5);
            pb.view[v * 3 + 1] = y;
            pb.view[v * 3 + 2] = (float)(-s * x + c * d - 40);
            if ((i + v) % 10 < 3) pb.view[v * 3] += push(rng);
            pa.proj[v] = pb.proj[v] = 300;
        }
        all = fg_prims_add(a, &pa) == 1 && all;
        all = fg_prims_add(b, &pb) == 1 && all;
    }
    return all;
}
