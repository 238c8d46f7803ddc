// The launcher pages' parts that need no window: asset paths, the panel registry, emoji and the
// flag sheet, file-pick patterns and the built-in browser, labels, and the mod commit job.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/present/png_writer.h"
#include "launcher/pages/emoji.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/mods/commit.h"
#include "launcher/pages/mods/features.h"
#include "launcher/pages/mods/packages.h"
#include "launcher/pages/mods/widgets.h"
#include "launcher/pages/pages_internal.h"
#include "launcher/menu/runtime_ui.h"
#include "launcher/pages/netplay_rules.h"
#include "launcher/pages/page_texts.h"
#include "launcher/pages/panels/registry.h"
#include "launcher/pages/pickers.h"
#include "launcher/pages/setup_wizard.h"
#include "../launcher_fixture.h"

using launcher_test::ScratchCwd;
namespace fs = std::filesystem;

namespace {

// The expected joins put exactly one slash between base and path, turn backslashes into forward
// slashes, and let an absolute or drive-letter path replace the base. An empty base leaves the
// relative path as it is, with no leading slash that would make it absolute.
TEST(LauncherAsset, PathTable) {
    const struct {
        const char *base, *rel, *want;
    } cases[] = {
        {"/opt/q/", "assets/img/a.tga", "/opt/q/assets/img/a.tga"},
        {"/opt/q", "assets/img/a.tga", "/opt/q/assets/img/a.tga"},
        {"/opt/q/", "C:\\games\\x.png", "C:/games/x.png"},
        {"/opt/q/", "", "/opt/q/"},
        {"/opt/q", "", "/opt/q"},
        {"/opt/q/", "/abs/file", "/abs/file"},
        {"/opt/q/", "\\abs\\file", "/abs/file"},
        {"", "assets/x", "assets/x"},
        {"C:\\Prog\\", "assets\\x", "C:/Prog/assets/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(asset_under(c.base, c.rel), c.want) << c.base << " + " << c.rel;
    // A null path acts like the empty one in the table: the base comes back without an added
    // slash.
    EXPECT_EQ(asset_under("/opt/q", nullptr), "/opt/q");
}

TEST(LauncherPanels, RegistryAndLookups) {
    const char* const order[] = {"game",  "controller", "identity", "save",    "tpak",   "video",
                                 "audio", "input",      "system",   "solar",   "hotkeys", "controller_config"};
    int n = 0;
    // The table ends at an entry whose name is null, so the walk needs no separate length.
    for (const LauncherPanel* p = launcher_panels_all(); p->name; ++p, ++n) {
        // This must stay ahead of order[n]: a table that grew past 12 panels would otherwise read
        // beyond the end of the array. It has to be an ASSERT, since an EXPECT would carry on into
        // that read.
        ASSERT_LT(n, 12);
        EXPECT_STREQ(p->name, order[n]);
        EXPECT_NE(p->draw, nullptr);
        // Pointer equality shows that the lookup hands back the table's own entry, and also that
        // no earlier panel has the same name.
        EXPECT_EQ(launcher_panel_find(p->name), p);
    }
    // The loop alone would pass on a table that lost its last panels, so the count is checked as
    // well.
    EXPECT_EQ(n, 12);
    // Lookup is by exact case, and a miss, an empty name or null gives a null pointer. The
    // availability check further down accepts that null and answers false, so the two calls can be
    // chained.
    for (const char* miss : {"", "Game", "VIDEO", "nope"}) EXPECT_EQ(launcher_panel_find(miss), nullptr) << miss;
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    // Value-initialised, so the profile pointer starts null; the first availability checks depend
    // on that.
    LauncherModel m{};
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), &m));
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("save"), &m));  // no profile
    EXPECT_FALSE(launcher_panel_available(nullptr, &m));
    m.profile = &kSystemProfilePsx;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("save"), &m));
    EXPECT_EQ(launcher_page_panel(&m, 0, "tpak"), nullptr);  // not in the PlayStation's dashboard list
    EXPECT_NE(launcher_page_panel(&m, 1, "hotkeys"), nullptr);
}

// Bytes of UTF-8 text from code points.
std::string u8(std::initializer_list<uint32_t> cps) {
    std::string s;
    // Each code point becomes one to four bytes: 0x1F1EF takes the last branch and gives F0 9F 87
    // AF. The commas keep the appends in order, lead byte first. There is no range or surrogate
    // check, so callers pass valid code points.
    for (uint32_t c : cps) {
        if (c < 0x80) s += char(c);
        else if (c < 0x800) s += char(0xC0 | c >> 6), s += char(0x80 | (c & 0x3F));
        else if (c < 0x10000) s += char(0xE0 | c >> 12), s += char(0x80 | (c >> 6 & 0x3F)), s += char(0x80 | (c & 0x3F));
        else
            s += char(0xF0 | c >> 18), s += char(0x80 | (c >> 12 & 0x3F)), s += char(0x80 | (c >> 6 & 0x3F)),
                s += char(0x80 | (c & 0x3F));
    }
    return s;
}

