// Software rasterizer triangles against the triangle code they replaced (kept in
// sw_triangle_reference.h): random triangles of every kind, texture depth, window, CLUT, modulation,
// blending and mask mode, over VRAM full of random texels, must leave the same pixels and the same dirty
// rows, at 1x and in the high-resolution buffer. Every comparison runs with each instruction set the
// rasterizer can draw textured triangles with (the SSE2 baseline and, where the processor has it, AVX2).
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "sw_fixture.h"
#include "gpu/software/triangle_simd.h"
#include "sw_triangle_reference.h"

namespace {

struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
    bool one_in(int n) { return next() % (uint32_t)n == 0; }
};

enum Kind { kFlat, kGouraud, kTextured, kShadedTextured };

// One draw: the primitive and the rasterizer state it is drawn under.
struct Case {
    Kind kind;
    int x[3], y[3], u[3], v[3];
    uint32_t c[3];
    uint16_t clut_x, clut_y, texpage;
    int raw;
    int semi, mode, set_bit, check_bit;
    uint32_t window;
    int mod[3];
    int area[4];
    int filter;
    bool persp;
    float q[3];
    bool precise;
    int px16[3], py16[3];
};

// The drawing area over the whole of VRAM.
void whole_vram(Case& c) {
    c.area[0] = c.area[1] = 0;
    c.area[2] = 1023;
    c.area[3] = 511;
}

// Triangles mostly of game sizes (a few pixels to a hundred), some huge or off the target, some
// sitting on their own texture page so that they draw over the texels they read. Small ones are of
// rows from one pixel to a few steps long, many of them ending at VRAM's right edge or on its last
// lines.
Case random_case(Rng& r, bool filters, bool small = false) {
    Case c{};
    c.kind = (Kind)r.range(0, 3);
    int cx = r.range(-40, 1060), cy = r.range(-40, 550);
    int size = r.one_in(20) ? 600 : (r.one_in(3) ? 12 : 70);
    if (small) {
        size = r.range(1, 24);
        if (r.one_in(2)) cx = r.range(1000, 1030);
        if (r.one_in(3)) cy = r.range(490, 515);
    }
    for (int i = 0; i < 3; ++i) {
        c.x[i] = cx + r.range(-size, size);
        c.y[i] = cy + r.range(-size / 2, size / 2);
        c.u[i] = r.range(0, 255);
        c.v[i] = r.range(0, 255);
        c.c[i] = r.next() & 0xFFFFFF;
    }
    if (r.one_in(2)) {  // u and v nearly constant along rows, as a textured wall or floor
        const int su = r.range(0, 255), sv = r.range(0, 255), ku = r.range(1, 24), kv = r.range(0, 8);
        for (int i = 0; i < 3; ++i) {
            c.u[i] = su + (c.x[i] - cx) * ku / 8;
            c.v[i] = sv + (c.y[i] - cy) * kv / 4;
        }
    }
    c.texpage = (uint16_t)r.next();
    if (r.one_in(4)) {  // the page under the triangle itself
        const int px = std::clamp(cx, 0, 1023) / 64, py = std::clamp(cy, 0, 511) >= 256;
        c.texpage = (uint16_t)((c.texpage & ~31) | px | py << 4);
    }
    c.clut_x = (uint16_t)(r.one_in(2) ? r.range(0, 63) * 16 : r.range(0, 1023));
    c.clut_y = (uint16_t)(r.one_in(4) ? std::clamp(cy, 0, 511) : r.range(0, 511));
    c.raw = r.one_in(4);
    c.semi = r.one_in(3);
    c.mode = r.range(0, 3);
    c.set_bit = r.one_in(4);
    c.check_bit = r.one_in(4);
    c.window = r.one_in(3) ? r.next() & 0xFFFFF : 0;
    for (int& m : c.mod) m = r.one_in(4) ? 128 : r.range(0, 255);
    if (r.one_in(3)) {
        c.area[0] = r.range(0, 600);
        c.area[1] = r.range(0, 300);
        c.area[2] = c.area[0] + r.range(0, 400);
        c.area[3] = c.area[1] + r.range(0, 200);
    } else {
        c.area[2] = 1023;
        c.area[3] = 511;
    }
    c.filter = filters && r.one_in(3);
    c.persp = r.one_in(4);
    for (float& q : c.q) q = (float)r.range(1, 400) / 64.0f;
    c.precise = r.one_in(3);
    for (int i = 0; i < 3; ++i) {
        c.px16[i] = c.x[i] * 65536 + r.range(-40000, 40000);
        c.py16[i] = c.y[i] * 65536 + r.range(-40000, 40000);
    }
    return c;
}

// random_case as the common textured triangle draws: textured, without blending, the mask check or
// perspective.
Case common_textured_case(Rng& r) {
    Case c = random_case(r, false);
    c.kind = kTextured;
    c.semi = c.check_bit = 0;
    c.persp = false;
    return c;
}

