// The program from the outside: start-up lines, configuration failures, BIOS messages, the exit trace,
// the benchmark line, and the picture a window shows compared with the rasterizer's display output.
#include <gtest/gtest.h>

#include "gl_driver_leaks.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "tests/support/png_write.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_run.h"
#include "disc_fixture.h"
#ifdef PORT_HABITS_EXE
#include "port_habits_expect.h"
#endif
#include "tools/mkdisc/disc_builder.h"

#define STB_IMAGE_IMPLEMENTATION
#include "support/png_read.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int status = -1;
    std::string output;  // stdout and stderr together, in order
};

// A runtime folder of its own: the program and the built-in BIOS image linked into it.
class Sandbox {
public:
    Sandbox() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test's name holds a '/': one folder, not a folder inside one left behind.
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        root_ = fs::temp_directory_path() / ("quenvar_program_" + name + "_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::create_symlink(QUENVAR_PROGRAM_PATH, root_ / "bin" / "quenvar");
        fs::create_symlink(QUENVAR_BIOS_ROM_PATH, root_ / "bin" / "QuenvarBIOS.rom");
    }
    ~Sandbox() {
        std::error_code ec;
        fs::remove_all(root_, ec);
        for (const char* lock : {"", "-c", "-l", "-n"}) fs::remove(xauthority().string() + lock, ec);
    }
    fs::path xauthority() const { return root_.string() + ".xauthority"; }
    fs::path bin() const { return root_ / "bin"; }
    fs::path path(const std::string& rel) const { return root_ / rel; }
    void write(const std::string& rel, const std::string& text) const { std::ofstream(root_ / rel, std::ios::binary) << text; }

    // Runs the program with argv (no shell) in the sandbox root, with the extra environment on a copy of
    // this process's environment that has no display and no PSX_ switches.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env, bool under_xvfb = false) const {
        return run_program(bin() / "quenvar", args, env, under_xvfb);
    }
    // A headless run with `input` as the program's standard input.
    RunResult run_with_input(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const fs::path& input) const {
        return run_program(bin() / "quenvar", args, env, false, input);
    }
    RunResult run_program(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                          bool under_xvfb = false, const fs::path& input = {}) const {
        std::vector<std::string> argv_s;
        // The X authority file lies beside the sandbox, not in a folder of xvfb-run's own: when many
        // servers start and stop at once, xvfb-run can fail to remove that folder and then reports
        // its own failure in place of the program's exit status.
        if (under_xvfb)
            argv_s = {"/usr/bin/xvfb-run", "-a", "-f", xauthority().string(), "-s", "-screen 0 1024x768x24"};
        argv_s.push_back(program.string());
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<std::string> env_s = child_run::clean_environment(env);
        if (under_xvfb && !gl_driver_leaks::asan_options_for_gl_child().empty())
            env_s.push_back("ASAN_OPTIONS=" + gl_driver_leaks::asan_options_for_gl_child());
        // The deadline only catches a run that hangs; a sanitized program runs several times slower.
#ifdef QUENVAR_TEST_ASAN
        const std::chrono::seconds deadline = 4 * deadline_;
#else
        const std::chrono::seconds deadline = deadline_;
#endif
        const child_run::Result c = child_run::run(root_, argv_s, env_s, deadline, input);
        return {c.status, c.output};
    }

    // For runs that are long by design (hundreds of paced, interpreted frames): a loaded machine may
    // take several times their usual time.
    void set_deadline(std::chrono::seconds d) { deadline_ = d; }

private:
    fs::path root_;
    std::chrono::seconds deadline_{60};
};

// Each line begins with the next expected text, in order (other lines may come between).
void expect_in_order(const std::string& output, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& l : lines) {
        const size_t p = output.find(l, at);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << l << "\n" << output;
        ASSERT_TRUE(p == 0 || output[p - 1] == '\n') << l;
        at = p + l.size();
    }
}

TEST(Program, HeadlessBootOfOurBiosWithoutADisc) {
    Sandbox s;
    const RunResult r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=60"});
    EXPECT_EQ(r.status, 0) << r.output;
    expect_in_order(r.output, {
                                  "quenvar: main() entered\n",
                                  "quenvar: execution=ENHANCED identity=",
                                  "quenvar runtime: loading BIOS from " + (s.bin() / "QuenvarBIOS.rom").string() + "\n",
                                  "quenvar: renderer backend requested: software (headless)\n",
                                  "quenvar: headless frontend enabled\n",
                                  "quenvar: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=QUENVARBIOS\n",
                                  "quenvar runtime: executing from PC=0xBFC00000\n",
                                  "quenvar: thread scheduler = ",
                                  "quenvar runtime: execution completed, PC=0x",
                                  "quenvar runtime: [slice diag] slice_fired=",
                              });
    EXPECT_EQ(r.output.rfind("quenvar: main() entered\n", 0), 0u) << r.output;
    const size_t id = r.output.find("identity=") + 9;
    EXPECT_EQ(r.output.find_first_not_of("0123456789abcdef", id), id + 64);
    // No window, no pacing, no video standard change: NTSC throughout.
    EXPECT_EQ(r.output.find("present cadence"), std::string::npos);
    EXPECT_EQ(r.output.find("PAL"), std::string::npos);
    std::ifstream trace(s.path("psx_cps_exit_trace.json"));
    std::stringstream t;
    t << trace.rdbuf();
    EXPECT_EQ(t.str().rfind("{\n  \"final_pc\": \"0x", 0), 0u) << t.str();
    EXPECT_NE(t.str().find("  \"stack\": [\n"), std::string::npos);
    // The frame limit stops the guest where it was: the trace and the closing line name that PC (in
    // the BIOS ROM or in RAM, never 0), the same in both.
    const std::string pc = t.str().substr(19, 8);
    const uint32_t value = uint32_t(std::stoul(pc, nullptr, 16));
    EXPECT_NE(value, 0u) << t.str().substr(0, 40);
    EXPECT_TRUE((value >> 20) == 0xBFC || (value & 0x1FFFFFFFu) < 0x200000u) << pc;
    EXPECT_NE(r.output.find("quenvar runtime: execution completed, PC=0x" + pc + "\n"), std::string::npos) << r.output;
}

// The start-up line names the kernel-call tier as main configured it: the player's setting, with
// PSX_BIOS_HLE over it; our image carries both anchors, so nothing is reported unavailable.
TEST(Program, StartUpLineNamesTheBiosBackendChosen) {
    Sandbox s;
    struct Case {
        const char* settings;
        std::vector<std::string> env;
        const char* line;
    } cases[] = {
        {nullptr, {}, "quenvar: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=QUENVARBIOS\n"},
        {nullptr, {"PSX_BIOS_HLE=1"}, "quenvar: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=QUENVARBIOS\n"},
        {"[video]\nbios_hle = true\n", {}, "quenvar: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=QUENVARBIOS\n"},
        {"[video]\nbios_hle = true\n", {"PSX_BIOS_HLE=0"},
         "quenvar: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=QUENVARBIOS\n"},
    };
    for (const Case& c : cases) {
        fs::remove(s.path("bin/settings.toml"));
        if (c.settings) s.write("bin/settings.toml", c.settings);
        std::vector<std::string> env = c.env;
        env.push_back("PSX_EXIT_AFTER_FRAMES=3");
        const RunResult r = s.run({"--headless"}, env);
        EXPECT_EQ(r.status, 0) << r.output;
        expect_in_order(r.output, {"quenvar: headless frontend enabled\n", c.line, "quenvar runtime: executing from PC=0xBFC00000\n"});
        EXPECT_EQ(r.output.find("unavailable"), std::string::npos) << r.output;
    }
}

