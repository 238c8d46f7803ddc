// Damaged input must end in an exception with a message, never in a crash or a half-read record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "config/game_config.h"
#include "config/ps_exe.h"
#include "config/toml_reader.h"
#include "config/user_settings.h"
#include "config/testing_files.h"

namespace {

// This text loads without an executable on disk: load_address and text_size are given, so
// bin/MAIN.EXE need not exist in the scratch folder. It mixes strings, arrays, inline tables,
// arrays of tables and numbers, which gives the cuts and edits below many parse states to break.
const char* const kRichGameToml = R"([game]
name = "Demo"
exe = "bin/MAIN.EXE"
load_address = "80010000"
entry_pc = "80010000"
text_size = "2000"
discs = ["disc.cue"]
disc_crc = "1234ABCD"

[netplay]
local_viewport = "vertical_split"
local_viewport_renderer = "projection"
local_viewport_width_sites = ["80012340", "80012344"]

[recompiler]
seeds = "seeds.txt"
hot_funcs = ["80010000"]
[[recompiler.patch]]
id = "p1"
address = "80012340"
expected = "00000000"
replacement = "24020001"

[load_accel.vsync_query]
func = "1"
counter_addr = "2"
gpustat_ptr_addr = "3"
timer1_ptr_addr = "4"
timer1_cache_addr = "5"

[runtime]
memcard_dir = "cards"
[[runtime.warm_cd_routes]]
arm_lba = 16
lbas = [17, 18]

[timing]
guest_cycle_scale = 2
guest_cycle_scale_gate = [{addr = 0x80010000, value = 1}]

[video]
renderer = "software"
internal_resolution = "1080p"
aspect_ratio = "16:9"
bloom = 0.5

[controller]
p1_mode = "digital"
deadzone = 100
)";

// Loads text as game.toml; true when it loaded, false when it threw a std::exception with a message.
bool load_or_throw(const testing_files::ScratchDir& dir, const std::string& text) {
    dir.write("game.toml", text);
    try {
        QuenvarV4::load_game_config(dir.path() / "game.toml");
        return true;
    } catch (const std::exception& e) {
        // The text is printed because an edited input is hard to rebuild from the message alone.
        EXPECT_NE(std::string(e.what()), "") << text;
        return false;
    }
}

}  // namespace

TEST(ConfigFuzz, TruncatedGameDescription) {
    testing_files::ScratchDir dir;
    dir.write(".git", "");
    const std::string full = kRichGameToml;
    // The whole text has to load first; otherwise the cuts below could all stop at the same early
    // error and prove little.
    ASSERT_TRUE(load_or_throw(dir, full));
    // The first cut leaves an empty file. The result is dropped, since a cut may leave a valid
    // description.
    for (size_t cut = 0; cut < full.size(); cut += 3) load_or_throw(dir, full.substr(0, cut));
}

TEST(ConfigFuzz, MutatedGameDescription) {
    testing_files::ScratchDir dir;
    dir.write(".git", "");
    // The fixed seed gives the same texts on each run, so a failing round can be reproduced.
    std::mt19937 rng(1234);
    const std::string full = kRichGameToml;
    const char alphabet[] = "[]{}=\"'#,.\n \\0x7fAZ-+:_\t\r";
    for (int round = 0; round < 400; ++round) {
        std::string text = full;
        int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            size_t at = rng() % text.size();
            switch (rng() % 3) {
                // sizeof counts the terminating zero, and the minus one keeps it from being
                // picked.
                case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
                case 1: text.erase(at, 1 + rng() % 8); break;
                default: text.insert(at, 1, char(rng() % 256)); break;
            }
            // The next edit computes rng() % text.size(), which would divide by zero on an empty
            // text.
            if (text.empty()) text = "x";
        }
        load_or_throw(dir, text);
    }
}