// A 3D scene's ground and walls: textured from a 15-bit page under one colour, edges from one line
// to past the rows whose parameters the rasterizer reads from its table (64), u across a row at up to
// two texels a pixel (either way) and v drifting along the row, so that a step's texels lie in one
// page row or two, near each other or far apart. Some draw under a window, blending or the mask.
Case scene_case(Rng& r) {
    Case c = random_case(r, false);
    c.kind = r.one_in(4) ? kShadedTextured : kTextured;
    const int cx = r.range(-20, 1040), cy = r.range(-20, 530);
    const int height = r.one_in(3) ? r.range(1, 8) : r.range(40, 90);
    const int su = r.range(0, 255), sv = r.range(0, 255);
    const int ku = r.range(-16, 16), kv = r.range(-4, 4), kuy = r.range(-4, 4);
    for (int i = 0; i < 3; ++i) {
        const int dx = r.range(-45, 45), dy = r.range(-height / 2, height / 2);
        c.x[i] = cx + dx;
        c.y[i] = cy + dy;
        c.u[i] = su + dx * ku / 8 + dy * kuy / 4 + r.range(0, 2);
        c.v[i] = sv + dy * kv / 4 + dx * r.range(-1, 1) / 8;
    }
    c.texpage = (uint16_t)((r.next() & 0x1F) | 2 << 7 | (r.next() & 3) << 5);
    c.semi = r.one_in(6);
    c.check_bit = r.one_in(6);
    c.window = r.one_in(5) ? r.next() & 0xFFFFF : 0;
    c.persp = r.one_in(8);
    return c;
}

// Triangles drawn over their own texture page: mostly 15-bit texels mapped one or two to a pixel, each
// row reading the page row of the line just drawn, of the line itself or of the next one, a few texels
// either side, so that a row's texels are pixels the triangle has written or is writing. Rows from one
// pixel to a few steps long; some blend, check the mask or draw shaded.
Case own_page_case(Rng& r) {
    Case c = random_case(r, false);
    c.kind = r.one_in(4) ? kShadedTextured : kTextured;
    const int px = r.range(0, 15), py = r.range(0, 1), depth = r.one_in(4) ? r.range(0, 1) : 2;
    c.texpage = (uint16_t)(px | py << 4 | depth << 7 | (r.next() & 3) << 5);
    const int cx = px * 64 + r.range(20, 230), cy = py * 256 + r.range(20, 230);
    const int height = r.one_in(3) ? r.range(1, 6) : r.range(10, 60);
    const int ku = r.one_in(2) ? 8 : r.range(8, 16), du = r.range(-8, 8), dv = r.range(-2, 1);
    for (int i = 0; i < 3; ++i) {
        c.x[i] = cx + r.range(-22, 22);
        c.y[i] = cy + r.range(-height / 2, height / 2);
        c.u[i] = cx - px * 64 + (c.x[i] - cx) * ku / 8 + du;
        c.v[i] = c.y[i] - py * 256 + dv;
    }
    whole_vram(c);
    c.window = r.one_in(6) ? r.next() & 0xFFFFF : 0;
    c.semi = r.one_in(5);
    c.check_bit = r.one_in(5);
    c.persp = r.one_in(10);
    c.precise = false;
    return c;
}

// Rows of every length from 1 to 40 starting at every pixel of a step: a triangle with one upright
// edge and one leaning a pixel a line, its upright edge at each of the eight columns of a step (case
// i's i % 8). Texels go at half a texel to three a pixel, either way along the row, so that a step's
// texels repeat, follow each other or skip; v stays on one page row or crosses rows mid-step; u
// crosses 255 (the page's columns wrap) and pages lie at VRAM's right edge, whose columns wrap to its
// left one, or on its last rows.
Case span_case(Rng& r, int i) {
    Case c = random_case(r, false);
    c.kind = r.one_in(4) ? kShadedTextured : kTextured;
    static const int kEighths[] = {4, 8, 15, 16, 17, 24, -16, -17};  // texels a pixel, in eighths
    struct Page {
        int x, y;  // in units of 64 and 256
    };
    static const Page kPages[] = {{10, 0}, {15, 1}, {0, 1}, {8, 0}};
    const int phase = i % 8, eighths = kEighths[i / 8 % 8];
    const Page page = kPages[i / 64 % 4];
    const int depth = i / 256 % 4 == 3 ? r.range(0, 1) : 2;
    const int dv8 = (i / 8 % 3) - 1;  // v per pixel along the row, in eighths
    const bool upright_left = i / 3 % 2 == 0;
    const int x0 = r.range(0, 120) * 8 + phase, y0 = r.range(0, 470);
    const int u0 = r.range(150, 255), v0 = page.y == 1 && r.one_in(2) ? r.range(240, 255) : r.range(0, 255);
    // Vertices (x0, y0), (x0, y0 + 40) and (x0 + 40, y0 + 40), or the mirror image (the upright edge at
    // the right end): row y is y - y0 pixels long.
    const int xs[3] = {upright_left ? x0 : x0 + 40, upright_left ? x0 : x0 + 40, upright_left ? x0 + 40 : x0};
    const int ys[3] = {y0, y0 + 40, y0 + 40};
    for (int k = 0; k < 3; ++k) {
        const int dx = xs[k] - x0;
        c.x[k] = xs[k];
        c.y[k] = ys[k];
        c.u[k] = u0 + dx * eighths / 8;
        c.v[k] = v0 + dx * dv8 / 8 + (ys[k] - y0) / 8;
    }
    c.texpage = (uint16_t)(page.x | page.y << 4 | depth << 7 | (r.next() & 3) << 5);
    whole_vram(c);
    c.semi = r.one_in(6);
    c.check_bit = r.one_in(6);
    c.window = r.one_in(6) ? r.next() & 0xFFFFF : 0;
    c.persp = r.one_in(8);
    c.precise = false;
    return c;
}

