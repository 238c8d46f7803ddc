#include <gtest/gtest.h>

#include <stdexcept>

#include "config/game_config.h"
#include "config/testing_files.h"

using QuenvarV4::GameConfig;
using QuenvarV4::load_game_config;

namespace {

// A project folder (marked by .git) holding game.toml and a real executable at bin/MAIN.EXE.
class GameToml : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write(".git/HEAD", "");
        dir.write_bytes("bin/MAIN.EXE", testing_files::make_exe(0x80010000, 0x80010010, 0x1801, 0, 0x801FFF00));
    }

    std::filesystem::path toml_path() const { return dir.path() / "game.toml"; }
    std::string path() const { return toml_path().string(); }

    GameConfig load(const std::string& text) {
        dir.write("game.toml", text);
        return load_game_config(toml_path());
    }
    std::string error_of(const std::string& text) {
        try {
            load(text);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    static constexpr const char* kGame = "[game]\nname = \"Demo\"\nexe = \"bin/MAIN.EXE\"\n";
    static constexpr const char* kRecompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";
    static std::string minimal(const std::string& extra = "") { return std::string(kGame) + kRecompiler + extra; }

    testing_files::ScratchDir dir;
};

}  // namespace

TEST_F(GameToml, MinimalFileTakesTheLayoutFromTheHeader) {
    GameConfig cfg = load(minimal());
    EXPECT_EQ(cfg.config_path, toml_path());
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
    EXPECT_EQ(cfg.out_stem, "MAIN");
    EXPECT_EQ(cfg.runtime, QuenvarV4::RuntimeConfig{});
    EXPECT_TRUE(cfg.quality_presets.empty());
    EXPECT_TRUE(cfg.draw_distance_clamps.empty());
    EXPECT_TRUE(cfg.discs.empty());
    EXPECT_FALSE(cfg.has_disc_crc);
    EXPECT_FALSE(cfg.offer_vulkan);
}

