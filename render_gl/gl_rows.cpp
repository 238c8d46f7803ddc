// The 1x row tables: the console's rows of each shaded or affine textured triangle, computed with the
// software rasterizer's edge walk and float operations, and the cover polygon each triangle is drawn
// over. The fragment stage (gl_shaders.cpp) finishes each pixel from its row.
#include "render_gl/gl_rows.h"

#include <cmath>

#include "gpu/software/edge_walk.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_ring.h"

namespace glr {

namespace {

// Each table is uploaded into a stream (gl_ring.h) that one texture buffer spans, the draws finding it at
// u_rows_base; where the stream cannot be made, into the next buffer of a ring, one texture buffer per slot.
constexpr size_t kTableBytes = size_t(ROW_TABLE_TEXELS) * 16;

struct RowTable {
    float data[ROW_TABLE_TEXELS * 4];
    int used = 0;  // texels written since the batch was last drawn
    GlStream stream;
    GLuint stream_texture = 0;
    GLint base_location = -1;  // u_rows_base of the batch's program
    GlRing ring;
    GLuint texture[GL_RING_SLOTS] = {};
};
RowTable s_tables[2];

// Whether one texture buffer can span a whole stream of tables.
bool stream_fits_texture_buffer(void) {
    GLint texels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
    return glGetError() == GL_NO_ERROR && (int64_t)texels >= (int64_t)ROW_TABLE_TEXELS * GL_STREAM_SEGMENTS;
}

// Edge value at parameter t of the edge a -> b, as the software rasterizer computes it: shaded colours
// are integers (start + trunc(t * difference)), everything else d * t + start.
float edge_value(const ConsoleVertex* a, const ConsoleVertex* b, int k, float t, bool shaded) {
    const float d = b->a[k] - a->a[k];
    if (shaded) return a->a[k] + (float)(int)(t * d);
    return d * t + a->a[k];
}

struct Point {
    double x, y;
};

// Keeps the part of polygon `in` (n points) where nx * x + ny * y <= d.
int clip_half_plane(const Point* in, int n, double nx, double ny, double d, Point* out) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const Point& p = in[i];
        const Point& q = in[(i + 1) % n];
        const double fp = nx * p.x + ny * p.y - d, fq = nx * q.x + ny * q.y - d;
        if (fp <= 0) out[m++] = p;
        if ((fp < 0 && fq > 0) || (fp > 0 && fq < 0)) {
            const double s = fp / (fp - fq);
            out[m++] = Point{p.x + (q.x - p.x) * s, p.y + (q.y - p.y) * s};
        }
    }
    return m;
}

}  // namespace

