// Software rasterizer benchmark: a frame of 2,000 textured, shaded triangles, at 1x and at 4x, and a
// frame of 2,000 larger triangles textured from a 15-bit page under a constant colour (a 3D scene's
// ground and walls: rows of 1-40 pixels, a texture minified up to two texels a pixel).
// Prints frames per second, pixels per second and the ratios to the frame targets at 1x (0.8 ms for
// the game-like frame, 1 ms for the scene). The scene is drawn on each instruction set the machine
// can draw textured triangles with: its best first, then the SSE2 baseline it may fall back to.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/software/renderer.h"
#include "gpu/software/triangle_simd.h"

namespace {

constexpr int kTriangles = 2000;
constexpr double kTargetMs = 0.8;       // one 1x frame on one core
constexpr double kSceneTargetMs = 1.0;  // the scene frame

struct Tri {
    int x[3], y[3], u[3], v[3];
    uint32_t c[3];
    uint16_t texpage, clut_x, clut_y;
    bool flat = false;  // sw_draw_textured_triangle under the modulation colour c[0]
};

struct Rng {
    uint32_t s = 0x2545F491u;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

// A game-like frame: triangles of 8-24 pixel sides scattered over a 320 x 240 picture, textured
// from 4-bit, 8-bit and 15-bit pages, with gouraud colours around neutral.
std::vector<Tri> make_frame() {
    Rng rng;
    std::vector<Tri> tris(kTriangles);
    for (Tri& t : tris) {
        const int cx = rng.range(0, 319), cy = rng.range(0, 239);
        const int su = rng.range(0, 200), sv = rng.range(0, 200);
        for (int i = 0; i < 3; ++i) {
            t.x[i] = cx + rng.range(-12, 12);
            t.y[i] = cy + rng.range(-12, 12);
            t.u[i] = su + rng.range(0, 50);
            t.v[i] = sv + rng.range(0, 50);
            t.c[i] = (uint32_t)rng.range(0x60, 0xA0) | (uint32_t)rng.range(0x60, 0xA0) << 8 |
                     (uint32_t)rng.range(0x60, 0xA0) << 16;
        }
        const int depth = rng.range(0, 2);
        t.texpage = (uint16_t)((8 + depth) | depth << 7);  // pages at x 512, 576, 640
        t.clut_x = 0;
        t.clut_y = (uint16_t)(480 + rng.range(0, 15));
    }
    return tris;
}

// The scene frame: triangles of up to 80 pixels wide and 50 high, u across a row at one to two texels a pixel,
// v mostly down the rows, each under its own constant colour.
std::vector<Tri> make_scene_frame() {
    Rng rng;
    std::vector<Tri> tris(kTriangles);
    for (Tri& t : tris) {
        const int cx = rng.range(0, 319), cy = rng.range(0, 239);
        const int su = rng.range(0, 150), sv = rng.range(0, 150);
        const int ku = rng.range(8, 16), kv = rng.range(1, 4);  // eighths, quarters of texels a pixel
        for (int i = 0; i < 3; ++i) {
            const int dx = rng.range(-40, 40), dy = rng.range(-25, 25);
            t.x[i] = cx + dx;
            t.y[i] = cy + dy;
            t.u[i] = su + (dx + 40) * ku / 8 + rng.range(0, 2);
            t.v[i] = sv + (dy + 25) * kv / 4 + rng.range(0, 2);
        }
        t.c[0] = (uint32_t)rng.range(0x20, 0xE0) | (uint32_t)rng.range(0x20, 0xE0) << 8 |
                 (uint32_t)rng.range(0x20, 0xE0) << 16;
        t.texpage = (uint16_t)(8 | 2 << 7);
        t.clut_x = t.clut_y = 0;
        t.flat = true;
    }
    return tris;
}

void draw_frame(const std::vector<Tri>& tris) {
    for (const Tri& t : tris) {
        if (t.flat) {
            sw_set_color_modulation((int)(t.c[0] & 255), (int)(t.c[0] >> 8 & 255), (int)(t.c[0] >> 16 & 255), 0);
            sw_draw_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1], t.x[2], t.y[2],
                                      t.u[2], t.v[2], t.clut_x, t.clut_y, t.texpage);
            continue;
        }
        sw_draw_shaded_textured_triangle(t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1], t.u[1], t.v[1],
                                         t.c[1], t.x[2], t.y[2], t.u[2], t.v[2], t.c[2], t.clut_x, t.clut_y,
                                         t.texpage, 0);
    }
}

