// The cost of one trivial render pass: a booted machine drawn by OpenGL at 2x, one transaction over a
// 320 x 240 rectangle whose callback draws nothing and keeps its image (checkpoint of RAM and every
// device, backups of the rectangle, the capture and the rollback). Median of five runs of 200 passes
// each. Target: under 3 ms a pass.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "booted_machine.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/window.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/passes/txn.h"

namespace {

constexpr int kWarmup = 20, kPasses = 200, kRuns = 5;
constexpr double kTargetMs = 3.0;

int trivial(CPUState*, void*, uint32_t) { return 1; }

double run(CPUState& cpu) {
    const PsxRenderPassRequest r{16, 0, 0, 0, 320, 240};
    int kept = 0;
    std::chrono::steady_clock::time_point t0{};
    for (int i = 0; i < kWarmup + kPasses; ++i) {
        if (i == kWarmup) t0 = std::chrono::steady_clock::now();
        kept += render_transaction(&cpu, &r, trivial, nullptr, RENDER_TXN_LEFT_EYE);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (kept != kWarmup + kPasses) std::printf("only %d of %d passes kept\n", kept, kWarmup + kPasses);
    return ms / kPasses;
}

}  // namespace

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    CPUState cpu;
    if (!boot_machine(cpu)) return 1;
    configure_core_gl_context_attributes();
    SDL_Window* window = SDL_CreateWindow("quenvar pass bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gr_set_backend(GR_KIND_OPENGL);
    gr_init(gpu_get_vram());
    gr_set_scale(2);
    if (!window || !gl_renderer_init_context(window)) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    render_pass_reset_session();
    std::vector<double> runs;
    for (int r = 0; r < kRuns; ++r) runs.push_back(run(cpu));
    std::sort(runs.begin(), runs.end());
    const double ms = runs[runs.size() / 2];
    RenderPassStats s{};
    render_pass_get_stats(&s);
    std::printf("trivial pass of 320x240 at 2x: %.3f ms (begin %.3f, guest %.3f, end %.3f, restore %.3f), median of %d\n",
                ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms, kRuns);
    std::printf("pass against the 3 ms target: %.3f (target < 1.00)\n", ms / kTargetMs);
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    return 0;
}