TEST(LauncherEmoji, ScannerTable) {
    // Offset and length count bytes, not characters. The family row is 4 + 3 + 4 + 3 + 4 = 18,
    // because the joiner takes three bytes, and the tagged flag is seven code points of four
    // bytes, 28. In the row starting with 'a' the match begins at byte 1.
    const struct {
        std::string text;
        int found;
        size_t offset, length;
    } cases[] = {
        {u8({0x1F1EF, 0x1F1F5}), 1, 0, 8},                       // flag of Japan: one pair
        {u8({0x1F1EF}), 1, 0, 4},                                // a lone regional indicator
        {"\x31\xEF\xB8\x8F\xE2\x83\xA3", 1, 0, 7},               // keycap 1 with FE0F
        {u8({0x31, 0x20E3}), 1, 0, 4},                           // keycap without FE0F
        {u8({0x31}), 0, 0, 0},                                   // a digit alone
        {u8({0x31, 0xFE0F}), 0, 0, 0},                           // keycap base without 20E3
        {u8({0x263A}), 0, 0, 0},                                 // text presentation alone
        {u8({0x263A, 0xFE0F}), 1, 0, 6},
        {u8({0x1F44D, 0x1F3FD}), 1, 0, 8},                       // with a skin tone
        {u8({0x1F3FD, 0x1F3FD}), 1, 0, 4},                       // a modifier takes no second modifier
        {u8({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), 1, 0, 18},
        {u8({'a', 0x1F600, 0x200D}), 1, 1, 4},                   // a lone trailing joiner is dropped
        {u8({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), 1, 0, 28},
        {u8({0x1F3F4, 0xE0067, 0xE0062}), 1, 0, 4},             // an unterminated tag run is left out
        {"\xFF" + u8({0x1F600}), 1, 1, 4},                       // a bad byte is skipped as one code point
        {"ab\xE2", 0, 0, 0},                                     // a lead byte at the end
    };
    for (const auto& c : cases) {
        // 99 is a marker that none of the rows expects, so a value still at 99 shows that the
        // scanner did not write to it.
        size_t off = 99, len = 99;
        EXPECT_EQ(tessor_emoji_scan(c.text.data(), c.text.size(), 0, &off, &len), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(off, c.offset) << c.text;
            EXPECT_EQ(len, c.length) << c.text;
        } else {
            EXPECT_EQ(off, 99u);
        }
    }
    size_t off, len;
    // Null text is answered with 0 even though the length claims four bytes, so the pointer must
    // be tested before the length is relied on.
    EXPECT_EQ(tessor_emoji_scan(nullptr, 4, 0, &off, &len), 0);
}

// Writes a picture of one flat colour. It returns void because gtest's ASSERT macros need that; a
// failed ASSERT leaves this helper only, and the calling test goes on.
void write_png(const std::string& path, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
    // Widening to size_t before multiplying keeps a large width times height from wrapping in 32
    // bits.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = r, rgb[i + 1] = g, rgb[i + 2] = b;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f && png_write_rgb(f, rgb.data(), w, h));
    // Closing flushes the buffered bytes, which matters because the test opens the same path for
    // reading straight afterwards.
    std::fclose(f);
}

// The loaded sheet is shared state that outlives each call. The order therefore counts: one
// failure before anything is loaded, one success, then two refusals that must leave the good sheet
// usable for the render at the end.
TEST(LauncherEmoji, FlagSheet) {
    ScratchCwd cwd;
    write_png(cwd.file("good.png"), 520, 520, 200, 10, 20);
    // It differs from the good size by 20 pixels of width alone, so the dimensions are what get it
    // refused. Its colour differs too, which would show up in the rendered pixel if it had
    // replaced the first sheet.
    write_png(cwd.file("bad.png"), 500, 520, 1, 2, 3);
    cwd.write("fake.png", "not a picture at all");
    EXPECT_EQ(tessor_emoji_flags_load(cwd.file("missing.png").c_str()), 0);
    ASSERT_EQ(tessor_emoji_flags_load(cwd.file("good.png").c_str()), 1);
    EXPECT_EQ(tessor_emoji_flags_load(cwd.file("bad.png").c_str()), 0);  // refused: the old sheet stays
    EXPECT_EQ(tessor_emoji_flags_load(cwd.file("fake.png").c_str()), 0);
    EXPECT_TRUE(tessor_emoji_flags_available());
    // Only the equality is tested: letter case must not change the answer, whichever answer it is.
    EXPECT_EQ(tessor_emoji_flags_has('j', 'p'), tessor_emoji_flags_has('J', 'P'));
    // '[' directly follows 'Z' in ASCII, so this probes the first value past the letter range.
    EXPECT_EQ(tessor_emoji_flags_has('[', 'A'), 0);
    const std::string jp = u8({0x1F1EF, 0x1F1F5});
    int a = 0, b = 0;
    ASSERT_EQ(tessor_emoji_flags_code(jp.data(), jp.size(), &a, &b), 1);
    // Regional indicators start at 0x1F1E6 for 'A'. 0x1F1EF is 9 further, 'J', and 0x1F1F5 is 15
    // further, 'P'. Packing both letters into one number checks them and their order in one
    // comparison.
    EXPECT_EQ(a * 256 + b, 'J' * 256 + 'P');
    TessorEmojiImage img;
    ASSERT_EQ(tessor_emoji_render(jp.data(), jp.size(), 13, &img), 1);
    EXPECT_EQ(img.width, 13);  // 13 x 20 / 20
    EXPECT_EQ(img.height, 13);
    // The good sheet's colour, kept by the sheet that was refused afterwards.
    EXPECT_EQ(img.pixels[0], 200);
    // The fourth byte of a pixel is its alpha. The PNG was written as plain RGB, so the result has
    // to be opaque.
    EXPECT_EQ(img.pixels[3], 255);
    tessor_emoji_free(&img);
    // Free also clears the pointer, so the struct holds no dangling address when it is passed to
    // render again below.
    EXPECT_EQ(img.pixels, nullptr);
    const std::string one = u8({0x1F1EF});
    // The scanner reports a lone indicator as an emoji, yet no flag can be drawn from half a pair,
    // so a scan hit does not promise a successful render.
    EXPECT_EQ(tessor_emoji_render(one.data(), one.size(), 13, &img), 0);
}

#ifdef QUENVAR_FLAG_SHEET
// The sheet the build draws, read by stb_image: flags where they are drawn, nothing elsewhere.
TEST(LauncherEmoji, BuiltFlagSheet) {
    // Loading here replaces whatever sheet an earlier test in the same process left behind, so
    // this test does not depend on the run order.
    ASSERT_EQ(tessor_emoji_flags_load(QUENVAR_FLAG_SHEET), 1);
    for (const char* code : {"JP", "FR", "DE", "SE", "CH"}) EXPECT_TRUE(tessor_emoji_flags_has(code[0], code[1])) << code;
    for (const char* code : {"QQ", "ZZ", "AA"}) EXPECT_FALSE(tessor_emoji_flags_has(code[0], code[1])) << code;
    TessorEmojiImage img;
    // This entry point takes the two letters directly and skips the UTF-8 decoding that the other
    // render call needs.
    ASSERT_EQ(tessor_emoji_flags_render('J', 'P', 14, &img), 1);
    EXPECT_EQ(img.width, 20);  // 14 x 20 / 14
    // Row 7, column 10 of a 20 by 14 image with four bytes per pixel: (7 x 20 + 10) x 4 = byte
    // 600. The row stride is the width of 20 checked just above.
    const uint8_t* centre = img.pixels + (size_t(7) * 20 + 10) * 4;
    const uint8_t* corner = img.pixels;
    // The colour is tested with loose bounds, because scaling and the artwork's exact shade may
    // move the values a little.
    EXPECT_GT(centre[0], 150);
    EXPECT_LT(centre[1], 80);  // the red disc
    // A byte cannot exceed 255, so a sum of 765 is reached only when all three channels are full.
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 3 * 255);  // on white
    tessor_emoji_free(&img);
}
#endif

TEST(LauncherPickers, PatternTable) {
    // A pattern must cover the whole name, which is why "x.cue.bak" fails "*.cue". Case is
    // ignored, '*' also matches nothing at all, and '?' is an ordinary character here: "?.bin"
    // matches a file of that very name but not "a.bin".
    const struct {
        const char *pattern, *name;
        bool match;
    } cases[] = {
        {"*.CUE", "x.cue", true},   {"*.cue", "X.CUE", true},   {"*.cue", "x.cue.bak", false}, {"*", "README", true},
        {"*", "", true},            {"*.mcd", "card", false},   {"?.bin", "a.bin", false},     {"?.bin", "?.bin", true},
        {"game*.bin", "game (Track 1).bin", true},              {"*.bin", ".bin", true},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_pattern_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
    // An empty pattern list means no filter. With several patterns, one match is enough; the name
    // is refused when all of them fail.
    EXPECT_TRUE(pick_patterns_accept({}, "anything"));
    EXPECT_TRUE(pick_patterns_accept({"*.cue", "*"}, "noext"));
    EXPECT_FALSE(pick_patterns_accept({"*.cue", "*.chd"}, "noext"));
}

// The start folder comes from three sources in falling priority: the folder set in the request,
// the parent of the file named by TESSOR_DISC_HINT, and the current directory.
TEST(LauncherPickers, StartFolderHint) {
    ScratchCwd cwd;
    const std::string disc = cwd.write("discs/game.cue", "x");
    fs::create_directories(cwd.file("other"));
    PickRequest r;
    setenv("TESSOR_DISC_HINT", cwd.file("other").c_str(), 1);  // a folder: ignored
    // Since a hint that names a folder is ignored, the result falls through to the current
    // directory, not to "other" or its parent.
    EXPECT_EQ(fs::path(pick_start_folder(r)), fs::current_path());
    setenv("TESSOR_DISC_HINT", disc.c_str(), 1);
    EXPECT_EQ(fs::path(pick_start_folder(r)), fs::path(cwd.file("discs")));
    // The hint is still set at this point, which is what proves that the request's own folder
    // outranks it.
    r.start_folder = cwd.file("other");
    EXPECT_EQ(pick_start_folder(r), cwd.file("other"));
    // The environment belongs to the whole process, so a hint left behind would change the start
    // folder in tests that run later.
    unsetenv("TESSOR_DISC_HINT");
}

TEST(LauncherPickers, BuiltinBrowser) {
    ScratchCwd cwd;
    cwd.write("b/card.mcd", "x");
    cwd.write("b/notes.txt", "x");
    fs::create_directories(cwd.file("b/sub"));
    // The link's name matches "*.mcd", so only its missing target can keep it out of the list.
    // Creating a symlink does not require the target to exist.
    fs::create_symlink(cwd.file("b/gone.mcd"), cwd.file("b/dangling.mcd"));
    // The browser is one shared object, and this reference sees the changes made by the free
    // functions below, which take no browser argument.
    BuiltinBrowser& b = builtin_browser();
    builtin_browser_list(b, cwd.file("b"), {"*.mcd"});
    // Folders are listed whatever the pattern says, so that the user can still walk into them,
    // while "notes.txt" is filtered out. The ASSERT guards the indexing that follows.
    ASSERT_EQ(b.entries.size(), 2u);  // the folder first, then the card; the dangling link is not listed
    EXPECT_EQ(b.entries[0].name, "sub");
    EXPECT_TRUE(b.entries[0].folder);
    EXPECT_EQ(b.entries[1].name, "card.mcd");
    builtin_browser_list(b, cwd.file("missing"), {});
    EXPECT_EQ(b.error, "Unable to open this folder.");

    // Save mode: an existing name arms the overwrite, a second press completes, an edit disarms.
    std::vector<std::string> got;
    PickRequest save;
    save.save_mode = true;
    save.start_folder = cwd.file("b");
    // A null path means the request was cancelled. The callback captures the local vector by
    // reference, so it must not be called after this test returns.
    save.complete = [&](const char* p) { got.push_back(p ? p : "(cancelled)"); };
    open_builtin_picker(save);
    // 0 means the request is still open: the file exists, so the first press only arms the
    // overwrite.
    EXPECT_EQ(builtin_browser_save_press("card.mcd"), 0);
    EXPECT_TRUE(b.overwrite_armed);
    builtin_browser_name_edited();
    EXPECT_FALSE(b.overwrite_armed);
    // After the edit this counts as a first press again. Had the old arming survived, it would
    // have overwritten the file without a fresh question.
    EXPECT_EQ(builtin_browser_save_press("card.mcd"), 0);
    EXPECT_EQ(builtin_browser_save_press("card.mcd"), 1);
    ASSERT_EQ(got.size(), 1u);
    // The typed name is joined to the folder being shown, so the callback receives a full path.
    EXPECT_EQ(got[0], cwd.file("b/card.mcd"));
    EXPECT_FALSE(builtin_picker_open());

    // A request replaced by a newer one ends cancelled and is never completed with a path.
    got.clear();
    open_builtin_picker(save);
    // Each opened request has its own generation number. It must be read before the second open,
    // which moves the field on.
    const unsigned first = b.generation;
    PickRequest other = save;
    other.complete = [&](const char* p) { got.push_back(std::string("second:") + (p ? p : "(cancelled)")); };
    // Opening the second request calls the first one's callback with null right away, before the
    // stale completion below is even tried.
    open_builtin_picker(other);
    builtin_browser_finish(first, cwd.file("b/card.mcd").c_str());  // the stale completion does nothing
    // Still one entry: the cancellation. A completion carrying the old number reaches neither the
    // cancelled request nor the one that took its place.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "(cancelled)");
    builtin_browser_finish(b.generation, cwd.file("b/card.mcd").c_str());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "second:" + cwd.file("b/card.mcd"));
}

TEST(LauncherPageTexts, Labels) {
    // The label drops folder and extension, turns '-' and '_' into spaces, and keeps the letter
    // case. Both slash kinds end a folder, as the next line shows.
    EXPECT_EQ(shader_label("assets/shaders/CRT-Easy.GLSL"), "CRT Easy");
    EXPECT_EQ(shader_label("C:\\x\\soft_glow.slangp"), "soft glow");
    EXPECT_EQ(shader_label("plain"), "plain");
    // Codes fall into ranges. Zero and below are unbound, small numbers are single buttons, and
    // 100 and 101 are the two directions of one axis. From 1000 on, the rest is a bit mask: 1005
    // is 1000 + binary 101, bits 0 and 2, hence "a + x". 1000 itself has no bit set and so reads
    // as unbound.
    const struct {
        int code;
        const char* label;
    } pads[] = {{0, "(unbound)"}, {-3, "(unbound)"}, {1, "a"},       {5, "select"},      {100, "leftx-"},
                {101, "leftx+"},  {1005, "a + x"},   {1000, "(unbound)"}, {1000 + (1 << 11), "dpup"}};
    for (const auto& c : pads) {
        char out[96];
        settings_pad_label(c.code, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.code;
    }
    // Room for three characters and the terminator: "a + x" is cut to "a +" and still ends
    // properly.
    char tiny[4];
    settings_pad_label(1005, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "a +");
    // "K" on Cross (primary) and on Circle (alternate): each names the other.
    const char* names[24][2] = {};
    // Every slot needs a string before the lookups, since the array starts out full of null
    // pointers. "None" marks a free slot and must not count as a shared key.
    for (auto& n : names) n[0] = n[1] = "None";
    names[6][0] = "K";
    names[5][1] = "K";
    names[7][0] = "J";
    EXPECT_EQ(also_bound_to(names, 24, 6, 0, kPsxPadButtons), "Circle");
    EXPECT_EQ(also_bound_to(names, 24, 5, 1, kPsxPadButtons), "Cross");
    EXPECT_EQ(also_bound_to(names, 24, 7, 0, kPsxPadButtons), "");
    EXPECT_EQ(also_bound_to(names, 24, 0, 0, kPsxPadButtons), "");  // nobody holds "None"
    names[6][1] = "K";  // the same button's other slot counts too
    // Names are listed in button order, not in the order of binding: row 5 is Circle and row 6 is
    // Cross. The slot being asked about is itself left out, so Cross appears here only for its
    // other slot.
    EXPECT_EQ(also_bound_to(names, 24, 6, 0, kPsxPadButtons), "Circle, Cross");
    // An empty or null path stands for the built-in BIOS, and the flag picks the wording. With a
    // real path the line holds just the prefix.
    EXPECT_EQ(bios_selection_line("", false), "Selected: Quenvar BIOS");
    EXPECT_EQ(bios_selection_line(nullptr, true), "Current selection: Quenvar BIOS");
    EXPECT_EQ(bios_selection_line("/bios/retail.bin", false), "Selected:");
    char usage[16];
    // One bit per block: 0x9 is binary 1001, so two blocks are in use.
    memcard_usage_text(0x9, usage, sizeof usage);  // blocks 0 and 3
    EXPECT_STREQ(usage, "2 / 15");
    // The low 15 bits of 0xFFFF8001 are just bit 0, which gives 1. Counting the whole word would
    // give 18.
    memcard_usage_text(0xFFFF8001, usage, sizeof usage);  // bits past the 15 blocks do not count
    EXPECT_STREQ(usage, "1 / 15");
    int cols = 0;
    float w = 0;
    // Two columns share what is left after taking 8 off for each: (616 - 2 x 8) / 2 = 300. At a
    // width of 250 the layout drops to one column, which gets the full 250 with nothing taken off.
    memcard_layout(616, 2, 8, &cols, &w);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(w, 300);
    memcard_layout(250, 2, 8, &cols, &w);
    EXPECT_EQ(cols, 1);
    EXPECT_EQ(w, 250);
}

// A provider whose commit behaves as each case asks.
struct FakeProvider {
    enum Mode { kOk, kFail, kThrowStd, kThrowOther } mode = kOk;
    int commits = 0;
    // The provider table holds plain C function pointers, so the callbacks are static and find
    // their object through the user pointer.
    static int commit(void* u, const char*) {
        auto* f = static_cast<FakeProvider*>(u);
        ++f->commits;
        switch (f->mode) {
        case kOk: return 1;
        case kFail: return 0;
        // The two throwing modes differ in what can be recovered: a std::exception carries a text
        // to show, while a thrown int has none and needs a fixed message.
        case kThrowStd: throw std::runtime_error("disk full");
        default: throw 42;
        }
    }
    static const char* error(void*) { return "mod X refused"; }
    TessorLauncherCModProvider table() {
        TessorLauncherCModProvider p{};
        // The table keeps a bare pointer to this object, so the object must stay alive and in
        // place for as long as a job may call back.
        p.user = this;
        p.commit = commit;
        p.error = error;
        p.supports_prepare = 1;  // no prepare slot: the commit goes to the worker
        return p;
    }
};

TEST(LauncherModCommit, JobOutcomes) {
    const struct {
        FakeProvider::Mode mode;
        bool ok;
        const char* error;
    } cases[] = {{FakeProvider::kOk, true, ""},
                 {FakeProvider::kFail, false, "mod X refused"},
                 {FakeProvider::kThrowStd, false, "disk full"},
                 {FakeProvider::kThrowOther, false, "The mod operation raised an exception."}};
    // Each case gets a new provider and a new state, so an earlier job's result or text cannot
    // leak into the next.
    for (const auto& c : cases) {
        FakeProvider f;
        f.mode = c.mode;
        const TessorLauncherCModProvider p = f.table();
        LaunchCommitState s;
        // 2 means the commit is waiting for the worker. Queueing and starting are separate steps:
        // nothing runs until start() is called below, which is what lets the second launch be
        // tested without a race.
        ASSERT_EQ(s.launch(&p, false, "/games/x.cue"), 2);
        EXPECT_TRUE(s.job.running);
        EXPECT_EQ(s.launch(&p, false, "/games/x.cue"), 2);  // already queued
        s.job.start();
        // Polls for about one second at most (500 x 2 ms), so a stuck job fails the test instead
        // of hanging it. The acquire load pairs with the worker's publishing of done, so ok and
        // error can be read afterwards.
        for (int i = 0; i < 500 && !s.job.done.load(std::memory_order_acquire); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(s.job.done.load(std::memory_order_acquire));
        // The thread must be joined before the state goes out of scope, because destroying a
        // joinable std::thread ends the process.
        s.job.thread.join();
        EXPECT_EQ(s.job.ok, c.ok);
        EXPECT_STREQ(s.job.error, c.error);
        // The wish to launch stays set after a failed commit too, so it says nothing about
        // success; ok has to be read for that.
        EXPECT_TRUE(s.launch_after);
    }
    // In resume mode the commit runs at once on the caller's thread.
    FakeProvider f;
    f.mode = FakeProvider::kThrowOther;
    const TessorLauncherCModProvider p = f.table();
    LauncherModPreparation prep;
    // The result is known on return, with no job to start or wait for: 3 reports the failed commit
    // and leaves its text in message. The exception is caught inside and does not reach the
    // caller.
    EXPECT_EQ(prep.launch(&p, true, nullptr), 3);
    EXPECT_STREQ(prep.message, "The mod operation raised an exception.");
    // With no provider there is nothing to commit, and the answer is 1.
    EXPECT_EQ(prep.launch(nullptr, true, nullptr), 1);
}

// A provider with a few features, one of which may refuse to change.
struct FakeFeatures {
    std::vector<TessorLauncherCModFeature> features;
    std::string refuse;  // the id that refuses
    // Log of enable calls in order, "+id" for on and "-id" for off.
    std::vector<std::string> calls;
    // Fills one entry; snprintf cuts a text that is too long and still terminates it, so the fixed
    // arrays stay valid strings.
    void add(const char* id, const char* name, const char* group, int enabled, int channel = 0, int hidden = 0) {
        TessorLauncherCModFeature f{};
        std::snprintf(f.id, sizeof f.id, "%s", id);
        std::snprintf(f.package_id, sizeof f.package_id, "pkg");
        std::snprintf(f.name, sizeof f.name, "%s", name);
        std::snprintf(f.group, sizeof f.group, "%s", group);
        f.enabled = enabled;
        f.channel = channel;
        f.hidden = hidden;
        features.push_back(f);
    }
    static int count(void* u) { return int(static_cast<FakeFeatures*>(u)->features.size()); }
    static int get(void* u, int i, TessorLauncherCModFeature* out) {
        auto* s = static_cast<FakeFeatures*>(u);
        // The cast to size_t is made only after the test for a negative index, which would
        // otherwise turn into a huge number.
        if (i < 0 || size_t(i) >= s->features.size()) return 0;
        *out = s->features[size_t(i)];
        return 1;
    }
    static int enable(void* u, const char*, const char* id, int on) {
        auto* s = static_cast<FakeFeatures*>(u);
        // Logged before the refusal check, so a refused call shows up in the expected lists as
        // well.
        s->calls.push_back(std::string(on ? "+" : "-") + id);
        if (s->refuse == id) return 0;
        for (auto& f : s->features)
            if (std::string(f.id) == id) f.enabled = on;
        return 1;
    }
    static const char* error(void*) { return "feature is locked by the pack"; }
    TessorLauncherCModProvider table() {
        TessorLauncherCModProvider p{};
        p.user = this;
        p.feature_count = count;
        p.feature_get = get;
        p.feature_enable = enable;
        p.error = error;
        // Makes the list and the disable-all treat hidden features as out of the player's reach.
        p.hide_hidden_features = 1;
        return p;
    }
};

TEST(LauncherModFeatures, SearchAndDisableAll) {
    FakeFeatures f;
    f.add("widescreen", "Widescreen", "Video", 1);
    f.add("fps", "Frame pacing", "Video", 1, 1);
    f.add("secret", "Secret", "Dev", 1, 2, 1);  // hidden, and the provider hides hidden features
    f.add("gone", "Gone", "Dev", 0, 0, 1);
    f.add("music", "Music", "Audio", 1);
    const TessorLauncherCModProvider p = f.table();
    int listed = 0;
    // The second result counts the features on offer before the search narrows them, so it stays 3
    // below even when nothing matches.
    std::vector<ModFeatureListItem> all = mod_feature_list(&p, "", &listed);
    EXPECT_EQ(listed, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_STREQ(all[0].feature.id, "music");  // by group, then name
    EXPECT_STREQ(all[1].feature.id, "fps");
    EXPECT_STREQ(all[2].feature.id, "widescreen");
    // No text of "fps" contains this word. The match comes from its channel, 1, which is searched
    // by its label, and case is ignored.
    std::vector<ModFeatureListItem> exp = mod_feature_list(&p, "EXPERIM", &listed);
    ASSERT_EQ(exp.size(), 1u);
    EXPECT_STREQ(exp[0].feature.id, "fps");
    EXPECT_TRUE(mod_feature_list(&p, "no such thing", &listed).empty());
    EXPECT_EQ(listed, 3);

    // One refusal: every feature ends as it was, and the provider's text is shown.
    f.refuse = "music";
    char status[256] = {};
    // Features are switched off in the provider's order, not in the sorted order of the list.
    // "widescreen" and "fps" go off, "music" refuses, and the two are switched back on in reverse.
    mod_disable_all(&p, status, sizeof status);
    EXPECT_STREQ(status, "feature is locked by the pack");
    for (const auto& x : f.features) EXPECT_EQ(x.enabled, std::string(x.id) == "gone" ? 0 : 1) << x.id;
    // The concealed "secret" is left alone: the player cannot see it to switch it back.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"-widescreen", "-fps", "-music", "+fps", "+widescreen"}));
    f.refuse.clear();
    // The log is emptied so that the second run is judged alone. It holds three calls and no undo:
    // "gone" is already off, and "secret" is hidden.
    f.calls.clear();
    mod_disable_all(&p, status, sizeof status);
    EXPECT_STREQ(status, "All mod features disabled. Changes apply on PLAY.");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"-widescreen", "-fps", "-music"}));
}

TEST(LauncherModFeatures, OptionValuesAndLinks) {
    // The typed value is clamped to the range and then lowered to a whole number of steps counted
    // from min, not from zero: -7 from -10 with step 4 goes back to -10, and 11 clamps to 10, then
    // drops to 9. The last row spans all of int64, where max - min overflows a signed type, so the
    // distance has to be taken unsigned.
    const struct {
        int64_t typed, min, max, step, want;
    } cases[] = {{8, 0, 10, 3, 6}, {11, 0, 10, 3, 9}, {-2, 0, 10, 3, 0}, {7, 1, 10, 3, 7},
                 {5, -10, 10, 1, 5}, {-7, -10, 10, 4, -10}, {INT64_MAX, INT64_MIN, INT64_MAX, 7, INT64_MAX - (int64_t)(((uint64_t)INT64_MAX - (uint64_t)INT64_MIN) % 7)}};
    for (const auto& c : cases) EXPECT_EQ(mod_integer_option_value(c.typed, c.min, c.max, c.step), c.want) << c.typed;
    // Only http and https links pass, with the scheme in any case. The text must start with the
    // scheme, so even a leading space is refused.
    for (const char* ok : {"https://example.org/mod", "HTTP://x"}) EXPECT_TRUE(mod_source_url_allowed(ok)) << ok;
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "", " https://x"})
        EXPECT_FALSE(mod_source_url_allowed(bad)) << bad;
    EXPECT_FALSE(mod_source_url_allowed(nullptr));
}

