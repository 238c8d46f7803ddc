// The BIOS shell's frames drawn through the OpenGL renderer at 1x, 2x and 4x (presented into a
// 640 x 480 window under Xvfb, swap interval 0) and through the software rasterizer (drawn and read
// out as the display), in one run: frames per second and their ratios. Target: OpenGL at 1x at least
// 200 frames per second. Arguments pick runs for profiling one of them: "sw", "1", "2", "4" (all by
// default; a run left out prints as 0).
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "booted_machine.h"
#include "core/cpu_state.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/window.h"
#include "render_gl/gl_renderer.h"

namespace {

constexpr int kWarmup = 30, kFrames = 300;
int s_frame = 0;
bool s_gl = false;
std::chrono::steady_clock::time_point s_t0, s_t1;
std::vector<uint32_t> s_display(640 * 512);

void on_vblank() {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (s_gl)
        gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, 0);
    else
        gr_render_display(s_display.data(), 640 * 4, info.x, info.y, info.width, info.height);
    ++s_frame;
    if (s_frame == kWarmup) s_t0 = std::chrono::steady_clock::now();
    if (s_frame == kWarmup + kFrames) {
        s_t1 = std::chrono::steady_clock::now();
        psx_request_return_to_lobby();
    }
}

// Frames per second of one run; scale 0 means the software rasterizer.
double run(int scale) {
    CPUState cpu;
    if (!boot_machine(cpu)) return -1;
    SDL_Window* window = nullptr;
    s_gl = scale > 0;
    if (s_gl) {
        window = SDL_CreateWindow("quenvar bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        gr_install_table(&GL_BACKEND, GR_KIND_OPENGL);
        gr_init(gpu_get_vram());
        gr_set_scale(scale);
        gl_renderer_set_swap_interval(0);
        if (!window || !gl_renderer_init_context(window)) return -1;
    }
    s_frame = 0;
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    if (s_gl) {
        gl_renderer_shutdown();
        SDL_DestroyWindow(window);
        gr_set_backend(GR_KIND_SOFTWARE);
    }
    const double s = std::chrono::duration<double>(s_t1 - s_t0).count();
    return s > 0 ? kFrames / s : -1;
}

}  // namespace

int main(int argc, char** argv) {
    auto wanted = [&](const char* name) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], name) == 0) return true;
        return false;
    };
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "bench_gl_shell: no video: %s\n", SDL_GetError());
        return 1;
    }
    configure_core_gl_context_attributes();
    if (!std::freopen("/dev/null", "w", stdout)) return 1;  // the runs' own log lines; results go to stderr
    const double sw = wanted("sw") ? run(0) : 0, gl1 = wanted("1") ? run(1) : 0, gl2 = wanted("2") ? run(2) : 0,
                 gl4 = wanted("4") ? run(4) : 0;
    std::fprintf(stderr, "BIOS shell, %d frames each:\n", kFrames);
    std::fprintf(stderr, "  software rasterizer: %.1f fps\n", sw);
    std::fprintf(stderr, "  OpenGL 1x: %.1f fps (%.2fx software; target 200 fps, ratio to target %.2f)\n", gl1,
                 gl1 / sw, gl1 / 200.0);
    std::fprintf(stderr, "  OpenGL 2x: %.1f fps (%.2fx OpenGL 1x)\n", gl2, gl2 / gl1);
    std::fprintf(stderr, "  OpenGL 4x: %.1f fps (%.2fx OpenGL 1x)\n", gl4, gl4 / gl1);
    SDL_Quit();
    return (sw >= 0 && gl1 >= 0 && gl2 >= 0 && gl4 >= 0) ? 0 : 1;
}
