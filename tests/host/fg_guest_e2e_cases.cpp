// Frame generation on a console program of our own, as a player switches it on: the program
// (tests/guest/fg_scene.c) turns a textured mesh with the GTE at 30 frames a second under a HUD
// sprite and numbers each frame in a row of marks. The run has the render thread and
// PSX_FRAME_GEN_FORCE=1, and a burst of screenshots labels each shown frame real or generated with
// the flips seen so far. A generated frame shows the mesh's red band between its two real places,
// with the HUD as the real frames show it, for both ways of drawing it; the real frames equal a run
// without frame generation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/child_run.h"
#include "tools/mkdisc/disc_builder.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

constexpr int kBurst = 40;

struct Shot {
    int index = 0;
    char kind = '?';
    long long flips = 0;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;

    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    int scale() const { return w / 320; }
    // The frame's number from its marks (guest x 8 + 10 i, 8 x 8 near the bottom; white for a set bit,
    // grey for a clear one), -1 when they cannot be read. The rows are found from the first mark, as
    // the display's vertical range need not map one line to two.
    static bool white(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
    static bool grey(const uint8_t* p) {
        return p[0] >= 24 && p[0] <= 40 && p[1] >= 24 && p[1] <= 40 && p[2] >= 24 && p[2] <= 40;
    }
    int number() const {
        const int s = scale();
        std::vector<int> rows;
        for (int y = h * 3 / 4; y < h; ++y)
            if (white(at(12 * s, y)) || grey(at(12 * s, y))) rows.push_back(y);
        if (rows.empty()) return -1;
        const int y = rows[rows.size() / 2];
        int n = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t* p = at((12 + 10 * bit) * s, y);
            if (white(p)) n |= 1 << bit;
            else if (!grey(p)) return -1;
        }
        return n;
    }
    // The mean x, in guest pixels, of the mesh's red band over the rows through the mesh's middle.
    double red_x() const {
        const int s = scale();
        double sum = 0;
        long count = 0;
        for (int y = 100 * s; y < 140 * s; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = at(x, y);
                if (p[0] > 180 && p[1] < 100 && p[2] < 100) sum += x, ++count;
            }
        return count > 20 ? sum / double(count) / s : NAN;
    }
    // Pixels of the mesh's rows (guest 70 to 170) that differ from another frame's.
    int mesh_differs(const Shot& o) const {
        const int s = scale();
        int n = 0;
        for (int y = 70 * s; y < 170 * s; ++y)
            for (int x = 0; x < w; ++x) n += std::memcmp(at(x, y), o.at(x, y), 3) != 0;
        return n;
    }
    // The HUD sprite's pixels (guest (8, 16), 32 x 16).
    std::vector<uint8_t> hud() const {
        const int s = scale();
        std::vector<uint8_t> out;
        for (int y = 16 * s; y < 32 * s; ++y)
            for (int x = 8 * s; x < 40 * s; ++x) out.insert(out.end(), at(x, y), at(x, y) + 3);
        return out;
    }
};

class FgGuest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
        dir = fs::temp_directory_path() / ("quenvar_fg_guest_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(QUENVAR_PROGRAM_PATH, dir / "quenvar");
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, dir / "QuenvarBIOS.rom");
        std::ifstream f(FG_SCENE_EXE, std::ios::binary);
        const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("FG.EXE");
        layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
        layout.files.push_back({"", "FG.EXE", exe});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Fg", &error)) << error;
        write("settings.toml", "[video]\nwindow_width = 640\nantialiasing = false\ninternal_resolution = 480\n");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    void write(const std::string& rel, const std::string& text) const { std::ofstream(dir / rel, std::ios::binary) << text; }

    // One run of the program; `video` is the game description's [video] table. The burst's frames
    // in the order they were shown.
    std::vector<Shot> run(const std::string& video, bool forced, std::string* output) {
        write("game.toml", "[game]\nname = \"Fg\"\nexe = \"FG.EXE\"\ndisc = \"Fg.cue\"\nload_address = \"80010000\"\n"
                           "text_size = \"1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\n" +
                               video);
        const fs::path shots = dir / "shots";
        fs::remove_all(shots);
        fs::create_directories(shots);
        std::vector<std::string> argv = {(dir / "quenvar").string(), "--game", "game.toml", "--renderer", "opengl"};
        std::vector<std::string> env = {std::string("DISPLAY=") + std::getenv("DISPLAY"), "PSX_EXIT_AFTER_FRAMES=300",
                                        "PSX_SHOT_FRAME=150", "PSX_PRESENT_SHOT_BURST=" + std::to_string(kBurst),
                                        "PSX_SHOT_PATH=" + (shots / "b").string()};
        if (forced) env.push_back("PSX_FRAME_GEN_FORCE=1");
        const auto r = child_run::run(dir, argv, child_run::clean_environment(env), std::chrono::seconds(180));
        *output = r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        std::vector<Shot> out;
        for (const auto& e : fs::directory_iterator(shots)) {
            Shot s;
            char kind = 0;
            if (std::sscanf(e.path().filename().c_str(), "b_%d_%c_f%lld.png", &s.index, &kind, &s.flips) != 3) continue;
            s.kind = kind;
            int n = 0;
            unsigned char* px = stbi_load(e.path().c_str(), &s.w, &s.h, &n, 3);
            if (!px) continue;
            s.rgb.assign(px, px + size_t(s.w) * size_t(s.h) * 3);
            stbi_image_free(px);
            out.push_back(std::move(s));
        }
        std::sort(out.begin(), out.end(), [](const Shot& a, const Shot& b) { return a.index < b.index; });
        return out;
    }
};

