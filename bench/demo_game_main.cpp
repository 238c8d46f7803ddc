// The demo game booted from its disc, headless with no pacing (the run loop goes as fast as it can),
// the pad scripted through the title and the intro movie into play, steering left and right. Prints frames per second as
// a multiple of the console's 59.94 (in wall and in thread CPU time), for the whole run and for its phases
// (loading up to the title's Start, the title and intro, play), and the hashes of a few pictures
// (unchanged by any speed work).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "demo_session.h"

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

}  // namespace

int main(int argc, char** argv) {
    using namespace demo_session;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1800;
    if (frames <= 0) {
        std::fprintf(stderr, "bench_demo_game: the number of frames must be positive\n");
        return 2;
    }
    Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = play_pad(frames, kPlayFrame);
    s.shots = shot_frames(frames);
    for (int m : {kStartFrame, kPlayFrame})
        if (m < frames) s.marks.push_back(m);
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
    return 0;
}
