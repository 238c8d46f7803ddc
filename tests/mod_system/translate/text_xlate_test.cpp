// Text translation: the tables read from the translations folder in the chosen language, a
// Shift-JIS message in an argument register swapped for its translation, fixed RAM patches, VRAM
// patches on covering uploads only, and the diagnostics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/bus_fixture.h"
#include "core/fntrace.h"
#include "core/hooks/mod_hooks.h"
#include "gpu/recording_backend.h"
#include "mod_system/translate/text_xlate.h"
#include "mod_system/translate/xlate_state.h"
#include "support/scratch_folder.h"

using namespace QuenvarV4::xlate;

namespace {

// The message hash written out from its definition: FNV-1a, 64-bit, with this system's basis.
uint64_t fnv(const std::vector<uint8_t>& bytes) {
    // Each byte is XORed in before the multiply, which is what makes this FNV-1a and not FNV-1,
    // and the product wraps modulo 2^64. The result has to equal the table's keys, so callers pass
    // the message bytes without a terminating NUL.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

std::string stats() {
    // A text longer than 4095 characters would be cut here. The result is a std::string, so it
    // stays valid after the next query.
    char buffer[4096];
    text_xlate_debug_json("stats", buffer, sizeof buffer);
    return buffer;
}

class TextXlate : public ::testing::Test {
protected:
    // PSX_LANG is cleared first because a value exported in the shell would override the language
    // each test hands to load(). Guest memory is then set up from a scratch BIOS file of the full
    // ROM size, so the tests can write messages at RAM addresses.
    void SetUp() override {
        ::unsetenv("PSX_LANG");
        bios_ = bus_test_write_file("xlatebios", PSX_BIOS_ROM_BYTES);
        psx_ram_reset_size_request();
        memory_init(bios_.c_str());
        std::filesystem::create_directories(dir());
        rec::install();
    }
    void TearDown() override {
        ::unsetenv("PSX_LANG");
        // The tables have to go before the init below. The translator's state is shared by the
        // whole process, so reading a folder that still held them would leave their entries armed
        // for the next test.
        std::filesystem::remove_all(dir());
        text_xlate_init(folder_.dir().string().c_str(), "en");  // an empty folder: nothing armed
        std::remove(bios_.c_str());
    }
    // text_xlate_init gets the parent folder, while the tables must lie in this subfolder to be
    // found.
    std::filesystem::path dir() const { return folder_.dir() / "translations"; }
    void put(const std::string& name, const std::string& text) { ScratchFolder::put((dir() / name).string(), text); }
    // Loads the folder and returns the summary line.
    std::string load(const char* lang) {
        // The summary is printed to stderr, so the capture has to surround the init call. The
        // result holds everything printed meanwhile, and the tests therefore search it for a part.
        testing::internal::CaptureStderr();
        text_xlate_init(folder_.dir().string().c_str(), lang);
        return testing::internal::GetCapturedStderr();
    }
    ScratchFolder folder_{"xlate"};
    std::string bios_;
};

TEST(TextXlateHex, PairsOfDigitsInEitherCaseAndNothingForAnyOtherCharacter) {
    EXPECT_EQ(hex_to_bytes("0A0b"), hex_to_bytes("0a0B"));
    EXPECT_EQ(hex_to_bytes("0A0b"), (std::vector<uint8_t>{0x0A, 0x0B}));
    // A lone last digit is dropped: "0A0" yields the single byte 0x0A.
    EXPECT_EQ(hex_to_bytes("0A0"), (std::vector<uint8_t>{0x0A}));
    // A bad character discards the whole result, including the valid 0A in front of the space.
    EXPECT_TRUE(hex_to_bytes("0A 0B").empty());
    EXPECT_TRUE(hex_to_bytes("A").empty());
    // Halfwords are little-endian: the bytes 00 80 1F 00 become 0x8000 and 0x001F.
    EXPECT_EQ(hex_to_halfwords("00801F00"), (std::vector<uint16_t>{0x8000, 0x001F}));
    EXPECT_TRUE(hex_to_halfwords("008011").empty()) << "an odd number of bytes";
    EXPECT_EQ(message_hash(reinterpret_cast<const uint8_t*>("ABC"), 3), fnv({'A', 'B', 'C'}));
}

TEST_F(TextXlate, TheLanguageChoosesEachTextAndPsxLangOverridesTheLauncher) {
    // Of this file only 8341 and 8342 load. 8343 has neither the chosen language nor English, and
    // the space spoils the hex of 83 44. The patch would run to x = 1025, past the 1024-pixel
    // width of VRAM, and has no pixels; the label has three source bytes for a width of 2.
    put("a.toml",
        "[[entry]]\nsrc_hex = \"8341\"\nfr = \"Bonjour\"\nen = \"Hello\"\n"
        "[[entry]]\nsrc_hex = \"8342\"\nen = \"Only\"\n"
        "[[entry]]\nsrc_hex = \"8343\"\nja = \"x\"\n"
        "[[entry]]\nsrc_hex = \"83 44\"\nen = \"spaced\"\n"
        "[[vram_patch]]\nx = 1000\ny = 0\nw = 25\nh = 1\n"
        "[[glyph_label]]\naddr = 0x80001000\nsrc_hex = \"414243\"\nwidth = 2\nen = \"A\"\n");
    put("b.toml", "[[entry]]\nsrc_hex = \"8341\"\nfr = \"Salut\"\n");
    // This file breaks off inside its table header and d.txt has another extension, so the summary
    // counts two files.
    put("c.toml", "[[entry\nthis is not toml");
    put("d.txt", "[[entry]]\nsrc_hex = \"8345\"\nen = \"not a table file\"\n");
    ::setenv("PSX_LANG", "fr", 1);
    const std::string line = load("de");
    EXPECT_NE(line.find("[xlate] loaded 3 entries + 0 glyph-labels + 0 vram-patches + 0 msg-inplace from 2 file(s) in "),
              std::string::npos)
        << line;
    EXPECT_NE(line.find("(lang=fr apply=on)"), std::string::npos) << line;
    State& s = state();
    {
        // The table is read under the state's mutex. The enclosing block releases it before the
        // next call into the translator, since a std::mutex must not be locked twice by one
        // thread.
        std::lock_guard<std::mutex> lock(s.mtx);
        // Three entries were loaded but two keys remain, because 8341 occurs in both files. The
        // assert ends the test on any other size, before at() can throw on an empty table.
        ASSERT_EQ(s.table.size(), 2u);
        EXPECT_EQ(s.table.at(fnv({0x83, 0x41})).text, "Salut") << "b.toml is read after a.toml and wins";
        // 8342 has no French text, so the English one stands in.
        EXPECT_EQ(s.table.at(fnv({0x83, 0x42})).text, "Only");
    }
    testing::internal::CaptureStderr();
    text_xlate_set_language("de");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "PSX_LANG stays in force: no reload";
    EXPECT_NE(stats().find("\"lang\":\"fr\""), std::string::npos);

    ::unsetenv("PSX_LANG");
    const std::string off = load("off");
    // The two counted are 8341 and 8342 of a.toml, by their English texts.
    EXPECT_NE(off.find("loaded 2 entries"), std::string::npos) << "entries still load for the inventory (b.toml has no en)";
    EXPECT_NE(off.find("apply=off"), std::string::npos) << off;
}

TEST_F(TextXlate, AShiftJisMessageInA0IsSwappedForATranslatedCopyBelowTheStack) {
    // "テスト" in Shift-JIS, NUL-terminated, at 0x80020000.
    const std::vector<uint8_t> message = {0x83, 0x65, 0x83, 0x58, 0x83, 0x67};
    put("m.toml", "[[entry]]\nsrc_hex = \"836583588367\"\nen = \"Ok!\"\n");
    load("en");
    for (size_t i = 0; i < message.size(); ++i) psx_write_byte(0x80020000u + uint32_t(i), message[i]);
    // The NUL ends the message in RAM, but src_hex leaves it out: the lookup covers the six bytes
    // before it.
    psx_write_byte(0x80020006u, 0);
    CPUState cpu{};
    cpu.gpr[4] = 0x80020000u;
    cpu.gpr[5] = 0x80020001u;  // mid-character: another message, with no translation
    cpu.gpr[29] = 0x801FFF0Cu;
    // Hits are compared with the count before the call, so earlier tests do not matter.
    const uint64_t hits = state().hits;
    text_xlate_on_dispatch(&cpu, 0x80030000u);
    // 0x801FFF0C rounds down to 0x801FFF08, and 0x900 less gives 0x801FF608. The stack grows
    // downwards, so the copy lies clear of the frames in use above the stack pointer.
    const uint32_t copy = (0x801FFF0Cu & ~7u) - 0x900u;
    ASSERT_EQ(cpu.gpr[4], copy);
    EXPECT_EQ(state().hits, hits + 1);
    // ASCII letters map to two-byte codes by offset: O is 14 after A, so 0x8260 + 14 = 0x826E, and
    // k is 10 after a, so 0x8281 + 10 = 0x828B. The terminator stays a single zero byte.
    const std::vector<uint8_t> want = {0x82, 0x6E, 0x82, 0x8B, 0x81, 0x49, 0x00};  // full-width O, k, !
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(psx_read_byte(copy + uint32_t(i)), want[i]) << i;
    for (size_t i = 0; i < message.size(); ++i)
        EXPECT_EQ(psx_read_byte(0x80020000u + uint32_t(i)), message[i]) << "the game's own copy stays";

    // The copy itself is never taken for a message again.
    cpu.gpr[4] = copy;
    text_xlate_on_dispatch(&cpu, 0x80030000u);
    EXPECT_EQ(cpu.gpr[4], copy);
    EXPECT_EQ(state().hits, hits + 1);
}

// The dispatch trace calls the translator only while it has work: a table loaded at run time swaps
// the next message a dispatch passes, and a language with nothing to apply (nor capture) leaves the
// dispatches alone again.
TEST_F(TextXlate, TheDispatchTraceFollowsATableLoadedAndDroppedAtRunTime) {
    const std::vector<uint8_t> message = {0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x00};
    for (size_t i = 0; i < message.size(); ++i) psx_write_byte(0x80020000u + uint32_t(i), message[i]);
    CPUState cpu{};
    cpu.gpr[29] = 0x801FFF0Cu;
    const uint32_t copy = (0x801FFF0Cu & ~7u) - 0x900u;
    // The steps build on each other, because the table written in the second one stays on disk.
    // The third therefore shows that "off" disarms the dispatches with the table still there, and
    // the fourth that they can be armed again.
    struct Step {
        const char* lang;
        bool table;
        bool swapped;
    } steps[] = {{"en", false, false}, {"en", true, true}, {"off", true, false}, {"en", true, true}};
    for (const Step& st : steps) {
        if (st.table) put("m.toml", "[[entry]]\nsrc_hex = \"836583588367\"\nen = \"Ok!\"\n");
        load(st.lang);
        EXPECT_EQ((g_psx_mod_dispatch_work & PSX_MOD_DISPATCH_XLATE) != 0, st.swapped) << st.lang << " " << st.table;
        // A swap leaves the copy's address in the register, so the message's own address is put
        // back for each step.
        cpu.gpr[4] = 0x80020000u;
        // The call goes through the trace and not straight to text_xlate_on_dispatch, because the
        // trace is what consults the work bit.
        fntrace_record(&cpu, 0x80030000u);
        EXPECT_EQ(cpu.gpr[4], st.swapped ? copy : 0x80020000u) << st.lang << " " << st.table;
    }
}

TEST_F(TextXlate, FixedLabelsAndInPlaceMessagesArePatchedWhenTheirBytesAreThere) {
    put("p.toml",
        "[[glyph_label]]\naddr = 0x80001000\nsrc_hex = \"41424344454647\"\nwidth = 7\nen = \"ABCDEF\"\n"
        "[[entry]]\nsrc_hex = \"8341834283438344\"\nen = \"Hi\"\nram_addr = 0x80002000\n");
    load("en");
    for (uint32_t i = 0; i < 7; ++i) psx_write_byte(0x80001000u + i, 0x41 + i);
    const uint8_t msg[8] = {0x83, 0x41, 0x83, 0x42, 0x83, 0x43, 0x83, 0x44};
    for (uint32_t i = 0; i < 8; ++i) psx_write_byte(0x80002000u + i, msg[i]);
    // A nonzero byte right behind the message: the zero expected there later can only come from
    // the patch.
    psx_write_byte(0x80002008u, 0x77);
    CPUState cpu{};
    // The patches run on the first call and every 512th after it.
    while (state().calls % 512 != 0) text_xlate_on_dispatch(&cpu, 0);
    // The call counter is now a multiple of 512, so this is the call that runs the patches.
    text_xlate_on_dispatch(&cpu, 0);
    // A field of width 7 takes three full-width characters, low byte first; its odd byte stays.
    const uint8_t label[7] = {0x60, 0x82, 0x61, 0x82, 0x62, 0x82, 0x47};
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(psx_read_byte(0x80001000u + i), label[i]) << i;
    // "Hi" fills four bytes, and the rest of the eight-byte message becomes full-width spaces,
    // 0x8140, low byte first. The NUL lands on the ninth byte, where 0x77 was.
    const uint8_t patched[9] = {0x67, 0x82, 0x89, 0x82, 0x40, 0x81, 0x40, 0x81, 0x00};
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(psx_read_byte(0x80002000u + i), patched[i]) << i;
    EXPECT_NE(stats().find("\"glyph_patched\":1,\"glyph_pending\":0"), std::string::npos) << stats();
}

TEST_F(TextXlate, AVramPatchIsAppliedOnlyByAnUploadCoveringItWhileItsSourcePixelsAreThere) {
    // Pixels are little-endian halfwords in row order: 0100 0200 0300 0400 means 1 and 2 on the
    // top row, 3 and 4 below.
    put("v.toml", "[[vram_patch]]\nx = 64\ny = 10\nw = 2\nh = 2\nsrc_hex = \"0100020003000400\"\n"
                  "en_hex = \"1100120013001400\"\nfr_hex = \"2100220023002400\"\n"
                  "[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 2\nsrc_hex = \"010002000300\"\nen_hex = \"1100120013001400\"\n");
    const std::string line = load("en");
    EXPECT_NE(line.find("1 vram-patches"), std::string::npos) << "3 pixels for a 2x2 patch: skipped";
    auto source = [] {
        gr_vram_write(64, 10, 1), gr_vram_write(65, 10, 2), gr_vram_write(64, 11, 3), gr_vram_write(65, 11, 4);
    };
    source();
    text_xlate_vram_upload(64, 10, 2, 1);  // covers only the first row, which matches
    EXPECT_EQ(gr_vram_read(64, 10), 1) << "a partial upload never patches";
    // This upload spans x 60 to 75 and y 8 to 15, so the patch at x 64 to 65, y 10 to 11 lies
    // wholly inside it.
    text_xlate_vram_upload(60, 8, 16, 8);
    EXPECT_EQ(gr_vram_read(64, 10), 0x11);
    EXPECT_EQ(gr_vram_read(65, 11), 0x14);
    // One wrong pixel of the four is enough to hold the patch back.
    gr_vram_write(64, 10, 9);
    text_xlate_vram_upload(64, 10, 2, 2);
    EXPECT_EQ(gr_vram_read(64, 10), 9) << "other pixels are not the source";
    source();
    text_xlate_vram_upload(64, 10, 2, 2);
    EXPECT_EQ(gr_vram_read(64, 11), 0x13) << "a new upload of the source is patched again";

    char buffer[512];
    text_xlate_debug_json("vpatch", buffer, sizeof buffer);
    // Two of the four uploads count as applied; the partial one and the one over a changed pixel
    // do not.
    EXPECT_STREQ(buffer, "{\"applied_now\":0,\"patches\":[{\"x\":64,\"y\":10,\"w\":2,\"h\":2,\"applied\":2}]}");
}

TEST_F(TextXlate, DiagnosticsEscapeTheTranslatorsTextAndStayBracketedWhenCut) {
    // No width is given, and the listing below shows 2, the number of source bytes.
    put("g.toml", "[[glyph_label]]\naddr = 0x80001000\nsrc_hex = \"4142\"\nen = \"say \\\"hi\\\"\"\n");
    load("en");
    char buffer[4096];
    text_xlate_debug_json("glyph", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "[{\"addr\":\"80001000\",\"width\":2,\"patched\":false,\"en\":\"say \\\"hi\\\"\"}]");
    char small[100];
    const int n = text_xlate_debug_json("stats", small, sizeof small);
    // The 100-byte buffer takes 99 characters and a NUL, while the return value is the length of
    // the whole text, as with snprintf.
    EXPECT_GT(n, 100);
    EXPECT_EQ(std::string(small), stats().substr(0, 99));
    // The list leaves out a whole element and never cuts one. The array above has 65 characters,
    // yet with 100 bytes the element is already dropped, so the writer keeps some room in reserve.
    // Here the return value is the length written.
    EXPECT_EQ(text_xlate_debug_json("glyph", small, sizeof small), 2);
    EXPECT_STREQ(small, "[]");
    EXPECT_EQ(text_xlate_debug_json("stats", nullptr, 10), 0);
}

}  // namespace
