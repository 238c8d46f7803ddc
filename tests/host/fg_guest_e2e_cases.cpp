// Frame generation on a console program of our own, as a player switches it on: the program
// (tests/guest/fg_scene.c) turns a textured mesh with the GTE at 30 frames a second under a HUD
// sprite and numbers each frame in a row of marks. The run has the render thread and
// PSX_FRAME_GEN_FORCE=1, and a burst of screenshots labels each shown frame real or generated with
// the flips seen so far. A generated frame shows the mesh's red band between its two real places,
// with the HUD as the real frames show it, for both ways of drawing it; the real frames equal a run
// without frame generation. The same holds for a 16:9 picture that a mod asked for, whose mesh
// reaches into the margins beside the 4:3 picture: generated frames draw the margins too.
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
    int pic_x = 0, pic_y = 0, pic_w = 0, pic_h = 0;  // the picture in the window: all but black bars

    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
    void locate() {
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = at(x, y);
                if (p[0] > 4 || p[1] > 4 || p[2] > 4) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        if (x1 < 0) return;
        pic_x = x0, pic_y = y0, pic_w = x1 - x0 + 1, pic_h = y1 - y0 + 1;
    }
    // Window pixels per guest pixel: the 240 lines fill the picture's height.
    double scale() const { return pic_h / 240.0; }
    // The first window column right of the left margin beside the 4:3 picture (the picture's left
    // edge at 4:3), and the first column of the right margin.
    int margin() const { return pic_x + (pic_w - int(320 * scale() + 0.5)) / 2; }
    int right_margin() const { return pic_x + pic_w - (margin() - pic_x); }
    // The window column of guest x (left of margin() in the left margin).
    int gx(double x) const { return margin() + int(x * scale()); }
    int gy(double y) const { return pic_y + int(y * scale()); }
    // The frame's number from its marks (guest x 8 + 10 i, 8 x 8 near the bottom; white for a set bit,
    // grey for a clear one), -1 when they cannot be read. The rows are found from the first mark, as
    // the display's vertical range need not map one line to two.
    static bool white(const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
    static bool grey(const uint8_t* p) {
        return p[0] >= 24 && p[0] <= 40 && p[1] >= 24 && p[1] <= 40 && p[2] >= 24 && p[2] <= 40;
    }
    int number() const {
        std::vector<int> rows;
        for (int y = gy(180); y < pic_y + pic_h; ++y)
            if (white(at(gx(12), y)) || grey(at(gx(12), y))) rows.push_back(y);
        if (rows.empty()) return -1;
        const int y = rows[rows.size() / 2];
        int n = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const uint8_t* p = at(gx(12 + 10 * bit), y);
            if (white(p)) n |= 1 << bit;
            else if (!grey(p)) return -1;
        }
        return n;
    }
    // The mean x, in guest pixels, of the mesh's red band over the rows through the mesh's middle.
    double red_x() const {
        double sum = 0;
        long count = 0;
        for (int y = gy(100); y < gy(140); ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = at(x, y);
                if (p[0] > 180 && p[1] < 100 && p[2] < 100) sum += x - margin(), ++count;
            }
        return count > 20 ? sum / double(count) / scale() : NAN;
    }
    // Pixels of the mesh's rows (guest 70 to 170) in columns [x0, x1) that differ from another frame's.
    int mesh_differs(const Shot& o, int x0 = 0, int x1 = -1) const {
        if (x1 < 0) x1 = w;
        int n = 0;
        for (int y = gy(70); y < gy(170); ++y)
            for (int x = x0; x < x1; ++x) n += std::memcmp(at(x, y), o.at(x, y), 3) != 0;
        return n;
    }
    // The mesh's texels (blue, green or red) among the mesh's rows in columns [x0, x1).
    int mesh_pixels(int x0, int x1) const {
        int n = 0;
        for (int y = gy(70); y < gy(170); ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = at(x, y);
                n += p[0] > 120 || p[1] > 120 || p[2] > 120;
            }
        return n;
    }
    // The HUD sprite's pixels (guest (8, 16), 32 x 16).
    std::vector<uint8_t> hud() const {
        std::vector<uint8_t> out;
        for (int y = gy(16); y < gy(32); ++y)
            for (int x = gx(8); x < gx(40); ++x) out.insert(out.end(), at(x, y), at(x, y) + 3);
        return out;
    }
};

