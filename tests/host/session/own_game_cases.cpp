// A game of the tests built as a player's game is (game.toml naming only its disc, through the CMake
// route), run from its game.toml and from its disc; the demo's program given the same disc; and the
// build's first stage refusing discs that boot nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_run.h"
#include "tools/mkdisc/disc_builder.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Compared in full, both with the bytes the guest leaves in memory and with the TTY line, so it
// must match the test game's text exactly.
const std::string kLine = "quenvar test game: hello from the disc";

// The initial -1 matches neither status the tests ask for, 0 for a finished run and 2 for a
// refused build.
struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

// A file that cannot be opened gives an empty string and no error, so callers notice it by not
// finding what they search for.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A folder of its own per test: bin/ with the program and the built-in BIOS beside it, and the
// working folder the run's reports go to.
class Folder {
public:
    // The test name and process id keep parallel runs apart. Cases that loop build the same path
    // again on each pass, which works because the previous Folder is destroyed first; the
    // remove_all also clears what a killed run left behind.
    explicit Folder(const fs::path& program) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("quenvar_own_game_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        // The program is linked, not copied, and program_ below holds the path of the link, so
        // run_game starts it from bin/ where the BIOS link lies.
        fs::create_symlink(program, root_ / "bin" / program.filename());
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, root_ / "bin" / "QuenvarBIOS.rom");
        program_ = root_ / "bin" / program.filename();
    }
    // The error_code form does not throw on a failed delete, which matters in a destructor.
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }

    // The path goes in front as argv[0], the folder's root becomes the working folder, and a run
    // may take at most 120 seconds.
    RunResult run(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env) const {
        std::vector<std::string> argv_s = {program.string()};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        const child_run::Result c =
            child_run::run(root_, argv_s, child_run::clean_environment(env), std::chrono::seconds(120));
        return {c.status, c.output};
    }
    // The frame limit makes the program end by itself with a status and a report, since the test
    // game is not expected to quit.
    RunResult run_game(const std::vector<std::string>& args) const {
        return run(program_, args, {"PSX_EXIT_AFTER_FRAMES=240"});
    }

    // The text the guest left at the start of the scratchpad, from the end-of-run report.
    std::string scratchpad_text() const {
        const std::string report = slurp(root_ / "psx_last_run_report.json");
        // The address and length are part of the key, so a report laid out differently gives the
        // "no scratchpad" text below instead of bytes from another place.
        const std::string key = "\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024,\"hex\":\"";
        const size_t at = report.find(key);
        if (at == std::string::npos) return "(no scratchpad in the report)";
        std::string text;
        // Two hex digits make one byte: "7175656e" becomes "quen". The walk stops at the closing
        // quote, at the end of a cut-off report, or at the first zero byte, which ends the guest's
        // string.
        for (size_t i = at + key.size(); i + 1 < report.size() && report[i] != '"'; i += 2) {
            const char c = char(std::stoi(report.substr(i, 2), nullptr, 16));
            if (c == 0) break;
            text += c;
        }
        return text;
    }

private:
    fs::path root_;
    fs::path program_;
};

// Reads the first count after the key, so " dirty_insns=42 " gives 42. A missing key gives
// UINT64_MAX and not 0, because 0 is the very result that proves a fully translated run.
uint64_t interpreted_instructions(const std::string& output) {
    const std::string key = " dirty_insns=";
    const size_t at = output.find(key);
    return at == std::string::npos ? UINT64_MAX : std::stoull(output.substr(at + key.size()));
}

// The kernel's TTY reaches the program's output as "tty: " lines once the host drains it; until then
// the line is checked where the guest also leaves it.
void expect_line_printed(const Folder& f, const RunResult& r) {
    // The memory check is made on every run. The TTY check applies only when some "tty: " line was
    // printed, and it then demands the whole line, up to its line break.
    EXPECT_EQ(f.scratchpad_text(), kLine) << r.output;
    if (r.output.find("\ntty: ") != std::string::npos) {
        EXPECT_NE(r.output.find("tty: " + kLine + "\n"), std::string::npos) << r.output;
    }
}

TEST(OwnGame, RunsTranslatedFromItsGameTomlAndFromItsDisc) {
    const fs::path dir = OWN_GAME_DIR;
    // Both routes must reach the same result: through game.toml, which names the disc, and through
    // the disc image directly. args[1], the option, labels a failure.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--game", (dir / "game.toml").string()},
          std::vector<std::string>{"--headless", "--disc", (dir / "TtyLine.cue").string()}}) {
        SCOPED_TRACE(args[1]);
        Folder f(OWN_GAME_PROGRAM_PATH);
        const RunResult r = f.run_game(args);
        ASSERT_EQ(r.status, 0) << r.output;
        // This message appears when the program holds the code of another EXE, so its absence
        // shows that the disc's EXE was recognised as the translated one.
        EXPECT_EQ(r.output.find("holds the translated code of"), std::string::npos) << r.output;
        const size_t armed = r.output.find("quenvar: text image guard armed (0x80010000..");
        ASSERT_NE(armed, std::string::npos) << r.output;
        // Cut to the single line, so that the EXE name has to stand in the guard's own message and
        // not somewhere else in the output.
        const std::string armed_line = r.output.substr(armed, r.output.find('\n', armed) - armed);
        EXPECT_NE(armed_line.find(", disc TTYLINE.EXE)"), std::string::npos) << armed_line;
        // Nothing was interpreted, so the printed text came from translated code alone. An absent
        // counter fails here too, because it reads as UINT64_MAX.
        EXPECT_EQ(interpreted_instructions(r.output), 0u) << r.output;
        expect_line_printed(f, r);
    }
}