// span_case's rows as the common textured triangle draws them: under one colour (clamped or not) or
// raw, without blending, the mask check or perspective, with the set-mask bit on in every other case.
// Its page lies off the triangle's lines (case i % 4 == 0), on its lines and under its pixels (1), as
// span_case puts it (2), or the triangle runs past VRAM's right edge (3), so that its rows end there.
Case opaque_span_case(Rng& r, int i) {
    Case c = span_case(r, i);
    c.kind = kTextured;
    c.semi = c.check_bit = 0;
    c.persp = false;
    c.set_bit = i % 2;
    c.raw = r.one_in(4);
    for (int& m : c.mod) m = r.one_in(2) ? r.range(0, 135) : r.range(0, 255);
    const int top = std::min({c.y[0], c.y[1], c.y[2]}), left = std::min({c.x[0], c.x[1], c.x[2]});
    const int keep = c.texpage & ~31;
    switch (i % 4) {
        case 0: c.texpage = (uint16_t)(keep | (c.texpage & 15) | (top + 40 < 256 ? 16 : 0)); break;
        case 1: c.texpage = (uint16_t)(keep | left / 64 | (top >= 256 ? 16 : 0)); break;
        case 3:
            for (int& x : c.x) x += 1000 - left;
            break;
        default: break;
    }
    return c;
}

// The common textured triangle (see opaque_span_case) tall and wide: edges of more than the span
// table's 64 lines and rows longer than its 64 pixels, some cut by the drawing area.
Case opaque_large_case(Rng& r) {
    Case c = common_textured_case(r);
    const int cx = r.range(0, 1023), cy = r.range(0, 511);
    for (int i = 0; i < 3; ++i) {
        c.x[i] = cx + r.range(-160, 160);
        c.y[i] = cy + r.range(-110, 110);
    }
    return c;
}

// A page whose columns wrap past VRAM's right edge to its left one, under a triangle at VRAM's left
// end on the page's lines: each row reads texels a few columns either side of the pixels it writes.
Case wrapped_page_case(Rng& r) {
    Case c = common_textured_case(r);
    c.window = 0;
    const int py = r.range(0, 1), cx = r.range(20, 150), cy = py * 256 + r.range(30, 220);
    c.texpage = (uint16_t)(15 | py << 4 | 2 << 7);
    const int du = r.range(-6, 6), height = r.one_in(3) ? r.range(1, 8) : r.range(10, 50);
    for (int i = 0; i < 3; ++i) {
        c.x[i] = cx + r.range(-20, 20);
        c.y[i] = cy + r.range(-height / 2, height / 2);
        c.u[i] = c.x[i] + 64 + du;  // column (960 + u) & 1023 = x + du
        c.v[i] = c.y[i] - py * 256;
    }
    whole_vram(c);
    c.precise = false;
    return c;
}

// The common textured triangle at VRAM's right end, on pages at the edge of needing a column wrap:
// pages whose last column is VRAM's last (15-bit at x 768, 8-bit at 896, 4-bit at 960), held short of
// it by a window or not, and the next pages, which wrap. u reaches 255 at the rightmost vertex, so
// rows read the page's last columns. That vertex lies 6 to 10 pixels from VRAM's right edge, so that
// rows end either side of a step's width from it.
Case right_edge_case(Rng& r, int i) {
    struct Page {
        int x, depth;
    };
    static const Page kPages[] = {{12, 2}, {14, 1}, {15, 0}, {13, 2}, {15, 1}};
    const Page page = kPages[i % 5];
    Case c{};
    c.kind = kTextured;
    c.raw = r.one_in(4);
    for (int& m : c.mod) m = r.range(0, 255);
    c.set_bit = r.one_in(2);
    c.window = r.one_in(3) ? r.next() & 0xFFFFF : 0;
    c.clut_x = (uint16_t)(r.range(0, 63) * 16);
    c.clut_y = (uint16_t)r.range(0, 511);
    c.texpage = (uint16_t)(page.x | r.range(0, 1) << 4 | page.depth << 7);
    const int right = 1024 - (6 + i / 5 % 5), w = r.one_in(2) ? r.range(1, 20) : r.range(20, 120);
    const int y0 = r.range(0, 450), h = r.range(1, 60);
    const int xs[3] = {right - r.range(0, w), right, right - w};
    const int ys[3] = {y0, y0 + r.range(0, h), y0 + h};
    const int du = r.range(1, 2), v0 = r.range(0, 255);
    for (int k = 0; k < 3; ++k) {
        c.x[k] = xs[k];
        c.y[k] = ys[k];
        c.u[k] = std::max(0, 255 - (right - xs[k]) * du);
        c.v[k] = (v0 + ys[k] - y0) & 255;
    }
    whole_vram(c);
    c.precise = false;
    return c;
}

