// When a message to the player also becomes a modal box: only in a window run that someone attends.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/host_message.h"
#include "host/present/paths/state.h"

namespace {

TEST(HostMessage, AModalBoxOnlyWhereSomeoneCanCloseIt) {
    const struct {
        const char* what;
        int headless, hidden;
        const char* exit_after;  // PSX_EXIT_AFTER_FRAMES, null when unset
        bool box;
    } cases[] = {
        {"a window run", 0, 0, nullptr, true},
        {"a headless run", 1, 0, nullptr, false},
        {"a hidden window", 0, 1, nullptr, false},
        {"a window run bounded by PSX_EXIT_AFTER_FRAMES", 0, 0, "400", false},
        {"PSX_EXIT_AFTER_FRAMES=0 bounds nothing", 0, 0, "0", true},
    };
    for (const auto& c : cases) {
        g_headless = c.headless;
        g_hidden_window = c.hidden;
        if (c.exit_after) ::setenv("PSX_EXIT_AFTER_FRAMES", c.exit_after, 1);
        else ::unsetenv("PSX_EXIT_AFTER_FRAMES");
        EXPECT_EQ(QuenvarV4::host_message_shows_box(), c.box) << c.what;
    }
    g_headless = g_hidden_window = 0;
    ::unsetenv("PSX_EXIT_AFTER_FRAMES");
}

}  // namespace
