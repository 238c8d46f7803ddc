// Seams between precise triangles: a depth-tested triangle is grown outward by a fraction of an output
// pixel so that the cracks between neighbouring precise triangles close, with its attributes and depths
// taken again at the moved corners. Also the triangle log, a text trace of the triangles drawn.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render_gl/gl_internal.h"

namespace glr {

namespace {

float s_seam_px = -1.0f;  // fine-mode width in output pixels, read once

float seam_px(void) {
    if (s_seam_px < 0.0f) {
        const char* v = std::getenv("PSX_PGXP_SEAM_PX");
        const float px = (v && *v) ? std::strtof(v, nullptr) : 1.0f;
        s_seam_px = px > 0.0f ? px : 0.0f;
    }
    return s_seam_px;
}

// The corner's move for the outward unit normals of its two edges: the miter, so that each edge moves
// by exactly one width, limited to twice the width at sharp corners.
void miter(float nax, float nay, float nbx, float nby, float* mx, float* my) {
    const float sx = nax + nbx, sy = nay + nby, k = 1.0f + nax * nbx + nay * nby;
    if (k >= 0.25f) {
        *mx = sx / k;
        *my = sy / k;
        return;
    }
    const float len = std::sqrt(sx * sx + sy * sy);
    if (len < 0.000001f) {
        *mx = sx;
        *my = sy;
        return;
    }
    *mx = sx * 2.0f / len;
    *my = sy * 2.0f / len;
}

// The triangle log's state: its path (read once), whether it is active, the open file.
enum { TRI_LOG_PATH_MAX = 400 };
int s_log_path_read = 0;
char s_log_path[TRI_LOG_PATH_MAX + 1];
std::FILE* s_log_file = nullptr;

}  // namespace

float seam_width(void) {
    if (s_out_scale < 2 || s_pgxp_seam == 0) return 0.0f;
    if (s_pgxp_seam == 2) return 0.5f;
    return seam_px() / (float)s_out_scale;
}

int seam_expand(float width, float* xs, float* ys, float* weights) {
    if (!(width > 0.0f)) return 0;
    const float area2 = (xs[1] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (std::fabs(area2) < 0.0001f) return 0;
    float nx[3], ny[3];  // outward unit normal of the edge from vertex i to vertex i + 1
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const float dx = xs[j] - xs[i], dy = ys[j] - ys[i], len = std::sqrt(dx * dx + dy * dy);
        if (len < 0.00001f) return 0;
        const float o = area2 > 0.0f ? 1.0f : -1.0f;
        nx[i] = o * dy / len;
        ny[i] = -o * dx / len;
    }
    float px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        float mx, my;
        const int prev = (i + 2) % 3;
        miter(nx[prev], ny[prev], nx[i], ny[i], &mx, &my);
        px[i] = xs[i] + width * mx;
        py[i] = ys[i] + width * my;
    }
    // Barycentric weights of each new corner in the triangle before growing.
    for (int i = 0; i < 3; ++i) {
        const float w1 = ((px[i] - xs[0]) * (ys[2] - ys[0]) - (xs[2] - xs[0]) * (py[i] - ys[0])) / area2;
        const float w2 = ((xs[1] - xs[0]) * (py[i] - ys[0]) - (px[i] - xs[0]) * (ys[1] - ys[0])) / area2;
        weights[3 * i + 0] = 1.0f - w1 - w2;
        weights[3 * i + 1] = w1;
        weights[3 * i + 2] = w2;
    }
    for (int i = 0; i < 3; ++i) {
        xs[i] = px[i];
        ys[i] = py[i];
    }
    ++s_seam_tris;
    return 1;
}

void seam_attr(const float* weights, float* first, int stride, int count, const float* w) {
    for (int k = 0; k < count; ++k) {
        const float a[3] = {first[k], first[stride + k], first[2 * stride + k]};
        for (int i = 0; i < 3; ++i) {
            const float* wt = weights + 3 * i;
            float value = wt[0] * a[0] + wt[1] * a[1] + wt[2] * a[2];
            if (w) {
                const float den = wt[0] * w[0] + wt[1] * w[1] + wt[2] * w[2];
                if (den > 1e-12f) value = (wt[0] * w[0] * a[0] + wt[1] * w[1] * a[1] + wt[2] * w[2] * a[2]) / den;
            }
            first[(size_t)i * stride + k] = value;
        }
    }
}