TEST(Program, InstalledRunUsesTheUserDataFolder) {
    // `cmake --install` into a prefix of the sandbox: bin/ holds the program and the tools, and the
    // installed program runs on the BIOS that its share/quenvar/ folder carries, mirrored into
    // $XDG_DATA_HOME/Quenvar, which also becomes the folder of its settings.
    Sandbox s;
    const fs::path prefix = s.path("prefix"), data = s.path("xdg");
    const RunResult install =
        s.run_program(QUENVAR_CMAKE_COMMAND, {"--install", QUENVAR_BINARY_DIR, "--prefix", prefix.string()}, {});
    ASSERT_EQ(install.status, 0) << install.output;
    for (const char* f : {"bin/quenvar", "bin/quenvar-codegen", "bin/quenvar-mkdisc", "bin/quenvar-mkmovie",
                          "share/quenvar/QuenvarBIOS.rom"})
        EXPECT_TRUE(fs::is_regular_file(prefix / f)) << f;
    EXPECT_FALSE(fs::exists(prefix / "bin" / "QuenvarBIOS.rom")) << "the image belongs to the data folder";
    // Nothing else: the program, the player's tools and the program's overlay toolchain; the BIOS image.
    auto names = [](const fs::path& dir) {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
        return out;
    };
    const std::set<std::string> bin_names = {"quenvar", "quenvar-codegen", "quenvar-mkdisc", "quenvar-mkmovie"};
    for (const std::string& n : names(prefix / "bin"))
        EXPECT_TRUE(bin_names.count(n) || n == "overlay_toolchain") << "bin/" << n << " is installed";
    EXPECT_EQ(names(prefix / "share" / "quenvar"), std::set<std::string>{"QuenvarBIOS.rom"});
    EXPECT_EQ(names(prefix), (std::set<std::string>{"bin", "share"}));
    for (const char* tool : {"quenvar-codegen", "quenvar-mkdisc", "quenvar-mkmovie"})
        EXPECT_EQ(s.run_program(prefix / "bin" / tool, {}, {}).status, 2) << tool << ": the usage text, not a crash";

    const RunResult r = s.run_program(prefix / "bin" / "quenvar", {"--headless"},
                                      {"PSX_EXIT_AFTER_FRAMES=30", "XDG_DATA_HOME=" + data.string(), "HOME=" + s.path("home").string()});
    EXPECT_EQ(r.status, 0) << r.output;
    const fs::path folder = data / "Quenvar";
    EXPECT_NE(r.output.find("quenvar runtime: loading BIOS from " + (folder / "QuenvarBIOS.rom").string() + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::is_regular_file(folder / "QuenvarBIOS.rom"));
    EXPECT_FALSE(fs::exists(folder / "quenvar")) << "the program itself is not mirrored";
    EXPECT_TRUE(fs::exists(s.path("psx_cps_exit_trace.json"))) << "the trace lands in the working folder";
}

// The audit passes only when every built-in plug-in is named by some readable manifest under the
// folders given; a missing folder, a bad manifest or a plug-in no manifest names fails it.
TEST(Program, ModPluginAuditComparesManifestsWithTheBuiltIns) {
    Sandbox s;
    auto manifest = [](const std::string& id, const std::vector<std::string>& plugins) {
        std::string text = "format_version = 6\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"P\"\n"
                           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n";
        for (const std::string& p : plugins) text += "[[plugin]]\nfeature = \"f\"\nid = \"" + p + "\"\n";
        return text;
    };
    for (const char* dir : {"mods/installed/speed/1.0.0", "mods/bundled/deep/er/1.0.0", "partial/p/1.0.0", "bad/b/1.0.0"})
        fs::create_directories(s.path(dir));
    s.write("mods/installed/speed/1.0.0/manifest.toml", manifest("speed", {"psx.fast-loading", "psx.cd-speed", "psx.pgxp"}));
    s.write("mods/bundled/deep/er/1.0.0/manifest.toml",
            manifest("deep", {"psx.bezel", "psx.8mb-ram", "psx.hd-textures", "title.not-built-here"}));
    s.write("mods/bundled/deep/er/1.0.0/Manifest.toml", "not read: the name differs in case");
    s.write("partial/p/1.0.0/manifest.toml", manifest("p", {"psx.fast-loading", "psx.cd-speed", "psx.pgxp", "psx.bezel",
                                                            "psx.8mb-ram"}));
    s.write("bad/b/1.0.0/manifest.toml", manifest("b", {"psx.hd-textures"}) + "[[plugin]]\nfeature = \"zz\"\nid = \"psx.x\"\n");
    const std::string mods = s.path("mods").string(), partial = s.path("partial").string(), bad = s.path("bad").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> lines;
    } cases[] = {
        {{"--audit-mod-plugins", mods, "--headless"},
         0,
         {"mod plugin audit: 2 manifest(s), 7 declared id(s), 6 registered id(s)\n", "mod plugin audit: PASS\n"}},
        {{"--audit-mod-plugins", partial},
         1,
         {"  UNDECLARED (can never run): psx.hd-textures\n", "mod plugin audit: FAIL\n"}},
        {{"--audit-mod-plugins", bad},
         1,
         {"  manifest error: " + bad + "/b/1.0.0/manifest.toml: plugin references unknown feature\n",
          "  UNDECLARED (can never run): psx.hd-textures\n", "mod plugin audit: FAIL\n"}},
        {{"--audit-mod-plugins", "/nonexistent"}, 1, {"  manifest error: /nonexistent: not a directory\n"}},
        {{"--audit-mod-plugins", mods, s.path("gone").string()}, 1, {"gone: not a directory\n", "FAIL\n"}},
        {{"--audit-mod-plugins"}, 1, {"0 manifest(s), 0 declared id(s), 6 registered id(s)\n", "mod plugin audit: FAIL\n"}},
    };
    for (const Case& c : cases) {
        const RunResult r = s.run(c.args, {});
        EXPECT_EQ(r.status, c.status) << r.output;
        for (const std::string& line : c.lines) EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    }
}

TEST(Program, ExitHaltStopsAfterTheTraceOnlyWhenAskedFor) {
    struct Case {
        const char* value;  // null: unset
        bool halts;
    };
    const Case cases[] = {{nullptr, false}, {"0", false}, {"", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        Sandbox s;
        std::vector<std::string> env = {"PSX_EXIT_AFTER_FRAMES=5"};
        if (c.value) env.push_back(std::string("PSX_EXIT_HALT=") + c.value);
        const RunResult r = s.run({"--headless"}, env);
        const std::string label = c.value ? c.value : "(unset)";
        EXPECT_TRUE(fs::exists(s.path("psx_cps_exit_trace.json"))) << label;
        const bool completed = r.output.find("quenvar runtime: execution completed, PC=0x") != std::string::npos;
        EXPECT_EQ(completed, !c.halts) << label << "\n" << r.output;
        EXPECT_EQ(r.status, c.halts ? 1 : 0) << label << "\n" << r.output;
        if (c.halts) {
            EXPECT_NE(r.output.find("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)"),
                      std::string::npos)
                << r.output;
        }
    }
}

TEST(Program, ConfigurationFailures) {
    Sandbox s;
    s.write("bin/game.toml", "[game\nname = \"x\"\n");
    RunResult r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("quenvar: failed to load --game " + (s.bin() / "game.toml").string() + ": "), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("executing from"), std::string::npos);
    fs::remove(s.bin() / "game.toml");

    s.write("blocker", "a file, not a folder");
    r = s.run({"--headless", "--memcard-dir", s.path("blocker/cards").string()}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("quenvar: cannot create --memcard-dir " + s.path("blocker/cards").string() + ": "),
              std::string::npos)
        << r.output;
}

