// The on-screen font: UTF-8 read a character at a time, and a glyph for every character of every text
// the program puts on screen.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/present/osd/osd.h"

namespace fs = std::filesystem;

namespace {

TEST(OsdFont, Utf8IsReadACharacterAtATime) {
    const struct {
        const char* bytes;
        int len;
        uint32_t code;
        int used;
    } cases[] = {
        {"A", 1, 0x41, 1},
        {"\xC3\xB3", 2, 0xF3, 2},             // o with acute
        {"\xE2\x80\x94", 3, 0x2014, 3},       // em dash
        {"\xF0\x9F\x98\x80", 4, 0x1F600, 4},  // outside the basic plane
        {"\xE2\x80", 2, 0xFFFD, 1},           // cut short by the line's end
        {"\xE2\x41\x41", 3, 0xFFFD, 1},       // not a continuation byte
        {"\xC0\xAF", 2, 0xFFFD, 1},           // overlong form of '/'
        {"\xED\xA0\x80", 3, 0xFFFD, 1},       // a surrogate
        {"\x80", 1, 0xFFFD, 1},               // a lone continuation byte
    };
    for (const auto& c : cases) {
        uint32_t code = 0;
        EXPECT_EQ(osd_utf8_next(c.bytes, c.len, &code), c.used) << c.bytes;
        EXPECT_EQ(code, c.code) << c.bytes;
    }
    EXPECT_EQ(osd_text_cells("Rewind is off \xE2\x80\x94 on", 20), 18);
}

// A character the font has is drawn with its own glyph in one cell: the em dash is a bar, not "???".
TEST(OsdFont, AWideCharacterTakesOneCellWithItsGlyph) {
    host_osd_reset();
    host_osd_push("a\xE2\x80\x94" "b", 1000);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    ASSERT_TRUE(host_osd_image(&px, &w, &h));
    EXPECT_EQ(w, 16 * 3 + 8);
    const uint8_t* dash = osd_font_glyph(0x2014);
    ASSERT_NE(dash, nullptr);
    // Row 3 of the second cell is lit across, as the glyph says, and its row 0 is not.
    const uint32_t lit = px[(4 + 2 * 3) * w + 4 + 16 + 2 * 4];
    const uint32_t dark = px[4 * w + 4 + 16 + 2 * 4];
    EXPECT_NE(lit, dark);
    EXPECT_EQ(osd_font_glyph(0x4E00), nullptr);
    host_osd_reset();
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every string literal of every source file that puts text on screen (outside log lines and
// comments) is drawable: each of its characters has a glyph.
TEST(OsdFont, EveryTextTheProgramShowsHasItsGlyphs) {
    const fs::path root(QUENVAR_SOURCE_DIR);
    const char* const kOsdCalls[] = {"host_osd_push(", "host_osd_set_status(", "host_osd_set_diagnostics(",
                                     "psx_frontend_on_savestate_refused(", "ops_.notice("};
    const std::regex literal("\"((?:[^\"\\\\\n]|\\\\.)*)\"");  // a literal ends on its line
    size_t files = 0, texts = 0;
    std::string missing;
    for (const char* folder : {"host", "savestate", "sio", "mod_system", "netplay", "launcher/menu", "debug", "core"}) {
        for (const auto& e : fs::recursive_directory_iterator(root / folder)) {
            if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
            const std::string text = slurp(e.path());
            bool shows = false;
            for (const char* call : kOsdCalls) shows = shows || text.find(call) != std::string::npos;
            if (!shows) continue;
            ++files;
            // Statements, roughly: log lines (printf, fprintf, puts) and comments are not shown.
            std::string code;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text.compare(i, 2, "//") == 0) {
                    i = text.find('\n', i);
                    if (i == std::string::npos) break;
                }
                code += text[i];
            }
            std::stringstream statements(code);
            for (std::string st; std::getline(statements, st, ';');) {
                if (std::regex_search(st, std::regex("(^|[^n])printf\\(|fputs\\(|puts\\(|fmt::"))) continue;
                for (std::sregex_iterator it(st.begin(), st.end(), literal), end; it != end; ++it) {
                    const std::string s = (*it)[1].str();
                    ++texts;
                    for (int at = 0; at < int(s.size());) {
                        uint32_t c = 0;
                        at += osd_utf8_next(s.data() + at, int(s.size()) - at, &c);
                        if (c < 32) continue;
                        if (!osd_font_glyph(c))
                            missing += fs::relative(e.path(), root).string() + ": \"" + s + "\"\n";
                    }
                }
            }
        }
    }
    EXPECT_GE(files, 5u) << "the walk found the files that show texts";
    EXPECT_GT(texts, 20u);
    EXPECT_EQ(missing, "") << "characters the on-screen font lacks";
}

}  // namespace