TEST(OwnGame, TheDemosProgramSaysWhichExeItHoldsAndRunsTheGameInterpreted) {
    const fs::path dir = OWN_GAME_DIR;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--headless", "--disc", (dir / "TtyLine.cue").string()},
          std::vector<std::string>{"--headless", "--game", (dir / "game.toml").string()}}) {
        SCOPED_TRACE(args[1]);
        Folder f(QUENVAR_PROGRAM_PATH);
        const RunResult r = f.run_game(args);
        ASSERT_EQ(r.status, 0) << r.output;
        const size_t line = r.output.find("quenvar: this program holds the translated code of QNVR_000.01 (sha256 ");
        ASSERT_NE(line, std::string::npos) << r.output;
        const std::string text = r.output.substr(line, r.output.find('\n', line) - line);
        EXPECT_NE(text.find("but the session loads TTYLINE.EXE (sha256 "), std::string::npos) << text;
        EXPECT_NE(text.find("the game runs interpreted"), std::string::npos) << text;
        // The guard belongs to translated code that matches the disc. The demo's code is for
        // another EXE, so it must stay unarmed here.
        EXPECT_EQ(r.output.find("text image guard armed"), std::string::npos) << r.output;
        const uint64_t interpreted = interpreted_instructions(r.output);
        EXPECT_GT(interpreted, 0u) << r.output;
        // A missing counter would pass the check for more than 0, so it is ruled out separately.
        EXPECT_NE(interpreted, UINT64_MAX) << r.output;
        expect_line_printed(f, r);
    }
}

TEST(OwnGame, TheBuildRefusesADiscThatBootsNothingAndNamesWhatIsMissing) {
    using QuenvarV4::mkdisc::DiscFile;
    // The test game's real EXE, so that in the cases that include it the refusal comes from what
    // the case leaves out and not from a bad program file.
    const std::vector<uint8_t> exe_bytes = [] {
        std::ifstream in(OWN_GAME_EXE, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    struct Case {
        const char* name;
        std::vector<DiscFile> files;
        std::string disc;                  // the disc's file name
        std::vector<std::string> message;  // each in the output
        // Rows that leave this out name the seeds.txt written for every case, so their refusal can
        // only come from the disc. The last two rows replace it with a file that does not exist.
        const char* recompiler = "seeds = \"seeds.txt\"\n";
    };
    const std::vector<Case> cases = {
        {"no_cnf", {{"", "GAME.EXE", exe_bytes}}, "NoCnf.cue", {"NoCnf.cue: ", "reading game.toml: ", "no SYSTEM.CNF"}},
        {"missing_boot",
         {{"", "SYSTEM.CNF", text("BOOT = cdrom:\\SLUS_999.99;1\r\n")}, {"", "GAME.EXE", exe_bytes}},
         "MissingBoot.cue", {"MissingBoot.cue: ", "reading game.toml: ", "SLUS_999.99", "not on the disc"}},
        {"no_boot_line", {{"", "SYSTEM.CNF", text("TCB = 4\r\nEVENT = 10\r\n")}},
         "NoBootLine.cue", {"NoBootLine.cue: ", "reading game.toml: ", "no BOOT line"}},
        // A good disc, but a list game.toml names is not there (each is optional, see the program
        // built without them): the message names the file, the key and game.toml.
        {"missing_seeds",
         {{"", "SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\r\n")}, {"", "GAME.EXE", exe_bytes}},
         "MissingSeeds.cue", {"reading seeds: ", "missing_seeds/nowhere.txt cannot be read",
          "named by [recompiler] seeds in ", "missing_seeds/game.toml"},
         "seeds = \"nowhere.txt\"\n"},
        {"missing_symbols",
         {{"", "SYSTEM.CNF", text("BOOT = cdrom:\\GAME.EXE;1\r\n")}, {"", "GAME.EXE", exe_bytes}},
         "MissingSymbols.cue", {"reading symbols: ", "missing_symbols/game.sym cannot be read",
          "named by [recompiler] symbols in "},
         "symbols = \"game.sym\"\n"},
    };
    // One root serves all rows, and each row works in a subfolder with its own name, so files of
    // one never satisfy another.
    Folder f(GAME_TRANSLATE_PATH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path game = f.root() / c.name;
        fs::create_directories(game / "licenses");
        // Each of these streams is a temporary closed at the end of its statement, so the files
        // are complete before the tool starts.
        std::ofstream(game / "licenses" / "quenvar-LICENSE") << "test\n";
        std::ofstream(game / "seeds.txt") << "\n";
        // Drops the four characters of ".cue": "NoCnf.cue" gives "NoCnf", the stem for write_disc,
        // and game.toml gets the extension added back.
        const std::string stem = c.disc.substr(0, c.disc.size() - 4);
        QuenvarV4::mkdisc::DiscLayout layout;
        layout.files = c.files;
        std::string error;
        ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, game.string(), stem, &error)) << error;
        std::ofstream(game / "game.toml") << "[game]\nname = \"Broken\"\ndisc = \"" << stem
                                          << ".cue\"\n\n[recompiler]\n" << c.recompiler;
        const fs::path out = game / "generated";
        const RunResult r = f.run(GAME_TRANSLATE_PATH, {(game / "game.toml").string(), "--stem", "G", "--out", out.string()}, {});
        // Exactly 2 is the tool's own refusal; a crash or a run that succeeded would give another
        // status.
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("quenvar-game-translate: "), std::string::npos) << r.output;
        for (const std::string& m : c.message) EXPECT_NE(r.output.find(m), std::string::npos) << m << "\n" << r.output;
        // The refusal has to come before any output: even the empty output folder must not be
        // there.
        EXPECT_FALSE(fs::exists(out)) << "units written for " << c.name;
    }
}

}  // namespace