TEST(Program, BrokenSettingsAreKeptAsideAndTheRunGoesOn) {
    Sandbox s;
    s.write("bin/settings.toml.bad", "older");
    s.write("bin/settings.toml", "[video\nrenderer = 0\n");
    const RunResult r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were ignored "
                            "this run (renderer, BIOS/disc paths, everything).\n\nThe broken file was preserved as:\n" +
                            (s.bin() / "settings.toml.bad.1").string() +
                            "\n\nFix the syntax error and restore the file, or set your options again from the launcher (a "
                            "fresh settings.toml will be written).\n"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(s.bin() / "settings.toml"));
    std::ifstream older(s.bin() / "settings.toml.bad");
    std::string first;
    std::getline(older, first);
    EXPECT_EQ(first, "older") << "an earlier copy is never replaced";
    std::ifstream bad(s.bin() / "settings.toml.bad.1");
    std::getline(bad, first);
    EXPECT_EQ(first, "[video");
    EXPECT_NE(r.output.find("executing from PC=0xBFC00000"), std::string::npos);
}

TEST(Program, OnlyOurOwnBiosIsUsableInThisBuild) {
    // No selectable backend and no BIOS modules: only our own image runs. Named on the command line,
    // it is taken; another image named there ends the run (ANamedFileThatCannotBeUsedEndsTheRun).
    Sandbox s;
    const RunResult r = s.run({"--headless", "--bios", (s.bin() / "QuenvarBIOS.rom").string()}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("BIOS Mismatch"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar runtime: loading BIOS from " + (s.bin() / "QuenvarBIOS.rom").string()), std::string::npos)
        << r.output;
}

// A disc or BIOS image named on the command line is the one the run uses, or the run ends with
// status 1 and one line that names the file and what is wrong with it (a window run shows the same
// text): it never goes on with an empty drive or another BIOS. A FIFO is told from its type, never
// opened. A runtime folder that cannot be written is said, and the run goes on.
TEST(Program, ANamedFileThatCannotBeUsedEndsTheRun) {
    cdrom_test::TempDir files;
    cdrom_test::write_sample_disc(files, "Game", 0);
    files.write("Zeros.chd", std::string(1 << 20, '\0'));
    files.write("Lost.cue", "FILE \"Lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ::mkfifo(files.file("Pipe.bin").c_str(), 0600);
    ::mkfifo(files.file("Pipe.rom").c_str(), 0600);
    files.write("Zeros.rom", std::string(512 * 1024, '\0'));
    std::string noise(100, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 151 + 7) ^ (i >> 2));
    files.write("Noise.rom", noise);
    const uint32_t zeros_crc = uint32_t(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(std::string(512 * 1024, '\0').data()),
                                              512 * 1024));
    char zeros_crc_hex[16];
    std::snprintf(zeros_crc_hex, sizeof zeros_crc_hex, "%08X", zeros_crc);
    struct Case {
        const char* what;
        std::string option, file;
        std::string reason;  // the rest of the line after "quenvar: OPTION FILE: "
        bool window = false;
    };
    const Case cases[] = {
        {"a cue that does not exist", "--disc", files.file("None.cue"), "no such file"},
        {"a CHD that is not a CHD", "--disc", files.file("Zeros.chd"), "it is not a CHD image (it does not begin with a CHD header)"},
        {"a FIFO as the disc", "--disc", files.file("Pipe.bin"), "it is a FIFO, not a regular file"},
        {"a cue naming a file that is not there", "--disc", files.file("Lost.cue"),
         "The cue sheet \"Lost.cue\" references files that are not next to it: \"Lost.bin\"."},
        {"a BIOS of 512 KB of zeros", "--bios", files.file("Zeros.rom"),
         std::string("this build runs only its own BIOS (QUENVARBIOS), and this file (524288 bytes, CRC32 ") + zeros_crc_hex +
             ") is not it"},
        {"a BIOS of 100 bytes", "--bios", files.file("Noise.rom"),
         "this build runs only its own BIOS (QUENVARBIOS), and this file (100 bytes) is not it"},
        {"a FIFO as the BIOS", "--bios", files.file("Pipe.rom"), "it is a FIFO, not a regular file"},
        {"a missing disc in a window run", "--disc", files.file("None.cue"), "no such file", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.window && !fs::exists("/usr/bin/xvfb-run")) continue;
        Sandbox s;
        std::vector<std::string> args = {c.option, c.file};
        if (!c.window) args.insert(args.begin(), "--headless");
        else args.insert(args.end(), {"--renderer", "software"});
        const RunResult r = s.run(args, {"PSX_EXIT_AFTER_FRAMES=5"}, c.window);
        EXPECT_EQ(r.status, 1) << r.output;
        const std::string line = "quenvar: " + c.option + " " + c.file + ": " + c.reason + "\n";
        const size_t at = r.output.find(line);
        EXPECT_TRUE(at != std::string::npos && (at == 0 || r.output[at - 1] == '\n')) << r.output;
        // That line is the only one that names the file, and nothing ran.
        size_t naming = 0;
        std::istringstream lines(r.output);
        for (std::string l; std::getline(lines, l);) naming += l.find(c.file) != std::string::npos;
        EXPECT_EQ(naming, 1u) << r.output;
        EXPECT_EQ(r.output.find("executing from"), std::string::npos) << r.output;
    }

    // A runtime folder that cannot be written: said in one line, and with no mods chosen there is
    // nothing to save, so the game runs (as a user the folder's permission bits bind).
    Sandbox s;
    std::vector<std::string> prefix;
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        fs::permissions(s.path(""), fs::perms::all);
    }
    fs::permissions(s.bin(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> args = {"--headless"};
    fs::path program = s.bin() / "quenvar";
    if (!prefix.empty()) {
        args.insert(args.begin(), program.string());
        args.insert(args.begin(), prefix.begin() + 1, prefix.end());
        program = prefix.front();
    }
    const RunResult r = s.run_program(program, args, {"PSX_EXIT_AFTER_FRAMES=5", "HOME=" + s.path("").string()});
    fs::permissions(s.bin(), fs::perms::owner_all);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quenvar: the runtime folder " + s.bin().string() + " cannot be written (Permission denied)"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("cannot apply mods"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("mod choices not saved"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar runtime: execution completed"), std::string::npos) << r.output;
}

// A PS-X EXE of a few instructions at 0x80010000 (zeros, which are no-ops, after them), booted from a
// disc of its own under `boot_name`; returns the cue.
std::string tiny_program_disc(const cdrom_test::TempDir& dir, const std::string& stem, const std::string& boot_name,
                              std::initializer_list<uint32_t> instructions) {
    std::vector<uint8_t> exe(4096, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) exe[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(exe.data(), "PS-X EXE", 8);
    put(0x10, 0x80010000u);  // entry
    put(0x18, 0x80010000u);  // load address
    put(0x1C, 2048);         // text size
    put(0x30, 0x801FFF00u);  // stack
    size_t at = 0x800;
    for (uint32_t w : instructions) {
        put(at, w);
        at += 4;
    }
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for(boot_name);
    layout.files.push_back({"", "SYSTEM.CNF", std::vector<uint8_t>(cnf.begin(), cnf.end())});
    layout.files.push_back({"", boot_name, exe});
    std::string error;
    EXPECT_TRUE(QuenvarV4::mkdisc::write_disc(layout, dir.path().string(), stem, &error)) << error;
    return dir.file(stem + ".cue");
}

constexpr uint32_t kJumpToZero = 0x00000008u;  // jr $zero
constexpr uint32_t kJumpToSelf = 0x08004000u;  // j 0x80010000
constexpr uint32_t kLuiT0 = 0x3C088010u;       // lui $t0, 0x8010
constexpr uint32_t kMisalignedLoad = 0x8D090001u;  // lw $t1, 1($t0)

// A window run whose disc does not carry the game description's id warns in a message box; a run
// bounded by PSX_EXIT_AFTER_FRAMES prints the warning and goes on instead of waiting for a click.
TEST(Program, AnUnattendedWindowRunIsNotHeldByAMessageBox) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    cdrom_test::TempDir discs;
    const std::string cue = tiny_program_disc(discs, "Loop", "SLUS_000.01", {kJumpToSelf});
    // A disc without SYSTEM.CNF carries no id at all; our BIOS shell runs (translated, so the 400
    // paced frames take their own time and not much more).
    QuenvarV4::mkdisc::DiscLayout plain;
    plain.files.push_back({"", "README.TXT", std::vector<uint8_t>(100, 'x')});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(plain, discs.path().string(), "Plain", &error)) << error;
    auto game = [&](const char* id) {
        s.write("bin/game.toml", std::string("[game]\nname = \"Loop\"\nid = \"") + id +
                                     "\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n"
                                     "[recompiler]\nseeds = \"seeds.txt\"\n");
    };
    game("SLUS-00002");
    RunResult r = s.run({"--game", "game.toml", "--disc", discs.file("Plain.cue"), "--renderer", "software"},
                        {"PSX_EXIT_AFTER_FRAMES=400"}, true);
    EXPECT_EQ(r.status, 0) << r.output;
    expect_in_order(r.output, {"Disc Image Warning: The disc header is readable, but it does not contain the expected game "
                               "ID SLUS-00002",
                               "quenvar runtime: execution completed"});
    // The id a disc carries: no warning at all.
    game("SLUS-00001");
    r = s.run({"--headless", "--game", "game.toml", "--disc", cue}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Disc Image Warning"), std::string::npos) << r.output;
}