void seam_depths(const float* weights, float* z, float* q, int q_valid) {
    float nz[3], nq[3];
    for (int i = 0; i < 3; ++i) {
        const float* wt = weights + 3 * i;
        const float inv = wt[0] / z[0] + wt[1] / z[1] + wt[2] / z[2];
        float v = inv > 1e-9f ? 1.0f / inv : z[i];
        nz[i] = v < 1.0f ? 1.0f : v > 65535.0f ? 65535.0f : v;
        if (q_valid) {
            const float s = wt[0] * q[0] + wt[1] * q[1] + wt[2] * q[2];
            nq[i] = s > 1e-9f ? s : q[i];
        }
    }
    for (int i = 0; i < 3; ++i) {
        z[i] = nz[i];
        if (q_valid) q[i] = nq[i];
    }
}

void seam_triangle(float* v, int stride, int textured, float flat_code) {
    const float width = seam_width();
    if (width <= 0.0f || !s_pz_valid) return;
    float xs[3], ys[3], weights[9];
    for (int i = 0; i < 3; ++i) {
        xs[i] = v[(size_t)i * stride];
        ys[i] = v[(size_t)i * stride + 1];
    }
    if (!seam_expand(width, xs, ys, weights)) return;
    float z[3], q[3], iz[3];
    for (int i = 0; i < 3; ++i) {
        z[i] = s_pz[i] > 0.0f ? s_pz[i] : 1.0f;
        q[i] = s_pq[i];
        iz[i] = 1.0f / z[i];
    }
    if (textured) {
        seam_attr(weights, v + 2, stride, 2, s_pq_valid ? q : iz);
        seam_attr(weights, v + 4, stride, 3, s_pgxp_cpersp ? iz : nullptr);
    } else {
        seam_attr(weights, v + 2, stride, 3, s_pgxp_cpersp ? iz : nullptr);
    }
    seam_depths(weights, z, q, s_pq_valid);
    const float cp = s_pgxp_cpersp ? 65536.0f : 0.0f;
    for (int i = 0; i < 3; ++i) {
        float* o = v + (size_t)i * stride;
        o[0] = xs[i];
        o[1] = ys[i];
        if (textured) {
            o[7] = -(std::floor(z[i]) + cp);
            if (s_pq_valid) o[19] = q[i];
        } else {
            o[5] = flat_code + 2.0f * (std::floor(z[i]) + cp);
        }
    }
}

std::FILE* pgxp_tri_log(void) {
    if (!s_log_path_read) {
        s_log_path_read = 1;
        const char* v = std::getenv("PSX_PGXP_TRI_LOG");
        if (v && *v && std::strlen(v) <= TRI_LOG_PATH_MAX) std::snprintf(s_log_path, sizeof s_log_path, "%s", v);
    }
    if (!s_log_path[0]) return nullptr;
    char on[TRI_LOG_PATH_MAX + 4];
    std::snprintf(on, sizeof on, "%s.on", s_log_path);
    std::FILE* probe = std::fopen(on, "r");
    if (!probe) {
        if (s_log_file) std::fclose(s_log_file);
        s_log_file = nullptr;
        return nullptr;
    }
    std::fclose(probe);
    if (!s_log_file) s_log_file = std::fopen(s_log_path, "a");
    return s_log_file;
}

void pgxp_tri_log_tri(char kind, int depth, int semi, const float* vertices, int stride) {
    std::FILE* f = pgxp_tri_log();
    if (!f) return;
    std::fprintf(f, "%c %d %d %d", kind, depth, semi, s_pz_valid ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
        const float* v = vertices + (size_t)i * stride;
        // The depth as the vertex code carries it (flat: 2 x code beside the mask bit; textured: the
        // negative colour alpha), without the perspective-colour and dither flags.
        float z = 0.0f;
        if (kind == 'T') {
            z = v[7] < 0.0f ? -v[7] : 0.0f;
        } else if (v[5] >= 0.0f) {
            z = std::floor(v[5] / 2.0f);
            if (z >= 131072.0f) z -= 131072.0f;
        }
        if (z >= 65536.0f) z -= 65536.0f;
        std::fprintf(f, " %.3f %.3f %.1f", v[0], v[1], s_pz_valid ? z : 0.0f);
    }
    std::fprintf(f, " area %d %d %d %d\n", s_area_x1, s_area_y1, s_area_x2, s_area_y2);
    std::fflush(f);  // read while the game runs
}

void pgxp_tri_log_clear(void) {
    if (std::FILE* f = pgxp_tri_log()) {
        std::fputs("C\n", f);
        std::fflush(f);
    }
}

void seams_forget_environment(void) {
    s_seam_px = -1.0f;
    if (s_log_file) std::fclose(s_log_file);
    s_log_file = nullptr;
    s_log_path_read = 0;
    s_log_path[0] = 0;
}

}  // namespace glr
