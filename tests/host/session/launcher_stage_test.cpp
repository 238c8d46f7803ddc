// The launcher stage of start-up: when it runs, and how player 1's device reads as a source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/session/startup/command_line.h"
#include "host/session/launcher/game_pages.h"
#include "host/session/launcher/stage.h"

using namespace QuenvarV4;

namespace {

TEST(LauncherStage, SourceFromDevice) {
    const struct {
        const char* device;
        int source;
    } cases[] = {{"", 0}, {"  none ", 0}, {"NONE", 0}, {"keyboard", 1}, {"\tKeyBoard\n", 1},
                 {"gamepad", 2}, {"auto", 2}, {"030000005e0400008e02000014010000", 2}};
    for (const auto& c : cases) EXPECT_EQ(launcher_source_from_device(c.device), c.source) << c.device;
}

// Start-up's decision: "--launcher" wins over everything; otherwise PSX_NO_LAUNCHER, "--no-launcher"
// (which headless and hidden runs set) and the player's skip box each skip it.
TEST(LauncherStage, ShownUnlessSkippedAndAlwaysWhenAskedFor) {
    const struct {
        bool force, env_no_launcher, no_launcher, skip, headless, shown;
    } cases[] = {
        {false, false, false, false, false, true},  // a plain start
        {false, true, false, false, false, false},  // PSX_NO_LAUNCHER
        {false, false, true, false, false, false},  // --no-launcher (or --headless, --hidden-window)
        {false, false, false, true, false, false},  // "Skip launcher on boot"
        {false, false, true, false, true, false},   // --headless alone
        {true, false, false, false, false, true},   // --launcher
        {true, true, true, true, false, true},      // --launcher over every way of skipping
        {true, false, true, false, true, true},     // --launcher --headless
    };
    for (const auto& c : cases) {
        StartupState st;
        st.launch.force_launcher = c.force;
        st.launch.no_launcher = c.no_launcher;
        st.launch.headless = c.headless;
        st.values.skip_launcher = c.skip;
        HostEnvSwitches env;
        env.no_launcher = c.env_no_launcher;
        EXPECT_EQ(launcher_stage_wanted(st, env), c.shown)
            << c.force << c.env_no_launcher << c.no_launcher << c.skip << c.headless;
    }
    // An unattended run is no exception: it passes --no-launcher or PSX_NO_LAUNCHER itself.
    setenv("PSX_EXIT_AFTER_FRAMES", "3", 1);
    StartupState st;
    EXPECT_TRUE(launcher_stage_wanted(st, HostEnvSwitches{}));
    unsetenv("PSX_EXIT_AFTER_FRAMES");
}

// PSX_NO_LAUNCHER counts when set at all, even empty.
TEST(LauncherStage, NoLauncherVariableSetAtAll) {
    const struct {
        const char* value;
        bool skipped;
    } cases[] = {{nullptr, false}, {"", true}, {"0", true}, {"1", true}};
    for (const auto& c : cases) {
        const HostEnvSwitches env = read_host_env_switches(
            [&](const char* name) { return std::strcmp(name, "PSX_NO_LAUNCHER") == 0 ? c.value : nullptr; }, nullptr);
        StartupState st;
        EXPECT_EQ(launcher_stage_wanted(st, env), !c.skipped) << (c.value ? c.value : "(unset)");
    }
}

TEST(LauncherStage, GamePagesAndTheAssistSpeed) {
    TessorLauncherCGameInfo demo{};
    fill_launcher_game_pages(demo, "QNVR-00001");
    EXPECT_EQ(demo.fast_forward_min, 2);
    EXPECT_EQ(demo.fast_forward_max, 16);
    ASSERT_NE(demo.credits_text, nullptr);
    EXPECT_NE(demo.about_text, nullptr);
    EXPECT_EQ(demo.assist_tools_offered, 1);
    TessorLauncherCGameInfo other{};
    other.about_text = "From the title.";
    fill_launcher_game_pages(other, "SLUS-00001");
    EXPECT_EQ(other.credits_text, nullptr) << "only our demo's texts are ours to fill";
    EXPECT_STREQ(other.about_text, "From the title.");
    EXPECT_EQ(other.assist_tools_offered, 0);
    EXPECT_EQ(other.fast_forward_max, 16);

    // The speed reaches the runtime only while assist tools are on, and only inside its range.
    const struct {
        int enabled, speed;
        const char* want;
    } cases[] = {{0, 8, "unset"}, {1, 8, "8"}, {1, 17, "unset"}, {1, 1, "unset"}, {1, 16, "16"}};
    for (const auto& c : cases) {
        unsetenv("PSX_FAST_FORWARD_SPEED");
        TessorLauncherCSettings s{};
        s.assist_tools_enabled = c.enabled;
        s.fast_forward_speed = c.speed;
        apply_launcher_fast_forward(s);
        const char* v = std::getenv("PSX_FAST_FORWARD_SPEED");
        EXPECT_STREQ(v ? v : "unset", c.want) << c.enabled << " " << c.speed;
    }
    unsetenv("PSX_FAST_FORWARD_SPEED");
}

}  // namespace