TEST(Program, FailuresThatUsedToSayNothingNameTheFileAndTheFault) {
    cdrom_test::TempDir discs;
    cdrom_test::write_sample_disc(discs, "Game", 0);
    // A cue that places a second track in the data file beyond its end.
    discs.write("Short.cue", "FILE \"Game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 10:00:00\n");
    const std::string jump_cue = tiny_program_disc(discs, "Jump", "JZERO.EXE", {kJumpToZero});
    const std::string misaligned_cue = tiny_program_disc(discs, "Misaligned", "ODD.EXE", {kLuiT0, kMisalignedLoad, kJumpToSelf});
    const std::string shot = discs.file("never.png");
    struct Case {
        const char* what;
        std::vector<std::string> args, env;
        bool window;
        int status;
        std::string line;      // begins a line of the output
        std::string settings = {};  // the player's settings.toml, when not empty
    };
    const Case cases[] = {
        {"--bios naming a missing file stops the run", {"--headless", "--bios", discs.file("none.bin")}, {}, false, 1,
         "quenvar: --bios " + discs.file("none.bin") + ": no such file\n"},
        {"settings.toml naming a missing BIOS only says so", {"--headless"}, {}, false, 0,
         "quenvar: settings.toml [bios] path " + discs.file("none.bin") + ": no such file; it is not used\n",
         "[bios]\npath = \"" + discs.file("none.bin") + "\"\n"},
        {"a .bin shorter than its cue sheet", {"--headless", "--disc", discs.file("Short.cue")}, {}, false, 0,
         "quenvar: disc image file " + discs.file("Game.bin") + " is shorter than its cue sheet says: "},
        // A disc that cannot be used at all: ANamedFileThatCannotBeUsedEndsTheRun.
        {"PSX_SHOT_FRAME past the run's end", {"--renderer", "software"}, {"PSX_SHOT_FRAME=50", "PSX_SHOT_PATH=" + shot}, true, 0,
         "quenvar: PSX_SHOT_FRAME=50 is past the run's end (5 frames); no screenshot was written to " + shot + "\n"},
        {"PSX_SHOT_FRAME in a headless run", {"--headless"}, {"PSX_SHOT_FRAME=2", "PSX_SHOT_PATH=" + shot}, false, 0,
         "quenvar: PSX_SHOT_FRAME=2: a headless run takes no screenshot; none was written to " + shot + "\n"},
        {"the guest's code running off to address 0", {"--headless", "--disc", jump_cue}, {"PSX_EXIT_AFTER_FRAMES=600"}, false, 1,
         "quenvar: FATAL: guest fault: the guest's code left execution at PC=0x00000000"},
        // The exception nothing handles: the load's address error (cause 4) at its EPC, with the address.
        {"a misaligned load in the game's code", {"--headless", "--disc", misaligned_cue}, {"PSX_EXIT_AFTER_FRAMES=600"}, false,
         1,
         "quenvar: FATAL: guest fault: the guest's code left execution at PC=0x00000000 (last exception: cause 0x00000010, "
         "EPC 0x80010004, bad address 0x80100001)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.window && !fs::exists("/usr/bin/xvfb-run")) continue;
        Sandbox s;
        if (!c.settings.empty()) s.write("bin/settings.toml", c.settings);
        std::vector<std::string> env = c.env;
        env.push_back("PSX_EXIT_AFTER_FRAMES=5");  // the first of two values is the one read
        const RunResult r = s.run(c.args, env, c.window);
        EXPECT_EQ(r.status, c.status) << r.output;
        const size_t at = r.output.find(c.line);
        EXPECT_TRUE(at != std::string::npos && (at == 0 || r.output[at - 1] == '\n')) << r.output;
        if (c.status == 1) {
            EXPECT_EQ(r.output.find("execution completed"), std::string::npos) << r.output;
            const bool fault = c.line.find("guest fault") != std::string::npos;
            EXPECT_EQ(fs::exists(s.path("psx_crash.txt")), fault) << "a crash report for a guest fault only";
        }
        EXPECT_EQ(r.output.find("Disc Image Not Found"), std::string::npos) << r.output;
    }
    EXPECT_FALSE(fs::exists(shot));
}

TEST(Program, MissingBuiltInImageIsReported) {
    Sandbox s;
    fs::remove(s.bin() / "QuenvarBIOS.rom");
    const RunResult r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 1) << r.output;
    expect_in_order(r.output, {"Bundled BIOS Missing: This build ships its own BIOS (QUENVARBIOS), but the bundled image is "
                               "missing or does not match.",
                               "quenvar: no BIOS selected; exiting.\n"});
}