RowCover row_cover(const ConsoleVertex* v, int y0, int y1, int x0, int x1) {
    RowCover c{};
    int top = v[0].y, bottom = v[0].y, left = v[0].x, right = v[0].x;
    for (int i = 1; i < 3; ++i) {
        top = v[i].y < top ? v[i].y : top;
        bottom = v[i].y > bottom ? v[i].y : bottom;
        left = v[i].x < left ? v[i].x : left;
        right = v[i].x > right ? v[i].x : right;
    }
    // Lines top .. bottom - 1 are filled; a filled pixel lies at most one column outside the triangle.
    // Rows are sampled on their line itself, so the box keeps half a line clear of the next row.
    const double bx0 = std::fmax(left - 2.0, x0 - 0.5), bx1 = std::fmin(right + 2.0, x1 + 0.5);
    const double by0 = (top > y0 ? top : y0) - 0.5, by1 = (bottom - 1 < y1 ? bottom - 1 : y1) + 0.5;
    if (bx0 >= bx1 || by0 >= by1) return c;
    Point a[ROW_COVER_MAX], b[ROW_COVER_MAX];
    a[0] = Point{bx0, by0};
    a[1] = Point{bx1, by0};
    a[2] = Point{bx1, by1};
    a[3] = Point{bx0, by1};
    int n = 4;
    // Each edge moves out by at least a column across and half a line up or down; a triangle of no area
    // keeps the box alone.
    const double area = (double)(v[1].x - v[0].x) * (v[2].y - v[0].y) - (double)(v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (area != 0.0) {
        for (int e = 0; e < 3 && n > 0; ++e) {
            const ConsoleVertex &p = v[e], &q = v[(e + 1) % 3];
            const ConsoleVertex& r = v[(e + 2) % 3];
            double nx = q.y - p.y, ny = -(double)(q.x - p.x);
            if (nx * (r.x - p.x) + ny * (r.y - p.y) > 0) {  // the normal points away from the triangle
                nx = -nx;
                ny = -ny;
            }
            const double d = nx * p.x + ny * p.y + std::fmax(std::fabs(nx), 0.5 * std::fabs(ny));
            n = clip_half_plane(a, n, nx, ny, d, b);
            for (int i = 0; i < n; ++i) a[i] = b[i];
        }
    }
    if (n < 3) return c;
    c.n = n;
    for (int i = 0; i < n; ++i) {
        c.x[i] = (float)a[i].x;
        c.y[i] = (float)a[i].y;
    }
    return c;
}

void row_values(const ConsoleVertex* v, bool shaded, int y0, int y1, float* out) {
    sw::EdgeWalk<ConsoleVertex> ew;
    if (!ew.start(v)) return;
    const ConsoleVertex *T = ew.T, *M = ew.M, *B = ew.B;
    const int n = shaded ? 3 : 5, stride = row_stride(shaded) * 4;
    for (int y = y0; y <= y1; ++y, out += stride) {
        for (int k = 0; k < stride; ++k) out[k] = 0.0f;
        const int64_t L = ew.long_x(y), S = ew.short_x(y);
        if (L == S) continue;
        const bool upper = y < M->y, long_left = L < S;
        const float tL = (float)(y - T->y) / ew.fTB;
        const float tS = upper ? (float)(y - T->y) / ew.fTM : (float)(y - M->y) / ew.fMB;
        const ConsoleVertex* sa = upper ? T : M;
        const ConsoleVertex* sb = upper ? M : B;
        out[0] = (float)(long_left ? L : S);
        out[1] = (float)(long_left ? S - L : L - S);
        // Row values from index 2: the left end's n values, then the n differences right minus left.
        for (int k = 0; k < n; ++k) {
            const float vl = edge_value(T, B, k, tL, shaded), vs = edge_value(sa, sb, k, tS, shaded);
            const float l = long_left ? vl : vs, r = long_left ? vs : vl;
            out[2 + k] = l;
            out[2 + n + k] = r - l;
        }
    }
}

bool row_table_add(int batch, const ConsoleVertex* v, bool shaded, int y0, int y1, int x0, int x1, int* origin,
                   RowCover* cover) {
    RowTable& t = s_tables[batch];
    int top = v[0].y, bottom = v[0].y;
    for (int i = 1; i < 3; ++i) {
        top = v[i].y < top ? v[i].y : top;
        bottom = v[i].y > bottom ? v[i].y : bottom;
    }
    const int ya = top > y0 ? top : y0, yb = bottom - 1 < y1 ? bottom - 1 : y1;
    cover->n = 0;
    if (ya > yb) return true;
    const int stride = row_stride(shaded);
    if (t.used + (yb - ya + 1) * stride > ROW_TABLE_TEXELS) return false;
    *cover = row_cover(v, ya, yb, x0, x1);
    if (cover->n == 0) return true;
    row_values(v, shaded, ya, yb, t.data + (size_t)t.used * 4);
    *origin = t.used - ya * stride;
    t.used += (yb - ya + 1) * stride;
    return true;
}

void row_table_bind(int batch) {
    RowTable& t = s_tables[batch];
    GLuint texture = 0;
    if (t.stream.buffer) {
        // An empty table leaves the base where it was: no vertex of the batch reads the rows.
        if (t.used > 0) p_glUniform1i(t.base_location, (GLint)(gl_stream_write(t.stream, t.data, size_t(t.used) * 16) / 16));
        texture = t.stream_texture;
    } else {
        if (!t.ring.slot[0].buffer) return;
        if (t.used > 0) gl_ring_write(t.ring, t.data, size_t(t.used) * 16);
        texture = t.texture[t.ring.current];
    }
    p_glActiveTexture(GL_TEXTURE0 + ROW_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    p_glActiveTexture(GL_TEXTURE0);
}

void row_table_reset(int batch) { s_tables[batch].used = 0; }

void row_table_use_program(int batch, unsigned int prog) {
    s_tables[batch].base_location = p_glGetUniformLocation(prog, "u_rows_base");
}

void row_tables_create(void) {
    drain_gl_errors();
    const bool streamed = stream_fits_texture_buffer();
    const GLuint programs[2] = {s_geo_prog, s_tex_prog};
    for (int b = 0; b < 2; ++b) {
        RowTable& t = s_tables[b];
        t.used = 0;
        t.base_location = p_glGetUniformLocation(programs[b], "u_rows_base");
        p_glUseProgram(programs[b]);
        p_glUniform1i(t.base_location, 0);
        p_glUseProgram(0);
        if (streamed && gl_stream_create(t.stream, GL_TEXTURE_BUFFER, kTableBytes)) {
            glGenTextures(1, &t.stream_texture);
            glBindTexture(GL_TEXTURE_BUFFER, t.stream_texture);
            p_glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, t.stream.buffer);
            glBindTexture(GL_TEXTURE_BUFFER, 0);
            continue;
        }
        gl_ring_create(t.ring, GL_TEXTURE_BUFFER, kTableBytes, false);
        for (int i = 0; i < GL_RING_SLOTS; ++i) {
            glGenTextures(1, &t.texture[i]);
            glBindTexture(GL_TEXTURE_BUFFER, t.texture[i]);
            p_glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, t.ring.slot[i].buffer);
            glBindTexture(GL_TEXTURE_BUFFER, 0);
        }
        t.used = 0;
    }
}

void row_tables_forget(void) {
    for (RowTable& t : s_tables) {
        gl_stream_forget(t.stream);
        t.stream_texture = 0;
        t.base_location = -1;
        gl_ring_forget(t.ring);
        for (GLuint& tex : t.texture) tex = 0;
        t.used = 0;
    }
}

}  // namespace glr
