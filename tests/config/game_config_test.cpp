/*
 * Checks how load_game_config turns a game.toml into a GameConfig, and which message it gives when
 * it refuses one. The fixture builds a small project folder with an executable in it; a test
 * passes TOML text to load() and compares fields, or to error_of() and compares the message. Most
 * texts are a base that loads plus a few appended lines, so the place where a line is appended
 * decides which table it belongs to. The closing tests call the clamp and preset-key helpers
 * directly and hold the preset document to the same key list.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "config/game_config.h"
#include "config/game_tables.h"
#include "config/testing_files.h"

using QuenvarV4::GameConfig;
using QuenvarV4::load_game_config;

namespace {

// A project folder (marked by .git) holding game.toml and a real executable at bin/MAIN.EXE.
class GameToml : public ::testing::Test {
protected:
    // Runs before each test, on a fresh fixture. The entry point differs from the load address,
    // the text size is not a whole page and the stack base is not the fallback 0x801FFFF0, so a
    // test can tell a value read from the header from a default.
    void SetUp() override {
        dir.write(".git/HEAD", "");
        dir.write_bytes("bin/MAIN.EXE", testing_files::make_exe(0x80010000, 0x80010010, 0x1801, 0, 0x801FFF00));
    }

    std::filesystem::path toml_path() const { return dir.path() / "game.toml"; }
    std::string path() const { return toml_path().string(); }

    // Replaces game.toml and loads it again. The other files in the folder stay, so one test can
    // load several descriptions against the same executable.
    GameConfig load(const std::string& text) {
        dir.write("game.toml", text);
        return load_game_config(toml_path());
    }
    // Returns the message of the exception, or an empty string when the text loaded. The expected
    // messages in the case tables are not empty, so a text that loads by mistake shows up as a
    // mismatch.
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // Ends inside the [game] table: keys appended directly after it become [game] keys until the
    // next header.
    static constexpr const char* kGame = "[game]\nname = \"Demo\"\nexe = \"bin/MAIN.EXE\"\n";
    static constexpr const char* kRecompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";
    // The smallest text these tests treat as complete. extra follows the [recompiler] keys, so
    // bare keys at its start belong to [recompiler], as in minimal("discovery = \"\"\n"); other
    // tables need their own header.
    static std::string minimal(const std::string& extra = "") { return std::string(kGame) + kRecompiler + extra; }

    testing_files::ScratchDir dir;
};

}  // namespace

TEST_F(GameToml, MinimalFileTakesTheLayoutFromTheHeader) {
    GameConfig cfg = load(minimal());
    EXPECT_EQ(cfg.config_path, toml_path());
    // The project root is the folder that holds .git, and the relative paths checked below resolve
    // to places inside it.
    EXPECT_EQ(cfg.project_root, dir.path());
    EXPECT_EQ(cfg.name, "Demo");
    EXPECT_EQ(cfg.players, 1);
    EXPECT_EQ(cfg.exe_path, dir.path() / "bin/MAIN.EXE");
    EXPECT_EQ(cfg.load_address, 0x80010000u);
    EXPECT_EQ(cfg.entry_pc, 0x80010010u);
    EXPECT_EQ(cfg.text_size, 0x2000u);  // 0x1801 rounded up to a page
    EXPECT_EQ(cfg.stack_base, 0x801FFF00u);
    EXPECT_EQ(cfg.seeds, dir.path() / "seeds.txt");
    EXPECT_EQ(cfg.out_dir, dir.path() / "generated");
    EXPECT_TRUE(cfg.bios_thunks.empty());
    EXPECT_TRUE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "whole-image");
    // With no out_stem given, the executable's file name without its extension is used:
    // bin/MAIN.EXE gives MAIN.
    EXPECT_EQ(cfg.out_stem, "MAIN");
    // With no [runtime], [video] or similar table in the file, the runtime block must equal a
    // default-constructed one.
    EXPECT_EQ(cfg.runtime, QuenvarV4::RuntimeConfig{});
    EXPECT_TRUE(cfg.quality_presets.empty());
    EXPECT_TRUE(cfg.draw_distance_clamps.empty());
    EXPECT_TRUE(cfg.discs.empty());
    EXPECT_FALSE(cfg.has_disc_crc);
    EXPECT_FALSE(cfg.offer_vulkan);
}

// Each row is a text and the exact message it must give. Rows differ in their prefix: some
// messages start with the full path, some with the bare file name and some with neither, so a
// change in wording or prefix has to be repeated here.
TEST_F(GameToml, EveryCheckFailsWithItsMessage) {
    const std::string p = path() + ": ";
    // nothing.exe does not exist, so no header can supply the layout and the missing keys are
    // reported one after the other: first load_address, then text_size once load_address is given.
    const std::string no_layout = "[game]\nname = \"x\"\nexe = \"nothing.exe\"\n";
    // Meets the other conditions for width sites, a split view and the projection renderer, so
    // that the rows built on it fail on the sites themselves.
    const std::string width = "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n";
    // Seventeen entries, one more than the 16 allowed. TOML accepts the trailing comma the loop
    // leaves in the array.
    std::string seventeen = width + "local_viewport_width_sites = [";
    for (int i = 0; i < 17; ++i) seventeen += "\"1\",";  // unaligned too: the count is checked first
    seventeen += "]\n";
    // Several rows break two rules to pin the order of the checks. The patch at 80012342 also
    // repeats id "a", yet alignment is reported first. Addresses are compared by physical
    // location: 80012340 and A0012340 both become 0x00012340 and so collide. 80800000 lies 8 MiB
    // above 80000000 and is refused as outside main RAM. The netplay words are lower-cased before
    // the comparison, so "Horizontal" is quoted as 'horizontal', while discovery is case-sensitive
    // and "Reachable" fails.
    const std::pair<std::string, std::string> cases[] = {
        {kRecompiler, p + "missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n" + std::string(kRecompiler), p + "[game] missing 'exe' or 'rom' field"},
        {no_layout + kRecompiler, "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {no_layout + "load_address = \"80010000\"\n" + kRecompiler,
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {std::string(kGame) + "load_address = \"zz\"\n" + kRecompiler,
         "config field 'game.load_address': expected hex string, got 'zz' (stoull)"},
        {std::string(kGame), p + "missing [recompiler] block"},
        {minimal("discovery = \"Reachable\"\n"), p + "[recompiler].discovery must be 'whole-image' or 'reachable'"},
        {minimal("discovery = \"\"\n"), p + "[recompiler].discovery must be 'whole-image' or 'reachable'"},
        {minimal("[[recompiler.patch]]\nid = \"\"\naddress = \"0\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
         "recompiler.patch.id must not be empty"},
        {minimal("[[recompiler.patch]]\nid = \"a\"\naddress = \"80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"
                 "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012342\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
         p + "recompiler patch 'a' address 0x80012342 is not instruction-aligned"},
        {minimal("[[recompiler.patch]]\nid = \"a\"\naddress = \"80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"
                 "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012344\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
         p + "duplicate [[recompiler.patch]] id 'a'"},
        {minimal("[[recompiler.patch]]\nid = \"a\"\naddress = \"80012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"
                 "[[recompiler.patch]]\nid = \"b\"\naddress = \"A0012340\"\nexpected = \"0\"\nreplacement = \"0\"\n"),
         p + "duplicate [[recompiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
        {minimal("mod_instruction_sites = [\"C0012340\"]\n"), "mod instruction site must be aligned main RAM"},
        {minimal("mod_instruction_sites = [\"80812340\"]\n"), "mod instruction site must be aligned main RAM"},
        {minimal("mod_instruction_sites = [\"80012342\"]\n"), "mod instruction site must be aligned main RAM"},
        {minimal("[load_accel.vsync_query]\nfunc = \"80010000\"\n"),
         p + "[load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and timer1_cache_addr "
             "must be set together"},
        {minimal("[netplay]\nlocal_viewport = \"Horizontal\"\n"),
         "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {minimal("[netplay]\nlocal_viewport_aspect = \"16:9\"\n"), "[netplay] local_viewport_aspect requires local_viewport"},
        {minimal("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"4:3\"\n"),
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {minimal("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"\"\n"),
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {minimal("[netplay]\nlocal_viewport_renderer = \"projection\"\n"),
         "[netplay] local_viewport_renderer requires local_viewport"},
        {minimal("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"native_wide\"\n"
                 "local_viewport_width_sites = [\"80012340\"]\n"),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {minimal("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_width_sites = [\"80012340\"]\n"),
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {minimal(seventeen), "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {minimal(width + "local_viewport_width_sites = [\"80012342\"]\n"),
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {minimal(width + "local_viewport_width_sites = [\"80800000\"]\n"),
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {minimal(width + "local_viewport_width_sites = [\"80012340\", \"00012340\"]\n"),
         "[netplay] duplicate local_viewport_width_sites address"},
        {minimal("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"80010000\"\n"),
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {minimal("[netplay]\nlocal_viewport_state_addr = \"80010000\"\nlocal_viewport_state_values = [\"1\"]\n"),
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {minimal("[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_state_addr = \"80010000\"\n"
                 "local_viewport_state_values = []\n"),
         "[netplay] local_viewport_state_values must not be empty"},
        {minimal("[video]\nwindow_width = 639\n"), "[video] window_width out of range (640..7680): 639"},
        // The first failing check in reading order is the one reported.
        {std::string(kGame) + "[netplay]\nlocal_viewport = \"x\"\n",
         "[netplay] local_viewport must be \"vertical_split\", got 'x'"},
        {minimal("discovery = \"nope\"\n[video]\nwindow_width = 1\n"),
         p + "[recompiler].discovery must be 'whole-image' or 'reachable'"},
    };
    // The text is printed with a mismatch, since the rows carry no names.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST_F(GameToml, FileLevelErrors) {
    std::string syntax = error_of("[video]\nwindow_width = = 3\n");  // no [game] either: the parse comes first
    // Only the start is compared; what follows the prefix is the detail of the syntax error.
    EXPECT_EQ(syntax.rfind("TOML syntax error in " + path() + ": ", 0), 0u) << syntax;
    // Removing the file checks that a missing description has its own message, different from the
    // one for a file that does not parse.
    std::filesystem::remove(toml_path());
    try {
        load_game_config(toml_path());
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "game config not found: " + path());
    }
    // A folder in place of the file fails in the parse.
    std::filesystem::create_directories(dir.path() / "folder.toml");
    EXPECT_THROW(load_game_config(dir.path() / "folder.toml"), std::runtime_error);
    // Wrong TOML types and missing required keys are the library's own errors.
    EXPECT_THROW(load("[game]\nexe = \"bin/MAIN.EXE\"\n" + std::string(kRecompiler)), std::out_of_range);
    EXPECT_THROW(load("[game]\nname = \"x\"\nexe = 3\n" + std::string(kRecompiler)), toml::type_error);
    // game = 3 is a top-level key here because it stands before the first table header. The loader
    // then finds an integer where it wants a table.
    EXPECT_THROW(load("game = 3\n" + std::string(kRecompiler)), toml::type_error);
    // The patch lacks its replacement key, so the required lookup throws out_of_range.
    EXPECT_THROW(load(minimal("[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\n")), std::out_of_range);
}

// Loads by a bare file name, which resolves against the current folder, and expects an absolute
// config_path.
TEST_F(GameToml, RelativeArgumentIsMadeAbsolute) {
    dir.write("game.toml", minimal());
    auto saved = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it has to be put back before this test
    // ends.
    std::filesystem::current_path(dir.path());
    GameConfig cfg;
    std::string error;
    // The exception is kept as text instead of leaving the test, so that the restore below runs in
    // both outcomes.
    try {
        cfg = load_game_config("game.toml");
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Must come before the ASSERT, which returns from the test on failure and would leave later
    // tests running in the scratch folder.
    std::filesystem::current_path(saved);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(cfg.config_path.is_absolute());
    // Compared in canonical form because the current folder may come back spelled differently from
    // the scratch path, for example when a symbolic link leads to it.
    EXPECT_EQ(std::filesystem::weakly_canonical(cfg.config_path), std::filesystem::weakly_canonical(toml_path()));
}

TEST_F(GameToml, GameTableValues) {
    // All four layout keys: the executable is never opened.
    GameConfig cfg = load(
        "[program]\nname = \"old\"\n[game]\nname = \"Demo\"\nid = \"SLUS-00001\"\nplayers = -3\nexe = \"/abs/none.exe\"\n"
        "rom = \"rom.bin\"\nload_address = \"0x80010000\"\nentry_pc = \"80010004xyz\"\ntext_size = \"100000\"\n"
        "stack_base = \"801FFFF0\"\ndiscs = [\"d1.cue\", \"/abs/d2.cue\"]\ndisc = \"ignored.cue\"\n"
        "disc_serials = [\"SLUS-00001\"]\ndisc_crc = \"DEADBEEF\"\ndisc_sha1 = \"ABCdef01\"\n" +
        std::string(kRecompiler));
    // With both tables present, [game] wins over [program], whose name was "old".
    EXPECT_EQ(cfg.name, "Demo");
    EXPECT_EQ(cfg.id, "SLUS-00001");
    // The player count is kept as written, with no range applied even to a negative number.
    EXPECT_EQ(cfg.players, -3);
    EXPECT_EQ(cfg.exe_path, "/abs/none.exe");
    // The hex reader stops at the first character that is not a hex digit: "80010004xyz" gives
    // 0x80010004. A text with no leading digit at all, such as "zz", is an error instead.
    EXPECT_EQ(cfg.entry_pc, 0x80010004u);
    // Numbers in strings are hexadecimal even without 0x, so "100000" means 0x100000, which is
    // 1048576 bytes.
    EXPECT_EQ(cfg.text_size, 0x100000u);
    // The stem comes from exe, not from rom, when both are given.
    EXPECT_EQ(cfg.out_stem, "none");
    // A discs list takes the place of the single disc key, so ignored.cue does not appear.
    ASSERT_EQ(cfg.discs.size(), 2u);
    EXPECT_EQ(cfg.discs[0], dir.path() / "d1.cue");
    EXPECT_EQ(cfg.discs[1], "/abs/d2.cue");
    EXPECT_TRUE(cfg.has_disc_crc);
    EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
    // The hash is stored in lower case whatever the file uses.
    EXPECT_EQ(cfg.disc_sha1, "abcdef01");

    // Without entry_pc and without a parsable executable, the entry is the load address.
    cfg = load("[game]\nname = \"x\"\nrom = \"game.bin\"\nload_address = \"80020000\"\ntext_size = \"1000\"\n"
               "stack_base = \"0\"\ndisc = \"one.cue\"\n" + std::string(kRecompiler));
    EXPECT_EQ(cfg.entry_pc, 0x80020000u);
    EXPECT_EQ(cfg.out_stem, "game");
    // A single disc key gives a list of one, resolved against the project folder like the entries
    // of discs.
    EXPECT_EQ(cfg.discs, std::vector<std::filesystem::path>{dir.path() / "one.cue"});

    // A zero stack base in the header, or no header, falls back to 0x801FFFF0.
    dir.write_bytes("bin/ZERO.EXE", testing_files::make_exe(0x80010000, 0x80010000, 0x2000, 0, 0));
    // The appended out_stem lands in [recompiler], the last table opened.
    cfg = load("[game]\nname = \"x\"\nexe = \"bin/ZERO.EXE\"\n" + std::string(kRecompiler) + "out_stem = \"\"\n");
    EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
    // 0x2000 is already a whole number of pages, so rounding leaves it alone.
    EXPECT_EQ(cfg.text_size, 0x2000u);
    // An out_stem written as empty is kept; the name ZERO is used only when the key is absent.
    EXPECT_EQ(cfg.out_stem, "");
    // A load address of 0 counts as given, so the loader does not go on to ask for a header.
    cfg = load("[game]\nname = \"x\"\nexe = \"none\"\nload_address = \"0\"\ntext_size = \"4\"\n" + std::string(kRecompiler));
    EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
}

TEST_F(GameToml, NetplayValues) {
    GameConfig cfg = load(minimal(
        "[netplay]\ncontent_negotiation = true\nrequire_cue = true\nrequired_tracks = 2\nrequired_leadout_lba = 0\n"
        "required_disc_fp = \"ABC\"\nrequired_disc_fps = [\"D1\", \"\"]\nlocal_viewport = \"Vertical_Split\"\n"
        "local_viewport_aspect = \"ADAPTIVE\"\nlocal_viewport_renderer = \"PROJECTION\"\n"
        "local_viewport_width_sites = [\"80012340\", \"00012344\"]\nlocal_viewport_state_addr = \"80010000\"\n"
        "local_viewport_state_values = [\"1\", \"2\"]\n"));
    EXPECT_TRUE(cfg.content_negotiation);
    // The flag tells an explicit 0 apart from a missing key, which the number alone could not do.
    EXPECT_TRUE(cfg.has_required_leadout_lba);
    EXPECT_EQ(cfg.required_leadout_lba, 0u);
    EXPECT_EQ(cfg.required_disc_fp, "abc");
    // Fingerprints are lower-cased one by one, and an empty entry keeps its place in the list.
    EXPECT_EQ(cfg.required_disc_fps, (std::vector<std::string>{"d1", ""}));
    EXPECT_EQ(cfg.local_viewport, "vertical_split");
    EXPECT_EQ(cfg.local_viewport_aspect, "adaptive");
    EXPECT_EQ(cfg.local_viewport_renderer, "projection");
    // Aliases are not rewritten: 00012344 stays as it is, although the duplicate check treats it
    // as the same place as 80012344.
    EXPECT_EQ(cfg.local_viewport_width_sites, (std::vector<uint32_t>{0x80012340u, 0x00012344u}));
    EXPECT_EQ(cfg.local_viewport_state_values, (std::vector<uint32_t>{1, 2}));
    // Empty words mean "not set" and are not checked against the view.
    cfg = load(minimal("[netplay]\nlocal_viewport = \"\"\nlocal_viewport_aspect = \"\"\n"));
    // An aspect without a view is normally refused; the empty aspect here must not trigger that.
    EXPECT_EQ(cfg.local_viewport, "");
}

TEST_F(GameToml, RecompilerValues) {
    GameConfig cfg = load(std::string(kGame) +
        "[recompiler]\nseeds = \"/abs/seeds\"\nbios_thunks = \"t.toml\"\nout_dir = \"/out\"\nstrict = false\n"
        "discovery = \"reachable\"\nmod_instruction_sites = [\"80012340\", \"00012340\"]\n"
        "hot_funcs = [\"FFFFFFFF\", \"1\", \"1\"]\nload_charge_batch = true\n"
        "[[recompiler.patch]]\nid = \"a\"\naddress = \"80012340\"\nexpected = \"1\"\nreplacement = \"2\"\nnote = \"n\"\n"
        "[[recompiler.patch]]\nid = \"A\"\naddress = \"80012344\"\nexpected = \"3\"\nreplacement = \"4\"\n"
        "[data_shards]\nfuncs = [\"80030000\"]\n");
    // Absolute paths are taken unchanged, while the relative t.toml below is placed in the project
    // folder.
    EXPECT_EQ(cfg.seeds, "/abs/seeds");
    EXPECT_EQ(cfg.bios_thunks, dir.path() / "t.toml");
    EXPECT_EQ(cfg.out_dir, "/out");
    EXPECT_FALSE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "reachable");
    ASSERT_EQ(cfg.patches.size(), 2u);
    EXPECT_EQ(cfg.patches[0], (QuenvarV4::RecompilerPatch{"a", 0x80012340u, 1, 2, "n"}));
    // Patch ids are compared with case, so "a" and "A" are two patches and not a duplicate.
    EXPECT_EQ(cfg.patches[1].id, "A");
    // Both spellings of one physical address are accepted and kept here, where two patches at such
    // addresses would be refused.
    EXPECT_EQ(cfg.mod_instruction_sites, (std::vector<uint32_t>{0x80012340u, 0x00012340u}));
    // The list is kept in file order with its repeats. FFFFFFFF shows that no alignment or RAM
    // check is applied to these entries.
    EXPECT_EQ(cfg.hot_funcs, (std::vector<uint32_t>{0xFFFFFFFFu, 1, 1}));
    // With load_charge_batch on and no list of its own, the batch list is a copy of hot_funcs.
    EXPECT_EQ(cfg.load_charge_batch_funcs, cfg.hot_funcs);
    EXPECT_EQ(cfg.data_shard_funcs, std::vector<uint32_t>{0x80030000u});

    // Seeds are optional: without them the path stays empty and everything else reads as before.
    cfg = load(std::string(kGame) + "[recompiler]\nstrict = false\n");
    EXPECT_TRUE(cfg.seeds.empty());
    EXPECT_FALSE(cfg.strict);
    EXPECT_EQ(cfg.out_stem, "MAIN");

    cfg = load(minimal("hot_funcs = [\"1\"]\nload_charge_batch = false\n"));
    // Switching the batch off leaves its list empty even though hot_funcs has an entry.
    EXPECT_TRUE(cfg.load_charge_batch_funcs.empty());
    cfg = load(minimal("hot_funcs = [\"1\"]\nload_charge_batch = true\nload_charge_batch_funcs = [\"5\"]\n"));
    // A list given explicitly replaces the copy of hot_funcs instead of being added to it.
    EXPECT_EQ(cfg.load_charge_batch_funcs, std::vector<uint32_t>{5});
}

TEST_F(GameToml, VsyncQueryAndVideoOffer) {
    GameConfig cfg = load(minimal(
        "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\ntimer1_ptr_addr = \"4\"\n"
        "timer1_cache_addr = \"5\"\nevent_horizon_sites = [\"7\", \"7\", \"0x3\"]\nevent_horizon_any = true\n"
        "[video]\noffer_vulkan = true\n"));
    EXPECT_EQ(cfg.vsync_query_func, 1u);
    EXPECT_EQ(cfg.vsync_query_timer1_cache_addr, 5u);
    // The 0x prefix is optional, so "0x3" reads as 3, and the repeated 7 stays.
    EXPECT_EQ(cfg.event_horizon_sites, (std::vector<uint32_t>{7, 7, 3}));
    EXPECT_TRUE(cfg.event_horizon_any);
    EXPECT_TRUE(cfg.offer_vulkan);
    // The same key is stored both in the game description and in its runtime block, and the two
    // must agree.
    EXPECT_TRUE(cfg.runtime.offer_vulkan);

    // Without the five addresses nothing else of the table is read.
    cfg = load(minimal("[load_accel.vsync_query]\nevent_horizon_sites = [\"7\"]\nevent_horizon_any = true\n"));
    // A table with none of the five addresses is ignored without an error. Giving just some of
    // them is refused, as the func-only row in EveryCheckFailsWithItsMessage shows.
    EXPECT_TRUE(cfg.event_horizon_sites.empty());
    EXPECT_FALSE(cfg.event_horizon_any);
    cfg = load(minimal("[load_accel]\nother = 1\n"));
    EXPECT_EQ(cfg.vsync_query_func, 0u);
}

TEST_F(GameToml, WidescreenDrawDistanceAndQualityTablesAreRead) {
    GameConfig cfg = load(minimal());
    // With no [widescreen] table the fields still get non-zero defaults; the second load below
    // shows which of them an explicit value replaces.
    EXPECT_TRUE(cfg.native_wide);
    EXPECT_TRUE(cfg.offer);
    EXPECT_EQ(cfg.screen_w_imms, (std::vector<uint32_t>{320, 321}));
    EXPECT_EQ(cfg.screen_h_imms, (std::vector<uint32_t>{224, 241}));
    EXPECT_EQ(cfg.bg2d_ring_cols, 64u);
    EXPECT_EQ(cfg.bg2d_layer_base, 0x800971F8u);

    // One text covers many tables, with several values at the edge of what is allowed: edge scale
    // 400, clip edge width 1024, one ring column, the largest unsigned packet cap and the smallest
    // signed clamp. The queue masks 1, 2 and 4 share no bit, which the loader requires.
    cfg = load(minimal("[widescreen]\nsprite_tag_funcs = [\"80012000\"]\nsprite_anchor_addr = \"80013000\"\n"
                       "auto_ui_anchor = \"in_place\"\nnative_wide = false\nnw_textured_edge_scale = 400\n"
                       "[[widescreen.signed_x_bound]]\naddress = \"80012002\"\nexpected = \"3C000000\"\n"
                       "[widescreen.cull]\nbias_sites = [\"80014000\", \"80014000\"]\nscreen_w_imms = []\n"
                       "clip_edge_width = 1024\n"
                       "[[widescreen.cull.masked_reject]]\naddress = \"80015000\"\nexpected = \"14800003\"\n"
                       "reject_mask = \"4\"\n"
                       "[widescreen.cull.aspect_cone]\nforward_addr = \"80016000\"\nobject_type_offset = 8\n"
                       "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"0\", \"2\", \"4\"]\n"
                       "queue_capacities = [1, 2, 3]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n"
                       "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80016100\"\nexpected = \"288800C8\"\n"
                       "[widescreen.bg2d]\nring_cols = 1\npacket_cap = 4294967295\n"
                       "[widescreen.backdrop]\nx_sites = [\"1\", \"1\"]\n"
                       "[[draw_distance.clamp]]\naddress = \"A0017000\"\nexpected = \"24A80064\"\nreg = 5\n"
                       "max = -2147483648\n"));
    EXPECT_EQ(cfg.sprite_tag_funcs, (std::vector<uint32_t>{0x80012000}));
    // The word is stored as a number, and "in_place" becomes 1.
    EXPECT_EQ(cfg.auto_ui_anchor, 1u);
    EXPECT_FALSE(cfg.native_wide);
    EXPECT_EQ(cfg.nw_textured_edge_scale, 400);
    ASSERT_EQ(cfg.signed_x_bound_sites.size(), 1u);
    EXPECT_EQ(cfg.signed_x_bound_sites[0].address, 0x80012002u);  // kept as written, unaligned
    EXPECT_EQ(cfg.bias_sites, (std::vector<uint32_t>{0x80014000, 0x80014000}));
    // An explicit empty list replaces the default 320 and 321, while screen_h_imms, left out of
    // the same table, keeps its default.
    EXPECT_TRUE(cfg.screen_w_imms.empty());
    EXPECT_EQ(cfg.screen_h_imms, (std::vector<uint32_t>{224, 241}));
    EXPECT_EQ(cfg.clip_edge_width, 1024u);
    ASSERT_EQ(cfg.masked_reject_sites.size(), 1u);
    ASSERT_EQ(cfg.aspect_cone_sites.size(), 1u);
    // The expected word 288800C8 has 0x00C8 in its low 16 bits, which is 200. A site may therefore
    // leave out cosine_threshold when its instruction is an SLTI.
    EXPECT_EQ(cfg.aspect_cone_sites[0].cosine_threshold, 200);  // the SLTI's own immediate
    EXPECT_EQ(cfg.aspect_cone_sites[0].x_reg, 5);                // the cone's default
    EXPECT_EQ(cfg.aspect_cone_sites[0].queue_guard, 1u);
    // 1 is both positive and a power of two, so it is the smallest ring size that passes.
    EXPECT_EQ(cfg.bg2d_ring_cols, 1u);
    EXPECT_EQ(cfg.bg2d_packet_cap, 4294967295u);
    EXPECT_EQ(cfg.bg2d_layer_count, 3u);
    EXPECT_EQ(cfg.backdrop_x_sites, (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(cfg.draw_distance_clamps.size(), 1u);
    // The full signed range is accepted, down to -2147483648.
    EXPECT_EQ(cfg.draw_distance_clamps[0].max, INT32_MIN);
}

TEST_F(GameToml, BrokenTablesFailWithTheirMessages) {
    const std::string p = path() + ": ";
    const std::string ws = "[widescreen]\n";
    const std::string cull = "[widescreen.cull]\n";
    // Lacks queue_capacities, queue_type_masks and sites, and ends inside the aspect_cone table,
    // so each row can add those keys with one of them wrong.
    const std::string cone = "[widescreen.cull.aspect_cone]\nforward_addr = \"80016000\"\nobject_type_offset = 8\n"
                             "object_reg = 4\nx_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"0\", \"2\", \"4\"]\n";
    // Builds one masked_reject entry. The word 14800003 used below is a BNE of register 4 against
    // zero and is valid; 14000003 compares zero with zero and is refused.
    auto masked = [](const char* addr, const char* expected, const char* mask) {
        return std::string("[[widescreen.cull.masked_reject]]\naddress = \"") + addr + "\"\nexpected = \"" + expected +
               "\"\nreject_mask = \"" + mask + "\"\n";
    };
    std::string many;
    // 257 sites, one above the limit. The addresses step by 4 from 80010000 to 80010400, so they
    // are aligned and distinct and the count is the one thing wrong.
    for (int i = 0; i < 257; ++i) many += masked(fmt::format("{:08X}", 0x80010000 + 4 * i).c_str(), "14800003", "1");
    // reg and max are pasted without quotes and become TOML integers, which lets a row pass
    // 2147483648, one more than a signed 32-bit value can hold.
    auto clamp = [](const char* addr, const char* expected, const char* reg, const char* max) {
        return std::string("[[draw_distance.clamp]]\naddress = \"") + addr + "\"\nexpected = \"" + expected +
               "\"\nreg = " + reg + "\nmax = " + max + "\n";
    };
    // The expected words are MIPS instructions, picked so that one part is wrong. 24080000 loads
    // the immediate 0, and 34200000 reads register 1 where zero is required. For the cull angle,
    // 24080400 carries 1024, just past the top of 1023, while 240803FF carries 1023 and fails on
    // its address alone. 0085302A is an SLT, which has no immediate to supply a threshold. Masks
    // 1, 2 and 3 overlap because 3 contains both other bits.
    const std::pair<std::string, std::string> cases[] = {
        {ws + "sprite_tag_funcs = [\"80012000\"]\nsprite_anchor_addr = \"0\"\n",
         p + "[widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {ws + "auto_ui_anchor = \"Edges\"\n", p + "[widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"Edges\""},
        {ws + "auto_ui_size = \"big\"\n",
         p + "[widescreen] auto_ui_size must be \"original\" or \"proportional\", got \"big\""},
        {ws + "gameplay_state_addr = \"80010000\"\n",
         p + "[widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {ws + "gameplay_state_addr = \"0\"\ngameplay_state_values = []\n", p + "[widescreen] gameplay_state_values must not be empty"},
        {ws + "nw_left_hud_packet_lo = \"10\"\nnw_left_hud_packet_hi = \"10\"\n",
         p + "[widescreen] nw_left_hud_packet range is empty or reversed"},
        {ws + "nw_textured_edge_scale = 99\n", p + "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {ws + "nw_textured_edge_scale = 401\n", p + "[widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {ws + "[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"24080000\"\n",
         p + "[[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen edge"},
        {ws + "[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"34200000\"\n",
         p + "[[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {ws + "[[widescreen.signed_x_bound]]\naddress = \"0\"\nexpected = \"00000000\"\n",
         p + "[[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {ws + "[[widescreen.signed_x_bound]]\naddress = \"80010000\"\nexpected = \"3C080000\"\n"
              "[[widescreen.signed_x_bound]]\naddress = \"A0010000\"\nexpected = \"3C080000\"\n",
         p + "duplicate [[widescreen.signed_x_bound]] address 0xA0010000"},
        {cull + "clip_edge_width = 0\n", p + "[widescreen.cull] clip_edge_width must be 1..1024"},
        {cull + "clip_edge_width = 1025\n", p + "[widescreen.cull] clip_edge_width must be 1..1024"},
        {cull + masked("80015000", "14000003", "4"), "masked_reject needs aligned BNE reg,zero and nonzero reject_mask"},
        {cull + masked("80015000", "14800003", "4") + masked("A0015000", "14800003", "4"), "duplicate masked_reject address"},
        {cull + many, "masked_reject supports at most 256 sites"},
        {cull + "[[widescreen.cull.keep]]\naddress = \"0\"\nexpected = \"0000002B\"\nresult = 2\n",
         p + "[[widescreen.cull.keep]] result must be 0 or 1"},
        {cull + "[[widescreen.cull.keep]]\naddress = \"0\"\nexpected = \"10000000\"\nresult = 1\n",
         p + "[[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {cull + "[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0\"\noperand = \"RS\"\nhalf_extent = 1\n",
         p + "[[widescreen.cull.scale]] operand must be rs or rt"},
        {cull + "[[widescreen.cull.scale]]\naddress = \"0\"\nexpected = \"0\"\noperand = \"rs\"\nhalf_extent = 0\n",
         p + "[[widescreen.cull.scale]] half_extent must be 1..1024"},
        {cull + "[[widescreen.cull.angle]]\naddress = \"80010000\"\nexpected = \"24080400\"\n",
         p + "[[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]"},
        {cull + "[[widescreen.cull.angle]]\naddress = \"80010002\"\nexpected = \"240803FF\"\n",
         p + "cull-angle address 0x80010002 is not instruction-aligned"},
        {cone + "queue_capacities = [1, 2]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\nsites = []\n",
         p + "[widescreen.cull.aspect_cone] queue_capacities must contain exactly three values"},
        {cone + "queue_capacities = [1, 2, 32768]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\nsites = []\n",
         p + "[widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]"},
        {cone + "queue_capacities = [1, 2, 3]\nqueue_type_masks = [\"1\", \"2\", \"3\"]\nsites = []\n",
         p + "[widescreen.cull.aspect_cone] queue_type_masks must not overlap"},
        {cone + "queue_capacities = [1, 2, 3]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n",
         p + "[widescreen.cull.aspect_cone] requires at least one [[...sites]] entry"},
        {cone + "queue_capacities = [1, 2, 3]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n"
                "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80016100\"\nexpected = \"0085302A\"\n",
         p + "[[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {ws + "[widescreen.bg2d]\nring_cols = 48\n", "widescreen.bg2d.ring_cols must be a power of two"},
        {ws + "[widescreen.bg2d]\nring_cols = 0\n", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {ws + "[widescreen.bg2d]\npacket_cap = 4294967296\n", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {ws + "[widescreen.bg2d]\nlayer_count = 0\n", "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {clamp("80017002", "24A80064", "5", "1"), p + "draw-distance clamp address 0x80017002 is not instruction-aligned"},
        {clamp("80017000", "24A80064", "5", "1") + clamp("A0017000", "24A80064", "5", "1"),
         p + "duplicate draw-distance clamp address 0xA0017000"},
        {clamp("80017000", "24A80064", "0", "1"), p + "draw-distance clamp at 0x80017000: reg must be 1..31"},
        {clamp("80017000", "24A80064", "5", "2147483648"),
         p + "draw-distance clamp at 0x80017000: max is not a signed 32-bit value"},
        {clamp("80017000", "24A80064", "8", "1"),
         p + "draw-distance clamp at 0x80017000: expected 0x24A80064 must be an ALU instruction that reads reg 8"},
        {"[quality.low]\n[quality.extreme]\n", p + "[quality.extreme] is not a preset (low, medium, high, ultra)"},
        {"[quality]\nlow = 1\n", p + "[quality.low] must be a table of [video] keys"},
        {"[quality.high]\nrenderer = \"opengl\"\n",
         p + "[quality.high] renderer is not a preset key (docs/QUALITY_PRESETS.md lists the supported set)"},
        {"[quality.medium]\nbloom = { a = 1 }\n", p + "[quality.medium] bloom must be a [video] value, not a table"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(minimal(text)), message) << text;
    // quality = 3 has to stand before the first header to be a top-level key, so it cannot go
    // through the loop, which appends its text.
    EXPECT_EQ(error_of("quality = 3\n" + minimal()), p + "[quality] must be a table");
    // A preset value the runtime block refuses is reported with the runtime block's own message.
    const std::string bloom = error_of(minimal("[quality.low]\nbloom = 9.0\n"));
    // The prefix names the preset and then continues with the message for the video key, so the
    // reader learns which table holds the bad value.
    EXPECT_EQ(bloom.rfind("[quality.low]: [video] bloom", 0), 0u) << bloom;
}

TEST_F(GameToml, QualityPresetsLayTheirKeysOverTheFilesVideoTable) {
    // The presets are written as ultra, low, high, and medium is left out.
    GameConfig cfg = load(minimal("[video]\nbloom = 0.5\ndithering = \"fine\"\n[quality.ultra]\nbloom = 1.5\n"
                                  "[quality.low]\nantialiasing = true\n[quality.high]\n"));
    ASSERT_EQ(cfg.quality_presets.size(), 3u);
    // The presets come out in the fixed order low, high, ultra rather than in file order, and the
    // missing medium leaves no empty entry.
    EXPECT_EQ(cfg.quality_presets[0].name, "low");
    EXPECT_EQ(cfg.quality_presets[1].name, "high");
    EXPECT_EQ(cfg.quality_presets[2].name, "ultra");
    // keys lists what the preset itself sets; the bloom and dithering taken from [video] are not
    // in it.
    EXPECT_EQ(cfg.quality_presets[0].keys, (std::vector<std::string>{"antialiasing"}));
    EXPECT_TRUE(cfg.quality_presets[1].keys.empty());
    EXPECT_EQ(cfg.quality_presets[1].config, cfg.runtime);  // an empty preset is the file's own options
    // The ultra preset puts bloom 1.5 over the file's 0.5, so its options must differ from the
    // plain ones.
    EXPECT_NE(cfg.quality_presets[2].config, cfg.runtime);
    EXPECT_EQ(cfg.quality_presets[2].config.dithering, cfg.runtime.dithering);  // the file's other keys stay
}

TEST(GameTables, ClampReadsAndPresetKeys) {
    using QuenvarV4::draw_distance_clamp_reads;
    // Each row asks whether an instruction word reads a register. 24A80064 reads register 5 and
    // writes 8, so 5 gives true and 8 false. Register 0 and the out-of-range 32 must give false
    // without an error.
    const struct {
        uint32_t word, reg;
        bool reads;
    } cases[] = {
        {0x00000000, 1, false},  // NOP reads r0 only
        {0x00052140, 5, true},   // sll a0, a1, 5: rt
        {0x00052140, 4, false},  // ... rd is written, not read
        {0x24A80064, 5, true},   // addiu t0, a1, 100: rs
        {0x24A80064, 8, false},  // ... rt is written
        {0x3C051234, 5, false},  // LUI reads nothing
        {0x00850018, 4, false},  // MULT is not one of the clamp instructions
        {0x00A62021, 6, true},   // addu a0, a1, a2: rt
        {0x03E00008, 31, false}, // JR
        {0x24A80064, 0, false},
        {0x24A80064, 32, false},
    };
    // std::hex stays in force for both numbers, so a failing row prints its register in
    // hexadecimal too: 32 appears as 20.
    for (const auto& c : cases) EXPECT_EQ(draw_distance_clamp_reads(c.word, c.reg), c.reads) << std::hex << c.word << " " << c.reg;
    EXPECT_TRUE(QuenvarV4::quality_key_supported("bloom"));
    // Names must match exactly; neither a capital letter nor a trailing blank is forgiven.
    EXPECT_FALSE(QuenvarV4::quality_key_supported("Bloom"));
    EXPECT_FALSE(QuenvarV4::quality_key_supported("bloom "));
    // bloom is a valid preset key that the player may not change, so the two predicates have to be
    // asked separately.
    EXPECT_FALSE(QuenvarV4::quality_key_player_editable("bloom"));
    EXPECT_TRUE(QuenvarV4::quality_key_player_editable("antialiasing"));
}

// The list the preset-key refusal points at exists and names exactly the keys the loader takes, in the
// right one of its two groups.
TEST(QualityPresetDoc, ListsEveryKeyThePresetsTake) {
    // Read from the source tree, so editing the document can break this test without a change in
    // the code.
    std::ifstream in(std::string(QUENVAR_SOURCE_DIR) + "/docs/QUALITY_PRESETS.md");
    ASSERT_TRUE(in) << "docs/QUALITY_PRESETS.md";
    std::string line;
    // group is 0 until one of the two headings has been seen, then 1 for keys the player may
    // change and 2 for keys set by a preset alone.
    int group = 0, listed = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Keys a preset may set", 0) == 0) group = 1;
        if (line.rfind("Keys only a preset sets", 0) == 0) group = 2;
        // Lines that do not start with a dash, a blank and a backquote are prose and are skipped.
        if (line.rfind("- `", 0) != 0) continue;
        // The key runs from index 3 to the next backquote: in "- `bloom`" that one is at index 8,
        // so 5 characters are taken.
        const std::string key = line.substr(3, line.find('`', 3) - 3);
        // A key listed above both headings belongs to no group, so the test stops there.
        ASSERT_NE(group, 0) << key;
        EXPECT_TRUE(QuenvarV4::quality_key_supported(key)) << key;
        EXPECT_EQ(QuenvarV4::quality_key_player_editable(key), group == 1) << key;
        ++listed;
    }
    // The checks in the loop catch a wrong or misplaced key but not one that is absent, which the
    // count does. Adding or removing a preset key means changing this number as well as the
    // document.
    EXPECT_EQ(listed, 21) << "12 keys the player may change and 9 only a preset sets";
    EXPECT_FALSE(QuenvarV4::quality_key_supported("renderer"));
}