TEST(Program, DiscOnTheCommandLine) {
    Sandbox s;
    cdrom_test::TempDir discs;
    cdrom_test::write_sample_disc(discs, "Game", 0);
    // A track file is taken through its cue sheet; the disc's serial gives its region.
    RunResult r = s.run({"--headless", "--disc", discs.file("Game.bin")}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quenvar: disc region PAL (serial SLES-12345)\n"), std::string::npos) << r.output;
    // An image that does not open ends the run, with or without --game: no empty drive in its place.
    r = s.run({"--headless", "--disc", discs.file("missing.cue")}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("quenvar: --disc " + discs.file("missing.cue") + ": no such file\n"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("disc region"), std::string::npos) << r.output;
    // A cached "disc.cfg" is not a source when --disc was given, nor on its own without a game.
    s.write("bin/disc.cfg", discs.file("Game.cue") + "\n");
    r = s.run({"--headless", "--disc", discs.file("missing.cue")}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.output.find("disc region"), std::string::npos) << r.output;
    r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_EQ(r.output.find("disc region"), std::string::npos) << r.output;
    // The player's [disc] path is.
    s.write("bin/settings.toml", "[disc]\npath = \"" + discs.file("Game.cue") + "\"\n");
    r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=5"});
    EXPECT_NE(r.output.find("quenvar: disc region PAL (serial SLES-12345)\n"), std::string::npos) << r.output;
}

#ifdef KERNEL_HABITS_EXE
// A program written as console programs are, on a disc and interpreted (the program carries no
// translation of it): what it prints through the kernel reaches stderr as "tty: " lines, each once
// and in order, and it gets through its pad-word VSync loop and its own interrupt handler.
TEST(Program, AConsoleProgramOnADiscPrintsThroughTheKernelAndRuns) {
    Sandbox s;
    std::ifstream f(KERNEL_HABITS_EXE, std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("HABITS.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
    layout.files.push_back({"", "HABITS.EXE", exe});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, s.path("").string(), "Habits", &error)) << error;
    const RunResult r = s.run({"--headless", "--disc", s.path("Habits.cue").string()}, {"PSX_EXIT_AFTER_FRAMES=120"});
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> lines = {"tty: Quenvar BIOS\n", "tty: quenvar bios: boot cdrom:\\HABITS.EXE;1\n",
                                      "tty: habits: printf 42 ok\n", "tty: habits: putchar\n"};
    for (int i = 0; i < 48; ++i) {
        char l[96];
        std::snprintf(l, sizeof l, "tty: habits: burst %02d ................................................\n", i);
        lines.push_back(l);
    }
    for (const char* l : {"tty: habits: pad FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF\n",
                          "tty: habits: clear pad 1 0 rcnt3 1 0 rcnt2 1 0\n", "tty: habits: kept 00000049 vsync 1 draw 1\n",
                          "tty: habits: defaults 0 0 0 1 seen 00000008 draw 2\n", "tty: habits: queued seen 00000000\n", "tty: habits: done\n"})
        lines.push_back(l);
    expect_in_order(r.output, lines);
    for (const std::string& l : lines) {
        const size_t first = r.output.find(l);
        EXPECT_EQ(r.output.find(l, first + 1), std::string::npos) << "printed twice: " << l;
    }
    // The kernel's lines come before the end of the run is reported.
    EXPECT_LT(r.output.find("tty: habits: done\n"), r.output.find("quenvar runtime: execution completed"));
}
#endif

#ifdef PORT_HABITS_EXE
// A program that drives the GPU, DMA and SPU ports as console programs do, on a disc and interpreted:
// it runs to its end (no GP1 or GP0 word stops it) and every answer it prints is the console's.
TEST(Program, APortProgramOnADiscGetsTheConsoleAnswers) {
    Sandbox s;
    std::ifstream f(PORT_HABITS_EXE, std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("PORTS.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
    layout.files.push_back({"", "PORTS.EXE", exe});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, s.path("").string(), "Ports", &error)) << error;
    const RunResult r = s.run({"--headless", "--disc", s.path("Ports.cue").string()}, {"PSX_EXIT_AFTER_FRAMES=120"});
    EXPECT_EQ(r.status, 0) << r.output;
    for (const PortSlot& p : kPortSlots) {
        char line[48];
        std::snprintf(line, sizeof line, "tty: ports: %02u %08X\n", p.at, (unsigned)p.console);
        EXPECT_NE(r.output.find(line), std::string::npos) << p.what << ": " << line << r.output;
    }
}
#endif

TEST(Program, PathsFromFilesReachNoShell) {
    // Shell syntax in the paths of settings.toml and bios.cfg stays a file name: nothing runs it.
    Sandbox s;
    const std::string marker = s.path("ran").string();
    s.write("bin/settings.toml", "[bios]\npath = \"$(touch " + marker + ").bin\"\n[disc]\npath = \"x; touch " + marker +
                                     "; .cue\"\n[memcard]\ndir = \"`touch " + marker + "`\"\n");
    s.write("bin/bios.cfg", "|touch " + marker + "\n");
    const RunResult r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=3"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(fs::exists(marker)) << r.output;
    EXPECT_NE(r.output.find("executing from PC=0xBFC00000"), std::string::npos) << r.output;
}

TEST(Program, GameModeGoesFullscreenWhenADiscIsGiven) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    cdrom_test::TempDir discs;
    const std::string cue = cdrom_test::write_sample_disc(discs, "Game", 0);
    RunResult r = s.run({"--disc", cue}, {"PSX_GAME_MODE=1", "PSX_EXIT_AFTER_FRAMES=3"}, true);
    EXPECT_NE(r.output.find("quenvar: game mode (PSX_GAME_MODE): fullscreen, no launcher\n"), std::string::npos) << r.output;
    r = s.run({"--disc", cue, "--launcher"}, {"PSX_GAME_MODE=1", "PSX_EXIT_AFTER_FRAMES=3", "VKT_SCRIPT=wait:2;quit", "VKT_TEST_HIDDEN=1"}, true);
    EXPECT_NE(r.output.find("fullscreen, launcher first (no disc set up yet)\n"), std::string::npos) << r.output;
    // Headless runs are never changed by game mode.
    r = s.run({"--headless", "--disc", cue}, {"PSX_GAME_MODE=1", "PSX_EXIT_AFTER_FRAMES=3"});
    EXPECT_EQ(r.output.find("game mode"), std::string::npos) << r.output;
}

TEST(Program, GameDescriptionWithoutADisc) {
    Sandbox s;
    s.write("bin/game.toml",
            "[game]\nname = \"Demo\"\nexe = \"MAIN.EXE\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n"
            "[recompiler]\nseeds = \"seeds.txt\"\n[runtime]\nwindow_title = \"Demo Title\"\n[timing]\nguest_cycle_scale = 2\n");
    const RunResult r = s.run({"--headless", "--game", "game.toml"}, {"PSX_EXIT_AFTER_FRAMES=3"});
    EXPECT_EQ(r.status, 1) << r.output;
    expect_in_order(r.output, {"[timing] guest_cycle_scale 2 (instructions charge 1/2 of their guest cycles; "
                               "VBlank/timers/CD/SPU/DMA unchanged)\n",
                               "quenvar: headless \xE2\x80\x94 cannot prompt for 'Select Demo disc image (.cue / .bin / .img / "
                               ".iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>",
                               "quenvar: no disc image selected; exiting.\n"});
    EXPECT_EQ(r.output.find("executing from"), std::string::npos);
}

TEST(Program, BenchWindowPrintsOneLineAtItsEnd) {
    Sandbox s;
    const RunResult r = s.run({"--headless"}, {"PSX_RUNTIME_PERF_DIAG=1", "PSX_BENCH_WINDOW=100:200", "PSX_EXIT_AFTER_FRAMES=230"});
    EXPECT_EQ(r.status, 0) << r.output;
    const size_t p = r.output.find("[BENCH] window=100:200 frames=100 wall_ms=");
    ASSERT_NE(p, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("[BENCH]", p + 1), std::string::npos);
}

using Image = png_read::Image;

Image load_png(const fs::path& p) { return png_read::rgb(p); }

// True when pixel (2x, 2y) of a 640-wide window shot is more than 16 off the 320-wide reference's (x, y)
// in some channel.
bool off_reference(const Image& win, const Image& ref, int x, int y) {
    const uint8_t* w = &win.rgb[(size_t(2 * y) * 640 + 2 * x) * 3];
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(w[c]) - int(ref.rgb[(size_t(y) * 320 + x) * 3 + c])) > 16) return true;
    return false;
}

TEST(Program, WindowShowsTheRasterizersDisplayOutput) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    // A 640 x 480 window without filtering: every display pixel of the 320 x 240 shell is a 2 x 2 block.
    s.write("bin/settings.toml", "[video]\nwindow_width = 640\nantialiasing = false\n");
    const fs::path shot = s.path("shot.png");
    const RunResult r = s.run({"--renderer", "software"},
                              {"PSX_EXIT_AFTER_FRAMES=125", "PSX_SHOT_FRAME=120", "PSX_SHOT_PATH=" + shot.string()}, true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quenvar: present cadence: "), std::string::npos) << r.output;
    const Image window = load_png(shot);
    const Image display = load_png(shot.string() + ".display.png");
    ASSERT_EQ(window.w, 640) << r.output;
    ASSERT_EQ(window.h, 480);
    ASSERT_EQ(display.w, 320);
    ASSERT_EQ(display.h, 240);
    size_t differing = 0;
    for (int y = 0; y < display.h; ++y)
        for (int x = 0; x < display.w; ++x)
            for (int c = 0; c < 3; ++c)
                differing += display.rgb[(size_t(y) * display.w + x) * 3 + c] !=
                             window.rgb[(size_t(2 * y + 1) * window.w + 2 * x + 1) * 3 + c];
    EXPECT_EQ(differing, 0u);
    // The shell's picture is not uniform: the moving square is there.
    bool varied = false;
    for (size_t i = 3; i < display.rgb.size() && !varied; ++i) varied = display.rgb[i] != display.rgb[i % 3];
    EXPECT_TRUE(varied);
}