// What the burst showed: per generated frame, the real frames of its flip and of the one before.
struct Between {
    const Shot *older, *gen, *newer;
};

std::vector<Between> betweens(const std::vector<Shot>& shots) {
    std::map<long long, const Shot*> real;  // the first real frame shown at each flip count
    for (const Shot& s : shots)
        if (s.kind == 'r' && !real.count(s.flips)) real[s.flips] = &s;
    std::vector<Between> out;
    for (const Shot& s : shots)
        if (s.kind == 'g' && real.count(s.flips) && real.count(s.flips - 1))
            out.push_back({real[s.flips - 1], &s, real[s.flips]});
    return out;
}

TEST_F(FgGuest, GeneratedFramesShowTheMeshBetweenItsRealPlacesUnderAnUnchangedHud) {
    std::string plain_out;
    const std::vector<Shot> plain = run("render_thread = true\n", false, &plain_out);
    ASSERT_GE(plain.size(), size_t(kBurst) - 2) << plain_out;
    std::map<int, const Shot*> plain_by_number;
    for (const Shot& s : plain) {
        EXPECT_EQ(s.kind, 'r');
        if (s.number() >= 0) plain_by_number.emplace(s.number(), &s);
    }
    ASSERT_GE(plain_by_number.size(), 10u) << "frames numbered by their marks";

    for (const char* method : {"redraw", "reprojection"}) {
        SCOPED_TRACE(method);
        std::string out;
        const std::vector<Shot> shots = run(
            std::string("render_thread = true\nframe_generation = true\nframe_generation_method = \"") + method +
                "\"\n",
            true, &out);
        ASSERT_GE(shots.size(), size_t(kBurst) - 2) << out;
        EXPECT_NE(out.find("frame generation) on"), std::string::npos) << out;

        // The real frames are the frames a run without frame generation shows.
        int compared = 0;
        for (const Shot& s : shots) {
            if (s.kind != 'r' || s.number() < 0 || !plain_by_number.count(s.number())) continue;
            const Shot& p = *plain_by_number[s.number()];
            ASSERT_EQ(p.w, s.w);
            ASSERT_EQ(p.h, s.h);
            EXPECT_TRUE(p.rgb == s.rgb) << "real frame " << s.number() << " differs from the plain run's";
            ++compared;
        }
        EXPECT_GE(compared, 5) << out;

        const std::vector<Between> found = betweens(shots);
        ASSERT_GE(found.size(), 5u) << "generated frames between real ones\n" << out;
        int moving = 0, apart = 0;
        for (const Between& b : found) {
            const int k0 = b.older->number(), k1 = b.newer->number();
            SCOPED_TRACE("frames " + std::to_string(k0) + " and " + std::to_string(k1));
            ASSERT_EQ(k1, (k0 + 1) & 255) << "neighbouring real frames";
            EXPECT_TRUE(b.gen->hud() == b.newer->hud()) << "the HUD is pixel-equal";
            const double x0 = b.older->red_x(), xg = b.gen->red_x(), x1 = b.newer->red_x();
            ASSERT_FALSE(std::isnan(x0) || std::isnan(xg) || std::isnan(x1));
            // Between the two real places; the frame is drawn for the moment it is shown, which
            // is past the middle by the time its drawing took.
            EXPECT_GE(xg, std::min(x0, x1) - 0.5) << x0 << " " << xg << " " << x1;
            EXPECT_LE(xg, std::max(x0, x1) + 0.5) << x0 << " " << xg << " " << x1;
            if (std::fabs(x1 - x0) < 3) continue;
            ++moving;
            apart += b.gen->mesh_differs(*b.older) > 100 && b.gen->mesh_differs(*b.newer) > 100;
        }
        EXPECT_GE(apart * 2, moving) << "most in-between frames differ from both real neighbours";
        EXPECT_GE(moving, 3) << "pairs where the band moved at least 3 pixels";
    }
}

}  // namespace