TEST(ConfigFuzz, RandomBytes) {
    testing_files::ScratchDir dir;
    dir.write(".git", "");
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        std::string text(1 + rng() % 300, '\0');
        for (char& c : text) c = char(rng() % 256);
        // Even bytes that happen to be valid TOML, such as a lone comment, must be refused,
        // because they hold no [game] table.
        EXPECT_FALSE(load_or_throw(dir, text));
    }
}

TEST(ConfigFuzz, RandomExecutableImages) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        auto buf = testing_files::make_exe(0x80010000, 0x80010000, 64);
        for (int e = 0; e < 4; ++e) buf[rng() % 0x40] = uint8_t(rng());  // damage the header fields
        // About half the images are also cut to a length from 0 to size - 1, so an empty buffer is
        // possible.
        if (rng() % 2) buf.resize(rng() % buf.size());
        std::string error;
        auto exe = Quenvar::PS1ExeParser::parse_buffer(buf, error);
        if (exe) {
            // Damage may still leave an acceptable image, but then the code must be as long as the
            // header says; less would be a half-read file.
            EXPECT_EQ(exe->code.size(), exe->header.text_size);
        } else {
            EXPECT_NE(error, "");
        }
    }
}

TEST(ConfigFuzz, NestingAndDottedKeysAreBounded) {
    testing_files::ScratchDir dir;
    dir.write(".git", "");
    // A parser that recurses once per level could exhaust its stack at these depths, so the
    // refusal has to come before it descends.
    const std::string deep_array = "a = " + std::string(200000, '[') + std::string(200000, ']') + "\n";
    std::string deep_inline = "a = ";
    for (int i = 0; i < 50000; ++i) deep_inline += "{b = ";
    deep_inline += "1" + std::string(50000, '}') + "\n";
    std::string dotted = "a";
    for (int i = 0; i < 100000; ++i) dotted += ".a";
    // The header has to be built here, before " = 1" turns the same 100001-part name into a key.
    const std::string header = "[" + dotted + "]\n";
    dotted += " = 1\n";
    std::string inline_dotted = "t = {";
    // 100 times "k." and a final "k" make 101 parts, this time inside an inline table.
    for (int i = 0; i < 100; ++i) inline_dotted += "k.";
    inline_dotted += "k = 1}\n";
    for (const std::string* text : std::initializer_list<const std::string*>{&deep_array, &deep_inline, &dotted, &header, &inline_dotted}) {
        dir.write("game.toml", *text);
        try {
            QuenvarV4::load_game_config(dir.path() / "game.toml");
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("TOML syntax error in " + (dir.path() / "game.toml").string() + ": ", 0), 0u)
                << e.what();
        }
        // The settings reader gets the same file but must report the failure in its result instead
        // of throwing.
        EXPECT_TRUE(QuenvarV4::load_user_settings(dir.path() / "game.toml").parse_failed);
    }
}

TEST(ConfigFuzz, LimitsLeaveOrdinaryFilesAlone) {
    const std::string ok = R"(# [[[[ a comment with [brackets] and.dots.everywhere
[game]
name = "a.b.c.d [x] {y} \" # not a comment"
"quoted.key.with.dots" = 'literal [[[ ]]] '
notes = """
multi [[[[ line {{{{ with.many.dots.in.text
"""
raw = '''[[[[['''
nested = [[1, 2], [3, [4, [5]]]]
table = {a = {b = {c = 1}}, d.e.f = 2}
lines = [
  "x.y.z",
  [1.5, 2.5, 3.5],
]
[a.b.c.d.e.f]
x.y.z = 1
[[arr.of.tables]]
v = 1.0e10
)";
    // Brackets and dots inside comments and the four TOML string forms must not count towards the
    // limits.
    EXPECT_NO_THROW(QuenvarV4::check_toml_limits(ok));
    std::string nested64 = "a = " + std::string(64, '[') + std::string(64, ']');
    EXPECT_NO_THROW(QuenvarV4::check_toml_limits(nested64));
    // 64 levels pass and 65 fail, which pins the limit from both sides.
    EXPECT_THROW(QuenvarV4::check_toml_limits("a = " + std::string(65, '[') + std::string(65, ']')),
                 QuenvarV4::TomlLimitError);
    std::string parts64 = "k";
    // Starting from one "k", the 63 additions make 64 parts; the ".k" appended further down makes
    // the refused 65th.
    for (int i = 1; i < 64; ++i) parts64 += ".k";
    EXPECT_NO_THROW(QuenvarV4::check_toml_limits(parts64 + " = 1"));
    EXPECT_THROW(QuenvarV4::check_toml_limits(parts64 + ".k = 1"), QuenvarV4::TomlLimitError);
    // The sample must also be real TOML, or passing the limit check would say nothing about
    // ordinary files.
    EXPECT_NO_THROW(testing_files::toml_doc(ok));
}