// The common textured triangle as a sliver of over 100,000 lines ending on VRAM's lines: its
// lower half's short edge (nearly upright, a few hundred lines) and the long edge meet so closely
// that the rounding of their steps takes the long edge across the short one, so that the edges swap
// sides a few rows above the bottom vertex, rows on either side of the swap still holding pixels.
Case crossing_edges_case(Rng& r) {
    Case c = common_textured_case(r);
    c.window = 0;
    // The long edge leans a few pixels over 100,000 lines or more: its step rounds off by more than it
    // moves in the last few rows.
    const int by = r.range(1, 511), h = r.range(100000, 150000), x = r.range(30, 990);
    const int lean = (r.one_in(2) ? 1 : -1) * r.range(1, 3), short_lean = r.one_in(2) ? 0 : r.range(-1, 1);
    const int xs[3] = {x + lean, x + short_lean, x}, ys[3] = {by - h, by - r.range(1, 600), by};
    for (int i = 0; i < 3; ++i) {
        c.x[i] = xs[i];
        c.y[i] = ys[i];
        c.u[i] = r.range(0, 255);
        c.v[i] = r.range(0, 255);
    }
    whole_vram(c);
    c.precise = false;
    return c;
}

// The common textured triangle with its leftmost or rightmost vertex within two pixels of the drawing
// area's left or right end (or both), so that its rows' ends fall just inside the area, on its edge or
// just outside, at either half's first or last row.
Case area_edge_case(Rng& r, int i) {
    Case c = common_textured_case(r);
    c.precise = false;
    const int ax0 = r.range(0, 400), ax1 = ax0 + r.range(30, 500), ay0 = r.range(0, 300), ay1 = ay0 + r.range(20, 200);
    c.area[0] = ax0;
    c.area[1] = ay0;
    c.area[2] = ax1;
    c.area[3] = ay1;
    const int w = std::min(ax1 - ax0, r.range(4, 90)), h = r.range(2, 70);
    const int x0 = i % 3 == 1 ? ax1 + 1 - w + r.range(-2, 2) : ax0 + r.range(-2, 2);
    const int x1 = i % 3 == 0 ? x0 + w : (i % 3 == 1 ? ax1 + 1 + r.range(-2, 2) : ax1 + 1 + r.range(-2, 2));
    const int y0 = r.range(ay0 - 10, ay1 - 10);
    // The two extreme vertices on the top, middle or bottom line, the third anywhere between.
    const int ys[3] = {y0 + r.range(0, h), y0 + r.range(0, h), y0 + r.range(0, h)};
    const int xs[3] = {x0, x1, r.range(x0, x1)};
    for (int k = 0; k < 3; ++k) {
        c.x[k] = xs[k];
        c.y[k] = ys[k];
        c.u[k] = r.range(0, 255);
        c.v[k] = r.range(0, 255);
    }
    return c;
}

// The common textured triangle with rows of 0 to n pixels (n = 1 .. 17: a row's last step of every
// width, alone or after one or two whole steps), its upright edge at the left or right end, on a
// 15-bit page whose texels are the pixels of its rows, a few columns behind or ahead of them (a step's
// texels are then pixels of the step before it or the one after), or on another page (one case in
// five, any depth). The triangle lies just clear of the page's lines (above or below them) or columns
// (right or left of them), or reaches a line or one or two columns into them, where its rows read
// pixels they write. A texture window of 8 to 32 texels across (or none) makes a step's texels cross
// the window's wrap.
Case short_rows_case(Rng& r, int i) {
    Case c = common_textured_case(r);
    whole_vram(c);
    c.precise = false;
    const int n = i % 17 + 1, rows = n + 1;
    const bool upright_left = i / 17 % 2 == 0;
    const int reach = r.range(0, 2);  // lines (at most one) or columns the triangle shares with the page
    static const int kWindowMasks[] = {0, 0x1F, 0x1E, 0x1C};  // windows 8, 16 and 32 texels across
    c.window = r.one_in(2) ? 0
                           : (uint32_t)(kWindowMasks[r.range(0, 3)] | kWindowMasks[r.range(0, 3)] << 5 |
                                        r.range(0, 31) << 10 | r.range(0, 31) << 15);
    int px = r.range(0, 11), py = r.range(0, 1), x0 = 0, y0 = 0;
    switch (i / 34 % 4) {
        case 0:  // lines ending on the line above the page's first one, or on that line
            py = 1, x0 = px * 64 + r.range(0, 230), y0 = 256 - rows + std::min(reach, 1);
            break;
        case 1:  // lines starting on the line below the page's last one, or on that line
            py = 0, x0 = px * 64 + r.range(0, 230), y0 = 256 - std::min(reach, 1);
            break;
        case 2:  // columns starting right of the page's last column, or on one of its last two
            x0 = px * 64 + 256 - reach, y0 = py * 256 + r.range(0, 230);
            break;
        default:  // columns ending left of the page's first column, or on one of its first two
            px = r.range(1, 12), x0 = px * 64 - 1 + reach - n, y0 = py * 256 + r.range(0, 230);
            break;
    }
    const int depth = r.one_in(5) ? r.range(0, 1) : 2;
    c.texpage = (uint16_t)(px | py << 4 | depth << 7 | (r.next() & 3) << 5);
    // Texel (u, v) is pixel (px * 64 + u, py * 256 + v): u a few texels behind or ahead of x, v on the
    // line itself or the one above, or (one case in four) u at half to two texels a pixel.
    const int behind = r.range(-15, 8), dv = r.range(-1, 0);
    static const int kEighths[] = {4, 12, 16, -8, -16};
    const int eighths = r.one_in(4) ? kEighths[r.range(0, 4)] : 8;
    // Vertices (x0, y0), (x0, y0 + rows) and (x0 + n, y0 + rows), or their mirror image.
    const int xs[3] = {upright_left ? x0 : x0 + n, upright_left ? x0 : x0 + n, upright_left ? x0 + n : x0};
    const int ys[3] = {y0, y0 + rows, y0 + rows};
    for (int k = 0; k < 3; ++k) {
        c.x[k] = xs[k];
        c.y[k] = ys[k];
        c.u[k] = x0 - px * 64 + behind + (xs[k] - x0) * eighths / 8;
        c.v[k] = ys[k] - py * 256 + dv;
    }
    return c;
}