// The BIOS shell through OpenGL: at 1x its screenshot is the software picture within two 5-bit steps
// per channel (OpenGL dithers the shell's shaded primitives, the software rasterizer does not) in all
// but 2 % of the pixels; at 2x and 4x it is the scaled picture, with detail inside the 2 x 2 blocks.
TEST(Program, OpenGLRendererShowsTheShell) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    s.write("bin/settings.toml", "[video]\nwindow_width = 640\nantialiasing = false\n");
    const std::vector<std::string> env_shot = {"PSX_EXIT_AFTER_FRAMES=62", "PSX_SHOT_FRAME=60"};
    const fs::path ref_shot = s.path("sw.png");
    auto env = [&](const fs::path& p) {
        std::vector<std::string> e = env_shot;
        e.push_back("PSX_SHOT_PATH=" + p.string());
        return e;
    };
    RunResult r = s.run({"--renderer", "software"}, env(ref_shot), true);
    ASSERT_EQ(r.status, 0) << r.output;
    const Image ref = load_png(ref_shot.string() + ".display.png");
    ASSERT_EQ(ref.w, 320) << r.output;
    for (const char* scale : {"1", "2", "4"}) {
        s.write("bin/settings.toml", std::string("[video]\nwindow_width = 640\nantialiasing = false\ninternal_resolution = ") +
                                         std::to_string(240 * std::atoi(scale)) + "\n");
        const fs::path shot = s.path(std::string("gl") + scale + ".png");
        r = s.run({"--renderer", "opengl"}, env(shot), true);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("quenvar: GL GPU pipeline ready (internal scale "), std::string::npos) << r.output;
        if (std::getenv("QUENVAR_TEST_DUMP")) {
            std::fprintf(stderr, "%s\n", r.output.c_str());
            fs::copy_file(shot, fs::path("/tmp") / shot.filename(), fs::copy_options::overwrite_existing);
            fs::copy_file(ref_shot.string() + ".display.png", "/tmp/sw_ref.png", fs::copy_options::overwrite_existing);
        }
        EXPECT_NE(r.output.find("quenvar: present cadence: "), std::string::npos) << r.output;
        const Image win = load_png(shot);
        ASSERT_EQ(win.w, 640) << r.output;
        ASSERT_EQ(win.h, 480);
        size_t beyond = 0, inner = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint8_t* w = &win.rgb[(size_t(2 * y) * 640 + 2 * x) * 3];
                beyond += off_reference(win, ref, x, y);
                inner += std::memcmp(w, w + 3, 3) != 0 || std::memcmp(w, w + 640 * 3, 3) != 0;
            }
        if (std::string(scale) == "1") {
            EXPECT_LE(beyond * 50, size_t(320 * 240)) << scale << "x: " << beyond;
            EXPECT_EQ(inner, 0u);
        } else {
            EXPECT_GT(inner, 0u) << scale << "x: no detail finer than the 1x picture";
        }
    }
}

// Our demo game at 1x: what OpenGL drew into VRAM (read back for the display output) is the software
// rasterizer's picture pixel for pixel, the floor of textured tiles shaded with depth under the dither
// bit included (at frame 300 it fills the lower half of the screen).
TEST(Program, TheDemoGameAt1xIsTheSameInOpenGLAndSoftware) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    const fs::path game = fs::path(QUENVAR_BINARY_DIR) / "demo" / "game.toml";
    if (!fs::exists(game)) GTEST_SKIP() << "no demo game in this build";
    Sandbox s;
    s.write("bin/settings.toml", "[video]\nwindow_width = 640\nantialiasing = false\ninternal_resolution = 240\n");
    auto shot = [&](const char* renderer) {
        const fs::path p = s.path(std::string(renderer) + ".png");
        const RunResult r = s.run({"--game", game.string(), "--renderer", renderer},
                                  {"PSX_EXIT_AFTER_FRAMES=302", "PSX_SHOT_FRAME=300", "PSX_SHOT_PATH=" + p.string()}, true);
        EXPECT_EQ(r.status, 0) << r.output;
        return load_png(p.string() + ".display.png");
    };
    const Image sw = shot("software"), gl = shot("opengl");
    ASSERT_EQ(sw.w, 320);
    ASSERT_EQ(gl.w, sw.w);
    ASSERT_EQ(gl.h, sw.h);
    size_t differ = 0, floor_lit = 0;
    for (int y = 0; y < sw.h; ++y)
        for (int x = 0; x < sw.w; ++x) {
            const size_t at = (size_t(y) * sw.w + x) * 3;
            differ += std::memcmp(&sw.rgb[at], &gl.rgb[at], 3) != 0;
            floor_lit += y >= sw.h / 2 && (sw.rgb[at] | sw.rgb[at + 1] | sw.rgb[at + 2]) != 0;
        }
    EXPECT_GT(floor_lit, size_t(sw.w * sw.h / 4)) << "the floor is on the screen";
    EXPECT_EQ(differ, 0u);
}

// Our demo game through OpenGL with the render-thread setting off and on: the window's screenshot and
// the display read back at frame 300 (the floor and the title over it) are the same, and with the
// setting on the renderer ran on its own thread (the BIOS shell's twin in tests/render_gl runs 600
// frames at 2x in-process; child runs that long can miss their deadline on a busy machine).
TEST(Program, TheDemoGameIsTheSameWithTheRenderThreadOffAndOn) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    const fs::path game = fs::path(QUENVAR_BINARY_DIR) / "demo" / "game.toml";
    if (!fs::exists(game)) GTEST_SKIP() << "no demo game in this build";
    Sandbox s;
    auto shot = [&](bool render_thread, int frame, std::string* output) {
        s.write("bin/settings.toml", std::string("[video]\nwindow_width = 640\nantialiasing = false\n"
                                                 "internal_resolution = 240\nrender_thread = ") +
                                         (render_thread ? "true" : "false") + "\n");
        const fs::path p = s.path((render_thread ? "on_" : "off_") + std::to_string(frame) + ".png");
        const RunResult r = s.run({"--game", game.string(), "--renderer", "opengl"},
                                  {"PSX_EXIT_AFTER_FRAMES=" + std::to_string(frame + 2),
                                   "PSX_SHOT_FRAME=" + std::to_string(frame), "PSX_SHOT_PATH=" + p.string()},
                                  true);
        EXPECT_EQ(r.status, 0) << r.output;
        *output = r.output;
        return std::make_pair(load_png(p), load_png(p.string() + ".display.png"));
    };
    for (int frame : {300}) {
        std::string off_log, on_log;
        const auto off = shot(false, frame, &off_log), on = shot(true, frame, &on_log);
        EXPECT_EQ(off_log.find("render thread on"), std::string::npos);
        EXPECT_NE(on_log.find("quenvar: render thread on (OpenGL, 1 frame(s) in flight)\n"), std::string::npos) << on_log;
        ASSERT_EQ(off.first.w, 640) << off_log;
        ASSERT_EQ(on.first.w, 640) << on_log;
        EXPECT_TRUE(off.first.rgb == on.first.rgb) << "window at frame " << frame;
        EXPECT_TRUE(off.second.rgb == on.second.rgb) << "display at frame " << frame;
    }
}

