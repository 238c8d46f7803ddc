// The console's own walk of a triangle at 1x: the rows it fills, each row's first and last pixel, and
// the values it interpolates along the edges to the row's ends. The 1x draw path draws shaded and
// textured triangles as these rows, so that values interpolated across a row come out as the console's.
#pragma once

#include <cstdint>
#include <utility>

namespace glr {

struct ConsoleVertex {
    int x, y;
    float a[5];  // attributes interpolated along the edges
};

namespace rows_detail {
inline int64_t edge_start(int x) { return (int64_t)((uint64_t)(int64_t)x << 32) + (int64_t)0xFFFFF800; }
inline int64_t edge_step(int dx, int dy) {
    if (dy <= 0) return 0;
    const int64_t k = dx < 0 ? -(int64_t)(dy - 1) : (dx > 0 ? (int64_t)(dy - 1) : 0);
    return ((int64_t)((uint64_t)(int64_t)dx << 32) + k) / dy;
}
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
    const ConsoleVertex* T = &in[0];
    const ConsoleVertex* M = &in[1];
    const ConsoleVertex* B = &in[2];
    if (M->y < T->y) std::swap(T, M);
    if (B->y < M->y) std::swap(M, B);
    if (M->y < T->y) std::swap(T, M);
    if (T->y == B->y) return;
    const int64_t XT = edge_start(T->x), XM = edge_start(M->x);
    const int hTB = B->y - T->y, hTM = M->y - T->y, hMB = B->y - M->y;
    const int64_t sTB = edge_step(B->x - T->x, hTB), sTM = edge_step(M->x - T->x, hTM),
                  sMB = edge_step(B->x - M->x, hMB);
    const float fTB = (float)hTB, fTM = (float)(hTM ? hTM : 1), fMB = (float)(hMB ? hMB : 1);
    const int ya = T->y > y_min ? T->y : y_min, yb = B->y - 1 < y_max ? B->y - 1 : y_max;
    float l[5], r[5];
    for (int y = ya; y <= yb; ++y) {
        const int64_t L = (XT + sTB * (int64_t)(y - T->y)) >> 32;
        const bool upper = y < M->y;
        const int64_t S = upper ? (XT + sTM * (int64_t)(y - T->y)) >> 32 : (XM + sMB * (int64_t)(y - M->y)) >> 32;
        if (L == S) continue;
        const bool long_left = L < S;
        const float tL = (float)(y - T->y) / fTB;
        const float tS = upper ? (float)(y - T->y) / fTM : (float)(y - M->y) / fMB;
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