// The common textured triangle on a page clear of its pixels, with rows of 9 to 24 pixels: a row's
// last step then starts inside the step before it and writes again pixels that step has just written
// (transparent texels keeping what was there before either). Its top row is of that length and its
// bottom row ends 0 to 7 pixels either way, over one row, two, a few, or more than the span table's
// 64 (rows whose parameters are worked out per triangle), either side up. Pages are of every depth at
// columns 512 to 1023, those from 960 (15-bit) wrapping past VRAM's right edge onto columns the
// triangle draws on but on lines it does not; under windows or not.
Case overlapping_tail_case(Rng& r, int i) {
    Case c = common_textured_case(r);
    whole_vram(c);
    c.precise = false;
    c.set_bit = i % 2;
    static const int kHeights[] = {1, 2, 5, 70};
    const int n = 9 + i % 16, height = i / 16 % 4 == 3 ? r.range(65, 120) : kHeights[i / 16 % 4];
    const int depth = i / 64 % 3, py = r.range(0, 1);
    const int px = depth == 2 && r.one_in(3) ? 15 : r.range(8, 15);  // x 960 on: columns wrap
    c.texpage = (uint16_t)(px | py << 4 | depth << 7);
    c.clut_x = (uint16_t)(r.range(0, 63) * 16);
    c.clut_y = (uint16_t)(py ? r.range(0, 255 - 130) : r.range(256 + 130, 511));  // off the triangle's lines
    const int x0 = r.range(0, 400), y0 = py ? r.range(0, 255 - height) : r.range(256, 511 - height);
    const int x2 = x0 + r.range(-7, 7), w2 = n + r.range(-7, 7);
    const bool flipped = r.one_in(2);
    const int xs[3] = {x0, x0 + n, x2 + std::max(w2, 1)}, ys[3] = {y0, y0, y0 + height};
    const int ku = r.one_in(2) ? 8 : r.range(4, 16), su = r.range(0, 100), sv = r.range(0, 100);
    for (int k = 0; k < 3; ++k) {
        c.x[k] = k == 2 && flipped ? x2 : xs[k];
        c.y[k] = flipped ? y0 + height - (ys[k] - y0) : ys[k];
        c.u[k] = su + (c.x[k] - x0) * ku / 8;
        c.v[k] = sv + (c.y[k] - y0) / 2;
    }
    return c;
}

// Sets the case's state (the per-primitive extras are consumed by every draw) and draws it with the
// rasterizer (reference false) or with the code it replaced.
void draw(const Case& c, bool reference) {
    sw_set_semi_transparency(c.semi, c.mode);
    sw_set_mask_bits(c.set_bit, c.check_bit);
    sw_set_texture_window(c.window);
    sw_set_color_modulation(c.mod[0], c.mod[1], c.mod[2], c.raw);
    sw_set_draw_area(c.area[0], c.area[1], c.area[2], c.area[3]);
    sw_set_texture_filter(c.filter);
    sw::g_uv_lim[0] = sw::g_uv_lim[1] = 0;
    sw::g_uv_lim[2] = sw::g_uv_lim[3] = 255;
    sw_set_perspective_triangle(c.persp, c.q[0], c.q[1], c.q[2]);
    sw_set_precise_triangle(c.precise, c.px16[0], c.py16[0], c.px16[1], c.py16[1], c.px16[2], c.py16[2]);
    const uint16_t c15[3] = {(uint16_t)(c.c[0] & 0x7FFF), (uint16_t)(c.c[1] & 0x7FFF), (uint16_t)(c.c[2] & 0x7FFF)};
    switch (c.kind) {
        case kFlat:
            (reference ? sw_ref::ref_draw_flat_triangle : sw_draw_flat_triangle)(c.x[0], c.y[0], c.x[1], c.y[1],
                                                                                  c.x[2], c.y[2], c15[0]);
            break;
        case kGouraud:
            (reference ? sw_ref::ref_draw_gouraud_triangle : sw_draw_gouraud_triangle)(
                c.x[0], c.y[0], c15[0], c.x[1], c.y[1], c15[1], c.x[2], c.y[2], c15[2]);
            break;
        case kTextured:
            (reference ? sw_ref::ref_draw_textured_triangle : sw_draw_textured_triangle)(
                c.x[0], c.y[0], c.u[0], c.v[0], c.x[1], c.y[1], c.u[1], c.v[1], c.x[2], c.y[2], c.u[2], c.v[2],
                c.clut_x, c.clut_y, c.texpage);
            break;
        case kShadedTextured:
            (reference ? sw_ref::ref_draw_shaded_textured_triangle : sw_draw_shaded_textured_triangle)(
                c.x[0], c.y[0], c.u[0], c.v[0], c.c[0], c.x[1], c.y[1], c.u[1], c.v[1], c.c[1], c.x[2], c.y[2],
                c.u[2], c.v[2], c.c[2], c.clut_x, c.clut_y, c.texpage, c.raw);
            break;
    }
}

