// scripts/build-game run as a player runs it, on the runtime of this build (QUENVAR_BUILD_DIR): a
// game's bad inputs stop it before anything is configured or compiled, with one line naming the file
// and the fault; games of ours (on a cue disc, on a CHD with a second disc) become programs that run
// translated from their game.toml and from their disc, also once installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_run.h"
#include "tools/mkdisc/disc_builder.h"

namespace fs = std::filesystem;
using QuenvarV4::mkdisc::DiscFile;

namespace {

// What the test EXE prints; expect_translated looks for it behind "tty: ".
const std::string kLine = "quenvar test game: hello from the disc";

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A newline at the very end adds no empty line, so back() is the last line printed; empty output
// gives an empty list.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A folder of its own per test, removed after it.
class BuildGame : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Test name and process id together keep tests that run at once out of each other's
        // folders.
        root_ = fs::temp_directory_path() / ("quenvar_build_game_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // A failed test keeps its folder, so the generated code, the build tree and the log can
        // still be looked at.
        if (!HasFailure()) fs::remove_all(root_, ec);
    }

    // A game's folder: the licence that makes its paths its own, and a disc of `files`.
    fs::path game_folder(const std::string& name, const std::vector<DiscFile>& files, const std::string& stem) {
        const fs::path dir = root_ / name;
        fs::create_directories(dir / "licenses");
        std::ofstream(dir / "licenses" / "quenvar-LICENSE") << "A game of the Quenvar tests.\n";
        // Without files only the licence is written: the missing disc case wants just that, and
        // the two-disc test lays out its own discs afterwards.
        if (!files.empty()) {
            QuenvarV4::mkdisc::DiscLayout layout;
            layout.files = files;
            std::string error;
            // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, so they do not
            // compile in a function that returns a path.
            EXPECT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.string(), stem, &error)) << error;
        }
        return dir;
    }

    // The smallest disc these tests boot: SYSTEM.CNF names GAME.EXE, and GAME.EXE holds the given
    // bytes. A test that wants a bad boot file passes bad bytes here and leaves the rest of the
    // disc right.
    static std::vector<DiscFile> booting(const std::vector<uint8_t>& exe) {
        return {{"", "SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\r\n")}, {"", "GAME.EXE", exe}};
    }

    // Runs the script from the source tree against the runtime already built in
    // QUENVAR_BINARY_DIR. The caller sets the deadline: 120 s where the script should refuse, 600
    // s where it translates and compiles a game.
    child_run::Result build_game(const std::vector<std::string>& args, std::chrono::seconds deadline) {
        std::vector<std::string> argv = {std::string(QUENVAR_SOURCE_DIR) + "/scripts/build-game"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Made here on the first build; the install step later runs in the same folder and counts
        // on it being there.
        fs::create_directories(root_ / "run");
        return child_run::run(root_ / "run", argv,
                              child_run::clean_environment({std::string("QUENVAR_BUILD_DIR=") + QUENVAR_BINARY_DIR}), deadline);
    }

    // Each call names a folder of its own, which is both the working directory and, through
    // XDG_DATA_HOME, the home of the program's data. A new name therefore starts with no data from
    // an earlier run.
    child_run::Result run(const fs::path& program, const std::vector<std::string>& args, const std::string& folder) {
        const fs::path dir = root_ / folder;
        fs::create_directories(dir);
        std::vector<std::string> argv = {program.string(), "--headless"};
        argv.insert(argv.end(), args.begin(), args.end());
        return child_run::run(dir, argv,
                              child_run::clean_environment({"PSX_EXIT_AFTER_FRAMES=240", "XDG_DATA_HOME=" + (dir / "data").string()}),
                              std::chrono::seconds(120));
    }

    // Translated, and the game's own code ran: its line is on the TTY.
    static void expect_translated(const child_run::Result& r) {
        // The exit status and the TTY line show that the game ran to a normal end; the checks
        // between them look at how it ran. The program's whole output goes with each failure.
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("holds the translated code of"), std::string::npos) << r.output;
        // The match stops after the start address, so the size of the text may change without
        // touching this test.
        EXPECT_NE(r.output.find("quenvar: text image guard armed (0x80010000.."), std::string::npos) << r.output;
        // The blank behind the 0 makes it the whole number: " dirty_insns=0 " does not match a
        // count such as 05 or 0x1.
        EXPECT_NE(r.output.find(" dirty_insns=0 "), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("tty: " + kLine + "\n"), std::string::npos) << r.output;
    }

    // Everything a test makes lies under here: game folders, build trees, run folders and the
    // install prefix. Removing it removes them all.
    fs::path root_;
};

