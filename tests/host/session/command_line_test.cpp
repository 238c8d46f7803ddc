/*
 * Feeds argument lists and environment values to the launch parsing code and compares both the
 * resulting values and the exact text reported. The command-line cases go through parse(), which
 * adds the program name and captures the error stream in memory. Split paths are tested against
 * real files, because joining depends on what exists on disk. Environment switches are read
 * through an injected lookup, while the run-mode variables and env_u32 use the process
 * environment, so those tests set the variables themselves and clear them afterwards.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "config/testing_files.h"
#include "host/session/startup/command_line.h"

using namespace QuenvarV4;

namespace {

// Runs the parser over args (argv[0] added) and captures what it reports.
struct Parsed {
    LaunchValues values;
    std::string err;
};

// Takes the arguments by value because it adds to them. They are gone when it returns, so anything
// the parsed values keep must be their own copy.
Parsed parse(std::vector<std::string> args) {
    // The program name goes in before any c_str() is taken: inserting moves the strings and may
    // reallocate, which would leave earlier pointers dangling.
    args.insert(args.begin(), "quenvar");
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    char* buf = nullptr;
    size_t len = 0;
    FILE* err = open_memstream(&buf, &len);
    // The parse runs while the stream is open. The error text is filled in only after the close,
    // when buf and len are final.
    Parsed p{parse_command_line(int(argv.size()), argv.data(), err), ""};
    std::fclose(err);
    p.err.assign(buf, len);
    std::free(buf);
    return p;
}

}  // namespace

TEST(CommandLine, SplitPathsAreJoinedWhenTheJoinExists) {
    testing_files::ScratchDir dir;
    const std::string base = dir.path().string() + "/";
    dir.write("My BIOS.bin", "x");
    // An unquoted path with a space arrives as two arguments. The parser puts them back together
    // with a space because "My BIOS.bin" exists.
    auto p = parse({"--bios", base + "My", "BIOS.bin"});
    EXPECT_EQ(p.values.bios_image, base + "My BIOS.bin");
    EXPECT_TRUE(p.values.bios_explicit && p.values.bios_from_command_line);
    EXPECT_EQ(p.err, "");

    // No file is called "Other BIOS.bin", so the option keeps its first word. The second becomes a
    // positional argument, which is reported because a BIOS has already been chosen.
    p = parse({"--bios", base + "Other", "BIOS.bin"});
    EXPECT_EQ(p.values.bios_image, base + "Other");
    EXPECT_EQ(p.err, "quenvar: ignoring unexpected positional argument after BIOS selection: BIOS.bin\n");

    // The longest existing join wins over a shorter one.
    dir.write("a b", "");
    dir.write("a b c", "");
    // For --disc both "a b" and "a b c" exist, so the search must not stop at the first hit. For
    // --game the words end at --headless, which must still act as a switch.
    p = parse({"--disc", base + "a", "b", "c", "--game", base + "a", "b", "--headless"});
    EXPECT_EQ(p.values.disc_arg, base + "a b c");
    EXPECT_EQ(p.values.game_path, base + "a b");
    EXPECT_TRUE(p.values.headless);
    // Joining stops at the next "--" option; the first candidate is taken even when it looks like one.
    p = parse({"--memcard-dir", "--odd", "x"});
    // The first word after the option is its value whatever it looks like. "--odd x" is no
    // existing path, so x is left over and, as the first positional argument, selects the BIOS.
    EXPECT_EQ(p.values.memcard_dir_arg, "--odd");
    EXPECT_EQ(p.values.bios_image, "x");
}

TEST(CommandLine, SwitchesAndValues) {
    auto p = parse({"--renderer", "vulkan", "--window-title", "My Game", "--game-mode", "--no-game-mode",
                    "--net-slot", "2", "--net-input-player", "x", "--net-delay", "3", "--net-session-id", "4294967297",
                    "--net-peer", "1.2.3.4:5", "--debug-port", "9", "--hidden-window", "--weird"});
    // The renderer values seen in these tests are 0 for software, 2 for vulkan and -1 for no
    // override.
    EXPECT_EQ(p.values.renderer_override, 2);
    EXPECT_EQ(p.values.window_title_arg, "My Game");
    // The two game-mode switches write the same field, so the later one decides: 1 is replaced by
    // 0.
    EXPECT_EQ(p.values.game_mode_choice, 0);
    // --netplay was not given; a --net- option with a value turns netplay on by itself.
    EXPECT_TRUE(p.values.net.enabled);
    EXPECT_EQ(p.values.net.slot, 2);
    EXPECT_EQ(p.values.net.input_player, 0);  // a non-number reads as 0
    EXPECT_EQ(p.values.net.delay, 3);
    // 4294967297 is 2^32 + 1, so the low 32 bits leave 1.
    EXPECT_EQ(p.values.net.session_id, 1u);  // kept in 32 bits
    EXPECT_EQ(p.values.net.peer, "1.2.3.4:5");
    // The hidden window also suppresses the launcher but does not make the run headless.
    EXPECT_TRUE(p.values.hidden_window && p.values.no_launcher);
    EXPECT_FALSE(p.values.headless);
    EXPECT_EQ(p.values.bios_image, "bios/QuenvarBIOS.BIN");
    EXPECT_FALSE(p.values.bios_explicit);

    p = parse({"--renderer", "directx", "--game"});  // the unknown word is consumed; a last --game is ignored
    EXPECT_EQ(p.values.renderer_override, -1);
    EXPECT_FALSE(p.values.game_path);
    // Still the default, which shows that "directx" was consumed with its option; as a positional
    // argument it would have become the BIOS path.
    EXPECT_EQ(p.values.bios_image, "bios/QuenvarBIOS.BIN");

    p = parse({"--headless-opengl", "--netplay-query", "q"});
    // Each switch sets its own fields, so no_launcher and force_launcher can both be true. The
    // parser does not settle the conflict, and code that reads the values has to.
    EXPECT_TRUE(p.values.headless && p.values.headless_opengl && p.values.no_launcher && p.values.force_launcher);

    // A positional path before --bios is replaced without a message, while one after it is
    // reported and ignored.
    p = parse({"first.bin", "--bios", "second.bin", "third.bin"});
    EXPECT_EQ(p.values.bios_image, "second.bin");
    EXPECT_EQ(p.err, "quenvar: ignoring unexpected positional argument after BIOS selection: third.bin\n");

    ::unsetenv("TESSOR_LAUNCHER_PREGAME");
    // Together these switches also set a variable in the process environment, a side effect
    // outside the returned values. It is unset beforehand so that an inherited value cannot
    // satisfy the check.
    p = parse({"--launcher", "--netplay"});
    EXPECT_TRUE(p.values.force_launcher && p.values.net.enabled);
    ASSERT_NE(std::getenv("TESSOR_LAUNCHER_PREGAME"), nullptr);
    EXPECT_STREQ(std::getenv("TESSOR_LAUNCHER_PREGAME"), "1");
}

// A value the program cannot read is named in one line and reads as the Part's lenient 0; the run
// goes on.
TEST(CommandLine, UnreadableValuesAreNamed) {
    // Signs are judged per option: -1 is a valid input player, but -5 is refused as a session id.
    // A session id too large for 32 bits is cut without a message, and an empty value counts as
    // unreadable.
    const struct {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"--net-slot", "abc"}, "quenvar: --net-slot abc: not a number (read as 0)\n"},
        {{"--net-slot", "2x"}, "quenvar: --net-slot 2x: not a number (read as 0)\n"},
        {{"--net-delay", ""}, "quenvar: --net-delay : not a number (read as 0)\n"},
        {{"--net-input-player", "-1"}, ""},
        {{"--net-session-id", "-5"}, "quenvar: --net-session-id -5: not a number (read as 0)\n"},
        {{"--net-session-id", "4294967297"}, ""},
        {{"--renderer", "directx"}, "quenvar: --renderer directx: not software, opengl or vulkan (ignored)\n"},
        {{"--renderer", "opengl"}, ""},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.err, c.err) << c.args[0] << " " << c.args[1];
        // Even an unreadable value turns netplay on, since the option itself was given. The
        // renderer rows are exempt because they have nothing to do with it.
        EXPECT_TRUE(p.values.net.enabled || c.args[0] == "--renderer");
    }
    EXPECT_EQ(parse({"--net-slot", "abc"}).values.net.slot, 0);
    EXPECT_EQ(parse({"--net-input-player", "-1"}).values.net.input_player, -1);
}

TEST(CommandLine, HelpNamesEverySwitchTheParserKnows) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    print_command_line_help(out);
    std::fclose(out);
    const std::string help(buf, len);
    std::free(buf);
    // The list is kept by hand, so a new switch is only covered once it is added here.
    for (const char* sw : {"--game", "--disc", "--bios", "--memcard-dir", "--renderer", "--window-title", "--launcher",
                           "--no-launcher", "--game-mode", "--no-game-mode", "--headless", "--hidden-window", "--netplay",
                           "--net-slot", "--net-input-player", "--net-bind", "--net-peer", "--net-delay",
                           "--net-session-id", "--help"}) {
        // The name must be followed by a space or a comma. Without that, "--game" would be found
        // inside "--game-mode" and "--headless" inside a longer switch.
        EXPECT_TRUE(help.find(std::string(sw) + " ") != std::string::npos ||
                    help.find(std::string(sw) + ",") != std::string::npos)
            << sw;
        // The extra "x" serves as the value for switches that take one. For the others it is a
        // positional argument, so only the unknown-switch text is looked for.
        EXPECT_EQ(parse({sw, "x"}).err.find("unknown switch"), std::string::npos) << sw;
    }
}

TEST(CommandLine, NetAddressesAreCutWithoutSplittingCharacters) {
    // Seventy one-byte characters are cut to 63, the most bytes an address keeps.
    std::string seventy(70, 'h');
    auto p = parse({"--net-bind", seventy});
    EXPECT_EQ(p.values.net.bind, std::string(63, 'h'));
    // 62 + 3 makes 65 bytes. A plain cut at 63 would keep the first byte of the last character, so
    // the whole character is dropped and 62 bytes remain.
    std::string name = std::string(62, 'n') + "\xE2\x82\xAC";  // a three-byte character across the limit
    p = parse({"--net-peer", name});
    EXPECT_EQ(p.values.net.peer, std::string(62, 'n'));
}

TEST(CommandLine, RunModeEnvironment) {
    struct Case {
        const char* title_reset;
        const char* headless;
        const char* hidden;
        bool no_launcher, is_headless, is_hidden;
    };
    // "0" and an empty value both leave headless off, while another word such as "yes" turns it
    // on. Hiding the window by environment does not suppress the launcher, unlike the
    // --hidden-window switch.
    const Case cases[] = {
        {"1", nullptr, nullptr, true, false, false},  {"0", nullptr, nullptr, false, false, false},
        {nullptr, "0", nullptr, false, false, false}, {nullptr, "", nullptr, false, false, false},
        {nullptr, "yes", nullptr, true, true, false}, {nullptr, nullptr, "1", false, false, true},
    };
    for (const Case& c : cases) {
        // A null entry removes the variable, so nothing carries over from the row before.
        auto set = [](const char* name, const char* v) { v ? ::setenv(name, v, 1) : ::unsetenv(name); };
        set("PSX_TITLE_RESET", c.title_reset);
        set("PSX_HEADLESS", c.headless);
        set("PSX_HIDDEN_WINDOW", c.hidden);
        LaunchValues v;
        // Reading the title-reset variable also deletes it from the environment, so a second call
        // would not see it.
        apply_run_mode_env(v);
        EXPECT_EQ(v.no_launcher, c.no_launcher);
        EXPECT_EQ(v.headless, c.is_headless);
        EXPECT_EQ(v.hidden_window, c.is_hidden);
        EXPECT_EQ(std::getenv("PSX_TITLE_RESET"), nullptr);  // gone for a relaunch too
    }
    ::unsetenv("PSX_HEADLESS");
    ::unsetenv("PSX_HIDDEN_WINDOW");
}

TEST(CommandLine, LaterEnvironmentSwitches) {
    struct Case {
        std::map<std::string, std::string> env;
        std::function<bool(const HostEnvSwitches&)> check;
        const char* report;  // expected text on the error stream
    };
    // A negated field means the switch was left unset, which differs from a stored 0 or false: a
    // frame rate of 0 is kept, 60 is refused. The region floor is reduced to a physical address
    // before its check, so 0x80010000 gives 0x10000 and passes, while 0x8000FFFF gives 0xFFFF and
    // fails. PSX_NO_LAUNCHER counts as set even when empty.
    const Case cases[] = {
        {{{"PSX_FRAME_INTERPOLATION_FPS", "60"}}, [](auto& s) { return !s.frame_interpolation_fps; },
         "quenvar: PSX_FRAME_INTERPOLATION_FPS=\"60\" ignored (must be 0 or >= 90)\n"},
        {{{"PSX_FRAME_INTERPOLATION_FPS", "0"}}, [](auto& s) { return s.frame_interpolation_fps == 0; }, ""},
        {{{"PSX_FRAME_INTERPOLATION_FPS", "120"}}, [](auto& s) { return s.frame_interpolation_fps == 120; }, ""},
        {{{"PSX_GTE_FOV_SCALE", "1.5 "}}, [](auto& s) { return s.gte_fov_scale == 1.5; }, ""},
        {{{"PSX_GTE_FOV_SCALE", "8"}}, [](auto& s) { return s.gte_fov_scale == 8.0; }, ""},
        {{{"PSX_GTE_FOV_SCALE", "1.5x"}}, [](auto& s) { return !s.gte_fov_scale; },
         "quenvar: PSX_GTE_FOV_SCALE=\"1.5x\" ignored (must be a number > 0 and <= 8)\n"},
        {{{"PSX_GTE_FOV_SCALE", "0"}}, [](auto& s) { return !s.gte_fov_scale; },
         "quenvar: PSX_GTE_FOV_SCALE=\"0\" ignored (must be a number > 0 and <= 8)\n"},
        {{{"PSX_GTE_FOV_SCALE", "-1"}}, [](auto& s) { return !s.gte_fov_scale; },
         "quenvar: PSX_GTE_FOV_SCALE=\"-1\" ignored (must be a number > 0 and <= 8)\n"},
        {{{"PSX_GTE_FOV_SCALE", "9"}}, [](auto& s) { return !s.gte_fov_scale; },
         "quenvar: PSX_GTE_FOV_SCALE=\"9\" ignored (must be a number > 0 and <= 8)\n"},
        {{{"PSX_GTE_FOV_SCALE", "inf"}}, [](auto& s) { return !s.gte_fov_scale; },
         "quenvar: PSX_GTE_FOV_SCALE=\"inf\" ignored (must be a number > 0 and <= 8)\n"},
        {{{"PSX_IDLE_SKIP", "yes"}, {"PSX_GCS_BATCH", "1"}},
         [](auto& s) { return s.idle_skip == false && s.gcs_batch == true && !s.idle_skip_ext; }, ""},
        {{{"PSX_GUEST_CYCLE_SCALE", "4"}}, [](auto& s) { return s.guest_cycle_scale == 4; }, ""},
        {{{"PSX_GUEST_CYCLE_SCALE", "zero"}}, [](auto& s) { return !s.guest_cycle_scale; },
         "quenvar: PSX_GUEST_CYCLE_SCALE=\"zero\" ignored (must be a number >= 1)\n"},
        {{{"PSX_OVERLAY_REGION_FLOOR", "0x80010000"}}, [](auto& s) { return s.overlay_region_floor == 0x10000u; }, ""},
        {{{"PSX_OVERLAY_REGION_FLOOR", "0x8000FFFF"}}, [](auto& s) { return !s.overlay_region_floor; },
         "quenvar: PSX_OVERLAY_REGION_FLOOR=\"0x8000FFFF\" ignored (must be a physical address above 0xFFFF)\n"},
        {{{"PSX_VSYNC", "-1"}, {"PSX_LOW_LATENCY_INPUT", "0"}, {"PSX_SMOOTH_60FPS", "x"}},
         [](auto& s) { return s.vsync == -1 && s.low_latency_input == false && s.smooth_60fps == false; }, ""},
        {{{"PSX_NO_LAUNCHER", ""}, {"PSX_GL_FORCE_CPU_PRESENT", "0"}, {"PSX_QUALITY", "high"}},
         [](auto& s) { return s.no_launcher && !s.gl_force_cpu_present && s.quality == "high"; }, ""},
        {{}, [](auto& s) { return !s.no_launcher && !s.vsync && !s.quality && !s.quality_redetect; }, ""},
    };
    for (const Case& c : cases) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* err = open_memstream(&buf, &len);
        HostEnvSwitches s = read_host_env_switches(
            [&](const char* name) -> const char* {
                // Null stands for a variable that is not set, while an empty string is passed on
                // as a value. The map belongs to the row, so the pointer outlives the read.
                auto it = c.env.find(name);
                return it == c.env.end() ? nullptr : it->second.c_str();
            },
            err);
        std::fclose(err);
        std::string report(buf, len);
        std::free(buf);
        EXPECT_TRUE(c.check(s)) << (c.env.empty() ? "" : c.env.begin()->first);
        EXPECT_EQ(report, c.report);
    }
    ::setenv("PSX_PARITY_TCB", "0x10", 1);
    // The 0x prefix is understood, so "0x10" is 16. The fallback of 7 is returned both for an
    // empty value and for an unset variable, as the next two checks show.
    EXPECT_EQ(env_u32("PSX_PARITY_TCB", 7), 16u);
    ::setenv("PSX_PARITY_TCB", "", 1);
    EXPECT_EQ(env_u32("PSX_PARITY_TCB", 7), 7u);
    ::unsetenv("PSX_PARITY_TCB");
    EXPECT_EQ(env_u32("PSX_PARITY_TCB", 7), 7u);
}

TEST(CommandLine, EachFlagSetsItsValues) {
    struct Case {
        const char* flag;
        bool no_launcher, force_launcher, headless, headless_opengl, hidden, netplay;
        // -1 means that neither game-mode switch was given, so later code can tell no choice from
        // an explicit off, which is 0.
        int game_mode;
        bool help = false;
        const char* err = "";
    };
    // Each row lists the fields that its flag must leave alone as well as those it sets, so an
    // unwanted side effect fails too. "--game" stands last on its command line here and therefore
    // has no value.
    const Case cases[] = {
        {"--no-launcher", true, false, false, false, false, false, -1},
        {"--launcher", false, true, false, false, false, false, -1},
        {"--headless", true, false, true, false, false, false, -1},
        {"--headless-opengl", true, false, true, true, false, false, -1},
        {"--hidden-window", true, false, false, false, true, false, -1},
        {"--netplay", false, false, false, false, false, true, -1},
        {"--game-mode", false, false, false, false, false, false, 1},
        {"--no-game-mode", false, false, false, false, false, false, 0},
        {"--help", false, false, false, false, false, false, -1, true},
        {"-h", false, false, false, false, false, false, -1, true},
        // No joined form: an unknown switch, named and ignored.
        {"--bios=x.bin", false, false, false, false, false, false, -1, false,
         "quenvar: unknown switch --bios=x.bin (ignored; --help lists the switches)\n"},
        {"--fullscreen", false, false, false, false, false, false, -1, false,
         "quenvar: unknown switch --fullscreen (ignored; --help lists the switches)\n"},
        {"--game", false, false, false, false, false, false, -1, false, "quenvar: --game needs a value (ignored)\n"},
    };
    for (const Case& c : cases) {
        // The flag is parsed alone, so a field that is set can only come from it or from the
        // defaults.
        auto p = parse({c.flag});
        const LaunchValues& v = p.values;
        EXPECT_EQ(v.no_launcher, c.no_launcher) << c.flag;
        EXPECT_EQ(v.force_launcher, c.force_launcher) << c.flag;
        EXPECT_EQ(v.headless, c.headless) << c.flag;
        EXPECT_EQ(v.headless_opengl, c.headless_opengl) << c.flag;
        EXPECT_EQ(v.hidden_window, c.hidden) << c.flag;
        EXPECT_EQ(v.net.enabled, c.netplay) << c.flag;
        EXPECT_EQ(v.game_mode_choice, c.game_mode) << c.flag;
        EXPECT_FALSE(v.bios_explicit) << c.flag;
        EXPECT_EQ(v.help, c.help) << c.flag;
        EXPECT_EQ(p.err, c.err) << c.flag;
    }
    // Options that take a value are ignored when it is missing, and later occurrences win.
    auto p = parse({"--memcard-dir", "one", "--memcard-dir", "two", "--window-title", "A", "--window-title", "B",
                    "--renderer", "software", "--net-bind"});
    EXPECT_EQ(p.values.memcard_dir_arg, "two");
    EXPECT_EQ(p.values.window_title_arg, "B");
    EXPECT_EQ(p.values.renderer_override, 0);
    // Without its value the trailing --net-bind has no effect at all, not even turning netplay on
    // as it would with one.
    EXPECT_FALSE(p.values.net.enabled);
}
