#include <gtest/gtest.h>

#include <stdexcept>

#include "config/testing_files.h"
#include "config/value_readers.h"

using namespace QuenvarV4;

TEST(ParseHex, ConversionRulesAndMessage) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    const Case ok[] = {{"80010000", 0x80010000}, {"0x80010000", 0x80010000}, {"0X1f", 0x1F},
                       {"  1234", 0x1234},        {"12zz", 0x12}, {"0x", 0},             {"123456789", 0x23456789}};
    for (const Case& c : ok) EXPECT_EQ(uint32_t(parse_hex(c.text, "game.load_address")), c.value) << c.text;

    for (const char* bad : {"zz", "", "   ", "-", "1ffffffffffffffff0"}) {
        try {
            parse_hex(bad, "game.load_address");
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            std::string prefix = std::string("config field 'game.load_address': expected hex string, got '") + bad + "' (";
            EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
        }
    }
}

TEST(DeriveOutStem, OneSuffixWithoutRegardToCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"MAIN.EXE", "MAIN"}, {"track.Bin", "track"}, {"game.iso", "game.iso"}, {"exe", "exe"},
        {".exe", ""},         {"a.exe.bin", "a.exe"}, {"bin", "bin"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(derive_out_stem(in), out) << in;
}

TEST(PadModes, GameAndSettingsSpellings) {
    struct Case {
        const char* text;
        int game;  // -1: throws
        int settings;
    };
    const Case cases[] = {{"analog", 1, 1}, {"DiGiTaL", 2, 2}, {"hybrid", -1, 1}, {"HYBRID", -1, 1},
                          {" digital", 7, 7}, {"", 7, 7},       {"foo", 7, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(pad_mode_from_settings_string(c.text, 7), c.settings) << c.text;
        if (c.game < 0) {
            try {
                pad_mode_from_string(c.text, 7);
                ADD_FAILURE() << c.text;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(),
                             "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
                             "not a game.toml value. Use \"analog\" or \"digital\" here.");
            }
        } else {
            EXPECT_EQ(pad_mode_from_string(c.text, 7), c.game) << c.text;
        }
    }
    EXPECT_STREQ(pad_mode_to_string(0), "analog");
    EXPECT_STREQ(pad_mode_to_string(1), "analog");
    EXPECT_STREQ(pad_mode_to_string(2), "digital");
}

TEST(ResolutionWords, PresetsAndLineCounts) {
    struct Case {
        const char* text;
        int value;  // 0: refused
    };
    const Case cases[] = {{"native", 1}, {"NATIVE", 1}, {"4K", 2160},  {"Display", -1}, {"1080", 1080},
                          {"1080p", 1080}, {"1080P", 1080}, {"8640", 8640}, {"2", 2},        {"8641", 0},
                          {"1", 0},       {"0", 0},       {" 720", 0},   {"720 ", 0},      {"+720", 0},
                          {"", 0},        {"4k 2", 0},    {"99999999999999", 0}};
    for (const Case& c : cases) {
        int out = 12345;
        int ok = psx_ir_parse(c.text, &out);
        EXPECT_EQ(ok, c.value != 0) << c.text;
        EXPECT_EQ(out, c.value != 0 ? c.value : 12345) << c.text;
    }
    int out = 0;
    EXPECT_EQ(psx_ir_parse(nullptr, &out), 0);
}

TEST(AspectRatio, AcceptedShapes) {
    const std::pair<const char*, bool> cases[] = {
        {"4:3", true},   {"16:9", true}, {"21:9", true},  {"32:9", true}, {"16:10", true}, {"3:2", true},
        {"5:4", false},  {"3:4", false}, {"33:9", false}, {"100:1", false}, {"0:1", false}, {"16/9", false},
        {":9", false},   {"16:", false}, {"16:9:1", false}, {"16:9x", false},
    };
    for (auto [text, ok] : cases) {
        int w = -1, h = -1;
        EXPECT_EQ(parse_aspect_ratio(text, w, h), ok) << text;
        if (!ok) {
            EXPECT_EQ(w, -1) << text;
        }
    }
    int w = 0, h = 0;
    ASSERT_TRUE(parse_aspect_ratio("16:10", w, h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 10);
}

TEST(FmvFilterWords, CaseMatters) {
    int out = -1;
    EXPECT_TRUE(video_fmv_filter_parse("bicubic", out));
    EXPECT_EQ(out, 3);
    out = -1;
    EXPECT_FALSE(video_fmv_filter_parse("Bilinear", out));
    EXPECT_EQ(out, -1);
}

TEST(TomlNumber, IntegersConvertOtherTypesFail) {
    auto doc = testing_files::toml_doc("i = 2\nf = 2.5\ns = \"2\"\n");
    EXPECT_EQ(toml_number(doc, "i"), 2.0);
    EXPECT_EQ(toml_number(doc, "f"), 2.5);
    EXPECT_THROW(toml_number(doc, "s"), toml::type_error);
}

TEST(ProjectRoot, MarkersAndDepthLimit) {
    testing_files::ScratchDir dir;
    const auto& base = dir.path();
    auto deep = base / "a/b/c/d/e/f/g/h/i";
    std::filesystem::create_directories(deep);
    dir.write("a/.git", "");
    // /a lies eight folders above the file's folder: out of reach.
    EXPECT_EQ(find_project_root(deep / "game.toml"), deep);
    dir.write("a/b/c/CMakeLists.txt", "");
    EXPECT_EQ(find_project_root(deep / "game.toml"), base / "a/b/c");
    // The licence marker is looked for in the file's own folder only, and wins over any parent marker.
    dir.write("a/b/c/d/e/f/g/h/i/licenses/quenvar-LICENSE", "");
    EXPECT_EQ(find_project_root(deep / "game.toml"), deep);
    dir.write("a/b/c/d/e/f/g/h/licenses/quenvar-LICENSE", "");
    EXPECT_EQ(find_project_root(base / "a/b/c/d/e/f/g/h/x/game.toml"), base / "a/b/c");
}

TEST(ProjectRoot, RelativePathUsesTheWorkingFolder) {
    testing_files::ScratchDir dir;
    dir.write("proj/.gitignore", "");
    std::filesystem::create_directories(dir.path() / "proj/sub");
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path() / "proj/sub");
    auto root = find_project_root("game.toml");
    std::filesystem::current_path(saved);
    EXPECT_EQ(std::filesystem::weakly_canonical(root), std::filesystem::weakly_canonical(dir.path() / "proj"));
}
