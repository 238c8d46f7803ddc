// Textured triangles in homogeneous clip coordinates, clipped in that space and drawn as a fan through
// the textured path with exact positions and texture coordinates.
#include <cmath>

#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"

using namespace glr;

extern "C" {

int gl_renderer_projective_supported(void) {
    // Projected triangles need a native-wide target, which this program does not have.
    return 0;
}

// Each vertex is eight doubles: x and y already multiplied by w, then w, u, v and three colour
// components. The triangle is cut while in that form, and only the surviving corners are divided
// by w.
void gl_renderer_draw_projected_triangle(const double* vertices24, uint16_t page, uint16_t clut_x, uint16_t clut_y,
                                         int raw, int semi, int perspective) {
    if (!vertices24 || s_raster_ok != 1) return;
    if (rth_elsewhere() && rth_record_mode() &&
        rth_record_projected(vertices24, page, clut_x, clut_y, raw, semi, perspective))
        return;
    typedef double V[8];
    // A convex polygon gains at most one corner per plane, so the five planes turn 3 corners into
    // 8 at most.
    V poly[12], next[12];
    int n = 3;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 8; ++k) poly[i][k] = vertices24[i * 8 + k];
    // No native-wide target: the view shift and the wide width are 0.
    const double xmin = s_area_x1 < 0 ? s_area_x1 : 0, xmax = s_area_x2 + 1 > 0 ? s_area_x2 + 1 : 0;
    const double ymin = s_area_y1, ymax = s_area_y2;
    // Zero or more means inside. Comparing x with the bound times w avoids dividing before w is
    // known to be positive: with xmax 320 and w 2 the limit is 642, so x 700 gives -58 and is
    // outside.
    auto plane = [&](int p, const V& v) {
        switch (p) {
        case 0: return v[2] - 1.0;
        case 1: return v[0] - (xmin - 1) * v[2];
        case 2: return (xmax + 1) * v[2] - v[0];
        case 3: return v[1] - (ymin - 1) * v[2];
        default: return (ymax + 1) * v[2] - v[1];
        }
    };
    for (int p = 0; p < 5 && n > 0; ++p) {
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const V& prev = poly[(i + n - 1) % n];
            const V& cur = poly[i];
            const double dp = plane(p, prev), dc = plane(p, cur);
            if ((dp >= 0) != (dc >= 0) && m < 12) {
                // The signs differ, so the divisor is not zero: dp 3 and dc -1 give t 0.75. All
                // eight values are linear in clip space, so one t serves them all.
                const double t = dp / (dp - dc);
                for (int k = 0; k < 8; ++k) next[m][k] = prev[k] + (cur[k] - prev[k]) * t;
                ++m;
            }
            if (dc >= 0 && m < 12) {
                for (int k = 0; k < 8; ++k) next[m][k] = cur[k];
                ++m;
            }
        }
        n = m;
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 8; ++k) poly[i][k] = next[i][k];
    }
    if (n < 3) return;
    // Least u, least v, greatest u, greatest v of the uncut vertices, so clipping does not narrow
    // the texture limits and the whole fan shares them.
    int lim[4] = {(int)vertices24[3], (int)vertices24[4], (int)vertices24[3], (int)vertices24[4]};
    for (int i = 1; i < 3; ++i) {
        const int u = (int)vertices24[i * 8 + 3], v = (int)vertices24[i * 8 + 4];
        lim[0] = u < lim[0] ? u : lim[0];
        lim[2] = u > lim[2] ? u : lim[2];
        lim[1] = v < lim[1] ? v : lim[1];
        lim[3] = v > lim[3] ? v : lim[3];
    }
    for (int i = 1; i + 1 < n; ++i) {
        const int idx[3] = {0, i, i + 1};
        int xs[3], ys[3], us[3], vs[3];
        float cols[3][3];
        for (int j = 0; j < 3; ++j) {
            const V& v = poly[idx[j]];
            const double sx = v[0] / v[2], sy = v[1] / v[2];
            s_pc_x[j] = (float)sx;
            s_pc_y[j] = (float)sy;
            // Floor rather than a cast, which would round negatives towards zero: -0.5 must give
            // -1, not 0.
            xs[j] = (int)std::floor(sx);
            ys[j] = (int)std::floor(sy);
            s_pq[j] = (float)(1.0 / v[2]);
            s_projected_u[j] = (float)v[3];
            s_projected_v[j] = (float)v[4];
            us[j] = (int)v[3];
            vs[j] = (int)v[4];
            cols[j][0] = (float)v[5];
            cols[j][1] = (float)v[6];
            cols[j][2] = (float)v[7];
        }
        s_pc_valid = 1;
        s_pq_valid = perspective ? 1 : 0;
        s_projected_uv_valid = 1;
        s_pz_valid = 0;
        gpu_textured_triangle(xs, ys, us, vs, cols, page, clut_x, clut_y, raw, semi, lim);
    }
    // The precise values describe this fan only and must not stay valid for a later draw.
    clear_precise_data();
}

}  // extern "C"