TEST_F(GameToml, EveryCheckFailsWithItsMessage) {
    const std::string p = path() + ": ";
    const std::string no_layout = "[game]\nname = \"x\"\nexe = \"nothing.exe\"\n";
    const std::string width = "[netplay]\nlocal_viewport = \"vertical_split\"\nlocal_viewport_renderer = \"projection\"\n";
    std::string seventeen = width + "local_viewport_width_sites = [";
    for (int i = 0; i < 17; ++i) seventeen += "\"1\",";  // unaligned too: the count is checked first
    seventeen += "]\n";
    const std::pair<std::string, std::string> cases[] = {
        {kRecompiler, p + "missing [game] (or [program]) block"},
        {"[game]\nname = \"x\"\n" + std::string(kRecompiler), p + "[game] missing 'exe' or 'rom' field"},
        {no_layout + kRecompiler, "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"},
        {no_layout + "load_address = \"80010000\"\n" + kRecompiler,
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"},
        {std::string(kGame) + "load_address = \"zz\"\n" + kRecompiler,
         "config field 'game.load_address': expected hex string, got 'zz' (stoull)"},
        {std::string(kGame), p + "missing [recompiler] block"},
        {std::string(kGame) + "[recompiler]\nstrict = true\n", p + "[recompiler] missing 'seeds' field"},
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
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST_F(GameToml, FileLevelErrors) {
    std::string syntax = error_of("[video]\nwindow_width = = 3\n");  // no [game] either: the parse comes first
    EXPECT_EQ(syntax.rfind("TOML syntax error in " + path() + ": ", 0), 0u) << syntax;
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
    EXPECT_THROW(load("game = 3\n" + std::string(kRecompiler)), toml::type_error);
    EXPECT_THROW(load(minimal("[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\n")), std::out_of_range);
}

TEST_F(GameToml, RelativeArgumentIsMadeAbsolute) {
    dir.write("game.toml", minimal());
    auto saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    GameConfig cfg;
    std::string error;
    try {
        cfg = load_game_config("game.toml");
    } catch (const std::exception& e) {
        error = e.what();
    }
    std::filesystem::current_path(saved);
    ASSERT_EQ(error, "");
    EXPECT_TRUE(cfg.config_path.is_absolute());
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
    EXPECT_EQ(cfg.name, "Demo");
    EXPECT_EQ(cfg.id, "SLUS-00001");
    EXPECT_EQ(cfg.players, -3);
    EXPECT_EQ(cfg.exe_path, "/abs/none.exe");
    EXPECT_EQ(cfg.entry_pc, 0x80010004u);
    EXPECT_EQ(cfg.text_size, 0x100000u);
    EXPECT_EQ(cfg.out_stem, "none");
    ASSERT_EQ(cfg.discs.size(), 2u);
    EXPECT_EQ(cfg.discs[0], dir.path() / "d1.cue");
    EXPECT_EQ(cfg.discs[1], "/abs/d2.cue");
    EXPECT_TRUE(cfg.has_disc_crc);
    EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
    EXPECT_EQ(cfg.disc_sha1, "abcdef01");

    // Without entry_pc and without a parsable executable, the entry is the load address.
    cfg = load("[game]\nname = \"x\"\nrom = \"game.bin\"\nload_address = \"80020000\"\ntext_size = \"1000\"\n"
               "stack_base = \"0\"\ndisc = \"one.cue\"\n" + std::string(kRecompiler));
    EXPECT_EQ(cfg.entry_pc, 0x80020000u);
    EXPECT_EQ(cfg.out_stem, "game");
    EXPECT_EQ(cfg.discs, std::vector<std::filesystem::path>{dir.path() / "one.cue"});

    // A zero stack base in the header, or no header, falls back to 0x801FFFF0.
    dir.write_bytes("bin/ZERO.EXE", testing_files::make_exe(0x80010000, 0x80010000, 0x2000, 0, 0));
    cfg = load("[game]\nname = \"x\"\nexe = \"bin/ZERO.EXE\"\n" + std::string(kRecompiler) + "out_stem = \"\"\n");
    EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
    EXPECT_EQ(cfg.text_size, 0x2000u);
    EXPECT_EQ(cfg.out_stem, "");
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
    EXPECT_TRUE(cfg.has_required_leadout_lba);
    EXPECT_EQ(cfg.required_leadout_lba, 0u);
    EXPECT_EQ(cfg.required_disc_fp, "abc");
    EXPECT_EQ(cfg.required_disc_fps, (std::vector<std::string>{"d1", ""}));
    EXPECT_EQ(cfg.local_viewport, "vertical_split");
    EXPECT_EQ(cfg.local_viewport_aspect, "adaptive");
    EXPECT_EQ(cfg.local_viewport_renderer, "projection");
    EXPECT_EQ(cfg.local_viewport_width_sites, (std::vector<uint32_t>{0x80012340u, 0x00012344u}));
    EXPECT_EQ(cfg.local_viewport_state_values, (std::vector<uint32_t>{1, 2}));
    // Empty words mean "not set" and are not checked against the view.
    cfg = load(minimal("[netplay]\nlocal_viewport = \"\"\nlocal_viewport_aspect = \"\"\n"));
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
    EXPECT_EQ(cfg.seeds, "/abs/seeds");
    EXPECT_EQ(cfg.bios_thunks, dir.path() / "t.toml");
    EXPECT_EQ(cfg.out_dir, "/out");
    EXPECT_FALSE(cfg.strict);
    EXPECT_EQ(cfg.discovery, "reachable");
    ASSERT_EQ(cfg.patches.size(), 2u);
    EXPECT_EQ(cfg.patches[0], (QuenvarV4::RecompilerPatch{"a", 0x80012340u, 1, 2, "n"}));
    EXPECT_EQ(cfg.patches[1].id, "A");
    EXPECT_EQ(cfg.mod_instruction_sites, (std::vector<uint32_t>{0x80012340u, 0x00012340u}));
    EXPECT_EQ(cfg.hot_funcs, (std::vector<uint32_t>{0xFFFFFFFFu, 1, 1}));
    EXPECT_EQ(cfg.load_charge_batch_funcs, cfg.hot_funcs);
    EXPECT_EQ(cfg.data_shard_funcs, std::vector<uint32_t>{0x80030000u});

    cfg = load(minimal("hot_funcs = [\"1\"]\nload_charge_batch = false\n"));
    EXPECT_TRUE(cfg.load_charge_batch_funcs.empty());
    cfg = load(minimal("hot_funcs = [\"1\"]\nload_charge_batch = true\nload_charge_batch_funcs = [\"5\"]\n"));
    EXPECT_EQ(cfg.load_charge_batch_funcs, std::vector<uint32_t>{5});
}

TEST_F(GameToml, VsyncQueryAndVideoOffer) {
    GameConfig cfg = load(minimal(
        "[load_accel.vsync_query]\nfunc = \"1\"\ncounter_addr = \"2\"\ngpustat_ptr_addr = \"3\"\ntimer1_ptr_addr = \"4\"\n"
        "timer1_cache_addr = \"5\"\nevent_horizon_sites = [\"7\", \"7\", \"0x3\"]\nevent_horizon_any = true\n"
        "[video]\noffer_vulkan = true\n"));
    EXPECT_EQ(cfg.vsync_query_func, 1u);
    EXPECT_EQ(cfg.vsync_query_timer1_cache_addr, 5u);
    EXPECT_EQ(cfg.event_horizon_sites, (std::vector<uint32_t>{7, 7, 3}));
    EXPECT_TRUE(cfg.event_horizon_any);
    EXPECT_TRUE(cfg.offer_vulkan);
    EXPECT_TRUE(cfg.runtime.offer_vulkan);

    // Without the five addresses nothing else of the table is read.
    cfg = load(minimal("[load_accel.vsync_query]\nevent_horizon_sites = [\"7\"]\nevent_horizon_any = true\n"));
    EXPECT_TRUE(cfg.event_horizon_sites.empty());
    EXPECT_FALSE(cfg.event_horizon_any);
    cfg = load(minimal("[load_accel]\nother = 1\n"));
    EXPECT_EQ(cfg.vsync_query_func, 0u);
}

TEST_F(GameToml, LaterTablesAreAcceptedUnread) {
    GameConfig cfg = load(minimal("[widescreen]\nnative_wide = \"not read yet\"\n[[draw_distance.clamp]]\nx = 1\n"
                                  "[quality.low]\nrenderer = 3\n"));
    EXPECT_TRUE(cfg.native_wide);
}