// Without a usable OpenGL 3.3 context the OpenGL choice falls back to the software renderer with one
// line, and the session runs on.
TEST(Program, OpenGLChoiceFallsBackToSoftwareWithoutAContext) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    const RunResult r = s.run({"--renderer", "opengl"}, {"PSX_EXIT_AFTER_FRAMES=5", "MESA_GL_VERSION_OVERRIDE=3.0"}, true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quenvar: GL context creation failed ("), std::string::npos) << r.output;
    const std::string line = "quenvar: renderer = software (OpenGL unavailable)\n";
    const size_t p = r.output.find(line);
    ASSERT_NE(p, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(line, p + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("GL GPU pipeline ready"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar: present cadence: "), std::string::npos) << r.output;
}

// Dynamic resolution in a whole run: the renderer enables stepping at the session's 4x, the host sets
// up its controllers, a forced level steps the renderer to 2x at once, the trace gets its header, and
// the picture keeps its place in the window.
TEST(Program, OpenGLDynamicResolutionStepsTheShell) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    s.write("bin/settings.toml",
            "[video]\nwindow_width = 640\nantialiasing = false\ninternal_resolution = 960\ndynamic_resolution = true\n"
            "dynamic_resolution_min = 480\n");
    const fs::path ref_shot = s.path("sw.png"), shot = s.path("gl.png"), trace = s.path("dynres.csv");
    RunResult r = s.run({"--renderer", "software"},
                        {"PSX_EXIT_AFTER_FRAMES=62", "PSX_SHOT_FRAME=60", "PSX_SHOT_PATH=" + ref_shot.string()}, true);
    ASSERT_EQ(r.status, 0) << r.output;
    r = s.run({"--renderer", "opengl"},
              {"PSX_EXIT_AFTER_FRAMES=62", "PSX_SHOT_FRAME=60", "PSX_SHOT_PATH=" + shot.string(), "PSX_DYNRES_FORCE=2",
               "PSX_DYNRES_TRACE=" + trace.string(), "PSX_DYNRES_TIMING=1"},
              true);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quenvar: GL dynamic resolution: levels 1x..4x (surfaces allocated at the level, ceiling 4x)\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("quenvar: dynamic resolution on: 2x..4x (480..960 lines)\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar: dynamic resolution 4x -> 2x in "), std::string::npos) << r.output;
    std::ifstream csv(trace);
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header, "t_s,level,load,late,vblank_hz,decision");
    const Image ref = load_png(ref_shot.string() + ".display.png");
    const Image win = load_png(shot);
    ASSERT_EQ(ref.w, 320);
    ASSERT_EQ(win.w, 640) << r.output;
    ASSERT_EQ(win.h, 480);
    size_t beyond = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) beyond += off_reference(win, ref, x, y);
    EXPECT_LE(beyond * 20, size_t(320 * 240)) << beyond;
}

#ifdef QUENVAR_KERNEL_PROGRAMS
// The kernel's services through the program as a player starts it: each family's guest program on a
// disc given with --disc (no translation of it exists in the program, so it runs interpreted), a card
// in the first slot. The program shows its verdict on the screen: green when every call answered as
// the console's kernel does.
struct KernelProgram {
    const char* family;
    const char* exe;
};

class ProgramKernel : public ::testing::TestWithParam<KernelProgram> {};