// A netplay table that records what the pages send it.
struct FakeTable {
    // -1 means that the setter was not called, which the tests tell apart from a value that was
    // sent.
    int rollback = -1, delay = -1, prediction = -1;
    std::string reason;
    int answer = 0;
    TessorLauncherCNetplayCallbacks table() {
        TessorLauncherCNetplayCallbacks t{};
        t.user = this;
        // Lambdas without captures convert to C function pointers; that is why each one reaches
        // its object through the first argument.
        t.set_rollback = [](void* u, int on) { static_cast<FakeTable*>(u)->rollback = on; };
        t.set_input_delay = [](void* u, int f) { static_cast<FakeTable*>(u)->delay = f; };
        t.set_input_prediction = [](void* u, int f) { static_cast<FakeTable*>(u)->prediction = f; };
        t.send_report = [](void* u, const char* const*, int count, const char* reason, const char*) {
            auto* s = static_cast<FakeTable*>(u);
            // Copied into a string, since the text is borrowed for the length of the call.
            // Anything but a single message id records an empty reason.
            s->reason = count == 1 ? reason : "";
            return s->answer;
        };
        return t;
    }
};

TEST(LauncherNetplay, RoomTimingPortsAndReports) {
    // With rollback, the rows fit ping / 20 rounded down but not below 4: 199 gives 9, 200 gives
    // 10 and 0 gives 4. Prediction is the delay plus 4. Without rollback the delay follows another
    // rule, where 34 already gives 5, and no prediction is sent, so it stays at -1.
    const struct {
        int ping;
        bool rollback;
        int delay, prediction;
    } cases[] = {{0, false, 4, -1}, {1, false, 4, -1}, {600, false, 20, -1}, {34, false, 5, -1},
                 {200, true, 10, 14}, {199, true, 9, 13}, {0, true, 4, 8}};
    for (const auto& c : cases) {
        FakeTable fake;
        const TessorLauncherCNetplayCallbacks t = fake.table();
        // A new timing for each row, with both set-by-hand flags off, so the automatic values
        // apply.
        NpRoomTiming timing{c.rollback, 0, 0, false, false};
        np_sync_room_timing(&t, c.ping, &timing);
        EXPECT_EQ(fake.rollback, c.rollback ? 1 : 0);
        EXPECT_EQ(fake.delay, c.delay) << c.ping;
        EXPECT_EQ(fake.prediction, c.prediction) << c.ping;
    }
    EXPECT_EQ(np_auto_prediction(2), 6);
    // A separate recorder, so the -1 checks below cannot be upset by what the loop recorded.
    FakeTable fake;
    const TessorLauncherCNetplayCallbacks t = fake.table();
    NpRoomTiming by_hand{true, 3, 5, true, true};
    np_sync_room_timing(&t, 500, &by_hand);
    EXPECT_EQ(fake.delay, -1);  // set by hand: left alone
    EXPECT_EQ(fake.prediction, -1);

    // A port is plain decimal from 1 to 65535, with the whole text used up. The long number does
    // not fit in 32 bits and must be refused, not wrapped into the valid range.
    for (const char* bad : {"0", "65536", "12a", "", "-1", "99999999999"}) EXPECT_FALSE(np_port_text_ok(bad)) << bad;
    for (const char* good : {"65535", "1", "7777"}) EXPECT_TRUE(np_port_text_ok(good)) << good;

    char error[128] = {};
    EXPECT_EQ(np_send_report(&t, "msg-1", 9, "", error, sizeof error), 0);
    EXPECT_EQ(fake.reason, "harassment");
    EXPECT_EQ(np_send_report(&t, "msg-1", 6, "", error, sizeof error), 0);
    EXPECT_EQ(fake.reason, "other");
    // The callback reads this at call time through the user pointer, so the table built earlier
    // does not have to be made again.
    fake.answer = 1;
    EXPECT_EQ(np_send_report(&t, "msg-1", 2, "", error, sizeof error), 1);
    EXPECT_STREQ(error, "Could not send the report. Are you still connected?");
    EXPECT_NE(np_send_report(&t, "", 2, "", error, sizeof error), 0);  // no message: nothing is sent
}

