// The two host probes: CPU, threads and memory from the system, and the OpenGL renderer's name from a
// short-lived hidden window and context. Failures leave fields empty and stay silent.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "host/quality/quality_tiers.h"

namespace {

// Copies text with leading blanks/tabs and trailing blanks/CR/LF removed, at most cap - 1 characters.
void copy_trimmed(char* dst, size_t cap, const char* src) {
    if (!dst || cap == 0) return;
    dst[0] = '\0';
    if (!src) return;
    while (*src == ' ' || *src == '\t') ++src;
    size_t n = std::strlen(src);
    while (n > 0 && (src[n - 1] == ' ' || src[n - 1] == '\r' || src[n - 1] == '\n')) --n;
    if (n > cap - 1) n = cap - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// The CPU brand from /proc/cpuinfo: "model name", else "Hardware" (some ARM boards name only that).
void read_cpu_brand(char* dst, size_t cap) {
    dst[0] = '\0';
    FILE* f = std::fopen("/proc/cpuinfo", "r");
    if (!f) return;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "model name", 10) != 0 && std::strncmp(line, "Hardware", 8) != 0) continue;
        const char* colon = std::strchr(line, ':');
        if (!colon) continue;
        copy_trimmed(dst, cap, colon + 1);
        if (dst[0]) break;
    }
    std::fclose(f);
}

constexpr unsigned kGlRenderer = 0x1F01;

}  // namespace

extern "C" {

void psx_quality_probe_host(PsxHostInfo* out) {
    if (!out) return;
    std::memset(out, 0, sizeof *out);
    out->cpu_threads = SDL_GetCPUCount();
    const int ram = SDL_GetSystemRAM();
    out->ram_mb = ram < 1 ? 0 : uint64_t(ram);
    read_cpu_brand(out->cpu_brand, sizeof out->cpu_brand);
    // One chip carries CPU and GPU: its brand names the GPU too.
    if (std::strncmp(out->cpu_brand, "Apple M", 7) == 0)
        copy_trimmed(out->gpu_renderer, sizeof out->gpu_renderer, out->cpu_brand);
    const char* deck = std::getenv("SteamDeck");
    out->steam_deck = (deck && deck[0] == '1') ? 1 : 0;
}

bool psx_quality_probe_gl_renderer(char* dst, size_t cap) {
    if (dst && cap) dst[0] = '\0';
    if (!dst || cap == 0) return false;
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_Window* prev_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext prev_context = SDL_GL_GetCurrentContext();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    bool ok = false;
    SDL_Window* window = SDL_CreateWindow("quenvar gpu probe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1, 1,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window) {
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            using GetString = const unsigned char* (*)(unsigned);
            auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
            if (get_string) {
                const unsigned char* name = get_string(kGlRenderer);
                copy_trimmed(dst, cap, reinterpret_cast<const char*>(name));
                ok = dst[0] != '\0';
            }
            SDL_GL_MakeCurrent(window, nullptr);
            SDL_GL_DeleteContext(context);
        }
        SDL_DestroyWindow(window);
    }
    if (prev_window && prev_context) SDL_GL_MakeCurrent(prev_window, prev_context);
    return ok;
}

int quality_gl_probe(char* dst, size_t cap) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)) return 0;
    const bool started_here = !SDL_WasInit(SDL_INIT_VIDEO);
    if (started_here && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 0;
    const bool ok = psx_quality_probe_gl_renderer(dst, cap);
    if (started_here) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok ? 1 : 0;
}

}  // extern "C"
