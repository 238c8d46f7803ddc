// A texture pack on a console program of our own, as a pack author and a player use it: the program
// (tests/guest/textured_screen.c) uploads one texture once and tiles the screen with it every frame.
// Its dump is named from the texture's hash, a replacement of either layout fills the OpenGL window
// at twice the scale, and a state saved with the pack open loads back still replaced, although the
// program never sends the texture again.
#include <gtest/gtest.h>
#define XXH_INLINE_ALL  // header-only, so this test links no library for it
#include <xxhash.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_run.h"
#include "tests/support/png_write.h"
#include "tools/mkdisc/disc_builder.h"
#include "x_game_run.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSize = 64;

// The program's texel, from its description: red across (odd), green down, blue a 4x4 checker.
uint16_t texel(uint32_t x, uint32_t y) {
    const uint32_t r = (x / 2) | 1, g = y / 2, b = ((x / 4 + y / 4) % 2) ? 31 : 4;
    return uint16_t(r + g * 32 + b * 1024);
}

std::vector<uint16_t> texture() {
    std::vector<uint16_t> t;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) t.push_back(texel(x, y));
    return t;
}

// The replacements-folder name: XXH3 over the upload's bytes, low byte first.
std::string dump_name() {
    std::vector<uint8_t> bytes;
    for (uint16_t w : texture()) bytes.push_back(uint8_t(w)), bytes.push_back(uint8_t(w >> 8));
    char name[128];
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-64x64-0-0-64x64.png", XXH3_64bits(bytes.data(), bytes.size()));
    return name;
}

// The first layout's name: CRC-32 (reflected, 0xEDB88320) over the same bytes, bit by bit.
std::string crc_name() {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint16_t w : texture())
        for (uint8_t byte : {uint8_t(w), uint8_t(w >> 8)}) {
            crc ^= byte;
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    char name[40];
    std::snprintf(name, sizeof name, "%08X-00000000.png", ~crc);
    return name;
}

// Magenta and cyan alternating pixel by pixel: detail no 1x texture has.
void write_replacement(const fs::path& path) {
    std::vector<uint8_t> hd(128 * 128 * 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            uint8_t* p = &hd[(size_t(y) * 128 + x) * 4];
            const bool m = (x + y) & 1;
            p[0] = m ? 255 : 0, p[1] = m ? 0 : 255, p[2] = 255, p[3] = 255;
        }
    fs::create_directories(path.parent_path());
    png_write::rgba(path, 128, 128, hd);
}

// Horizontal neighbours that go magenta then cyan, as a share of the picture's pairs.
double alternating_share(const fs::path& png) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return -1.0;
    size_t hits = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            const unsigned char* a = px + (size_t(y) * w + x) * 3;
            const unsigned char* b = a + 3;
            hits += a[0] > a[1] + 60 && b[1] > b[0] + 60 && a[2] > 60 && b[2] > 60;
        }
    stbi_image_free(px);
    return double(hits) / (double(w - 1) * h / 2);
}

class HdGuest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name());
        for (char& c : name)
            if (c == '/') c = '_';
        dir = fs::temp_directory_path() / ("quenvar_hd_guest_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(QUENVAR_PROGRAM_PATH, dir / "quenvar");
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, dir / "QuenvarBIOS.rom");
        std::ifstream f(TEXTURED_SCREEN_EXE, std::ios::binary);
        const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        QuenvarV4::mkdisc::DiscLayout layout;
        const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("TEX.EXE");
        layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
        layout.files.push_back({"", "TEX.EXE", exe});
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), "Tex", &error)) << error;
        write("settings.toml", "[video]\nwindow_width = 640\nantialiasing = false\ninternal_resolution = 480\n");
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    void write(const std::string& rel, const std::string& text) const { std::ofstream(dir / rel, std::ios::binary) << text; }
    child_run::Result run(const std::vector<std::string>& args, std::vector<std::string> env) const {
        std::vector<std::string> argv = {(dir / "quenvar").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back(std::string("DISPLAY=") + std::getenv("DISPLAY"));
        return child_run::run(dir, argv, child_run::clean_environment(env), std::chrono::seconds(120));
    }
    fs::path pack() const { return dir / "texture-pack"; }
};

TEST_F(HdGuest, TheUploadIsDumpedUnderItsHashWithItsColours) {
    fs::create_directories(pack());
    write("texture-pack/config.yaml", "DumpC16Textures: true\n");
    const auto r = run({"--headless", "--disc", (dir / "Tex.cue").string()}, {"PSX_HD_TEXTURE_DUMP=1", "PSX_EXIT_AFTER_FRAMES=200"});
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(pack() / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u) << "one upload, dumped once\n" << r.output;
    EXPECT_EQ(dumps[0].filename().string(), dump_name());
    EXPECT_NE(r.output.find(", 1 textures dumped"), std::string::npos) << r.output;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(dumps[0].c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, int(kSize));
    ASSERT_EQ(h, int(kSize));
    int worst = 0;
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x) {
            const uint16_t t = texel(x, y);
            const int want[3] = {(t & 31) * 255 / 31, (t >> 5 & 31) * 255 / 31, (t >> 10 & 31) * 255 / 31};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(px[(y * kSize + x) * 4 + c]) - want[c]));
            EXPECT_EQ(px[(y * kSize + x) * 4 + 3], 255);
        }
    stbi_image_free(px);
    EXPECT_LE(worst, 8) << "each 5-bit channel widened to 8 bits";
}

