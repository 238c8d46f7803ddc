// The console's walk of a triangle's edges: its vertices ordered by line, each edge stepped in 32.32
// fixed point from its start vertex. Shared by the software rasterizer and the OpenGL renderer's 1x
// rows, which must fill exactly the console's pixels.
#pragma once

#include <cstdint>
#include <utility>

namespace sw {

inline int64_t edge_start(int x) { return (int64_t)((uint64_t)(int64_t)x << 32) + (int64_t)0xFFFFF800; }

inline int64_t edge_step(int dx, int dy) {
    if (dy <= 0) return 0;
    const int64_t k = dx < 0 ? -(int64_t)(dy - 1) : (dx > 0 ? (int64_t)(dy - 1) : 0);
    return ((int64_t)((uint64_t)(int64_t)dx << 32) + k) / dy;
}

// V has int members x and y.
template <typename V>
struct EdgeWalk {
    const V *T, *M, *B;
    int64_t XT, XM, sTB, sTM, sMB;
    int hTB, hTM, hMB;
    float fTB, fTM, fMB;

    // False for a triangle of no height (nothing to fill).
    bool start(const V* in) {
        T = &in[0];
        M = &in[1];
        B = &in[2];
        if (M->y < T->y) std::swap(T, M);
        if (B->y < M->y) std::swap(M, B);
        if (M->y < T->y) std::swap(T, M);
        if (T->y == B->y) return false;
        XT = edge_start(T->x);
        XM = edge_start(M->x);
        hTB = B->y - T->y;
        hTM = M->y - T->y;
        hMB = B->y - M->y;
        sTB = edge_step(B->x - T->x, hTB);
        sTM = edge_step(M->x - T->x, hTM);
        sMB = edge_step(B->x - M->x, hMB);
        fTB = (float)hTB;
        fTM = (float)(hTM ? hTM : 1);
        fMB = (float)(hMB ? hMB : 1);
        return true;
    }
    // Start of the long edge (top to bottom) on line y, and of the short edge on the same line.
    int64_t long_x(int y) const { return (XT + sTB * (int64_t)(y - T->y)) >> 32; }
    int64_t short_x(int y) const {
        return y < M->y ? (XT + sTM * (int64_t)(y - T->y)) >> 32 : (XM + sMB * (int64_t)(y - M->y)) >> 32;
    }
};

}  // namespace sw