std::string describe(const Case& c) {
    char b[512];
    std::snprintf(b, sizeof b,
                  "kind %d (%d,%d uv %d,%d) (%d,%d uv %d,%d) (%d,%d uv %d,%d) page %04x clut %d,%d raw %d semi %d/%d "
                  "mask %d/%d window %05x mod %d,%d,%d area %d,%d-%d,%d filter %d persp %d precise %d",
                  c.kind, c.x[0], c.y[0], c.u[0], c.v[0], c.x[1], c.y[1], c.u[1], c.v[1], c.x[2], c.y[2], c.u[2],
                  c.v[2], c.texpage, c.clut_x, c.clut_y, c.raw, c.semi, c.mode, c.set_bit, c.check_bit, c.window,
                  c.mod[0], c.mod[1], c.mod[2], c.area[0], c.area[1], c.area[2], c.area[3], c.filter, c.persp,
                  c.precise);
    return b;
}

class SwTriangleCompare : public SwRasterOnSimd {
protected:
    // Draws into a VRAM that ends where the address space stops (a page no access is allowed to
    // follows it) until the test ends; nullptr if it cannot be mapped.
    uint16_t* vram_before_guard_page() {
        const size_t bytes = vram.size() * 2, page = (size_t)sysconf(_SC_PAGESIZE);
        const size_t room = (bytes + page - 1) / page * page;
        void* map = mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) return nullptr;
        if (mprotect((char*)map + room, page, PROT_NONE) != 0) {
            munmap(map, room + page);
            return nullptr;
        }
        guard_map = map;
        guard_map_bytes = room + page;
        uint16_t* end_vram = (uint16_t*)((char*)map + room - bytes);
        sw_renderer_init(end_vram);
        return end_vram;
    }
    void TearDown() override {
        if (guard_map) {
            sw_renderer_init(vram.data());
            munmap(guard_map, guard_map_bytes);
        }
        SwRasterOnSimd::TearDown();
    }
    void* guard_map = nullptr;
    size_t guard_map_bytes = 0;

    // VRAM of random texels: some transparent (0), some with bit 15 set.
    void fill_random(Rng& r, uint16_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = r.one_in(8) ? 0 : (uint16_t)r.next();
    }

    // Draws `count` random cases both ways from the same VRAM (and high-resolution buffer) and
    // compares everything they leave.
    void compare(uint64_t seed, int count, bool filters, bool small = false) {
        compare_cases(seed, count, [&](Rng& r) { return random_case(r, filters, small); });
    }

    // track: with the dirty rows tracked (and compared), or not.
    template <class MakeCase>
    void compare_cases(uint64_t seed, int count, MakeCase&& make_case, bool track = true) {
        Rng r{seed};
        gpu_vram_dirty_set_tracking(track ? 1 : 0);
        const size_t hr_n = sw::g_hr ? (size_t)sw::g_hr_w * sw::g_hr_h : 0;
        std::vector<uint16_t> hr_before(hr_n), hr_new(hr_n), vram_new(vram.size());
        uint64_t dirty_new[8];
        int failures = 0;
        for (int i = 0; i < count && failures < 5; ++i) {
            if (i % 256 == 0) {
                fill_random(r, vram.data(), vram.size());
                if (hr_n) fill_random(r, sw::g_hr, hr_n);
            }
            const Case c = make_case(r);
            const std::vector<uint16_t> before = vram;
            if (hr_n) std::memcpy(hr_before.data(), sw::g_hr, hr_n * 2);

            gpu_vram_dirty_clear();
            draw(c, false);
            vram_new = vram;
            std::memcpy(dirty_new, gpu_vram_dirty_mask(), sizeof dirty_new);
            if (hr_n) std::memcpy(hr_new.data(), sw::g_hr, hr_n * 2);

            vram = before;
            if (hr_n) std::memcpy(sw::g_hr, hr_before.data(), hr_n * 2);
            gpu_vram_dirty_clear();
            draw(c, true);

            bool same = vram == vram_new && std::memcmp(dirty_new, gpu_vram_dirty_mask(), sizeof dirty_new) == 0;
            if (hr_n) same = same && std::memcmp(hr_new.data(), sw::g_hr, hr_n * 2) == 0;
            if (!same) {
                ++failures;
                size_t at = 0;
                while (at < vram.size() && vram[at] == vram_new[at]) ++at;
                ADD_FAILURE() << "case " << i << ": " << describe(c) << "; first VRAM difference at "
                              << (at < vram.size() ? std::to_string(at % 1024) + "," + std::to_string(at / 1024)
                                                   : std::string("none"));
            }
            vram = vram_new;  // later cases draw over this one's pixels
            if (hr_n) std::memcpy(sw::g_hr, hr_new.data(), hr_n * 2);
        }
    }
};

