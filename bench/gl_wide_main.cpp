// A widened 3D scene (meshes of shaded triangles, some reaching past the screen edges, textured sprites, a backdrop
// fill) fed to the GPU core word by word and drawn through the OpenGL renderer at 2x into a 1024 x 576
// window under Xvfb (swap interval 0), with the widescreen engine off, in squash mode and in native-wide
// mode at 16:9, in one run: frames per second and their ratios against off. Targets: squash within
// 1.10x of off, native-wide within 1.6x. Native-wide runs twice, with the deferred draw queue of the
// wide surface and without it (each batch drawn into the surface at once), and the queue's effect is
// printed as the ratio of the two. The scene comes in two kinds: "few batches" (the meshes in one
// batch, the sprites in another) and "game-like", where every object changes the blending and the
// texture page as a game's display list does, so that the renderer flushes batches per object. The
// modes take turns over several rounds, so that a change of load on a shared machine reaches all
// alike; each ratio is given from the best round of each mode and from the medians. BENCH_ROUNDS sets
// the number of rounds (5), BENCH_FRAMES the frames of a round (200), BENCH_SCENE=0 or 1 runs that
// scene alone, BENCH_MODE=0, 1, 2 or 3 runs that mode alone (3: native-wide without the queue; for a
// profiler).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "gpu/software/renderer.h"
#include "gpu/widescreen/widescreen.h"
#include "host/present/window.h"
#include "render_gl/gl_api.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/wide/wide.h"

namespace {

constexpr int kWarmup = 20, kTriangles = 600, kSprites = 150;
int kFrames = 200;
bool s_game_like = false;

uint32_t s_seed = 1;
uint32_t next() {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed >> 8;
}

uint32_t vertex(int x, int y) { return ((uint32_t)(y & 0x7FF) << 16) | (uint32_t)(x & 0x7FF); }

void sprite() {
    gpu_write_gp0(0x75808080u);  // 8 x 8 sprite, opaque, raw
    gpu_write_gp0(vertex((int)(next() % 300u), (int)(next() % 220u)));
    gpu_write_gp0(0x7FC00000u | (next() & 0xF0F0u));
}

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
    int sprites = kSprites;
    for (int i = 0; i < kTriangles; ++i) {
        static int ox = 0, oy = 0;
        if (i % 20 == 0) {
            ox = (int)(next() % 460u) - 80, oy = (int)(next() % 200u);
            if (s_game_like) {
                // Each object brings a few sprites of its own texture page.
                gpu_write_gp0(0xE1000000u | 8u | ((uint32_t)(i / 20 % 4) << 5));
                for (int k = 0; k < 5 && sprites > 0; ++k, --sprites) sprite();
            }
        }
        const int x = ox + (int)(next() % 40u), y = oy + (int)(next() % 20u);
        // Game-like: every other object semi-transparent.
        const uint32_t semi = s_game_like && (i / 20) % 2 ? 0x02000000u : 0u;
        gpu_write_gp0(0x30000000u | semi | (next() & 0xFFFFFFu));
        gpu_write_gp0(vertex(x, y));
        gpu_write_gp0(next() & 0xFFFFFFu);
        gpu_write_gp0(vertex(x + 30, y + 5));
        gpu_write_gp0(next() & 0xFFFFFFu);
        gpu_write_gp0(vertex(x + 8, y + 24));
    }
    gpu_write_gp0(0xE1000000u | 8u);  // texture page at x 512
    for (; sprites > 0; --sprites) sprite();
}

double s_tex_batches = 0;  // textured batches per frame in the last run

uint64_t tex_batches(void) {
    uint64_t d[9] = {};
    gl_renderer_batch_diag(d);
    return d[0];
}

// Seconds for kFrames frames with the engine in `mode` (0 off, 1 squash, 2 native-wide, 3 native-wide
// without the draw queue), after a warm-up.
double run(int mode) {
    const uint64_t batches0 = tex_batches();
    glr::hq_set_wide_queue(mode == 3 ? 0 : 1);
    if (mode == 3) mode = 2;
    gpu_ws_configure(mode ? 16 : 4, mode ? 9 : 3, 0, 0, mode);
    gpu_ws_set_full_2d(1);
    std::chrono::steady_clock::time_point t0{};
    for (int f = 0; f < kWarmup + kFrames; ++f) {
        if (f == kWarmup) {
            glFinish();
            t0 = std::chrono::steady_clock::now();
        }
        frame();
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        if (!(mode == 2 && gl_renderer_present_wide_fbo(info.x, info.y, info.height, 0)))
            gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, mode == 1 ? 0 : 1);
    }
    glFinish();
    s_tex_batches = (double)(tex_batches() - batches0) / (kWarmup + kFrames);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
    const char* rounds_env = getenv("BENCH_ROUNDS");
    const int rounds = rounds_env && std::atoi(rounds_env) > 0 ? std::atoi(rounds_env) : 5;
    if (const char* f = getenv("BENCH_FRAMES"); f && std::atoi(f) > 0) kFrames = std::atoi(f);
    const char* scene_env = getenv("BENCH_SCENE");
    const int scene_only = scene_env && (scene_env[0] == '0' || scene_env[0] == '1') ? scene_env[0] - '0' : -1;
    if (const char* only = getenv("BENCH_MODE"); only && only[0] >= '0' && only[0] <= '3') {
        s_game_like = scene_only == 1;
        const double t = run(only[0] - '0');
        std::printf("mode %c: %.1f fps, %.1f textured batches a frame\n", only[0], kFrames / t, s_tex_batches);
        gl_renderer_shutdown();
        SDL_DestroyWindow(window);
        return 0;
    }
    const char* names[4] = {"off", "squash", "native-wide", "wide, no queue"};
    const char* scenes[2] = {"few batches", "game-like"};
    for (int scene = 0; scene < 2; ++scene) {
        if (scene_only >= 0 && scene != scene_only) continue;
        s_game_like = scene == 1;
        std::vector<double> secs[4];
        double tex[4] = {};
        for (int r = 0; r < rounds; ++r)
            for (int m = 0; m < 4; ++m) secs[m].push_back(run(m)), tex[m] = s_tex_batches;
        double best[4], mid[4];
        std::printf("scene: %s\n", scenes[scene]);
        for (int m = 0; m < 4; ++m) {
            best[m] = *std::min_element(secs[m].begin(), secs[m].end());
            mid[m] = median(secs[m]);
            std::printf("  %-14s best %6.1f fps, median %6.1f fps over %d rounds of %d frames; %.1f textured batches "
                        "a frame\n",
                        names[m], kFrames / best[m], kFrames / mid[m], rounds, kFrames, tex[m]);
        }
        std::printf("  cost against off, best rounds: squash %.3fx (target <= 1.10), native-wide %.3fx (target <= "
                    "1.60), native-wide without the queue %.3fx\n",
                    best[1] / best[0], best[2] / best[0], best[3] / best[0]);
        std::printf("  cost against off, medians:     squash %.3fx, native-wide %.3fx, without the queue %.3fx\n",
                    mid[1] / mid[0], mid[2] / mid[0], mid[3] / mid[0]);
        std::printf("  the queue makes a native-wide frame %.2fx as fast (best rounds), %.2fx (medians)\n",
                    best[3] / best[2], mid[3] / mid[2]);
    }
    gl_renderer_shutdown();
    SDL_DestroyWindow(window);
    return 0;
}
