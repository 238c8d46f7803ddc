// The console's own walk of a triangle at 1x: the rows it fills, each row's first and last pixel, and
// the values it interpolates along the edges to the row's ends. The 1x draw path draws shaded and
// textured triangles as these rows, so that values interpolated across a row come out as the console's.
#pragma once

#include <cstdint>

#include "gpu/sw_edge_walk.h"

namespace glr {

struct ConsoleVertex {
    int x, y;
    float a[5];  // attributes interpolated along the edges
};

namespace rows_detail {
inline float edge_value(const ConsoleVertex* a, const ConsoleVertex* b, int k, float t, bool truncated) {
    const float d = b->a[k] - a->a[k];
    if (truncated) return a->a[k] + (float)(int)(t * d);  // integer colours: start + trunc(t * difference)
    return d * t + a->a[k];
}
}  // namespace rows_detail

// Calls row(y, left, right, at_left, at_right) for every row from y_min to y_max that the console fills
// (pixels left .. right - 1); `truncated` selects the integer edge values of shaded colours.
template <typename Row>
void console_rows(const ConsoleVertex* in, int n, bool truncated, int y_min, int y_max, Row&& row) {
    using namespace rows_detail;
    sw::EdgeWalk<ConsoleVertex> ew;
    if (!ew.start(in)) return;
    const ConsoleVertex *T = ew.T, *M = ew.M, *B = ew.B;
    const int ya = T->y > y_min ? T->y : y_min, yb = B->y - 1 < y_max ? B->y - 1 : y_max;
    float l[5], r[5];
    for (int y = ya; y <= yb; ++y) {
        const int64_t L = ew.long_x(y), S = ew.short_x(y);
        const bool upper = y < M->y;
        if (L == S) continue;
        const bool long_left = L < S;
        const float tL = (float)(y - T->y) / ew.fTB;
        const float tS = upper ? (float)(y - T->y) / ew.fTM : (float)(y - M->y) / ew.fMB;
        const ConsoleVertex* sa = upper ? T : M;
        const ConsoleVertex* sb = upper ? M : B;
        for (int k = 0; k < n; ++k) {
            const float vl = edge_value(T, B, k, tL, truncated), vs = edge_value(sa, sb, k, tS, truncated);
            l[k] = long_left ? vl : vs;
            r[k] = long_left ? vs : vl;
        }
        row(y, (int)(long_left ? L : S), (int)(long_left ? S : L), l, r);
    }
}

}  // namespace glr
