// The demo game in a window under its own Xvfb, as a player first starts it: the default renderer and
// settings (a fresh runtime folder), paced to the console's frame rate, no input (it sits in the title
// after loading). Prints the frame rate and the frames shown late (shown, once their VBlank's wait and
// present are done, more than half a frame after their refresh) per 1,000, the mean and 99th-percentile
// time between frames and the machine's load (a
// software OpenGL shares the cores with everything else), then each late frame with where its time
// went. Target: 59.94 fps with no late frames. The argument is the number of frames measured (600 by
// default), after the first 120; --cold-cache runs with the driver's shader cache disabled, as on a
// fresh machine's first run. The late frames are also counted by cause: those that compiled a warm-up
// state (the display off, nothing new shown) and the others. The start's delay is the warm-up the
// program does before its first frame.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace {

// The one-minute load average, or -1 when it cannot be read.
double load_average() {
    std::ifstream f("/proc/loadavg");
    double v = -1;
    return f >> v ? v : -1;
}

}  // namespace

int main(int argc, char** argv) {
    unsigned frames = 600;
    bool cold = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cold-cache") == 0) {
            cold = true;
        } else {
            frames = unsigned(std::strtoul(argv[i], nullptr, 10));
            if (frames == 0) {
                std::fprintf(stderr, "bench_demo_window: the number of frames must be positive\n");
                return 2;
            }
        }
    }
    const unsigned start = 120, end = start + frames;
    // A runtime folder and working folder of its own, so no settings of an earlier run apply and the
    // run's own files go nowhere else.
    char dir_template[] = "/tmp/quenvar_bench_window_XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return std::perror("mkdtemp"), 1;
    const std::string folder = dir;
    const double load_before = load_average();
    std::vector<std::string> env = {"XDG_DATA_HOME=" + folder + "/data", "XDG_CONFIG_HOME=" + folder + "/config",
                                    "PSX_RUNTIME_PERF_DIAG=1",
                                    "PSX_BENCH_WINDOW=" + std::to_string(start) + ":" + std::to_string(end),
                                    "PSX_EXIT_AFTER_FRAMES=" + std::to_string(end + 1)};
    if (cold) env.push_back("MESA_SHADER_CACHE_DISABLE=true");
    const std::string out = bench::run_program(
        {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", QUENVAR_PROGRAM_PATH, "--no-launcher", "--game", QUENVAR_DEMO_GAME_PATH},
        bench::environment_with(env), folder);
    const double load_after = load_average();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    const size_t p = out.find("[BENCH] ");
    unsigned long long n = 0, late = 0;
    double wall_ms = 0, longest_ms = 0, mean_ms = 0, p99_ms = 0, present_ms = 0, swap_ms = 0;
    const char* line = p == std::string::npos ? nullptr : out.c_str() + p;
    const char* f = line ? std::strstr(line, "frames=") : nullptr;
    const char* w = line ? std::strstr(line, "wall_ms=") : nullptr;
    const char* l = line ? std::strstr(line, " late=") : nullptr;
    const char* g = line ? std::strstr(line, "longest_frame_ms=") : nullptr;
    const char* m = line ? std::strstr(line, "mean_frame_ms=") : nullptr;
    const char* q = line ? std::strstr(line, "p99_frame_ms=") : nullptr;
    const char* pr = line ? std::strstr(line, " present_ms=") : nullptr;
    const char* sw = line ? std::strstr(line, " swap_ms=") : nullptr;
    if (pr) std::sscanf(pr, " present_ms=%lf", &present_ms);
    if (sw) std::sscanf(sw, " swap_ms=%lf", &swap_ms);
    // The rate is timed between the refreshes that release the window's first and last frames: the
    // first (still blank) presents nothing, the last presents a picture, and that present is latency,
    // which the late count already judges.
    double release_ms = 0;
    const char* rl = line ? std::strstr(line, " release_wall_ms=") : nullptr;
    if (rl) std::sscanf(rl, " release_wall_ms=%lf", &release_ms);
    if (!f || !w || !l || !g || !m || !q || std::sscanf(m, "mean_frame_ms=%lf", &mean_ms) != 1 ||
        std::sscanf(q, "p99_frame_ms=%lf", &p99_ms) != 1 || std::sscanf(f, "frames=%llu", &n) != 1 || std::sscanf(w, "wall_ms=%lf", &wall_ms) != 1 ||
        std::sscanf(l, " late=%llu", &late) != 1 || std::sscanf(g, "longest_frame_ms=%lf", &longest_ms) != 1 || n == 0 ||
        wall_ms <= 0) {
        std::fprintf(stderr, "bench_demo_window: no [BENCH] line from the windowed run\n%s", out.c_str());
        return 1;
    }
    const double rate_ms = release_ms > 0 ? release_ms : wall_ms;
    const double fps = double(n) * 1000.0 / rate_ms;
    std::printf("demo game in a window (default renderer and settings): %llu frames in %.1f ms = %.2f fps "
                "(target 59.94, ratio %.3f)\n",
                n, rate_ms, fps, fps / 59.94);
    std::printf("frames late per 1,000: %.1f (%llu of %llu; longest gap between frames %.1f ms)\n",
                1000.0 * double(late) / double(n), late, n, longest_ms);
    std::printf("time between frames: mean %.2f ms, 99th percentile %.2f ms (a frame lasts %.2f ms)\n", mean_ms, p99_ms,
                1000.0 / 59.94);
    std::printf("present per frame: mean %.2f ms, of which the swap %.2f ms\n", present_ms / double(n), swap_ms / double(n));
    std::printf("machine load average: %.2f before, %.2f after\n", load_before, load_after);
    // The start's delay: the renderer's draw states compiled before the first frame.
    const size_t wu = out.find("renderer warm-up: ");
    int warm_states = 0;
    double warm_up_ms = 0;
    if (wu != std::string::npos &&
        std::sscanf(out.c_str() + wu, "renderer warm-up: %d draw state(s) compiled in %lf ms", &warm_states, &warm_up_ms) == 2)
        std::printf("start delayed by the warm-up: %.1f ms (%d draw states, before the first frame)\n", warm_up_ms,
                    warm_states);
    else
        std::printf("start delayed by the warm-up: none reported\n");
    // The late frames and where their own time went (guest: their emulation; pacer: their wait; rest:
    // the VBlank's other work, of which the render thread's hand-offs are given apart).
    unsigned warm_late = 0, other_late = 0;
    double warm_longest = 0, other_longest = 0;
    for (size_t at = out.find("[BENCH_LATE] "); at != std::string::npos; at = out.find("[BENCH_LATE] ", at + 1)) {
        const size_t eol = out.find('\n', at);
        const std::string late_line = out.substr(at + 13, eol == std::string::npos ? std::string::npos : eol - at - 13);
        std::printf("late: %s\n", late_line.c_str());
        double gap = 0, warm = 0;
        const size_t g_at = late_line.find("gap_ms="), w_at = late_line.find(" warm_ms=");
        if (g_at != std::string::npos) std::sscanf(late_line.c_str() + g_at, "gap_ms=%lf", &gap);
        if (w_at != std::string::npos) std::sscanf(late_line.c_str() + w_at, " warm_ms=%lf", &warm);
        // A frame that spent more than a frame's time compiling a warm-up state was late for it.
        if (warm > 1000.0 / 59.94) {
            ++warm_late;
            warm_longest = gap > warm_longest ? gap : warm_longest;
        } else {
            ++other_late;
            other_longest = gap > other_longest ? gap : other_longest;
        }
    }
    std::printf("late frames by cause: %u compiling a warm-up state (longest %.1f ms), %u other (longest %.1f ms)%s\n",
                warm_late, warm_longest, other_late, other_longest, cold ? "; driver shader cache disabled" : "");
    return 0;
}
