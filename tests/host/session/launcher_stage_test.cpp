// The launcher stage of start-up: when it runs, and how player 1's device reads as a source.
#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(LauncherStage, ShownOnlyWhenAskedForWithAWindow) {
    const struct {
        bool force, no_launcher, headless, hidden, shown;
    } cases[] = {{false, false, false, false, false}, {true, false, false, false, true}, {true, true, false, false, false},
                 {true, false, true, false, false},   {true, false, false, true, false}};
    for (const auto& c : cases) {
        StartupState st;
        st.launch.force_launcher = c.force;
        st.launch.no_launcher = c.no_launcher;
        st.launch.headless = c.headless;
        st.launch.hidden_window = c.hidden;
        EXPECT_EQ(launcher_stage_wanted(st), c.shown);
    }
    StartupState st;
    st.launch.force_launcher = true;
    setenv("PSX_EXIT_AFTER_FRAMES", "3", 1);
    EXPECT_FALSE(launcher_stage_wanted(st));  // a run bounded by frames has nobody to answer
    setenv("VKT_SCRIPT", "quit", 1);
    EXPECT_TRUE(launcher_stage_wanted(st));
    unsetenv("VKT_SCRIPT");
    unsetenv("PSX_EXIT_AFTER_FRAMES");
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
