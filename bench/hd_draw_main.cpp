// Repeated textured draws (200 sprites of one 64 x 64 texture a frame, away from the texture's page so
// that no draw reads back what another drew) through the OpenGL renderer at 2x, without a texture pack
// and with one whose 128 x 128 image replaces the texture, caches warm: milliseconds per frame and
// their ratio (target under 1.10). With the pack open every draw is also drawn by the software
// rasterizer into the CPU copy of VRAM, which the renderer then keeps as the truth.
#include <SDL.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "gpu/gr_backend.h"
#include "hd_textures/session/hd_session.h"
#include "host/present/window.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_renderer.h"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace {

constexpr int kSprites = 200, kFrames = 10, kWarmup = 2, kRounds = 5;
constexpr uint16_t kPage15 = 1 | 2 << 7;

void frame() {
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    for (int i = 0; i < kSprites; ++i) GL_BACKEND.draw_textured_rect(256 + (i * 37) % 704, 256 + (i * 53) % 192, 64, 64, 0, 0, 0, 0, kPage15);
    glr::flush_batches(0, 0);
    glFinish();
}

// The median of five rounds: a shared machine's stalls stay out of the figure.
double ms_per_frame() {
    for (int i = 0; i < kWarmup; ++i) frame();
    double rounds[kRounds];
    for (double& ms : rounds) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) frame();
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kFrames;
    }
    std::sort(rounds, rounds + kRounds);
    return rounds[kRounds / 2];
}

}  // namespace

int main() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
    configure_core_gl_context_attributes();
    SDL_Window* window = SDL_CreateWindow("quenvar bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    std::vector<uint16_t> vram(1024 * 512);
    GL_BACKEND.init(vram.data());
    GL_BACKEND.set_scale(2);
    if (!window || !gl_renderer_init_context(window)) return 1;
    std::vector<uint16_t> tex(64 * 64);
    for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint16_t(0x0421 * (i % 31 + 1));
    GL_BACKEND.vram_transfer_in(64, 0, 64, 64, tex.data());
    const double off = ms_per_frame();

    const fs::path pack = fs::temp_directory_path() / ("quenvar-bench-hd-" + std::to_string(::getpid()));
    fs::create_directories(pack / "replacements");
    char name[128];
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-64x64-0-0-64x64.png",
                  XXH3_64bits(tex.data(), tex.size() * 2));
    std::vector<uint8_t> image(128 * 128 * 4, 255);
    for (size_t i = 0; i < image.size(); i += 4) image[i] = uint8_t(i / 4);
    stbi_write_png((pack / "replacements" / name).c_str(), 128, 128, 4, image.data(), 128 * 4);
    gpu_hd_textures_bind_vram(vram.data());
    char error[512];
    if (!gpu_hd_textures_configure(pack.c_str(), 1, 0, error, sizeof error)) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    gpu_hd_textures_track_upload(64, 0, 64, 64, nullptr);
    for (int i = 0; i < 2000; ++i) {  // until the image is decoded and on the GPU
        frame();
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        if (d.gl_uploads) break;
        SDL_Delay(1);
    }
    const double on = ms_per_frame();
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    gpu_hd_textures_shutdown();
    gl_renderer_shutdown();
    fs::remove_all(pack);
    std::printf("[BENCH] hd_draw: %d sprites a frame at 2x: %.2f ms without a pack, %.2f ms with one "
                "(%llu of %llu draws replaced, %llu GL uploads; medians of %d rounds): ratio %.2f (target under 1.10)\n",
                kSprites, off, on, (unsigned long long)d.applied_draws, (unsigned long long)d.draw_queries,
                (unsigned long long)d.gl_uploads, kRounds, on / off);
    return 0;
}
