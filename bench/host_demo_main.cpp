// Runs `quenvar --headless` on the built-in demo with a benchmark window and reports its frame rate as
// a ratio of real time (59.94 frames per second) and of the target (10x real time), then once more
// with the idle skip on (the pictures it leaves are checked by the shell's tests).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "program_run.h"

namespace {

// Frames per second of one headless run, or a negative value when the run gave no "[BENCH]" line.
double run_demo(unsigned frames, bool idle_skip) {
    const unsigned start = 60, end = start + (frames ? frames : 1200);
    const std::string out = bench::run_program(
        {QUENVAR_PROGRAM_PATH, "--headless"},
        bench::environment_with({"PSX_RUNTIME_PERF_DIAG=1",
                                 "PSX_BENCH_WINDOW=" + std::to_string(start) + ":" + std::to_string(end),
                                 "PSX_EXIT_AFTER_FRAMES=" + std::to_string(end + 1),
                                 std::string("PSX_IDLE_SKIP=") + (idle_skip ? "1" : "0")}));
    const size_t p = out.find("[BENCH] ");
    if (p == std::string::npos) {
        std::fprintf(stderr, "bench_host_demo: no [BENCH] line\n%s", out.c_str());
        return -1;
    }
    unsigned long long n = 0;
    double wall_ms = 0;
    const char* line = out.c_str() + p;
    const char* f = std::strstr(line, "frames=");
    const char* w = std::strstr(line, "wall_ms=");
    if (!f || !w || std::sscanf(f, "frames=%llu", &n) != 1 || std::sscanf(w, "wall_ms=%lf", &wall_ms) != 1 || wall_ms <= 0)
        return -1;
    const double fps = double(n) * 1000.0 / wall_ms;
    std::printf("host demo (headless, software 1x%s): %llu frames in %.1f ms = %.1f fps\n",
                idle_skip ? ", idle skip on" : "", n, wall_ms, fps);
    return fps;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned frames = argc > 1 ? unsigned(std::strtoul(argv[1], nullptr, 10)) : 1200;
    const double fps = run_demo(frames, false);
    if (fps < 0) return 1;
    const double realtime = fps / 59.94;
    std::printf("ratio to real time: %.2fx (target 10x, ratio to target %.2f)\n", realtime, realtime / 10.0);
    const double skipping = run_demo(frames, true);
    if (skipping < 0) return 1;
    std::printf("idle skip: %.2fx the frame rate without it\n", skipping / fps);
    return 0;
}