// Either layout, named as its tools name it, replaces every tile of the screen in the window.
TEST_F(HdGuest, AReplacementInEitherLayoutFillsTheWindow) {
    struct Layout {
        const char* what;
        std::string file;
        bool hashes_ini;
        const char* format_line;
    };
    const Layout layouts[] = {
        {"replacements folder", "replacements/" + dump_name(), false, "1 replacements"},
        {"Hashes.ini pack", crc_name(), true, "1 replacements"},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        fs::remove_all(pack());
        fs::create_directories(pack());
        if (l.hashes_ini) write("texture-pack/Hashes.ini", "");
        write_replacement(pack() / l.file);
        const fs::path shot = dir / "shot.png";
        fs::remove(shot);
        const auto r = run({"--disc", (dir / "Tex.cue").string(), "--renderer", "opengl"},
                           {"PSX_EXIT_AFTER_FRAMES=202", "PSX_SHOT_FRAME=200", "PSX_SHOT_PATH=" + shot.string()});
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("quenvar: texture pack '" + pack().string() + "': " + l.format_line), std::string::npos)
            << r.output;
        EXPECT_GT(alternating_share(shot), 0.9) << r.output;
    }
}

// The program uploads its texture only once, at its start. A state saved later with a Hashes.ini pack
// open, loaded by a new run before the program starts again, draws from the replacement at once: the
// slot's residency file carries the pack's upload tracking. (A replacements-folder pack keeps no
// tracking in a slot; it relearns from the next upload.)
TEST_F(HdGuest, AStateSavedWithThePackOpenLoadsBackStillReplaced) {
    x_game_run::XKeys keys;
    if (!keys.ready()) GTEST_SKIP() << "no X test extension";
    write("game.toml", "[game]\nname = \"Textured\"\nexe = \"TEX.EXE\"\ndisc = \"Tex.cue\"\nload_address = \"80010000\"\n"
                       "text_size = \"1000\"\n[recompiler]\nseeds = \"seeds.txt\"\n");
    fs::create_directories(pack());
    write("texture-pack/Hashes.ini", "");
    write_replacement(pack() / crc_name());
    std::string saving;
    {
        x_game_run::GameRun game;
        game.program = (dir / "quenvar").string();
        game.start(dir, {"--game", "game.toml", "--renderer", "opengl"});
        ASSERT_TRUE(game.wait_for_text("tty: quenvar bios: boot cdrom:\\TEX.EXE;1", 60)) << x_game_run::read_file(game.out);
        // Keys reach the game once its window shows the program's picture (the replaced tiles).
        bool shown = false;
        for (int i = 0; i < 120 && !shown; ++i) {
            x_game_run::XScreenshot screen;
            shown = screen.take(keys.x11, keys.display) && screen.count_near(1.0f, 0.0f, 1.0f, 40) > 20000;
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        ASSERT_TRUE(shown) << x_game_run::read_file(game.out);
        for (const char* k : {"F7", "3", "s"}) keys.press(k);
        ASSERT_TRUE(game.wait_for_text("savestate: SAVED slot 2", 60)) << x_game_run::read_file(game.out);
        saving = x_game_run::read_file(game.out);
    }
    const fs::path shot = dir / "loaded.png";
    const auto r = run({"--game", "game.toml", "--renderer", "opengl"},
                       {"PSX_LOAD_SLOT=2", "PSX_EXIT_AFTER_FRAMES=62", "PSX_SHOT_FRAME=60", "PSX_SHOT_PATH=" + shot.string()});
    ASSERT_EQ(r.status, 0) << r.output;
    const size_t loaded = r.output.find("savestate: LOADED slot 2");
    ASSERT_NE(loaded, std::string::npos) << saving << "\n----\n" << r.output;
    EXPECT_EQ(r.output.find("boot cdrom:\\TEX.EXE", loaded), std::string::npos) << "the program does not start again";
    EXPECT_GT(alternating_share(shot), 0.9) << r.output;

    // Without the residency file beside the slot nothing says what the VRAM holds: the game's own
    // texture is drawn.
    size_t removed = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".hdres") removed += fs::remove(e.path());
    ASSERT_EQ(removed, 1u);
    const auto bare = run({"--game", "game.toml", "--renderer", "opengl"},
                          {"PSX_LOAD_SLOT=2", "PSX_EXIT_AFTER_FRAMES=62", "PSX_SHOT_FRAME=60", "PSX_SHOT_PATH=" + shot.string()});
    ASSERT_EQ(bare.status, 0) << bare.output;
    ASSERT_NE(bare.output.find("savestate: LOADED slot 2"), std::string::npos) << bare.output;
    EXPECT_LT(alternating_share(shot), 0.01) << bare.output;
}

}  // namespace
