// The 1x row tables: the console's rows of each shaded or affine textured triangle, computed with the
// software rasterizer's edge walk and float operations, and the cover polygon each triangle is drawn
// over. The fragment stage (gl_shaders.cpp) finishes each pixel from its row.
#include "render_gl/gl_rows.h"

#include <cmath>
#include <cstring>

#include "gpu/sw_edge_walk.h"
#include "render_gl/gl_internal.h"

namespace glr {

namespace {

// Each table is uploaded into the next buffer of a ring, so that a flush never re-specifies a buffer
// that draws still in flight read. Where the context offers buffer storage the ring's buffers are
// mapped once for good and each one's last draws are fenced before it is written again; elsewhere
// each upload re-specifies a buffer that was last drawn from a whole ring ago.
constexpr int kRing = 4;
constexpr size_t kTableBytes = size_t(ROW_TABLE_TEXELS) * 16;

struct RingBuffer {
    GLuint buffer = 0, texture = 0;
    void* mapped = nullptr;  // persistently mapped storage, or null
    GLsync fence = nullptr;  // after the last draws that read it (mapped storage only)
};

struct RowTable {
    float data[ROW_TABLE_TEXELS * 4];
    int used = 0;  // texels written since the batch was last drawn
    RingBuffer ring[kRing];
    int current = 0;  // the ring buffer last bound
    bool bound = false;
};
RowTable s_tables[2];
bool s_persistent = false;

bool buffer_storage_offered() {
    if (!p_glBufferStorage || !p_glMapBufferRange || !p_glFenceSync || !p_glClientWaitSync || !p_glDeleteSync) return false;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 4)) return true;
    if (!p_glGetStringi) return false;
    GLint n = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i) {
        const char* e = reinterpret_cast<const char*>(p_glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (e && std::strcmp(e, "GL_ARB_buffer_storage") == 0) return true;
    }
    return false;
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
    if (!t.ring[0].buffer) return;
    if (t.used > 0) {
        // The draws behind the last bind read the buffer bound then: fence them, and move on.
        if (t.bound && s_persistent) {
            RingBuffer& last = t.ring[t.current];
            if (last.fence) p_glDeleteSync(last.fence);
            last.fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        }
        t.current = (t.current + 1) % kRing;
        RingBuffer& r = t.ring[t.current];
        const size_t bytes = size_t(t.used) * 16;
        if (r.mapped) {
            if (r.fence) {
                p_glClientWaitSync(r.fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(1000000000));
                p_glDeleteSync(r.fence);
                r.fence = nullptr;
            }
            std::memcpy(r.mapped, t.data, bytes);
        } else {
            p_glBindBuffer(GL_TEXTURE_BUFFER, r.buffer);
            p_glBufferData(GL_TEXTURE_BUFFER, (GLsizeiptr)bytes, t.data, GL_STREAM_DRAW);
            p_glBindBuffer(GL_TEXTURE_BUFFER, 0);
        }
        t.bound = true;
    }
    p_glActiveTexture(GL_TEXTURE0 + ROW_UNIT);
    glBindTexture(GL_TEXTURE_BUFFER, t.ring[t.current].texture);
    p_glActiveTexture(GL_TEXTURE0);
}

void row_table_reset(int batch) { s_tables[batch].used = 0; }

void row_tables_create(void) {
    const float zero[4] = {0, 0, 0, 0};
    s_persistent = buffer_storage_offered();
    const GLbitfield map = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    for (RowTable& t : s_tables) {
        for (RingBuffer& r : t.ring) {
            p_glGenBuffers(1, &r.buffer);
            p_glBindBuffer(GL_TEXTURE_BUFFER, r.buffer);
            r.mapped = nullptr;
            r.fence = nullptr;
            if (s_persistent) {
                p_glBufferStorage(GL_TEXTURE_BUFFER, (GLsizeiptr)kTableBytes, nullptr, map);
                r.mapped = p_glMapBufferRange(GL_TEXTURE_BUFFER, 0, (GLsizeiptr)kTableBytes, map);
                if (r.mapped) std::memset(r.mapped, 0, sizeof zero);
            }
            if (!r.mapped) p_glBufferData(GL_TEXTURE_BUFFER, sizeof zero, zero, GL_STREAM_DRAW);
            glGenTextures(1, &r.texture);
            glBindTexture(GL_TEXTURE_BUFFER, r.texture);
            p_glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, r.buffer);
            glBindTexture(GL_TEXTURE_BUFFER, 0);
            p_glBindBuffer(GL_TEXTURE_BUFFER, 0);
        }
        t.used = 0;
        t.current = 0;
        t.bound = false;
    }
}

void row_tables_forget(void) {
    for (RowTable& t : s_tables) {
        for (RingBuffer& r : t.ring) r = RingBuffer{};
        t.used = 0;
        t.current = 0;
        t.bound = false;
    }
}

}  // namespace glr