TEST_P(SwTriangleCompare, SameAsReferenceAt1x) { compare(0x9E3779B97F4A7C15ull, 6000, true); }

// Rows shorter than a step, tails of every length and rows cut by the target's right edge.
TEST_P(SwTriangleCompare, SmallTrianglesSameAsReference) { compare(0x2545F4914F6CDD1Dull, 6000, true, true); }

TEST_P(SwTriangleCompare, SceneTrianglesSameAsReference) { compare_cases(0x5851F42D4C957F2Dull, 4000, scene_case); }

TEST_P(SwTriangleCompare, TrianglesOverTheirOwnPageSameAsReference) {
    compare_cases(0x94D049BB133111EBull, 4000, own_page_case);
}

TEST_P(SwTriangleCompare, RowsOfEveryLengthAtEveryStepStartSameAsReference) {
    int i = 0;
    compare_cases(0x7A3C9E15D2B4F681ull, 2048, [&](Rng& r) { return span_case(r, i++); });
}

// The road of the common textured triangle: rows of every length at every start within a step, its
// page off its lines, under its pixels or wrapped past VRAM's right edge onto them, rows ending at
// that edge, pages at the edge of needing a column wrap under triangles a step's width from VRAM's
// right edge, edges and rows past the span table, slivers whose edges swap sides, triangles at the
// drawing area's ends, rows of up to 17 pixels reading texels a few pixels behind or ahead of them
// from pages just clear of the triangle or reaching into it, under texture windows or not, with the
// set-mask bit and without, with the dirty rows tracked and not, and rows of 9 to 24 pixels whose
// last step overlaps the one before it.
TEST_P(SwTriangleCompare, OpaqueTexturedTrianglesSameAsReference) {
    for (bool track : {true, false}) {
        int i = 0;
        compare_cases(0x6A09E667F3BCC909ull, 2048, [&](Rng& r) { return opaque_span_case(r, i++); }, track);
        compare_cases(0xBB67AE8584CAA73Bull, 600, opaque_large_case, track);
        compare_cases(0x3C6EF372FE94F82Bull, 600, wrapped_page_case, track);
        int j = 0;
        compare_cases(0x510E527FADE682D1ull, 1000, [&](Rng& r) { return right_edge_case(r, j++); }, track);
        compare_cases(0xA54FF53A5F1D36F1ull, 600, [](Rng& r) {
            Case c = own_page_case(r);
            c.kind = kTextured;
            c.semi = c.check_bit = 0;
            c.persp = false;
            return c;
        }, track);
        compare_cases(0x9B05688C2B3E6C1Full, 300, crossing_edges_case, track);
        int k = 0;
        compare_cases(0x1F83D9ABFB41BD6Bull, 1500, [&](Rng& r) { return area_edge_case(r, k++); }, track);
        int m = 0;
        compare_cases(0x5BE0CD19137E2179ull, 2720, [&](Rng& r) { return short_rows_case(r, m++); }, track);
        int o = 0;
        compare_cases(0xCBBB9D5DC1059ED8ull, 1536, [&](Rng& r) { return overlapping_tail_case(r, o++); }, track);
    }
}

// Constant colours either side of where modulation stops needing its clamp (a factor of 16, colour
// 135; 17 from 136) in each component, over random texels (some of full components), opaque and
// not, unmodulated and modulated.
TEST_P(SwTriangleCompare, ModulationEitherSideOfItsClampSameAsReference) {
    static const int kColours[][3] = {{135, 135, 135}, {136, 135, 135}, {135, 136, 135}, {135, 135, 136},
                                      {136, 136, 136}, {128, 128, 128}, {0, 0, 0},       {7, 135, 64},
                                      {255, 0, 135}};
    int i = 0;
    compare_cases(0x3C6EF372FE94F82Bull, 1800, [&](Rng& r) {
        Case c = i % 2 ? scene_case(r) : random_case(r, false);
        c.kind = kTextured;
        const int* colour = kColours[i++ / 2 % 9];
        for (int k = 0; k < 3; ++k) c.mod[k] = colour[k];
        c.raw = r.one_in(8);
        if (r.one_in(3)) c.semi = c.check_bit = 0;
        return c;
    });
}

