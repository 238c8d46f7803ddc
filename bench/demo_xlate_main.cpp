// The demo game from its disc, headless and unpaced, three ways: no translation tables; tables
// loaded but idle (their messages never appear, so every dispatch only scans a0..a3); translation
// and capture active. Prints the thread CPU time of each, the median of five alternating rounds, and
// the ratios to the first (targets below 1.01 idle and 1.03 active), and whether the last picture
// stayed the same. On a loaded machine times wander by more than the targets: "--instructions" runs
// each way once under callgrind instead and compares the instructions the game's run executed,
// which do not depend on the load (the game proper starts at frame 160; give more frames than that).
//   bench_demo_xlate [frames] [--instructions]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include "program_run.h"
#include "demo_session.h"
#include "mod_system/translate/text_xlate.h"

namespace {

demo_session::Outcome run(int frames) {
    demo_session::Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = demo_session::play_pad(frames);
    s.shots = {frames};
    return demo_session::run(s);
}

// A table of 2000 messages, none of which the demo shows, plus a glyph label and a VRAM patch that
// stay pending: the work of a translation that is loaded but has nothing to do.
void write_tables(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "bench.toml");
    for (int i = 0; i < 2000; ++i) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "8341%04X8342", i);
        out << "[[entry]]\nsrc_hex = \"" << hex << "\"\nen = \"Message " << i << "\"\n";
    }
    out << "[[glyph_label]]\naddr = 0x80001000\nsrc_hex = \"DEADBEEF\"\nen = \"HUD\"\n";
    out << "[[vram_patch]]\nx = 1000\ny = 500\nw = 2\nh = 1\nsrc_hex = \"12345678\"\nen_hex = \"00000000\"\n";
}

const char* const kModeNames[3] = {"no tables", "tables idle", "translation and capture active"};

// Arms the translator for one way of running; the table folder is `base` (none for mode 0).
void arm(int mode, const std::filesystem::path& base) {
    ::setenv("PSX_XLATE_CAPTURE", mode == 2 ? "1" : "0", 1);
    text_xlate_init((mode == 0 ? base / "none" : base).string().c_str(), "en");
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The child of "--instructions": one way, the game's run alone instrumented.
int run_one_instrumented(int frames, int mode, const std::filesystem::path& base) {
    arm(mode, base);
    CALLGRIND_START_INSTRUMENTATION;
    const demo_session::Outcome o = run(frames);
    CALLGRIND_STOP_INSTRUMENTATION;
    if (!o.ran) return 1;
    std::printf("hash %016llx\n", (unsigned long long)o.hash[0]);
    return 0;
}

// The executed instructions callgrind counted in the files of one way (the game runs in a forked
// child, which writes a file of its own): the sum of their "summary:" lines.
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

int instructions(int frames, const std::filesystem::path& base) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    unsigned long long ir[3] = {0, 0, 0};
    std::string hash[3];
    for (int mode = 0; mode < 3; ++mode) {
        const std::string prefix = "callgrind." + std::to_string(mode) + ".";
        const std::string log = bench::run_program(
            {"valgrind", "--tool=callgrind", "--instr-atstart=no",
             "--callgrind-out-file=" + (base / (prefix + "%p")).string(), self, std::to_string(frames), "--one",
             std::to_string(mode), base.string()},
            bench::environment_with({}));
        ir[mode] = callgrind_total(base, prefix);
        const size_t at = log.find("hash ");
        hash[mode] = at == std::string::npos ? std::string() : log.substr(at + 5, 16);
        if (!ir[mode] || hash[mode].empty()) {
            std::fprintf(stderr, "bench_demo_xlate: the callgrind run of \"%s\" failed:\n%s\n", kModeNames[mode],
                         log.c_str());
            return 1;
        }
    }
    std::printf("demo game, %d frames, instructions under callgrind: no tables %llu, tables idle %llu, translation "
                "and capture active %llu\n",
                frames, ir[0], ir[1], ir[2]);
    std::printf("idle / none: %.4f (target below 1.010)\n", double(ir[1]) / double(ir[0]));
    std::printf("active / none: %.4f (target below 1.030)\n", double(ir[2]) / double(ir[0]));
    const bool same = hash[0] == hash[1] && hash[0] == hash[2];
    std::printf("last picture %s\n", same ? "the same in all three" : "DIFFERS");
    return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 900;
    if (frames <= 0) return 2;
    ::unsetenv("PSX_LANG");
    if (argc > 4 && std::strcmp(argv[2], "--one") == 0) return run_one_instrumented(frames, std::atoi(argv[3]), argv[4]);
    const std::filesystem::path base = std::filesystem::temp_directory_path() / ("quenvar-bench-xlate-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    write_tables(base / "translations");
    if (argc > 2 && std::strcmp(argv[2], "--instructions") == 0) {
        const int status = instructions(frames, base);
        std::filesystem::remove_all(base);
        return status;
    }
    constexpr int kRounds = 5;
    std::vector<double> times[3];
    uint64_t hash[3] = {0, 0, 0};
    // Alternate the three so that none gains from running later; the median drops the rounds a
    // neighbour's burst slowed.
    for (int round = 0; round < kRounds; ++round) {
        for (int mode = 0; mode < 3; ++mode) {
            arm(mode, base);
            const demo_session::Outcome o = run(frames);
            if (!o.ran) {
                std::fprintf(stderr, "bench_demo_xlate: the game did not run to frame %d\n", frames);
                return 1;
            }
            times[mode].push_back(o.cpu_seconds);
            hash[mode] = o.hash[0];
        }
    }
    const double med[3] = {median(times[0]), median(times[1]), median(times[2])};
    char stats[2048];
    text_xlate_debug_json("stats", stats, sizeof stats);
    std::filesystem::remove_all(base);
    std::printf("demo game, %d frames, median of %d (thread CPU): no tables %.3f s, tables idle %.3f s, translation "
                "and capture active %.3f s\n",
                frames, kRounds, med[0], med[1], med[2]);
    std::printf("idle / none: %.3f (target below 1.010)\n", med[1] / med[0]);
    std::printf("active / none: %.3f (target below 1.030)\n", med[2] / med[0]);
    std::printf("translator: %s\n", stats);
    const bool same = hash[0] == hash[1] && hash[0] == hash[2];
    std::printf("last picture %s\n", same ? "the same in all three" : "DIFFERS");
    return same ? 0 : 1;
}