TEST(LauncherSetupTexts, ConsoleKindAndTrackImages) {
    // The console is recognised by words inside the label, in any case. Null, empty and unknown
    // labels all give the catch-all kind.
    const struct {
        const char* label;
        SetupConsole kind;
    } kinds[] = {
        {"PLAYSTATION", SETUP_CONSOLE_PSX},    {"Sony PlayStation", SETUP_CONSOLE_PSX}, {"ps1 classic", SETUP_CONSOLE_PSX},
        {"Game Boy Advance", SETUP_CONSOLE_GBA}, {"my gba", SETUP_CONSOLE_GBA},          {"super nintendo", SETUP_CONSOLE_SNES},
        {"SNES", SETUP_CONSOLE_SNES},            {"SEGA GENESIS", SETUP_CONSOLE_OTHER},  {"", SETUP_CONSOLE_OTHER},
        {nullptr, SETUP_CONSOLE_OTHER},
    };
    for (const auto& k : kinds) EXPECT_EQ(setup_console_kind(k.label), k.kind) << (k.label ? k.label : "(null)");
    // Only .bin and .img count as track images, and the extension comes back spelled as in the
    // path. A dot in a folder name is no extension, and just the last one counts, so "a.bin.cue"
    // gives nothing.
    const struct {
        const char* path;
        const char* ext;
    } tracks[] = {
        {"/games/Track 01.BIN", ".BIN"}, {"/games/a.img", ".img"}, {"/games/a.cue", ""},
        {"/games.bin/disc", ""},          {"noext", ""},            {"/x/a.bin.cue", ""},
    };
    for (const auto& t : tracks) EXPECT_EQ(setup_track_image_ext(t.path), t.ext) << t.path;
}

