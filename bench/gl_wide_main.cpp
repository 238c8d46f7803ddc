// A widened 3D scene (meshes of shaded triangles, some reaching past the screen edges, textured sprites, a backdrop
// fill) fed to the GPU core word by word and drawn through the OpenGL renderer at 2x into a 1280 x 720
// window under Xvfb (swap interval 0), with the widescreen engine off, in squash mode and in native-wide
// mode at 16:9, in one run: frames per second and their ratios against off. Targets: squash within
// 1.10x of off, native-wide within 1.6x.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/sw_renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "host/present/window.h"
#include "render_gl/gl_renderer.h"

namespace {

constexpr int kWarmup = 20, kFrames = 200, kTriangles = 600, kSprites = 150;

uint32_t s_seed = 1;
uint32_t next() {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 8;
}

uint32_t vertex(int x, int y) { return ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF); }

void frame() {
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    gpu_write_gp0(0x02302010u);  // the backdrop
    gpu_write_gp0(0);
    gpu_write_gp0((240u << 16) | 320u);
    s_seed = 7;
    // Objects of 20 triangles each around their own place, as a game submits its meshes: x from 80
    // left of the screen to 80 right of it.
    for (int i = 0; i < kTriangles; ++i) {
        static int ox = 0, oy = 0;
        if (i % 20 == 0) ox = (int)(next() % 460u) - 80, oy = (int)(next() % 200u);
        const int x = ox + (int)(next() % 40u), y = oy + (int)(next() % 20u);
        gpu_write_gp0(0x30000000u | (next() & 0xFFFFFFu));
        gpu_write_gp0(vertex(x, y));
        gpu_write_gp0(next() & 0xFFFFFFu);
        gpu_write_gp0(vertex(x + 30, y + 5));
        gpu_write_gp0(next() & 0xFFFFFFu);
        gpu_write_gp0(vertex(x + 8, y + 24));
    }
    gpu_write_gp0(0xE1000000u | 8u);  // texture page at x 512
    for (int i = 0; i < kSprites; ++i) {
        gpu_write_gp0(0x75808080u);  // 16 x 16 sprite
        gpu_write_gp0(vertex((int)(next() % 300u), (int)(next() % 220u)));
        gpu_write_gp0(0x7FC00000u | (next() & 0xF0F0u));
    }
}

// Frames per second with the engine in `mode` (0 off, 1 squash, 2 native-wide).
double run(SDL_Window* window, int mode) {
    gpu_ws_configure(mode ? 16 : 4, mode ? 9 : 3, 0, 0, mode);
    gpu_ws_set_full_2d(1);
    std::chrono::steady_clock::time_point t0{};
    for (int f = 0; f < kWarmup + kFrames; ++f) {
        if (f == kWarmup) t0 = std::chrono::steady_clock::now();
        frame();
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        if (!(mode == 2 && gl_renderer_present_wide_fbo(info.x, info.y, info.height, 0)))
            gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, mode == 1 ? 0 : 1);
    }
    (void)window;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return s > 0 ? kFrames / s : -1;
}

}  // namespace

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    configure_core_gl_context_attributes();
    SDL_Window* window = SDL_CreateWindow("quenvar wide bench", 0, 0, 1024, 576, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
    gl_renderer_set_display_aspect(16, 9);
    if (getenv("BENCH_NO_STRETCH")) g_ws_bd_stretch_on = 0;
    const double off = run(window, 0), squash = run(window, 1), wide = run(window, 2);
    std::printf("wide scene at 2x: off %.1f fps, squash %.1f fps, native-wide %.1f fps\n", off, squash, wide);
    std::printf("cost against off: squash %.3fx (target <= 1.10), native-wide %.3fx (target <= 1.60)\n",
                squash > 0 ? off / squash : 0.0, wide > 0 ? off / wide : 0.0);
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    return 0;
}
