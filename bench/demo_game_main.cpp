// The demo game booted from its disc, headless with no pacing (the run loop goes as fast as it can),
// the pad scripted through the title and the intro movie into play, steering left and right. Prints frames per second as
// a multiple of the console's 59.94 (in wall and in thread CPU time), for the whole run and for its phases
// (loading up to the title's Start, the title and intro, play), and the hashes of a few pictures
// (unchanged by any speed work). Then the program players run, `quenvar --game ... --headless
// --no-launcher`, on the same game for as many frames (no pad: the kernel's pad reads time out).
// "--instructions" counts both under callgrind instead (whole processes, so the program's start
// counts too): host instructions a frame, the program's beside the benchmark's.
//   bench_demo_game [frames] [--instructions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "demo_session.h"
#include "program_run.h"

namespace {

constexpr int kStartFrame = 160;  // Start is pressed on the title
constexpr int kPlayFrame = 300;   // play: the steering begins

// The pictures to hash: frame 150, the middle and the last, each once and in order (a run of 300
// frames has its middle at 150).
std::vector<int> shot_frames(int frames) {
    std::vector<int> shots;
    for (int f : {150, frames / 2, frames})
        if (f > 0 && f <= frames) shots.push_back(f);
    std::sort(shots.begin(), shots.end());
    shots.erase(std::unique(shots.begin(), shots.end()), shots.end());
    return shots;
}

void print_rate(const char* what, int from, int to, double seconds, double cpu_seconds) {
    const int frames = to - from;
    if (frames <= 0 || seconds <= 0) return;
    std::printf("  %-8s frames %4d-%4d: %.2fx real time (thread CPU time: %.2fx)\n", what, from, to,
                frames / seconds / 59.94, cpu_seconds > 0 ? frames / cpu_seconds / 59.94 : 0.0);
}

demo_session::Script script(int frames) {
    demo_session::Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = demo_session::play_pad(frames, kPlayFrame);
    s.shots = shot_frames(frames);
    for (int m : {kStartFrame, kPlayFrame})
        if (m < frames) s.marks.push_back(m);
    return s;
}

// The program's own run (an argv, no shell), in a folder of its own: it leaves its run report
// there. `wrap` goes before the program (a profiler). Its output, or empty when it did not start.
std::string run_the_program(int frames, const std::filesystem::path& dir, std::vector<std::string> wrap) {
    std::filesystem::create_directories(dir);
    std::vector<std::string> argv = std::move(wrap);
    for (const char* a : {QUENVAR_PROGRAM_PATH, "--game", QUENVAR_DEMO_GAME, "--headless", "--no-launcher"})
        argv.emplace_back(a);
    return bench::run_program(argv,
                              bench::environment_with({"PSX_NO_LAUNCHER=1", "PSX_EXIT_AFTER_FRAMES=" + std::to_string(frames)}),
                              dir.string());
}

// The instructions callgrind counted in the files of one run in `dir` (the session runs the game in
// a forked child, which writes a file of its own): the sum of their "summary:" lines.
unsigned long long callgrind_total(const std::filesystem::path& dir, const std::string& prefix) {
    unsigned long long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0) continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (line.rfind("summary:", 0) == 0) total += std::strtoull(line.c_str() + 8, nullptr, 10);
    }
    return total;
}

int instructions(int frames) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("quenvar-bench-demo-game-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    bench::run_program({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + (base / "bench.%p").string(), self,
                        std::to_string(frames), "--one"},
                       bench::environment_with({}));
    run_the_program(frames, base / "program",
                    {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + (base / "program.%p").string()});
    const unsigned long long b = callgrind_total(base, "bench."), p = callgrind_total(base, "program.");
    std::filesystem::remove_all(base);
    if (!b || !p) {
        std::fprintf(stderr, "bench_demo_game: a callgrind run gave no count (is valgrind installed?)\n");
        return 1;
    }
    std::printf("host instructions a frame under callgrind, %d frames: benchmark %.2f M, program %.2f M = %.2fx the "
                "benchmark's (target within 1.3x)\n",
                frames, b / 1e6 / frames, p / 1e6 / frames, double(p) / double(b));
    return 0;
}

// The program players run, timed whole (its start included) as a multiple of real time.
int program_rate(int frames) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quenvar-bench-demo-game-" + std::to_string(::getpid()));
    const auto t0 = std::chrono::steady_clock::now();
    const std::string out = run_the_program(frames, dir, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::filesystem::remove_all(dir);
    if (out.empty() || seconds <= 0) {
        std::fprintf(stderr, "bench_demo_game: the program did not run\n");
        return 1;
    }
    std::printf("the program (quenvar --game ... --headless --no-launcher): %d frames in %.2f s = %.2fx real time "
                "(target 40x)\n",
                frames, seconds, frames / seconds / 59.94);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace demo_session;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1800;
    if (frames <= 0) {
        std::fprintf(stderr, "bench_demo_game: the number of frames must be positive\n");
        return 2;
    }
    const bool one = argc > 2 && std::strcmp(argv[2], "--one") == 0;
    if (one) return run(script(frames)).ran ? 0 : 1;  // the benchmark's run alone, under callgrind
    if (argc > 2 && std::strcmp(argv[2], "--instructions") == 0) return instructions(frames);
    const Script s = script(frames);
    const Outcome o = run(s);
    if (!o.ran) {
        std::fprintf(stderr, "bench_demo_game: the game did not run to frame %d\n", frames);
        return 1;
    }
    const double fps = frames / o.seconds;
    std::printf("demo game: %d frames in %.2f s = %.1f fps = %.2fx real time (target 30x)\n", frames, o.seconds, fps,
                fps / 59.94);
    if (o.cpu_seconds > 0)
        std::printf("demo game in thread CPU time: %.2f s = %.2fx real time\n", o.cpu_seconds,
                    frames / o.cpu_seconds / 59.94);
    // The phases between the marks reached, then from the last mark to the end.
    const char* names[] = {"loading", "title", "play"};
    int from = 0;
    double at = 0, cpu_at = 0;
    for (int i = 0; i <= o.marks && i < 3; ++i) {
        const bool last = i == o.marks;
        const int to = last ? frames : s.marks[size_t(i)];
        const double sec = last ? o.seconds : o.mark_seconds[i], cpu = last ? o.cpu_seconds : o.mark_cpu_seconds[i];
        print_rate(names[i], from, to, sec - at, cpu - cpu_at);
        from = to;
        at = sec;
        cpu_at = cpu;
    }
    for (int i = 0; i < o.shots; ++i)
        std::printf("picture at frame %d: %016llx\n", s.shots[size_t(i)], static_cast<unsigned long long>(o.hash[i]));
    return program_rate(frames);
}