TEST(LauncherSetupTexts, ProgressStatusKeepsTwoLines) {
    // Ten characters fit in two lines here.
    const auto fits = [](const std::string& t) { return t.size() <= 10; };
    EXPECT_EQ(setup_two_line_status("short", fits, "~"), "short");
    // The ending mark counts towards the space: nine letters and "~" make the ten that fit.
    EXPECT_EQ(setup_two_line_status("abcdefghijklmnop", fits, "~"), "abcdefghi~");
    // A cut never splits a UTF-8 character: "é" is two bytes at 8..9.
    EXPECT_EQ(setup_two_line_status("abcdefgh\xC3\xA9xyz", fits, "~"), "abcdefgh~");
    // When not even the mark fits, the shortening still ends and returns the mark alone.
    EXPECT_EQ(setup_two_line_status("abcdefghijk", [](const std::string&) { return false; }, "~"), "~");
    // The first element names std::pair so that the list's type can be deduced for the rest. The
    // match depends on case: "warning:" in lower case is not taken as a warning.
    for (const auto& [text, warns] : {std::pair{"WARNING: disk nearly full", true}, {"Copying. Do not close", true},
                                      {"DO NOT unplug", true}, {"Building game", false}, {"warning: lower case", false}})
        EXPECT_EQ(setup_status_warns(text), warns) << text;
    EXPECT_EQ(setup_autofill_status(2), "Located 2 more disc image(s).");
    EXPECT_EQ(setup_autofill_status(0), "No sibling disc images found next to the one you picked -- browse for them.");
}