// Each case gets a game folder and a build folder of its own and goes through the real script. The
// fault is then read from the last line of output, and the build folder shows how far the script
// came.
TEST_F(BuildGame, ABadInputStopsItBeforeAnythingIsBuiltWithOneLineNamingTheFileAndTheFault) {
    const std::vector<uint8_t> exe = bytes_of(TTY_LINE_EXE);
    std::vector<uint8_t> broken = exe;
    // Index 7 is the last letter of the eight-byte mark "PS-X EXE". Nothing else changes, so the
    // header is the only thing wrong with this boot file.
    broken[7] = 'F';  // "PS-X EXF"
    struct Case {
        const char* name;
        std::vector<DiscFile> files;  // the disc Game.cue (none: no disc)
        // It lands right behind the name line, so its first key belongs to [game]; a key for
        // another table must open that table itself, as the seeds case does.
        const char* toml;             // after [game] name
        std::vector<std::string> fault;  // all in the fault line
    };
    // Each case breaks one thing and keeps the rest good, so the fault reported can only be the
    // one meant. The case's name is also its folder's name, which is why "missing_disc/Game.cue: "
    // pins down the path the script prints, not just the file name.
    const std::vector<Case> cases = {
        {"missing_disc", {}, "disc = \"Game.cue\"\n", {"missing_disc/Game.cue: ", "no such disc image"}},
        {"no_system_cnf", {{"", "GAME.EXE", exe}}, "disc = \"Game.cue\"\n", {"no_system_cnf/Game.cue: ", "no SYSTEM.CNF"}},
        {"boot_file_missing", {{"", "SYSTEM.CNF", text("BOOT = cdrom:\\SLUS_999.99;1\r\n")}, {"", "GAME.EXE", exe}},
         "disc = \"Game.cue\"\n", {"boot_file_missing/Game.cue: ", "SLUS_999.99", "not on the disc"}},
        {"missing_seed_list", booting(exe), "disc = \"Game.cue\"\n\n[recompiler]\nseeds = \"seeds.txt\"\n",
         {"missing_seed_list/seeds.txt", "cannot be read", "[recompiler] seeds"}},
        {"exe_header_broken", booting(broken), "disc = \"Game.cue\"\n",
         {"exe_header_broken/Game.cue: the boot file GAME.EXE: ", "not a PS-X EXE"}},
        {"second_disc_missing", booting(exe), "discs = [\"Game.cue\", \"Disc2.cue\"]\n",
         {"second_disc_missing/Disc2.cue: ", "no such disc image", "disc 2"}},
        {"toml_typo", booting(exe), "disc = \"Game.cue\n", {"game.toml", "TOML syntax error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = game_folder(c.name, c.files, "Game");
        std::ofstream(dir / "game.toml") << "[game]\nname = \"Broken\"\n" << c.toml;
        // A build folder per case: the check for CMakeCache.txt below would mean nothing if
        // another case could have left one there.
        const fs::path build = root_ / (std::string("build-") + c.name);
        const auto started = std::chrono::steady_clock::now();
        const child_run::Result r = build_game({(dir / "game.toml").string(), build.string()}, std::chrono::seconds(120));
        // The time is printed for the reader of the test log; nothing is asserted on it.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s: refused in %.1f s\n", c.name, seconds);
        EXPECT_EQ(r.status, 1) << r.output;
        // Stage lines only, and the last one is the fault.
        const std::vector<std::string> lines = lines_of(r.output);
        // ASSERT, because back() on an empty vector is undefined. It ends the whole test, so the
        // cases after this one do not run.
        ASSERT_FALSE(lines.empty());
        // rfind with position 0 can match only at the start of the line, so this reads "starts
        // with".
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("build-game: ", 0), 0u) << line;
        for (const std::string& f : c.fault) EXPECT_NE(lines.back().find(f), std::string::npos) << f << "\n" << r.output;
        // Stopped before the game's folder was configured, so before anything was compiled.
        EXPECT_FALSE(fs::exists(build / "CMakeCache.txt")) << r.output;
    }
}

// One build serves the whole test, since it is the slow part: run from game.toml, run from the
// disc, install and run again, and last of all a build made to fail. The failing step has to stay
// last because it spoils the generated code in the build tree.
TEST_F(BuildGame, ATestGameOnItsDiscBecomesAProgramThatRunsTranslatedAndInstalls) {
    const fs::path dir = game_folder("cube", booting(bytes_of(TTY_LINE_EXE)), "Cube");
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Cube\"\ndisc = \"Cube.cue\"\n\n[recompiler]\n";
    const fs::path build = root_ / "build-cube";
    const child_run::Result r = build_game({(dir / "game.toml").string(), build.string()}, std::chrono::seconds(600));
    // ASSERT: without a finished program every later step would fail for the same reason.
    ASSERT_EQ(r.status, 0) << r.output;
    // Every stage, in order, and the program's path last.
    const std::vector<std::string> stages = {"build-game: set-up",
                                             "build-game: checking the game's files",
                                             "build-game: checked " + (dir / "game.toml").string() + ": \"Cube\", disc Cube.cue, boots GAME.EXE",
                                             "build-game: the runtime: " + std::string(QUENVAR_BINARY_DIR),
                                             "build-game: configuring " + build.string(),
                                             "build-game: reading the disc and translating the game",
                                             "build-game: disc read: " + (dir / "Cube.cue").string() + " boots GAME.EXE",
                                             "build-game: translated ",
                                             "build-game: compiling the translated game",
                                             "build-game: compiling 1 unit (100%)",
                                             "build-game: linking",
                                             "build-game: done in "};
    // Each search begins where the last match was found, so a stage that was printed only before
    // its predecessor is not found and fails the test. Other lines may stand between the stages.
    size_t at = 0;
    for (const std::string& s : stages) {
        at = r.output.find(s, at);
        ASSERT_NE(at, std::string::npos) << s << "\n" << r.output;
    }
    const std::vector<std::string> lines = lines_of(r.output);
    const fs::path program = build / "quenvar";
    EXPECT_EQ(lines.back(), program.string());
    // The last line is left out because it is the bare path, without the prefix. Written as i + 1
    // < size(), the bound cannot wrap round when there are no lines.
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("build-game: ", 0), 0u) << lines[i];

    const child_run::Result from_toml = run(program, {"--game", (dir / "game.toml").string()}, "run-game");
    expect_translated(from_toml);
    EXPECT_NE(from_toml.output.find("quenvar: loaded game config " + (dir / "game.toml").string() + " (Cube)\n"),
              std::string::npos) << from_toml.output;
    // Here the program gets only the disc, without game.toml, and must still find that its
    // translated code belongs to it.
    expect_translated(run(program, {"--disc", (dir / "Cube.cue").string()}, "run-disc"));

    // Installed: the program starts from the install folder, its BIOS copied into its runtime folder.
    const fs::path prefix = root_ / "installed";
    // Installs from the finished build tree into a prefix under root_, so nothing outside the
    // test's folder is written and TearDown takes it away.
    const child_run::Result installed =
        child_run::run(root_ / "run", {"/usr/bin/cmake", "--install", build.string(), "--prefix", prefix.string()},
                       child_run::clean_environment({}), std::chrono::seconds(120));
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_TRUE(fs::exists(prefix / "share" / "quenvar" / "QuenvarBIOS.rom"));
    EXPECT_TRUE(fs::exists(prefix / "bin" / "overlay_toolchain" / "bios_module_build.py"));
    const child_run::Result from_prefix = run(prefix / "bin" / "quenvar", {"--disc", (dir / "Cube.cue").string()}, "run-installed");
    expect_translated(from_prefix);
    // The run folder "run-installed" is new, so its data folder began empty and the BIOS found
    // here was put there by this run.
    EXPECT_TRUE(fs::exists(root_ / "run-installed" / "data" / "Quenvar" / "QuenvarBIOS.rom")) << from_prefix.output;

    // A step that fails says its own reason in one line and where the log is; the compiler's command
    // line stays in the log.
    const fs::path unit = build / "generated" / "QuenvarGame" / "QuenvarGame_full.cpp";
    // Appending keeps the generated code and adds one sure compile error. The second build must
    // reuse this unit: if it wrote the unit afresh, the line would be gone and the build would
    // pass.
    std::ofstream(unit, std::ios::app) << "\n#error this unit is broken\n";
    const child_run::Result broken = build_game({(dir / "game.toml").string(), build.string()}, std::chrono::seconds(600));
    EXPECT_EQ(broken.status, 1) << broken.output;
    const std::vector<std::string> said = lines_of(broken.output);
    // Guards the size() - 2 below, which would wrap round with fewer than two lines.
    ASSERT_GE(said.size(), 2u);
    // The reason is the last line but one and the log's path the last. The colon behind the unit's
    // path is where the compiler's own line number follows.
    EXPECT_EQ(said[said.size() - 2].rfind("build-game: compiling failed: " + unit.string() + ":", 0), 0u) << broken.output;
    EXPECT_NE(said[said.size() - 2].find("error: #error this unit is broken"), std::string::npos) << broken.output;
    EXPECT_EQ(said.back(), "build-game: the full log: " + (build / "build-game.log").string());
    // A failed build prints no program path, so here the prefix is asked of the last line too.
    for (const std::string& line : said) EXPECT_EQ(line.rfind("build-game: ", 0), 0u) << line;
    std::ifstream log(build / "build-game.log");
    std::stringstream logged;
    logged << log.rdbuf();
    // "FAILED: " is how Ninja marks a failed step, and the " -c " below belongs to the compile
    // command; both are looked for in the log.
    EXPECT_NE(logged.str().find("FAILED: "), std::string::npos);
    EXPECT_NE(logged.str().find(" -c " + unit.string()), std::string::npos) << "the compile's command line is in the log";
}

