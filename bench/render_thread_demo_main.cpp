// The demo game from its disc through OpenGL at 2x (llvmpipe under Xvfb), with the render thread off
// and on, each run in a process of its own: the emulation thread's busy time (its CPU time) per frame
// over frames 150..450 (past the title's blank frames), the ratio on/off, and the renderer take-backs
// per steady frame. Target: on/off at most 0.6, no take-back in a steady frame.
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "booted_machine.h"
#include "config/game_config.h"
#include "core/generated/code_modes.h"
#include "core/cpu_state.h"
#include "core/idle/idle_skip.h"
#include "core/scheduler.h"
#include "gpu/gpu.h"
#include "gpu/gr_backend.h"
#include "host/present/window.h"
#include "render_gl/gl_renderer.h"
#include "render_gl/threads/rt_ring.h"
#include "runtime_code/code/tracking.h"
#include "sio/sio.h"

namespace {

// main calls run twice, one after the other, and each run forks a child that boots its own
// machine, so the two measurements share no emulator or GL state. In the child psx_scheduler_run
// drives the game while on_vblank acts as the clock: it counts frames, presents, stores readings
// in the s_ globals at kFirst and kLast, then asks the scheduler to stop. child turns the
// differences into per-frame figures and sends one Result back through a pipe.
constexpr int kFirst = 150, kLast = 450;

// Crosses the pipe as raw bytes, so it must stay trivially copyable: a pointer or std::string
// would mean nothing in the parent.
struct Result {
    int ok;
    double busy_ms_per_frame;
    double acquires_per_frame;
    char reasons[256];  // of the take-backs in the measured frames, newest first
};

int s_frame = 0;
bool s_rt = false;
double s_cpu0 = 0, s_cpu1 = 0;
uint64_t s_acq0 = 0, s_acq1 = 0;

// This clock counts the calling thread alone, leaving out the render thread's work and any time
// spent blocked. Two readings can be subtracted only if the same thread took both.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

uint64_t acquires() {
    RenderThreadStats s{};
    rt_get_stats(&s);
    return s.acquires;
}

void on_vblank() {
    ++s_frame;
    if (s_frame == 2 && s_rt && !gl_renderer_render_thread_start(1)) std::fprintf(stderr, "render thread refused\n");
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    if (!info.disabled && info.width > 0 && info.height > 0)
        gl_renderer_present_vram(info.x, info.y, info.width, info.height, 0, 0);
    else
        gl_renderer_present_blank();
    gl_renderer_render_thread_frame_boundary();
    // Both readings come after the present, at the same point of a frame, so their difference
    // spans exactly kLast - kFirst = 300 frames.
    if (s_frame == kFirst) {
        s_cpu0 = thread_cpu_seconds();
        s_acq0 = acquires();
    }
    if (s_frame == kLast) {
        s_cpu1 = thread_cpu_seconds();
        s_acq1 = acquires();
        psx_request_return_to_lobby();
    }
}

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Leaves through _exit on every path, so exit handlers inherited from the parent do not run here.
// The non-zero codes tell the failing steps apart.
[[noreturn]] void child(bool render_thread, int fd) {
    s_rt = render_thread;
    Result out{};
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(2);
    configure_core_gl_context_attributes();
    const std::vector<uint8_t> exe = read_file(QUENVAR_DEMO_EXE_PATH);
    uint32_t load = 0, size = 0;
    // A missing or short file leaves size at 0, which skips the text registration below.
    if (exe.size() >= 2048) {
        std::memcpy(&load, &exe[0x18], 4);
        std::memcpy(&size, &exe[0x1C], 4);
    }
    CPUState cpu;
    if (!boot_machine(cpu, QUENVAR_DEMO_CUE)) _exit(3);
    try {
        g_idle_skip_enabled = QuenvarV4::load_game_config(QUENVAR_DEMO_GAME_PATH).runtime.idle_skip ? 1 : 0; psx_modes_changed();
    } catch (const std::exception&) {
        _exit(4);
    }
    sio_set_pad_connected(0, 1);
    // The widening to size_t keeps a huge size field from wrapping the sum in 32 bits and passing
    // the check.
    if (size && exe.size() >= 2048 + size_t(size)) {
        dirty_ram_configure_text_window(load, size, 0);
        uint8_t* text = new uint8_t[size];
        std::memcpy(text, exe.data() + 2048, size);
        // The mask strips the segment bits: 0x80010000 becomes 0x00010000.
        dirty_ram_register_text_image(load & 0x1FFFFFFFu, text, size);
    }
    SDL_Window* window = SDL_CreateWindow("quenvar bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    gr_set_backend(GR_KIND_OPENGL);
    gr_init(gpu_get_vram());
    gr_set_scale(2);
    gl_renderer_set_swap_interval(0);
    if (!window || !gl_renderer_init_context(window)) _exit(5);
    gpu_set_vblank_callback(on_vblank);
    psx_scheduler_run(&cpu);
    gpu_set_vblank_callback(nullptr);
    gl_renderer_shutdown();
    // If the scheduler returned early, the second readings are still 0 and the figures mean
    // nothing; ok records that.
    out.ok = s_frame >= kLast;
    // For example, 1.5 s of CPU time over 300 frames gives 5 ms per frame.
    out.busy_ms_per_frame = (s_cpu1 - s_cpu0) * 1000.0 / (kLast - kFirst);
    out.acquires_per_frame = (double)(s_acq1 - s_acq0) / (kLast - kFirst);
    RenderThreadAcquireEvent ev[8];
    const int n_ev = rt_acquire_events(ev, 8);
    // snprintf returns the length it wanted, so a truncated reason pushes at beyond the limit and
    // ends the loop. Until then at least 41 bytes remain.
    for (int i = 0, at = 0; i < n_ev && at < (int)sizeof out.reasons - 40; ++i)
        if (ev[i].frame >= (uint64_t)kFirst - 1 && ev[i].frame < (uint64_t)kLast)
            at += std::snprintf(out.reasons + at, sizeof out.reasons - (size_t)at, "%s%s (frame %llu)", at ? ", " : "",
                                ev[i].reason, (unsigned long long)ev[i].frame);
    const ssize_t n = write(fd, &out, sizeof out);
    _exit(n == ssize_t(sizeof out) ? 0 : 6);
}

Result run(bool render_thread) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    // Flushed before the fork, or text still buffered would be copied into the child and could be
    // printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(7);  // the run's own log lines
        child(render_thread, fds[1]);
    }
    // The parent must drop its own write end: otherwise read would never see end of file when a
    // child dies without writing.
    close(fds[1]);
    Result out{};
    if (read(fds[0], &out, sizeof out) != ssize_t(sizeof out)) out = Result{};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed after sending its result still counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.ok = 0;
    return out;
}

}  // namespace

int main() {
    const Result off = run(false), on = run(true);
    std::fprintf(stderr, "demo game at 2x through OpenGL, frames %d-%d:\n", kFirst, kLast);
    std::fprintf(stderr, "  render thread off: emulation thread busy %.3f ms per frame\n", off.busy_ms_per_frame);
    std::fprintf(stderr, "  render thread on:  emulation thread busy %.3f ms per frame, %.3f take-backs per frame\n",
                 on.busy_ms_per_frame, on.acquires_per_frame);
    if (on.reasons[0]) std::fprintf(stderr, "  take-backs: %s\n", on.reasons);
    const double ratio = off.busy_ms_per_frame > 0 ? on.busy_ms_per_frame / off.busy_ms_per_frame : 0;
    std::fprintf(stderr, "  on/off %.3f (target at most 0.6: ratio to target %.2f)\n", ratio, ratio / 0.6);
    // The exit code tells only whether both runs completed; missing the target does not change it.
    return off.ok && on.ok ? 0 : 1;
}