TEST_P(ProgramKernel, TheFamilysGuestProgramChecksOutGreenThroughDisc) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    s.set_deadline(std::chrono::seconds(240));  // 602 paced frames, interpreted: about 25 s alone
    std::ifstream in(GetParam().exe, std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(exe.size(), 2048u);
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = "BOOT = cdrom:\\PROG.EXE;1\r\nTCB = 4\r\nEVENT = 24\r\n";
    layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
    layout.files.push_back({"", "PROG.EXE", exe});
    std::vector<uint8_t> data(3000), sectors(5 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + 3);
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = uint8_t(i / 2048 + 0x40);
    layout.files.push_back({"DATA", "FILE.BIN", data});
    layout.files.push_back({"DATA", "SECTORS.BIN", sectors});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, s.path("").string(), "Kernel", &error)) << error;
    fs::create_directories(s.path("cards"));
    s.write("bin/settings.toml", "[memcard]\ndir = \"" + s.path("cards").string() + "\"\nenable1 = true\nenable2 = false\n");
    const fs::path shot = s.path("shot.png");
    const RunResult r = s.run({"--renderer", "software", "--disc", s.path("Kernel.cue").string()},
                              {"PSX_EXIT_AFTER_FRAMES=602", "PSX_SHOT_FRAME=600", "PSX_SHOT_PATH=" + shot.string()}, true);
    EXPECT_EQ(r.output.find("is not implemented"), std::string::npos) << r.output;
    if (std::string(GetParam().family) == "exceptions") {
        // Its last fault is one no handler claims: the kernel reports it, and the run ends there as a
        // guest fault (status 1) instead of spinning unseen, after the verdict line.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("tty: exceptions: 16 checks, 0 failed\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("tty: quenvar bios: unresolved exception: cause 4 (address error on load), EPC "),
                  std::string::npos) << r.output;
        EXPECT_NE(r.output.find("guest fault: the guest's code left execution at PC=0x00000000"), std::string::npos)
            << r.output;
        return;
    }
    if (std::string(GetParam().family) == "devices") {
        // Its last call is a B0 number the console's kernel leaves to address 0 on: named, then the
        // run ends there as a guest fault, after the verdict line. (No frame of its card is worn here.)
        EXPECT_EQ(r.status, 1) << r.output;
        const size_t verdict = r.output.find("tty: devices: ");
        ASSERT_NE(verdict, std::string::npos) << r.output;
        EXPECT_EQ(r.output.compare(r.output.find(" checks", verdict), 18, " checks, 0 failed\n"), 0) << r.output;
        EXPECT_NE(r.output.find("tty: quenvar bios: B0:2C jumps to address 0\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("guest fault: the guest's code left execution at PC=0x00000000"), std::string::npos)
            << r.output;
        return;
    }
    ASSERT_EQ(r.status, 0) << r.output;
    const Image display = load_png(shot.string() + ".display.png");
    ASSERT_EQ(display.w, 320) << r.output;
    const uint8_t* px = &display.rgb[(size_t(120) * display.w + 160) * 3];
    EXPECT_TRUE(px[0] < 16 && px[1] > 240 && px[2] < 16)
        << "verdict " << int(px[0]) << "," << int(px[1]) << "," << int(px[2]) << ": check " << (px[1] / 8 + 32 * (px[2] / 8))
        << " failed\n" << r.output;
}

INSTANTIATE_TEST_SUITE_P(Families, ProgramKernel, ::testing::ValuesIn(std::vector<KernelProgram>{QUENVAR_KERNEL_PROGRAMS}),
                         [](const ::testing::TestParamInfo<KernelProgram>& i) { return std::string(i.param.family); });
#endif

#ifdef KERNEL_TTYIN_EXE
// The kernel's TTY input through the program: a console program on a disc given with --disc (run
// interpreted) reads its lines from the program's standard input, a file here, and the kernel echoes
// them on the TTY as typed. Without its last key in the file the program's getchar waits for it: its
// prompt comes once, and the run goes on to its frame limit.
TEST(Program, AConsoleProgramOnADiscReadsItsTtyInputFromStandardInput) {
    Sandbox s;
    std::ifstream in(KERNEL_TTYIN_EXE, std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QuenvarV4::mkdisc::DiscLayout layout;
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("PROG.EXE");
    layout.files.push_back({"", "SYSTEM.CNF", {cnf.begin(), cnf.end()}});
    layout.files.push_back({"", "PROG.EXE", exe});
    std::string error;
    ASSERT_TRUE(QuenvarV4::mkdisc::write_disc(layout, s.path("").string(), "Input", &error)) << error;
    const std::string lines = "hello world\nabc\bd\n" + std::string(200, 'x') + "\n\xC1\n\n";
    s.write("keys.txt", lines + "Z");
    s.write("no_key.txt", lines);
    const std::vector<std::string> args = {"--headless", "--disc", s.path("Input.cue").string()};

    RunResult r = s.run_with_input(args, {"PSX_EXIT_AFTER_FRAMES=300"}, s.path("keys.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    expect_in_order(r.output, {"quenvar: TTY input from standard input (a file)\n", "tty: ttyin: name? hello world\n",
                               "tty: " + std::string(127, 'x') + "\n", "tty: ttyin: press a key\n",
                               "tty: ttyin: 11 checks, 0 failed\n"});

    r = s.run_with_input(args, {"PSX_EXIT_AFTER_FRAMES=300"}, s.path("no_key.txt"));
    EXPECT_EQ(r.status, 0) << r.output;
    const size_t prompt = r.output.find("tty: ttyin: press a key\n");
    ASSERT_NE(prompt, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("tty: ttyin: press a key\n", prompt + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("tty: ttyin: 11 checks"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar runtime: execution completed"), std::string::npos) << r.output;
}
#endif

}  // namespace

// This build has no netplay library: a netplay run of the demo says so in one sentence and ends with
// status 1; an empty listen address is refused before the start is tried.
TEST(Program, NetplayRunsEndWithAClearReason) {
    const fs::path game = fs::path(QUENVAR_BINARY_DIR) / "demo" / "game.toml";
    if (!fs::exists(game)) GTEST_SKIP() << "no demo game in this build";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string line;
    };
    const Case cases[] = {
        {{"--headless", "--game", game.string()},
         {"PSX_NETPLAY=1"},
         "quenvar: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built without the netplay "
         "library. (slot=0 bind=0.0.0.0:7777 peer=)\n"},
        {{"--headless", "--game", game.string(), "--net-slot", "1", "--net-peer", "10.0.0.9:7777"},
         {},
         "quenvar: netplay start failed (-1) \xE2\x80\x94 This build has no netplay: it was built without the netplay "
         "library. (slot=1 bind=0.0.0.0:7777 peer=10.0.0.9:7777)\n"},
        {{"--headless", "--game", game.string(), "--net-bind", ""},
         {},
         "quenvar: netplay refused \xE2\x80\x94 empty bind (bind='' peer='' session=1)\n"},
    };
    for (const Case& c : cases) {
        Sandbox s;
        const RunResult r = s.run(c.args, c.env);
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("quenvar runtime: executing from PC="), std::string::npos) << "the game never starts";
    }
}


// A pack author's round trip on our demo game: a headless run with dumping on writes the floor's
// texture into texture-pack/dumps (read back through stb_image); the same name, at twice the size, in
// texture-pack/replacements is what the OpenGL window then shows on the floor at 2x.
TEST(Program, ADumpedTexturePutBackReplacesItInTheWindow) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    const fs::path game = fs::path(QUENVAR_BINARY_DIR) / "demo" / "game.toml";
    if (!fs::exists(game)) GTEST_SKIP() << "no demo game in this build";
    Sandbox s;
    const fs::path pack = s.path("bin/texture-pack");
    fs::create_directories(pack);
    s.write("bin/texture-pack/config.yaml", "DumpC16Textures: true\n");
    RunResult r = s.run({"--headless", "--game", game.string()}, {"PSX_HD_TEXTURE_DUMP=1", "PSX_EXIT_AFTER_FRAMES=300"});
    ASSERT_EQ(r.status, 0) << r.output;
    expect_in_order(r.output, {"quenvar: texture pack '" + pack.string() + "': 0 replacements, 0 ambiguous, 0 ignored\n",
                               "quenvar: dumping textures to " + (pack / "dumps").string() + "\n",
                               "quenvar: texture pack: "});
    std::vector<fs::path> dumps;
    for (const auto& e : fs::directory_iterator(pack / "dumps")) dumps.push_back(e.path());
    ASSERT_EQ(dumps.size(), 1u) << r.output;
    const std::string name = dumps[0].filename().string();
    EXPECT_EQ(name.rfind("texupload-C16-", 0), 0u) << name;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(dumps[0].c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr) << name;
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    bool varied = false, opaque = true;
    for (int i = 0; i < w * h; ++i) {
        varied |= std::memcmp(px + 4 * i, px, 3) != 0;
        opaque &= px[4 * i + 3] == 255;
    }
    stbi_image_free(px);
    EXPECT_TRUE(varied);
    EXPECT_TRUE(opaque) << "uploads are dumped with a forced alpha channel";

    // Magenta and cyan alternating pixel by pixel: detail no 1x texture can have.
    std::vector<uint8_t> hd(128 * 128 * 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            uint8_t* p = &hd[(size_t(y) * 128 + x) * 4];
            const bool m = (x + y) & 1;
            p[0] = m ? 255 : 0, p[1] = m ? 0 : 255, p[2] = 255, p[3] = 255;
        }
    png_write::rgba(pack / "replacements" / name, 128, 128, hd);
    s.write("bin/settings.toml", "[video]\nwindow_width = 640\nantialiasing = false\ninternal_resolution = 480\n");
    const fs::path shot = s.path("hd.png");
    r = s.run({"--game", game.string(), "--renderer", "opengl"},
              {"PSX_EXIT_AFTER_FRAMES=302", "PSX_SHOT_FRAME=300", "PSX_SHOT_PATH=" + shot.string()}, true);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("quenvar: texture pack '" + pack.string() + "': 1 replacements, 0 ambiguous, 0 ignored\n"),
              std::string::npos)
        << r.output;
    const Image win = load_png(shot);
    ASSERT_EQ(win.w, 640) << r.output;
    size_t alternating = 0;
    for (int y = 240; y < 480; ++y)
        for (int x = 0; x + 1 < 640; ++x) {
            const uint8_t* a = &win.rgb[(size_t(y) * 640 + x) * 3];
            const uint8_t* b = a + 3;
            const bool magenta_then_cyan = a[0] > a[1] + 60 && b[1] > b[0] + 60 && a[2] > 60 && b[2] > 60;
            alternating += magenta_then_cyan;
        }
    EXPECT_GT(alternating, size_t(640 * 240 / 20)) << "the floor shows the replacement: " << alternating << "\n" << r.output;
}

// A window with the OpenGL renderer compiles its draw states while it opens, before the guest's first
// instruction runs (so before the first frame is paced); the software renderer has none to compile.
TEST(Program, TheOpenGLWindowWarmsItsDrawStatesBeforeTheRunStarts) {
    if (!fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "no xvfb-run";
    Sandbox s;
    struct Case {
        const char* renderer;
        bool warms;
    } const cases[] = {{"opengl", true}, {"software", false}};
    for (const Case& c : cases) {
        const RunResult r = s.run({"--renderer", c.renderer}, {"PSX_EXIT_AFTER_FRAMES=5"}, true);
        ASSERT_EQ(r.status, 0) << r.output;
        const size_t warm = r.output.find("quenvar: renderer warm-up: ");
        if (!c.warms) {
            EXPECT_EQ(warm, std::string::npos) << c.renderer << "\n" << r.output;
            continue;
        }
        ASSERT_NE(warm, std::string::npos) << c.renderer << "\n" << r.output;
        int states = 0;
        EXPECT_EQ(std::sscanf(r.output.c_str() + warm, "quenvar: renderer warm-up: %d draw state", &states), 1);
        EXPECT_GT(states, 0);
        const size_t run = r.output.find("quenvar runtime: executing from PC=");
        ASSERT_NE(run, std::string::npos) << r.output;
        EXPECT_LT(warm, run) << "the warm-up comes before the run";
    }
}
