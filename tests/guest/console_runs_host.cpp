// Console programs through the program as a player starts them: a loader that copies a second
// program into RAM and enters it with Exec, a program that runs what the CPU traps and one that times
// GTE commands with a root counter, each on a disc given with --disc to the demo's program (which
// holds no translation of them, so it interprets them, also with every compiled form refused), and
// the loader to a program built with it as its game (which runs it translated). Every run reaches the program's verdict line with nothing failed
// and no fatal stop. A program that draws quads of every width checks its own pixels the same way.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_run.h"
#include "tools/mkdisc/disc_builder.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A folder of its own: bin/ with the program and the built-in BIOS beside it, the run's working folder.
// A sanitized program runs several times slower; an interpreted disc program of 1,200 frames with it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

class Folder {
public:
    explicit Folder(const fs::path& program) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() / ("quenvar_console_runs_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::create_symlink(program, root_ / "bin" / program.filename());
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, root_ / "bin" / "QuenvarBIOS.rom");
        program_ = root_ / "bin" / program.filename();
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& root() const { return root_; }
    child_run::Result run(const std::string& disc, const std::vector<std::string>& env) const {
        // The caller's values come first: the first of two settings of one name is the one read.
        std::vector<std::string> e = env;
        e.push_back("PSX_EXIT_AFTER_FRAMES=150");
        return child_run::run(root_, {program_.string(), "--headless", "--disc", disc}, child_run::clean_environment(e),
                              std::chrono::seconds(kSanitized ? 420 : 180));
    }

private:
    fs::path root_, program_;
};

void expect_clean_run(const child_run::Result& r) {
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("FAIL-FAST"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("guest fault"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unresolved exception"), std::string::npos) << r.output;
}

void expect_exec_lines(const child_run::Result& r) {
    const size_t args = r.output.find("tty: exec child: argc 2 argv first second\n");
    const size_t end = r.output.find("tty: exec child: 8 vblanks, ");
    ASSERT_NE(args, std::string::npos) << r.output;
    ASSERT_NE(end, std::string::npos) << r.output;
    EXPECT_LT(args, end);
    const std::string line = r.output.substr(end, r.output.find('\n', end) - end);
    EXPECT_EQ(line.substr(line.size() - 10), ", 0 failed") << line;
}

TEST(ConsoleRuns, AnExecdProgramRunsInterpretedFromTheDemosProgram) {
    for (const char* force : {"PSX_FORCE_INTERP=0", "PSX_FORCE_INTERP=1"}) {
        SCOPED_TRACE(force);
        Folder f(QUENVAR_PROGRAM_PATH);
        const child_run::Result r = f.run(EXEC_GAME_DISC, {force});
        expect_clean_run(r);
        EXPECT_NE(r.output.find("the game runs interpreted"), std::string::npos) << r.output;
        expect_exec_lines(r);
    }
}

TEST(ConsoleRuns, AnExecdProgramRunsFromTheProgramBuiltWithItsLoader) {
    Folder f(EXEC_GAME_PROGRAM_PATH);
    const child_run::Result r = f.run(EXEC_GAME_DISC, {});
    expect_clean_run(r);
    EXPECT_NE(r.output.find("the game this program was translated from"), std::string::npos) << r.output;
    expect_exec_lines(r);
}

// A disc in the folder that boots the one program `exe` as `name`.EXE; returns the cue's path.
std::string program_disc(const Folder& f, const std::string& name, const std::string& exe) {
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for(name + ".EXE");
    layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
    layout.files.push_back({"", name + ".EXE", read_file(exe)});
    std::string error;
    EXPECT_TRUE(QuenvarV4::mkdisc::write_disc(layout, f.root().string(), name, &error)) << error;
    return (f.root() / (name + ".cue")).string();
}

TEST(ConsoleRuns, TrapsReachTheProgramsHandlerInterpreted) {
    Folder f(QUENVAR_PROGRAM_PATH);
    const child_run::Result r = f.run(program_disc(f, "TRAPS", CPU_TRAPS_EXE), {});
    expect_clean_run(r);
    EXPECT_NE(r.output.find("tty: traps: 16 checks, 0 failed\n"), std::string::npos) << r.output;
}

TEST(ConsoleRuns, GteCommandAndResultReadTakeTheConsolesTimeInterpreted) {
    for (const char* force : {"PSX_FORCE_INTERP=0", "PSX_FORCE_INTERP=1"}) {
        SCOPED_TRACE(force);
        Folder f(QUENVAR_PROGRAM_PATH);
        const child_run::Result r = f.run(program_disc(f, "GTETIME", GTE_TIMING_EXE), {force});
        expect_clean_run(r);
        EXPECT_NE(r.output.find("tty: gte timing: rtps 23 nclip 16 nct 38 ncct 47 cfc2 23 swc2 23\n"),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("tty: gte timing: 20 checks, 0 failed\n"), std::string::npos) << r.output;
    }
}

// Quads of every width by every road, drawn as the program's pixels are read back: run interpreted
// by the demo's program, as a player starts a test disc, also with the geometry correction on (the
// GTE's vertices are whole pixels, so it may not move them).
TEST(ConsoleRuns, QuadsOfEveryWidthFillBothTrianglesInterpreted) {
    for (const char* correction : {"PSX_GEOMETRY_CORRECTION=0", "PSX_GEOMETRY_CORRECTION=1"}) {
        SCOPED_TRACE(correction);
        Folder f(QUENVAR_PROGRAM_PATH);
        const child_run::Result r = f.run(program_disc(f, "QUADS", QUAD_WIDTHS_EXE), {"PSX_EXIT_AFTER_FRAMES=1200", correction});
        expect_clean_run(r);
        EXPECT_NE(r.output.find("the game runs interpreted"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("tty: quads: 19248 checks, 0 failed\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("pixels wrong"), std::string::npos) << r.output;
    }
}

}  // namespace
