// The demo game booted from its disc, headless with no pacing (the run loop goes as fast as it can),
// the pad scripted through the title and the intro movie into play, steering left and right. Prints frames per second as
// a multiple of the console's 59.94 (in wall and in thread CPU time), for the whole run and for its phases
// (loading and the title up to its Start, the intro movie that Start begins, play), and the hashes of a few
// pictures (unchanged by any speed work). Then the same session with no pad input, which stays on the
// title screen (a 3D scene, the costliest screen the demo has) as the program does without a pad, timed
// past its start; then the program players run, `quenvar --game ... --headless --no-launcher`, on the
// same game for as many frames. The program against the padless session is the program's own cost.
// "--instructions" counts them under callgrind instead (whole processes, so the program's start
// counts too): host instructions a frame, the program's beside the benchmark's and the padless session's.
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
    std::printf("  %-10s frames %4d-%4d: %.2fx real time (thread CPU time: %.2fx)\n", what, from, to,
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

// The session with no pad input: the demo never leaves its title screen. The mark starts the title's
// timing once the start (loading, the card read) is behind it.
demo_session::Script title_script(int frames) {
    demo_session::Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.shots = {frames};
    if (kPlayFrame < frames) s.marks.push_back(kPlayFrame);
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
    for (const char* road : {"bench", "title"})
        bench::run_program({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + (base / road).string() + ".%p", self,
                            std::to_string(frames), std::string("bench") == road ? "--one" : "--one-title"},
                           bench::environment_with({}));
    run_the_program(frames, base / "program",
                    {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + (base / "program.%p").string()});
    const unsigned long long b = callgrind_total(base, "bench."), t = callgrind_total(base, "title."),
                             p = callgrind_total(base, "program.");
    std::filesystem::remove_all(base);
    if (!b || !t || !p) {
        std::fprintf(stderr, "bench_demo_game: a callgrind run gave no count (is valgrind installed?)\n");
        return 1;
    }
    std::printf("host instructions a frame under callgrind, %d frames: benchmark %.2f M, program %.2f M = %.2fx the "
                "benchmark's (target within 1.3x)\n",
                frames, b / 1e6 / frames, p / 1e6 / frames, double(p) / double(b));
    std::printf("  the session with no pad (the title screen, as the program shows it) %.2f M: the program is %.2fx "
                "it\n",
                t / 1e6 / frames, double(p) / double(t));
    return 0;
}

// The program players run for `frames`, timed whole (its start included), in seconds; 0 when it did not run.
double program_seconds(int frames) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("quenvar-bench-demo-game-" + std::to_string(::getpid()));
    const auto t0 = std::chrono::steady_clock::now();
    const std::string out = run_the_program(frames, dir, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::filesystem::remove_all(dir);
    return out.empty() ? 0 : seconds;
}

// The program as a multiple of real time, whole; then its title frames past the start alone (a run
// that stops at the mark, taken from the whole run), to set beside the padless session's.
int program_rate(int frames) {
    const double seconds = program_seconds(frames);
    if (seconds <= 0) {
        std::fprintf(stderr, "bench_demo_game: the program did not run\n");
        return 1;
    }
    std::printf("the program (quenvar --game ... --headless --no-launcher): %d frames in %.2f s = %.2fx real time "
                "(target 40x)\n",
                frames, seconds, frames / seconds / 59.94);
    if (kPlayFrame >= frames) return 0;
    const double start = program_seconds(kPlayFrame);
    if (start <= 0) {
        std::fprintf(stderr, "bench_demo_game: the program did not run\n");
        return 1;
    }
    if (seconds > start)
        std::printf("  %-10s frames %4d-%4d: %.2fx real time (the run to %d less a run to %d)\n", "title", kPlayFrame,
                    frames, (frames - kPlayFrame) / (seconds - start) / 59.94, frames, kPlayFrame);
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
    if (argc > 2 && std::strcmp(argv[2], "--one-title") == 0) return run(title_script(frames)).ran ? 0 : 1;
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
    const char* names[] = {"to Start", "intro", "play"};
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
    const Outcome t = run(title_script(frames));
    if (!t.ran) {
        std::fprintf(stderr, "bench_demo_game: the padless session did not run to frame %d\n", frames);
        return 1;
    }
    std::printf("the same session with no pad (the title screen throughout):\n");
    if (t.marks == 1) print_rate("title", kPlayFrame, frames, t.seconds - t.mark_seconds[0], t.cpu_seconds - t.mark_cpu_seconds[0]);
    return program_rate(frames);
}