// Reports the first obstacle in a fixed order: game file, running job, BIOS build, BIOS check.
// Each step below clears one while the later ones may still stand, which pins that order and not
// just the texts.
TEST(LauncherSetupTexts, WhyContinueIsDisabled) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
    info.console_label = "PLAYSTATION";
    info.setup_mode = 1;
    info.bios_selectable = 1;
    LauncherModel m{};
    m.info = &info;
    // The result still contains "%s": it is a format that the caller has to fill in, not finished
    // text. bios_ok is also unset here, so the missing game is reported first.
    EXPECT_STREQ(setup_finish_blocker(&m), "Select a %s first");
    m.has_game_file = 1;
    m.job_running = 1;
    EXPECT_STREQ(setup_finish_blocker(&m), "Wait for the current job to finish");
    m.job_running = 0;
    m.bios_needs_build = 1;
    EXPECT_STREQ(setup_finish_blocker(&m), "Generate & rebuild with this BIOS first, or switch to Quenvar BIOS");
    m.bios_needs_build = 0;
    EXPECT_STREQ(setup_finish_blocker(&m), "BIOS check required");
    m.bios_ok = 1;
    // Null means that nothing blocks, so callers must test for it before using the text.
    EXPECT_EQ(setup_finish_blocker(&m), nullptr);
}

