// The quenvar program reaching the launcher: "--launcher" shows it (under Xvfb, driven by a script),
// and "--setup-selfcheck" answers before anything else runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/child_run.h"

namespace fs = std::filesystem;

namespace {

class Sandbox {
public:
    Sandbox() {
        root_ = fs::temp_directory_path() /
                ("quenvar_launcher_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                 std::to_string(::getpid()));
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
    const fs::path& root() const { return root_; }
    // `plain`: the environment without the tests' PSX_NO_LAUNCHER, so start-up decides as for a player.
    child_run::Result run(const std::vector<std::string>& args, const std::vector<std::string>& env, bool xvfb,
                          bool plain = false) const {
        std::vector<std::string> argv;
        // An authority file of our own: xvfb-run's own folder for it can fail to be removed under
        // load, and xvfb-run then ends with its own status in place of the program's.
        if (xvfb) argv = {"/usr/bin/xvfb-run", "-a", "-f", xauthority().string(), "-s", "-screen 0 1024x768x24"};
        argv.push_back((root_ / "bin" / "quenvar").string());
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> envp = child_run::clean_environment(env);
        if (plain) std::erase(envp, std::string("PSX_NO_LAUNCHER=1"));
        return child_run::run(root_, argv, envp, std::chrono::seconds(60));
    }

private:
    fs::path root_;
};

TEST(LauncherProgram, LauncherShownWhenAskedAndClosedByScript) {
    Sandbox s;
    const child_run::Result r = s.run({"--launcher"}, {"VKT_SCRIPT=wait:3;quit", "VKT_TEST_HIDDEN=1", "VKT_BOOT_TIMING=1"}, true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[dbg] script: 2 commands"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("tui:platform_open:window+gl_ready"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("host:after_run_window"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("executing from PC"), std::string::npos) << r.output;  // no session after a close
}

// The launcher loads the bindings through its facade: the files the game reads are there after a
// closed launcher, and settings.toml pins nothing the player did not change.
TEST(LauncherProgram, ClosingKeepsTheBindingFilesAndTheSettings) {
    Sandbox s;
    const child_run::Result r = s.run({"--launcher"}, {"VKT_SCRIPT=wait:2;quit", "VKT_TEST_HIDDEN=1"}, true);
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path bin = s.root() / "bin";
    EXPECT_TRUE(fs::exists(bin / "keybinds.ini")) << r.output;
    EXPECT_TRUE(fs::exists(bin / "input.ini")) << r.output;
    std::ifstream in(bin / "settings.toml");
    const std::string toml((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(toml.find("renderer"), std::string::npos) << toml;
}

TEST(LauncherProgram, PlayOnThePagesStartsTheChosenDisc) {
    Sandbox s;
    // "##play" of an 1100 x 880 window; the pictures come from the build's assets folder.
    const child_run::Result r =
        s.run({"--launcher", "--disc", QUENVAR_DEMO_CUE},
              {"VKT_SCRIPT=wait:3;click:971,819;wait:30", "VKT_TEST_HIDDEN=1", "VKT_FORCE_USABLE_BOUNDS=4000x4000",
               "PSX_EXIT_AFTER_FRAMES=20"},
              true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("[tui] no flag sheet"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("[tui] color emoji backend: none; flags: bundled sheet\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the disc boots QNVR_000.01"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("executing from PC"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("launcher closed; exiting"), std::string::npos) << r.output;
}

// "--launcher" wins over "--headless": the launcher shows, and after it the game runs without a window.
TEST(LauncherProgram, HeadlessWithLauncherShowsTheLauncher) {
    Sandbox s;
    const child_run::Result r =
        s.run({"--launcher", "--headless"}, {"PSX_EXIT_AFTER_FRAMES=3", "VKT_SCRIPT=wait:2;quit", "VKT_TEST_HIDDEN=1"}, true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[dbg] script: 2 commands"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar: launcher closed; exiting."), std::string::npos) << r.output;
}

// A headless run without "--launcher" never waits for a launcher, even with a display at hand.
TEST(LauncherProgram, HeadlessAloneGoesStraightToTheGame) {
    Sandbox s;
    const child_run::Result r = s.run({"--headless"}, {"PSX_EXIT_AFTER_FRAMES=3", "VKT_SCRIPT=quit"}, true, true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("[dbg] script"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("executing from PC"), std::string::npos) << r.output;
}

// A player's start: the demo's game.toml in a window shows the launcher first; PSX_NO_LAUNCHER,
// "--no-launcher" and the ticked skip box each start the game at once.
TEST(LauncherProgram, PlainStartShowsTheLauncherAndEachSkipStartsTheGame) {
    Sandbox s;
    const std::vector<std::string> script = {"VKT_SCRIPT=wait:2;quit", "VKT_TEST_HIDDEN=1", "PSX_EXIT_AFTER_FRAMES=5"};
    child_run::Result r = s.run({"--game", QUENVAR_DEMO_GAME, "--renderer", "software"}, script, true, true);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("[dbg] script: 2 commands"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("quenvar: launcher closed; exiting."), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("executing from PC"), std::string::npos) << r.output;

    struct Skip {
        const char* what;
        std::vector<std::string> args, env;
        const char* settings;
    };
    const Skip skips[] = {
        {"PSX_NO_LAUNCHER", {}, {"PSX_NO_LAUNCHER="}, nullptr},
        {"--no-launcher", {"--no-launcher"}, {}, nullptr},
        {"the skip box", {}, {}, "[launcher]\nskip_launcher = true\n"},
    };
    for (const Skip& k : skips) {
        if (k.settings) std::ofstream(s.root() / "bin" / "settings.toml") << k.settings;
        std::vector<std::string> args = {"--game", QUENVAR_DEMO_GAME, "--renderer", "software"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        std::vector<std::string> env = script;
        env.insert(env.end(), k.env.begin(), k.env.end());
        r = s.run(args, env, true, true);
        EXPECT_EQ(r.status, 0) << k.what << "\n" << r.output;
        EXPECT_EQ(r.output.find("[dbg] script"), std::string::npos) << k.what << "\n" << r.output;
        EXPECT_NE(r.output.find("executing from PC"), std::string::npos) << k.what << "\n" << r.output;
        std::error_code ec;
        fs::remove(s.root() / "bin" / "settings.toml", ec);
    }
}

TEST(LauncherProgram, SetupSelfCheck) {
    Sandbox s;
    child_run::Result r = s.run({"--headless", "--setup-selfcheck"}, {}, false);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("{\"error\": \"project root not found\"}\n"), std::string::npos) << r.output;
    fs::create_directories(s.root() / "proj" / "quenvar");
    std::ofstream(s.root() / "proj" / "game.toml") << "overlay_cache = true\n";
    std::ofstream(s.root() / "proj" / "quenvar" / "quenvar_cli.py") << "";
    r = s.run({"--setup-selfcheck"}, {"QUENVAR_PROJECT_ROOT=" + (s.root() / "proj").string()}, false);
    EXPECT_EQ(r.status, 2) << r.output;  // no generated sources in this tree
    EXPECT_NE(r.output.find("  \"project_root\": \"" + (s.root() / "proj").string() + "\",\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("  \"overlay_cache_configured\": true,\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("executing from PC"), std::string::npos) << r.output;
}

}  // namespace