TEST_P(SwTriangleCompare, SameAsReferenceWithHighResolution) {
    for (int scale : {2, 3}) {
        sw_renderer_set_scale(scale);
        ASSERT_NE(sw::g_hr, nullptr);
        compare(0xD1B54A32D192ED03ull + (uint64_t)scale, 700, scale == 2);
    }
}

// Texture pages and CLUTs that reach VRAM's last word, in a VRAM that ends where the address space
// stops (a page no access is allowed to follows it): a read of one word past the end would fault.
// Pairs of triangles map v = 200 + y, so the rows cross v = 255, and u = p + k x at one and two
// texels a pixel either way, for every start p within the texels of a step, so that a step's texels
// end on every word of the last row.
TEST_P(SwTriangleCompare, ReadsAtTheEndOfVramStayInside) {
    const size_t bytes = vram.size() * 2;
    uint16_t* end_vram = vram_before_guard_page();
    ASSERT_NE(end_vram, nullptr);
    Rng r{0x8CB92BA72F3D8DD7ull};
    struct Texture {
        int page, depth;
        uint16_t clut_x;
    };
    // Pages at x 960, y 256 (their last column is VRAM's last) of every depth; pages elsewhere whose
    // CLUT on line 511 ends on the last word or wraps past it.
    const Texture textures[] = {{31, 2, 0}, {31, 1, 0}, {31, 0, 0},  //
                                {8, 0, 1008}, {8, 0, 1020}, {8, 1, 768}, {8, 1, 900}};
    std::vector<uint16_t> mine(vram.size());
    for (const Texture& t : textures)
        for (int raw = 0; raw < 2; ++raw) {
            fill_random(r, end_vram, vram.size());
            const std::vector<uint16_t> start(end_vram, end_vram + vram.size());
            const uint16_t page = (uint16_t)(t.page | t.depth << 7);
            sw_set_color_modulation(raw ? 128 : 200, 100, 64, raw);
            for (bool reference : {false, true}) {
                std::memcpy(end_vram, start.data(), bytes);
                auto draw = reference ? sw_ref::ref_draw_textured_triangle : sw_draw_textured_triangle;
                for (int k : {1, 2, -1, -2})
                    for (int p = 0; p < 16; ++p) {
                        const int ur = p + 300 * k;  // u at x = 300
                        draw(0, 0, p, 200, 300, 0, ur, 200, 0, 150, p, 350, t.clut_x, 511, page);
                        draw(300, 0, ur, 200, 0, 150, p, 350, 300, 150, ur, 350, t.clut_x, 511, page);
                    }
                if (!reference) std::memcpy(mine.data(), end_vram, bytes);
            }
            EXPECT_EQ(std::memcmp(mine.data(), end_vram, bytes), 0) << "page " << t.page << " depth " << t.depth << " clut " << t.clut_x;
        }
}

// Rows on VRAM's last lines ending 0 to 9 pixels from its right edge, in a VRAM that ends where the
// address space stops: a step written past the last pixel would fault. Textured under one colour, raw
// or clamped, with the set-mask bit or not, rows of 1 to 40 pixels, every start within a step.
TEST_P(SwTriangleCompare, WritesAtTheEndOfVramStayInside) {
    const size_t bytes = vram.size() * 2;
    uint16_t* end_vram = vram_before_guard_page();
    ASSERT_NE(end_vram, nullptr);
    Rng r{0x2F1D8B3A9C6E4D07ull};
    fill_random(r, end_vram, vram.size());
    const std::vector<uint16_t> start(end_vram, end_vram + vram.size());
    std::vector<uint16_t> mine(vram.size());
    sw_set_draw_area(0, 0, 1023, 511);
    sw_set_semi_transparency(0, 0);
    sw_set_texture_window(0);
    sw_set_texture_filter(0);
    for (bool reference : {false, true}) {
        std::memcpy(end_vram, start.data(), bytes);
        auto draw = reference ? sw_ref::ref_draw_textured_triangle : sw_draw_textured_triangle;
        Rng pick{0x5BE0CD19137E2179ull};
        for (int gap = 0; gap < 10; ++gap)
            for (int w = 1; w <= 40; w += pick.range(1, 3)) {
                const int right = 1024 - gap, h = pick.range(1, 12), raw = pick.range(0, 1);
                sw_set_mask_bits(pick.range(0, 1), 0);
                sw_set_color_modulation(raw ? 128 : pick.range(100, 255), 200, 90, raw);
                const uint16_t page = (uint16_t)(pick.range(0, 11) | pick.range(0, 1) << 4 | 2 << 7);
                // The right edge upright (every row ends there), or the bottom row alone ending there.
                if (pick.one_in(2))
                    draw(right - w, 512 - h, 10, 0, right, 512 - h, 60, 0, right, 512, 60, 40, 0, 0, page);
                else
                    draw(right - w, 512 - h, 10, 0, right - w, 512, 10, 40, right, 512, 60, 40, 0, 0, page);
            }
        if (!reference) std::memcpy(mine.data(), end_vram, bytes);
    }
    EXPECT_EQ(std::memcmp(mine.data(), end_vram, bytes), 0);
}

SW_INSTANTIATE_ON_EACH_SIMD(SwTriangleCompare);

}  // namespace