// The fuzz input that found the parser reading past its buffer: one invalid UTF-8 byte inside a
// literal string. It, and any other invalid sequence, is refused before parsing, naming the line.
TEST(ConfigFuzz, InvalidUtf8IsRefusedWithItsLine) {
    testing_files::ScratchDir dir;
    dir.write(".git", "");
    std::ifstream fixture(QUENVAR_SOURCE_DIR "/tests/config/fuzz/literal_string_invalid_utf8.toml", std::ios::binary);
    const std::string found((std::istreambuf_iterator<char>(fixture)), {});
    // Stops the test if the fixture is missing or a tool has re-encoded its three bytes.
    ASSERT_EQ(found, "'\x92'");
    struct Case {
        std::string text;
        const char* line;
    } cases[] = {
        {found, "line 1: invalid UTF-8"},
        {"[game]\nname = \"ok \xC3\xA9\"\nexe = 'bad \xC3'\n", "line 3: invalid UTF-8"},  // cut short
        {"a = \"\xC0\xAF\"\n", "line 1: invalid UTF-8"},                                 // overlong
        {"# \xED\xA0\x80 surrogate\n", "line 1: invalid UTF-8"},
        {"a = 1\n\nb = \"\xF4\x90\x80\x80\"\n", "line 3: invalid UTF-8"},              // past U+10FFFF
    };
    for (const Case& c : cases) {
        dir.write("game.toml", c.text);
        try {
            QuenvarV4::load_game_config(dir.path() / "game.toml");
            ADD_FAILURE() << "loaded " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
        }
        const QuenvarV4::UserSettings s = QuenvarV4::load_user_settings(dir.path() / "game.toml");
        EXPECT_TRUE(s.parse_failed);
        EXPECT_NE(s.parse_error.find(c.line), std::string::npos) << s.parse_error;
    }
    // Valid text of every length passes.
    EXPECT_NO_THROW(QuenvarV4::check_toml_utf8("a = \"\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x8E\xAE\"\n"));
}

// A file past the size limit is refused from its size alone, before it is read.
TEST(ConfigFuzz, OversizedFileIsRefusedBeforeReading) {
    testing_files::ScratchDir dir;
    dir.write(".git", "");
    const auto path = dir.write("settings.toml", "renderer = 1\n");
    // One byte over the limit is enough to be refused.
    std::filesystem::resize_file(path, QuenvarV4::kTomlMaxFileBytes + 1);  // sparse: nothing to allocate
    try {
        QuenvarV4::parse_toml_file(path);
        ADD_FAILURE() << "parsed";
    } catch (const QuenvarV4::TomlLimitError& e) {
        // The zero bytes added by the resize would fail a parse as well, so the exception type and
        // this wording show that the size was the reason.
        EXPECT_NE(std::string(e.what()).find("bytes (at most"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(QuenvarV4::load_user_settings(path).parse_failed);
    // 13 + 1048576 + 1 bytes, a little over 1 MiB, must still be accepted.
    dir.write("settings.toml", "renderer = 1\n" + std::string(1024 * 1024, '#') + "\n");
    EXPECT_NO_THROW(QuenvarV4::parse_toml_file(path));
}
