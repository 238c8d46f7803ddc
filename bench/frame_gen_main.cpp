// A generated frame against a real one at 2x: a double-buffered scene of 1,800 GTE-sourced triangles
// under a camera that turns and slides, replayed through the render thread's record path on this
// thread. The real frame is its records and its present; the generated one is a tick of the planned
// interval (fit done at the flip). Each is timed to glFinish, least of five. Target: generated within
// 1.2x of real (the ratio printed below 1.2 meets it), for the full replay and for depth reprojection.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/video_state.h"
#include "host/present/window.h"
#include "render_gl/frame_gen/frame_gen.h"
#include "render_gl/frame_gen/shared.h"
#include "render_gl/gl_api.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/render_thread.h"
#include "render_gl/threads/render_thread_internal.h"

namespace {

using namespace glr;

constexpr double kTarget = 1.2;
constexpr int kGrid = 31, kRuns = 5;

void exec(uint16_t op, const void* payload, uint32_t len) {
    RenderThreadRecord h{};
    h.opcode = op;
    h.payload_len = len;
    h.size = (uint32_t)((sizeof h + len + 15) & ~15u);
    rth_exec(&h, payload);
}

void words(uint16_t op, std::initializer_list<int32_t> w) {
    std::vector<int32_t> v(w);
    exec(op, v.data(), (uint32_t)(v.size() * 4));
}

// One guest frame: a grid of points turned by `turn` about the vertical axis and slid by `slide`.
void frame(int base, double turn, int slide) {
    words(RTH_DRAW_AREA, {0, base, 319, base + 239});
    words(RTH_DRAW_OFFSET, {0, base});
    words(RTH_FILL, {0, base, 320, 240, 0x2108});
    const double c = std::cos(turn), s = std::sin(turn);
    auto view = [&](int i, int j, int32_t* q) {
        const double x = (i - kGrid / 2) * 24.0 - slide, y = (j - kGrid / 2) * 18.0, z = 600 + 5 * ((i * 7 + j * 3) % 11);
        q[0] = (int32_t)std::lround(c * x + s * z);
        q[1] = (int32_t)y;
        q[2] = (int32_t)std::lround(-s * x + c * z);
    };
    for (int j = 0; j + 1 < kGrid; j++)
        for (int i = 0; i + 1 < kGrid; i++)
            for (int half = 0; half < 2; half++) {
                const int ii[3] = {i + half, i + 1, i}, jj[3] = {j + half, j + half, j + 1};
                FgSourceRecord src{};
                int32_t sx[3], sy[3];
                for (int k = 0; k < 3; k++) {
                    int32_t* q = src.view + 3 * k;
                    view(ii[k], jj[k], q);
                    sx[k] = (int32_t)std::lround(160 + 300.0 * q[0] / q[2]);
                    sy[k] = (int32_t)std::lround(base + 120 + 300.0 * q[1] / q[2]);
                    src.key[k] = 1 + (uint32_t)(jj[k] * kGrid + ii[k]);
                    src.screen[2 * k] = sx[k], src.screen[2 * k + 1] = sy[k];
                    src.proj[k] = 300;
                }
                exec(RTH_FG_SOURCE, &src, sizeof src);
                const int32_t tri[7] = {sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], (int32_t)((i * 31 + j * 7) & 0x7FFF)};
                exec(RTH_FLAT_TRI, tri, sizeof tri);
            }
}

void present(int base) {
    uint8_t rec[RTH_PRESENT_HEADER] = {};
    const int32_t args[6] = {0, base, 320, 240, 0, 0};
    std::memcpy(rec + 44, args, sizeof args);
    exec(RTH_PRESENT_VRAM, rec, sizeof rec);
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::printf("frame_gen: no video (%s)\n", SDL_GetError()), 1;
    g_headless = false;
    gr_set_backend(GR_KIND_OPENGL);
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    gr_set_scale(2);
    if (!present_create_window("Quenvar frame generation bench", 640, true, nullptr) ||
        gl_renderer_init_context(sdl_window) != 1)
        return std::printf("frame_gen: no OpenGL context\n"), 1;
    g_gl_active = true;
    setenv("PSX_FRAME_GEN_FORCE", "1", 1);  // plan whatever the (unmeasured) costs say
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_configure(600.0, 2.0);  // a long flip: the interval outlasts the timing
    // Method 0 redraws every primitive; method 1 warps the newer picture and redraws moving objects.
    double real[2] = {1e30, 1e30}, generated[2] = {1e30, 1e30};
    int f = 0, drawn[2] = {0, 0};
    for (int method = 0; method < 2; method++) {
        gl_renderer_set_frame_generation_method(method);
        for (int run = 0; run < kRuns + 1; run++) {
            for (int k = 0; k < 3; k++, f++) {
                const int base = (f & 1) ? 256 : 0;
                const auto t0 = std::chrono::steady_clock::now();
                frame(base, 0.004 * f, 3 * f);
                present(base);
                const double ms = ms_since(t0);
                if (run > 0 && k == 2) real[method] = std::min(real[method], ms);  // the planning flip is not timed
                present(base);
            }
            uint64_t before = 0, after = 0;
            gl_renderer_frame_gen_counts(&before, nullptr);
            const auto t0 = std::chrono::steady_clock::now();
            fg_tick(nullptr, fg_now_ns() + 1000000);
            const double ms = ms_since(t0);
            gl_renderer_frame_gen_counts(&after, nullptr);
            if (after > before && run > 0) generated[method] = std::min(generated[method], ms), ++drawn[method];
        }
    }
    char text[4096];
    gl_renderer_frame_gen_json(text, (int)sizeof text);
    gl_renderer_set_frame_generation(0);
    gl_renderer_shutdown();
    present_destroy_window();
    static const char* const names[2] = {"replayed", "reprojected"};
    for (int m = 0; m < 2; m++) {
        if (!drawn[m]) return std::printf("frame_gen: no %s frame was drawn: %s\n", names[m], text), 1;
        std::printf("frame_gen: real frame %.3f ms, %s frame %.3f ms (least of %d, 2x, %d triangles)\n", real[m],
                    names[m], generated[m], kRuns, 2 * (kGrid - 1) * (kGrid - 1));
        std::printf("frame_gen: ratio %s / real = %.2f (target %.1f)\n", names[m], generated[m] / real[m], kTarget);
    }
    if (!std::strstr(text, "\"reproject_fallback\":0,"))
        return std::printf("frame_gen: reprojection fell back: %s\n", text), 1;
    return 0;
}