class FgGuest : public ::testing::Test {
protected:
    fs::path dir;
    int exit_after = 300;  // guest frames (vertical blanks) before the program ends; the burst starts at 150
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
        dir = fs::temp_directory_path() / ("quenvar_fg_guest_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // The program as the folder's "quenvar", the BIOS beside it and a disc holding `exe`.
    void stage(const char* program, const char* exe_path, int lines = 480) {
        fs::create_symlink(program, dir / "quenvar");
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, dir / "QuenvarBIOS.rom");
        std::ifstream f(exe_path, std::ios::binary);
        const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("FG.EXE");
        layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
        layout.files.push_back({"", "FG.EXE", exe});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Fg", &error)) << error;
        write("settings.toml", "[video]\nwindow_width = 640\nantialiasing = false\ninternal_resolution = " +
                                   std::to_string(lines) + "\n");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    void write(const std::string& rel, const std::string& text) const { std::ofstream(dir / rel, std::ios::binary) << text; }

    // One run of the program; `video` is the game description's [video] table, `tables` any tables
    // after it. The burst's frames in the order they were shown.
    std::vector<Shot> run(const std::string& video, bool forced, std::string* output, const std::string& tables = "") {
        write("game.toml", "[game]\nname = \"Fg\"\nexe = \"FG.EXE\"\ndisc = \"Fg.cue\"\nload_address = \"80010000\"\n"
                           "text_size = \"1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\n" +
                               video + tables);
        const fs::path shots = dir / "shots";
        fs::remove_all(shots);
        fs::create_directories(shots);
        std::vector<std::string> argv = {(dir / "quenvar").string(), "--game", "game.toml", "--renderer", "opengl"};
        std::vector<std::string> env = {std::string("DISPLAY=") + std::getenv("DISPLAY"),
                                        "PSX_EXIT_AFTER_FRAMES=" + std::to_string(exit_after), "PSX_SHOT_FRAME=150", "PSX_PRESENT_SHOT_BURST=" + std::to_string(kBurst),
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
            s.locate();
            out.push_back(std::move(s));
        }
        std::sort(out.begin(), out.end(), [](const Shot& a, const Shot& b) { return a.index < b.index; });
        return out;
    }

    // One run with frame generation forced on by `method`; it checks the burst is whole and the
    // program said frame generation is on.
    std::vector<Shot> run_generated(const char* method, std::string* output, const std::string& tables = "") {
        std::vector<Shot> shots = run(
            std::string("render_thread = true\nframe_generation = true\nframe_generation_method = \"") + method +
                "\"\n",
            true, output, tables);
        EXPECT_GE(shots.size(), size_t(kBurst) - 2) << *output;
        EXPECT_NE(output->find("frame generation) on"), std::string::npos) << *output;
        return shots;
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
    stage(QUENVAR_PROGRAM_PATH, FG_SCENE_EXE);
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
        const std::vector<Shot> shots = run_generated(method, &out);
        ASSERT_GE(shots.size(), size_t(kBurst) - 2);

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

// A mod asks for 16:9 (the wide program's plugin, switched on by an installed package) and the game
// description keeps native-wide on: the picture is wide and the mesh reaches past the 4:3 picture into
// the margins, in the real frames and in the generated ones between them. At 1x and at ten guest
// frames a second (the wide scene flips every sixth vertical blank), so that a render thread slowed
// by a whole test suite still has time left between flips: the in-between frame is dropped, rightly,
// when the real frame's drawing and capture take the half-flip it is due in (at 30 a second, 16 ms,
// which a software driver under load spends on the real frame alone).
TEST_F(FgGuest, AWidePictureAModAskedForGetsGeneratedFramesWithItsMarginsDrawn) {
    ASSERT_NO_FATAL_FAILURE(stage(FG_WIDE_PROGRAM_PATH, FG_WIDE_SCENE_EXE, 240));
    exit_after = 480;  // 40 flips of six blanks after the burst starts, for the run without generated frames
    fs::create_directories(dir / "mods/installed/fg-wide/1.0.0");
    write("mods/installed/fg-wide/1.0.0/manifest.toml",
          "format_version = 6\nid = \"fg-wide\"\nversion = \"1.0.0\"\nname = \"Wide\"\n[[target]]\ngame_id = \"*\"\n"
          "[[feature]]\nid = \"wide\"\nname = \"Wide\"\ndefault_enabled = true\n"
          "[[plugin]]\nfeature = \"wide\"\nid = \"test.fg-wide\"\n");
    const std::string wide = "[widescreen]\nnative_wide = true\ngte_game_mode = true\n";

    std::string plain_out;
    const std::vector<Shot> plain = run("render_thread = true\n", false, &plain_out, wide);
    ASSERT_GE(plain.size(), size_t(kBurst) - 2) << plain_out;
    EXPECT_NE(plain_out.find("mod selected fixed display aspect 16:9"), std::string::npos) << plain_out;
    EXPECT_NE(plain_out.find("quenvar: widescreen 16:9 (native-wide"), std::string::npos) << plain_out;
    for (const Shot& s : plain) {
        SCOPED_TRACE("shot " + std::to_string(s.index));
        ASSERT_NEAR(double(s.pic_w) / s.pic_h, 16.0 / 9.0, 0.03) << s.pic_w << "x" << s.pic_h;
        ASSERT_GE(s.margin() - s.pic_x, 20) << "margins beside the 4:3 picture";
        // The mesh is drawn into both margins, not only the 4:3 picture.
        EXPECT_GT(s.mesh_pixels(s.pic_x, s.margin()), 100) << "left margin";
        EXPECT_GT(s.mesh_pixels(s.right_margin(), s.pic_x + s.pic_w), 100) << "right margin";
    }

    for (const char* method : {"redraw", "reprojection"}) {
        SCOPED_TRACE(method);
        std::string out;
        const std::vector<Shot> shots = run_generated(method, &out, wide);
        ASSERT_GE(shots.size(), size_t(kBurst) - 2);

        // Fewer than at 4:3: a wide present takes longer, and on a busy machine some flips leave no
        // time for the frame in between.
        const std::vector<Between> found = betweens(shots);
        ASSERT_GE(found.size(), 3u) << "generated frames between real ones\n" << out;
        int apart = 0;
        for (const Between& b : found) {
            const Shot& g = *b.gen;
            SCOPED_TRACE("shot " + std::to_string(g.index));
            ASSERT_EQ(g.w, b.newer->w);
            ASSERT_EQ(g.pic_w, b.newer->pic_w) << "the generated frame is as wide as the real ones";
            EXPECT_TRUE(g.hud() == b.newer->hud()) << "the HUD is pixel-equal";
            const int l0 = g.pic_x, l1 = g.margin(), r0 = g.right_margin(), r1 = g.pic_x + g.pic_w;
            EXPECT_GT(g.mesh_pixels(l0, l1), 100) << "left margin";
            EXPECT_GT(g.mesh_pixels(r0, r1), 100) << "right margin";
            // The margins show the mesh where it is in between, not a copy of either real frame's.
            apart += (g.mesh_differs(*b.older, l0, l1) > 20 && g.mesh_differs(*b.newer, l0, l1) > 20) ||
                     (g.mesh_differs(*b.older, r0, r1) > 20 && g.mesh_differs(*b.newer, r0, r1) > 20);
        }
        EXPECT_GE(apart * 3, int(found.size())) << "generated frames draw margins of their own";
    }
}