// Two discs, the first a CHD (made by chdman when installed, the independent writer), built with a
// bound of 2 at once: the EXE comes from the CHD, and the program runs from either.
TEST_F(BuildGame, AGameOfTwoDiscsTheFirstACHDBuildsAndRunsTheSameWay) {
    if (std::string(CHDMAN_PATH).empty()) GTEST_SKIP() << "chdman is not installed";
    const std::vector<uint8_t> exe = bytes_of(TTY_LINE_EXE);
    // No files are passed, as the two discs need different layouts: one a least size, the other a
    // volume name.
    const fs::path dir = game_folder("two_discs", {}, "Disc1");
    QuenvarV4::mkdisc::DiscLayout first;
    first.files = booting(exe);
    first.min_sectors = 2000;  // chdman 0.251 writes a CHD of a disc of a few dozen sectors it cannot read back
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(first, dir.string(), "Disc1", &error)) << error;
    QuenvarV4::mkdisc::DiscLayout second;
    second.files = booting(exe);
    second.volume_id = "DISC2";
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(second, dir.string(), "Disc2", &error)) << error;
    const child_run::Result chd =
        child_run::run(root_, {CHDMAN_PATH, "createcd", "-i", (dir / "Disc1.cue").string(), "-o", (dir / "Disc1.chd").string()},
                       child_run::clean_environment({}), std::chrono::seconds(120));
    ASSERT_EQ(chd.status, 0) << chd.output;
    // With the cue and bin gone, the CHD is the only form of disc 1 left, so the build cannot have
    // read the EXE from them.
    fs::remove(dir / "Disc1.cue");
    fs::remove(dir / "Disc1.bin");
    // This game has an id, so the checked line below shows "(QNVR-00003)" behind the name; the
    // one-disc game has none and shows the name alone.
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Two Discs\"\nid = \"QNVR-00003\"\n"
                                     << "discs = [\"Disc1.chd\", \"Disc2.cue\"]\n\n[recompiler]\n";
    const fs::path build = root_ / "build-two";
    const child_run::Result r = build_game({"-j", "2", (dir / "game.toml").string(), build.string()}, std::chrono::seconds(600));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("build-game: set-up (2 at once)"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"Two Discs\" (QNVR-00003), 2 discs, boots GAME.EXE"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("build-game: disc read: " + (dir / "Disc1.chd").string() + " boots GAME.EXE"), std::string::npos)
        << r.output;
    std::ifstream cache(build / "CMakeCache.txt");
    std::stringstream cached;
    cached << cache.rdbuf();
    // The bound given as -j 2 is followed from the first stage line into CMake's cache. The
    // newline in the search text makes 2 the whole value, not the start of 20.
    EXPECT_NE(cached.str().find("QUENVAR_GAME_JOBS:STRING=2\n"), std::string::npos);

    const fs::path program = build / "quenvar";
    expect_translated(run(program, {"--game", (dir / "game.toml").string()}, "run-game"));
    expect_translated(run(program, {"--disc", (dir / "Disc1.chd").string()}, "run-chd"));
}

}  // namespace
