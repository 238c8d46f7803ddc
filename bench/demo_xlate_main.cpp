// The demo game from its disc, headless and unpaced, three ways: no translation tables; tables
// loaded but idle (their messages never appear, so every dispatch only scans a0..a3); translation
// and capture active. Prints the thread CPU time of each, best of three, and the ratios to the first
// (targets below 1.01 idle and 1.03 active), and whether the last picture stayed the same.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "demo_session.h"
#include "mod_system/translate/text_xlate.h"

namespace {

demo_session::Outcome run(int frames) {
    demo_session::Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = {{160, demo_session::kStart}, {164, 0}};
    for (int f = 300; f < frames; f += 120) {
        s.pad.push_back({f, demo_session::kLeft});
        s.pad.push_back({f + 60, demo_session::kRight});
    }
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

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 900;
    if (frames <= 0) return 2;
    const std::filesystem::path base = std::filesystem::temp_directory_path() / "quenvar-bench-xlate";
    std::filesystem::remove_all(base);
    write_tables(base / "translations");
    const std::string empty = (base / "none").string();
    double best[3] = {1e9, 1e9, 1e9};
    uint64_t hash[3] = {0, 0, 0};
    ::unsetenv("PSX_LANG");
    // Alternate the three, best of three each, so that none gains from running later.
    for (int round = 0; round < 3; ++round) {
        for (int mode = 0; mode < 3; ++mode) {
            ::setenv("PSX_XLATE_CAPTURE", mode == 2 ? "1" : "0", 1);
            text_xlate_init(mode == 0 ? empty.c_str() : base.string().c_str(), "en");
            const demo_session::Outcome o = run(frames);
            if (!o.ran) {
                std::fprintf(stderr, "bench_demo_xlate: the game did not run to frame %d\n", frames);
                return 1;
            }
            best[mode] = std::min(best[mode], o.cpu_seconds);
            hash[mode] = o.hash[0];
        }
    }
    char stats[2048];
    text_xlate_debug_json("stats", stats, sizeof stats);
    std::filesystem::remove_all(base);
    std::printf("demo game, %d frames, best of 3 (thread CPU): no tables %.3f s, tables idle %.3f s, translation "
                "and capture active %.3f s\n",
                frames, best[0], best[1], best[2]);
    std::printf("idle / none: %.3f (target below 1.010)\n", best[1] / best[0]);
    std::printf("active / none: %.3f (target below 1.030)\n", best[2] / best[0]);
    std::printf("translator: %s\n", stats);
    const bool same = hash[0] == hash[1] && hash[0] == hash[2];
    std::printf("last picture %s\n", same ? "the same in all three" : "DIFFERS");
    return same ? 0 : 1;
}
