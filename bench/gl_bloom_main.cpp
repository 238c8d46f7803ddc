// The cost of bloom at present time: a scene of shaded triangles drawn at 2x into a 1280 x 960 window
// (swap interval 0), presented without bloom and with bloom at strength 1, five alternating runs each;
// the medians and their ratio. Target: bloom under 2x the plain present. The opaque scene marks
// nothing, so bloom has nothing to light; the glowing scene draws every second triangle additive
// (marked), so every bloom pass runs.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/window.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/post/post_fx.h"

namespace {

constexpr int kWarmup = 10, kFrames = 120, kRuns = 5, kTriangles = 400;

uint32_t s_seed = 1;
uint32_t next() {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 8;
}

uint32_t vertex(int x, int y) { return ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF); }

bool s_glowing = false;

void frame() {
    gpu_write_gp0(0xE1000000u | (s_glowing ? 1u << 5 : 0u));  // semi-transparency mode 1: additive
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    gpu_write_gp0(0x02101010u);
    gpu_write_gp0(0);
    gpu_write_gp0((240u << 16) | 320u);
    s_seed = 7;
    for (int i = 0; i < kTriangles; ++i) {
        const int x = (int)(next() % 300u), y = (int)(next() % 220u);
        const uint32_t semi = s_glowing && (i & 1) ? 0x02000000u : 0u;
        gpu_write_gp0(0x30000000u | semi | (next() & 0xFFFFFFu));
        gpu_write_gp0(vertex(x, y));
        gpu_write_gp0(next() & 0xFFFFFFu);
        gpu_write_gp0(vertex(x + 30, y + 5));
        gpu_write_gp0(next() & 0xFFFFFFu);
        gpu_write_gp0(vertex(x + 8, y + 24));
    }
}

double cpu_ms(void) {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

struct Cost {
    double wall, cpu;  // milliseconds per frame; cpu sums every thread (the driver's too)
};

// The cost per frame (draw and present) with bloom at `strength`.
Cost run(float strength) {
    gl_renderer_set_bloom(strength);
    std::chrono::steady_clock::time_point t0{};
    double c0 = 0.0;
    for (int f = 0; f < kWarmup + kFrames; ++f) {
        if (f == kWarmup) {
            t0 = std::chrono::steady_clock::now();
            c0 = cpu_ms();
        }
        frame();
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, 1);
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    return Cost{wall / kFrames, (cpu_ms() - c0) / kFrames};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    configure_core_gl_context_attributes();
    SDL_Window* window = SDL_CreateWindow("quenvar bloom bench", 0, 0, 1280, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gpu_init();
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x08000001u);
    gr_install_table(&GL_BACKEND, GR_KIND_OPENGL);
    gr_init(gpu_get_vram());
    gr_set_scale(2);
    gl_renderer_set_swap_interval(0);
    if (!window || !gl_renderer_init_context(window)) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    for (const bool glowing : {false, true}) {
        s_glowing = glowing;
        std::vector<double> plain, bloom, plain_cpu, bloom_cpu;
        for (int r = 0; r < kRuns; ++r) {
            const Cost p = run(0.0f), b = run(1.0f);
            plain.push_back(p.wall);
            bloom.push_back(b.wall);
            plain_cpu.push_back(p.cpu);
            bloom_cpu.push_back(b.cpu);
        }
        GlBloomDebug d{};
        gl_renderer_bloom_debug(-1, &d, -1.0f, -1.0f);
        const double p = median(plain), b = median(bloom);
        const char* scene = glowing ? "glowing" : "opaque";
        std::printf("%s scene at 2x into 1280x960: plain %.3f ms/frame, bloom %.3f ms/frame (%llu bloom runs so far), "
                    "median of %d\n",
                    scene, p, b, static_cast<unsigned long long>(d.passes), kRuns);
        std::printf("%s scene, bloom against plain: %.3fx (target < 2.00)\n", scene, p > 0 ? b / p : 0.0);
        // Processor time summed over all threads moves less with the machine's load than the wall clock.
        const double pc = median(plain_cpu), bc = median(bloom_cpu);
        std::printf("%s scene, processor time: plain %.3f ms/frame, bloom %.3f ms/frame, %.3fx\n", scene, pc, bc,
                    pc > 0 ? bc / pc : 0.0);
    }
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    return 0;
}
