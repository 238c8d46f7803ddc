// The launcher stage of start-up: when it runs, and how player 1's device reads as a source.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/session/launcher_stage.h"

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

}  // namespace