TEST(LauncherModWidgets, IntegerTextsPatternsAndFolderUrls) {
    // The whole text must be a number. Otherwise the result is min, and that includes a number too
    // big for int64, which is not clamped to max. A number that does parse is clamped to the
    // range: "11" gives 10 and "-5" gives 0. If min is above max, min wins.
    const struct {
        const char* text;
        int64_t min, max, want;
    } ints[] = {{"7", 0, 10, 7},   {" 7", 0, 10, 7},  {"+3", 0, 10, 3},   {"", 0, 10, 0},    {"", 5, 10, 5},
                {"12x", 2, 10, 2}, {"abc", 1, 9, 1},  {"-5", 0, 10, 0},   {"11", 0, 10, 10}, {"4", 6, 3, 6},
                {"99999999999999999999", -1, 9, -1},  {"-9223372036854775808", INT64_MIN, 0, INT64_MIN}};
    for (const auto& c : ints) EXPECT_EQ(mod_integer_option_parse(c.text, c.min, c.max), c.want) << c.text;
    EXPECT_EQ(mod_integer_option_parse(nullptr, 3, 9), 3);

    // Empty items are dropped, but spaces are kept as part of a pattern, so " *.cue" in the next
    // line keeps its blank.
    EXPECT_EQ(mod_resource_patterns("*.bin,,*.cue,"), (std::vector<std::string>{"*.bin", "*.cue"}));
    EXPECT_EQ(mod_resource_patterns("*.bin, *.cue"), (std::vector<std::string>{"*.bin", " *.cue"}));
    EXPECT_TRUE(mod_resource_patterns("").empty());

    // Bytes outside the URL's plain set are percent-encoded one by one, so "é" becomes %C3%A9. A
    // colon stays bare only in a drive prefix followed by a slash; "C:x" gets %3A. Two leading
    // slashes make the first part a host name, while "." and ".." steps and doubled slashes inside
    // the path are resolved.
    const struct {
        const char* path;
        const char* url;
    } urls[] = {{"/home/a b/c", "file:///home/a%20b/c"},
                {"C:/Games/x", "file:///C:/Games/x"},
                {"C:x", "file:///C%3Ax"},
                {"//server/share", "file://server/share"},
                {"/a/./b/../c//d", "file:///a/c/d"},
                {"rel/dir", "file:///rel/dir"},
                {"/caf\xC3\xA9~_-.", "file:///caf%C3%A9~_-."},
                {"", "file:///"}};
    for (const auto& c : urls) EXPECT_EQ(launcher_directory_path_url(c.path), c.url) << c.path;

    ScratchCwd cwd;
    fs::create_directories(cwd.file("packs/my pack"));
    std::string url, error;
    EXPECT_TRUE(launcher_directory_url("packs/my pack", &url, &error)) << error;
    // The relative folder is resolved against the current directory, which the scratch folder
    // controls, and then goes through the same encoder as the table above.
    EXPECT_EQ(url, launcher_directory_path_url((fs::current_path() / "packs/my pack").string().c_str()));
    EXPECT_NE(url.find("my%20pack"), std::string::npos);
    EXPECT_FALSE(launcher_directory_url("packs/none", &url, &error));
    EXPECT_EQ(error, "The selected folder does not exist.");
    // A failure empties the url, so the address from the successful call above cannot be used by
    // mistake.
    EXPECT_TRUE(url.empty());
    EXPECT_FALSE(launcher_directory_url("", &url, &error));
    EXPECT_EQ(error, "No folder selected.");
    cwd.write("packs/file.txt", "x");
    EXPECT_FALSE(launcher_directory_url("packs/file.txt", &url, &error)) << "a file is no folder";
}