// Pixels the frame covers at 1x, counted triangle by triangle (overdraw included).
long count_pixels(const std::vector<Tri>& tris, std::vector<uint16_t>& vram) {
    long n = 0;
    for (const Tri& t : tris) {
        const int x0 = std::max(0, std::min({t.x[0], t.x[1], t.x[2]})), x1 = std::max({t.x[0], t.x[1], t.x[2]});
        const int y0 = std::max(0, std::min({t.y[0], t.y[1], t.y[2]})), y1 = std::max({t.y[0], t.y[1], t.y[2]});
        sw_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], 0x7FFF);
        for (int y = y0; y <= y1 && y < 512; ++y)
            for (int x = x0; x <= x1 && x < 1024; ++x) {
                uint16_t& p = vram[(size_t)y * 1024 + x];
                n += p == 0x7FFF;
                p = 0;
            }
    }
    return n;
}

struct Timing {
    double median, best;
};

Timing frame_ms(const std::vector<Tri>& tris, int frames) {
    std::vector<double> times;
    for (int f = 0; f < frames; ++f) {
        const auto t0 = std::chrono::steady_clock::now();
        draw_frame(tris);
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(times.begin(), times.end());
    return Timing{times[times.size() / 2], times.front()};
}

}  // namespace

int main(int argc, char** argv) {
    const int frames_1x = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    std::vector<uint16_t> vram(1024 * 512);
    sw_renderer_init(vram.data());
    const std::vector<Tri> tris = make_frame();
    const long pixels = count_pixels(tris, vram);
    const std::vector<Tri> scene = make_scene_frame();
    const long scene_pixels = count_pixels(scene, vram);

    Rng rng;
    for (auto& p : vram) p = (uint16_t)rng.next();  // textures and CLUTs everywhere
    sw_set_draw_area(0, 0, 319, 239);

    // "N 1": 1x only; "N 2": the scene alone on the best road (for counting its instructions).
    const int mode = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool only_1x = mode == 1, scene_only = mode == 2;
    for (int scale : {1, 4}) {
        if (scene_only || (scale > 1 && only_1x)) break;
        sw_renderer_set_scale(scale);
        if (scale > 1) sw_vram_transfer_in(0, 0, 1024, 512, vram.data());
        const int frames = scale == 1 ? frames_1x : std::max(1, frames_1x / 15);
        draw_frame(tris);  // warm-up
        const Timing tm = frame_ms(tris, frames);
        const double ms = tm.median;
        const double px = (double)pixels * (scale == 1 ? 1.0 : 1.0 + scale * scale);  // 1x + high resolution
        std::printf("sw_raster %dx: %d textured shaded triangles, %ld pixels at 1x%s\n", scale, kTriangles, pixels,
                    scale > 1 ? " (drawn at 1x and at high resolution)" : "");
        std::printf("  frame %.3f ms (median; best %.3f ms), %.1f frames/s, %.1f Mpixels/s\n", ms, tm.best,
                    1000.0 / ms, px / ms / 1000.0);
        if (scale == 1)
            std::printf("  target %.1f ms: ratio %.2f (above 1 meets it)\n", kTargetMs, kTargetMs / ms);
    }
    sw_renderer_set_scale(1);
    const sw::TriangleSimd best = sw::triangle_simd();
    const sw::TriangleSimd roads[2] = {best, sw::TriangleSimd::Sse2};
    for (int road = 0; road < (best == sw::TriangleSimd::Sse2 || scene_only ? 1 : 2); ++road) {
        const sw::TriangleSimd simd = roads[road];
        sw::set_triangle_simd(simd);
        sw_vram_transfer_in(0, 0, 1024, 512, vram.data());
        draw_frame(scene);  // warm-up
        const Timing tm = frame_ms(scene, frames_1x);
        std::printf("sw_raster scene 1x%s: %d flat-textured 15-bit triangles, %ld pixels\n",
                    road ? " (SSE2)" : "", kTriangles, scene_pixels);
        std::printf("  frame %.3f ms (median; best %.3f ms), %.1f Mpixels/s\n", tm.median, tm.best,
                    (double)scene_pixels / tm.median / 1000.0);
        std::printf("  target %.1f ms: ratio %.2f (above 1 meets it)\n", kSceneTargetMs, kSceneTargetMs / tm.median);
    }
    sw::set_triangle_simd(best);
    return 0;
}
