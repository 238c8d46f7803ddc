#include <gtest/gtest.h>

#include "config/controller_upsert.h"
#include "config/game_options.h"
#include "config/testing_files.h"

using QuenvarV4::GameOption;

namespace {

std::string error_of(const testing_files::ScratchDir& dir, const std::string& text) {
    dir.write("game_options.toml", text);
    try {
        QuenvarV4::load_game_options(dir.path() / "game_options.toml");
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(GameOptionsFile, ReadsOptionsInOrder) {
    testing_files::ScratchDir dir;
    EXPECT_TRUE(QuenvarV4::load_game_options(dir.path() / "none.toml").options.empty());
    dir.write("game_options.toml",
              "[[option]]\nname = \"difficulty\"\naddr = \"0x8001F000\"\nsize = 1\nmax = 3\n"
              "[[option]]\nname = \"layout\"\naddr = \"8001F000\"\nsize = 2\ninit_store_pc = \"80012340\"\nmin = 5\n"
              "[[option]]\nname = \"signed\"\naddr = \"0\"\nsize = 1\nmin = -4\nmax = -4\nextra = true\n");
    auto opts = QuenvarV4::load_game_options(dir.path() / "game_options.toml").options;
    ASSERT_EQ(opts.size(), 3u);
    EXPECT_EQ(opts[0], (GameOption{"difficulty", 0x8001F000u, 1, 0, true, 0, 3}));
    EXPECT_EQ(opts[1], (GameOption{"layout", 0x8001F000u, 2, 0x80012340u, false, 0, 0}));  // min without max: no range
    EXPECT_EQ(opts[2], (GameOption{"signed", 0, 1, 0, true, -4, -4}));
    dir.write("game_options.toml", "title = \"no options\"\n");
    EXPECT_TRUE(QuenvarV4::load_game_options(dir.path() / "game_options.toml").options.empty());
}

TEST(GameOptionsFile, OneBadEntryRejectsTheWholeFile) {
    testing_files::ScratchDir dir;
    const std::string good = "[[option]]\nname = \"ok\"\naddr = \"1\"\nsize = 1\n";
    EXPECT_EQ(error_of(dir, good + "[[option]]\nname = \"wide\"\naddr = \"2\"\nsize = 3\n"),
              "game_options [[option]] 'wide' size must be 1 or 2: 3");
    EXPECT_EQ(error_of(dir, good + "[[option]]\nname = \"r\"\naddr = \"2\"\nsize = 1\nmax = 3\nmin = 5\n"),
              "game_options 'r' max (3) < min (5)");
    EXPECT_EQ(error_of(dir, "[[option]]\nname = \"a\"\naddr = \"zz\"\nsize = 1\n"),
              "config field 'game_options [[option]] 'a' addr': expected hex string, got 'zz' (stoull)");
    EXPECT_EQ(error_of(dir, "[[option]]\nname = \"a\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"q\"\n"),
              "config field 'game_options 'a' init_store_pc': expected hex string, got 'q' (stoull)");
    EXPECT_NE(error_of(dir, "[[option]]\naddr = \"1\"\nsize = 1\n"), "");  // the library's missing-key error
    EXPECT_NE(error_of(dir, "option = 3\n"), "");
    EXPECT_NE(error_of(dir, "[[option]\n"), "");
}

TEST(GameOptionsFile, PersistFileStaysInTheCardFolder) {
    const std::filesystem::path cards = "/data/cards";
    EXPECT_EQ(QuenvarV4::game_options_persist_path(cards, "SLUS-01234"), cards / "SLUS-01234.options");
    EXPECT_EQ(QuenvarV4::game_options_persist_path(cards, ""), cards / "game.options");
    for (const char* bad : {"../x", "a/b", "..", "a\\b", "/etc/passwd"})
        EXPECT_TRUE(QuenvarV4::game_options_persist_path(cards, bad).empty()) << bad;
}

TEST(ControllerUpsert, LineByLineRewrite) {
    struct Case {
        const char* what;
        const char* before;
        bool value;
        const char* after;
    };
    const Case cases[] = {
        {"no table, no final newline", "[game]\nname = \"x\"", true, "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"empty file", "", false, "\n[controller]\nmultitap_analog = false\n"},
        {"compact key line", "[controller]\nmultitap_analog=false\n", true, "[controller]\nmultitap_analog = true\n"},
        {"aligned key line with comment", "[controller]\n  multitap_analog   = false # old\nx = 1\n", true,
         "[controller]\nmultitap_analog = true\nx = 1\n"},
        {"commented line kept", "[controller]\n# multitap_analog = false\n", true,
         "[controller]\n# multitap_analog = false\nmultitap_analog = true\n"},
        {"longer key does not match", "[controller]\nmultitap_analog_x = 1\n", true,
         "[controller]\nmultitap_analog_x = 1\nmultitap_analog = true\n"},
        {"blank lines stay between tables", "[controller]\nmultitap = true\n\n\n[video]\nrenderer = \"opengl\"\n", false,
         "[controller]\nmultitap = true\nmultitap_analog = false\n\n\n[video]\nrenderer = \"opengl\"\n"},
        {"empty table at end of file", "[video]\n[controller]", true, "[video]\n[controller]\nmultitap_analog = true"},
        {"CRLF with the table", "[controller]\r\nmultitap = true\r\n", true, "[controller]\nmultitap = true\nmultitap_analog = true\n"},
        {"CRLF without the table", "[game]\r\nname = 1\r\n", true, "[game]\r\nname = 1\r\n\n[controller]\nmultitap_analog = true\n"},
        {"blanks inside the brackets", "[ controller ]\nmultitap = 1\n", true,
         "[ controller ]\nmultitap = 1\nmultitap_analog = true\n"},
        {"quoted name and a comment", "[\"controller\"] # pads\nmultitap = 1\n[video]\n", false,
         "[\"controller\"] # pads\nmultitap = 1\nmultitap_analog = false\n[video]\n"},
        {"a longer table name is another table", "[controllers]\nx = 1\n", true,
         "[controllers]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
    };
    testing_files::ScratchDir dir;
    for (const Case& c : cases) {
        dir.write("game.toml", c.before);
        EXPECT_TRUE(QuenvarV4::upsert_game_toml_controller_bool(dir.path() / "game.toml", "multitap_analog", c.value)) << c.what;
        EXPECT_EQ(dir.read("game.toml"), c.after) << c.what;
        const toml::value doc = testing_files::toml_doc(dir.read("game.toml"));
        EXPECT_EQ(toml::find<bool>(doc, "controller", "multitap_analog"), c.value) << c.what;
    }
}

// A file whose controller entry cannot take the key without breaking (an array of tables, a dotted
// key at the top level, a second table) is left as it is: the game still starts.
TEST(ControllerUpsert, FilesThatCannotTakeATableAreLeftAlone) {
    const char* const files[] = {
        "[[controller]]\nx = 1\n",
        "[[ controller ]]\nx = 1\n[game]\n",
        "controller.multitap = true\n[game]\nname = 1\n",
        "[controller]\na = 1\n[other]\n[controller]\nmultitap_analog = false\n",
    };
    testing_files::ScratchDir dir;
    for (const char* before : files) {
        dir.write("game.toml", before);
        EXPECT_FALSE(QuenvarV4::upsert_game_toml_controller_bool(dir.path() / "game.toml", "multitap_analog", true))
            << before;
        EXPECT_EQ(dir.read("game.toml"), before);
    }
}

TEST(ControllerUpsert, RefusalsLeaveTheFileAlone) {
    testing_files::ScratchDir dir;
    dir.write("game.toml", "[controller]\nx = 1\n");
    EXPECT_FALSE(QuenvarV4::upsert_game_toml_controller_bool(dir.path() / "game.toml", "", true));
    EXPECT_FALSE(QuenvarV4::upsert_game_toml_controller_bool(dir.path() / "game.toml", nullptr, true));
    EXPECT_EQ(dir.read("game.toml"), "[controller]\nx = 1\n");
    // A missing file is created; successive keys compose.
    auto fresh = dir.path() / "new.toml";
    EXPECT_TRUE(QuenvarV4::upsert_game_toml_controller_bool(fresh, "multitap", true));
    EXPECT_TRUE(QuenvarV4::upsert_game_toml_controller_bool(fresh, "multitap_analog", false));
    EXPECT_EQ(dir.read("new.toml"), "\n[controller]\nmultitap = true\nmultitap_analog = false\n");
    // A folder in the way cannot be read as a file.
    std::filesystem::create_directories(dir.path() / "folder.toml");
    EXPECT_FALSE(QuenvarV4::upsert_game_toml_controller_bool(dir.path() / "folder.toml", "multitap", true));
}