TEST(LauncherModWidgets, AuthorLineLinks) {
    // The list names Bob before Ann while the text has Ann first, so the pieces must follow the
    // text and not the list.
    TessorLauncherCModAuthorLink links[3] = {};
    std::snprintf(links[0].name, sizeof links[0].name, "Bob");
    std::snprintf(links[0].url, sizeof links[0].url, "https://bob.example");
    std::snprintf(links[1].name, sizeof links[1].name, "Ann");
    std::snprintf(links[1].url, sizeof links[1].url, "https://ann.example");
    std::snprintf(links[2].name, sizeof links[2].name, "and");  // no url: never a link
    const auto pieces = mod_author_pieces("Ann and Bob, with thanks", links, 3);
    // Joined together, the pieces give back the whole line, blanks and comma included. Plain
    // stretches are pieces with an empty url.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].text, "Ann");
    EXPECT_EQ(pieces[0].url, "https://ann.example");
    EXPECT_EQ(pieces[1].text, " and ");
    EXPECT_TRUE(pieces[1].url.empty());
    EXPECT_EQ(pieces[2].text, "Bob");
    EXPECT_EQ(pieces[3].text, ", with thanks");
    // Two links found at one place: the earlier link in the list wins.
    TessorLauncherCModAuthorLink tie[2] = {};
    std::snprintf(tie[0].name, sizeof tie[0].name, "Annabel");
    std::snprintf(tie[0].url, sizeof tie[0].url, "https://a1");
    std::snprintf(tie[1].name, sizeof tie[1].name, "Ann");
    std::snprintf(tie[1].url, sizeof tie[1].url, "https://a2");
    const auto t = mod_author_pieces("Annabel", tie, 2);
    ASSERT_EQ(t.size(), 1u);
    // Both names match at position 0; taking "Ann" would have split the word and left "abel" as
    // plain text.
    EXPECT_EQ(t[0].url, "https://a1");
    EXPECT_TRUE(mod_author_pieces("", links, 3).empty());
    // With a count of 0 the links are not consulted, and the line comes back as one plain piece.
    const auto plain = mod_author_pieces("Nobody", links, 0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].text, "Nobody");
}

TEST(LauncherModPackages, SearchTitlesAndDefaults) {
    TessorLauncherCModPackage p{};
    std::snprintf(p.name, sizeof p.name, "Widescreen Pack");
    std::snprintf(p.id, sizeof p.id, "ws.pack");
    std::snprintf(p.author, sizeof p.author, "Ann");
    std::snprintf(p.description, sizeof p.description, "Wider views");
    // Each word of the query is looked up separately and in any field: "pack ws" matches although
    // the words never stand in that order.
    for (const char* q : {"", "WIDE", "ws.p", "ann", "views", "pack ws"}) EXPECT_TRUE(mod_text_matches(q, p)) << q;
    // "annw" would match if the author "Ann" and the description "Wider views" were glued
    // together, so a word must lie within one field.
    for (const char* q : {"zzz", "annw"}) EXPECT_FALSE(mod_text_matches(q, p)) << q;
    char title[96];
    mod_failed_title(1, title, sizeof title);
    EXPECT_STREQ(title, "1 mod package could not be loaded");
    mod_failed_title(3, title, sizeof title);
    EXPECT_STREQ(title, "3 mod packages could not be loaded");
    // With the extension slot empty, or with no provider at all, the built-in ".psxmod" is used;
    // an extension set by the provider replaces it.
    TessorLauncherCModProvider prov{};
    EXPECT_STREQ(mod_package_extension(&prov), ".psxmod");
    EXPECT_STREQ(mod_package_label(nullptr), "Quenvar mod package (.psxmod)");
    prov.package_extension = ".zip";
    EXPECT_STREQ(mod_package_extension(&prov), ".zip");
}

TEST(LauncherInfoPages, AboutParagraphsAndChoiceIndex) {
    // A blank line separates paragraphs, while a single line break stays inside its paragraph.
    // Null gives one empty paragraph, so the caller has at least one to draw.
    EXPECT_EQ(about_paragraphs("one\n\ntwo"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(about_paragraphs("one\ntwo"), (std::vector<std::string>{"one\ntwo"}));
    EXPECT_EQ(about_paragraphs(nullptr), (std::vector<std::string>{""}));
    static const char* const kLabels[] = {"Low", "Mid", "High"};
    static const int32_t kValues[] = {10, 20, 30};
    TessorRuntimeUiItem it{};
    it.kind = 2;
    it.min = 5;
    it.choices = kLabels;
    it.choice_count = 3;
    // Without a value list the choices are numbered from min: 6 - 5 = 1. For 8 the sum gives 3,
    // past the last of three choices, and for 4 it gives -1, so both count as no choice.
    EXPECT_EQ(title_item_choice_index(it, 6), 1) << "value - first value";
    EXPECT_EQ(title_item_choice_index(it, 8), -1);
    EXPECT_EQ(title_item_choice_index(it, 4), -1);
    // Once a value list is set, the index comes from searching it and min no longer matters: 6,
    // which was choice 1 a moment ago, is now not found.
    it.choice_values = kValues;
    EXPECT_EQ(title_item_choice_index(it, 30), 2);
    EXPECT_EQ(title_item_choice_index(it, 6), -1) << "in no choice";
}

}  // namespace
