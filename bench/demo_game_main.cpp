// The demo game booted from its disc, headless with no pacing (the run loop goes as fast as it can),
// the pad scripted through the title and the intro movie into play, steering left and right. Prints frames per second as
// a multiple of the console's 59.94 (in wall and in thread CPU time) and the hashes of a few pictures (unchanged by any speed work).
#include <cstdio>
#include <cstdlib>

#include "demo_session.h"

int main(int argc, char** argv) {
    using namespace demo_session;
    const int frames = argc > 1 ? std::atoi(argv[1]) : 1800;
    Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = {{160, kStart}, {164, 0}};
    for (int f = 300; f < frames; f += 120) {
        s.pad.push_back({f, kLeft});
        s.pad.push_back({f + 60, kRight});
    }
    s.shots = {150, frames / 2, frames};
    const Outcome o = run(s);
    if (!o.ran) {
        std::fprintf(stderr, "bench_demo_game: the game did not run to frame %d\n", frames);
        return 1;
    }
    const double fps = frames / o.seconds;
    std::printf("demo game: %d frames in %.2f s = %.1f fps = %.2fx real time (target 10x)\n", frames, o.seconds, fps,
                fps / 59.94);
    if (o.cpu_seconds > 0)
        std::printf("demo game in thread CPU time: %.2f s = %.2fx real time\n", o.cpu_seconds,
                    frames / o.cpu_seconds / 59.94);
    for (int i = 0; i < o.shots; ++i)
        std::printf("picture at frame %d: %016llx\n", s.shots[size_t(i)], static_cast<unsigned long long>(o.hash[i]));
    return 0;
}
