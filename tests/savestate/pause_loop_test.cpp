// The save-state menu's and the rewind browser's modal loops let the mouse go: a captured mouse is
// released when a loop opens and reset again when it closes, through the local mouse's own entries.
#include <gtest/gtest.h>

#include <vector>

#include "host/input/local_mouse.h"
#include "savestate/pause_loop.h"

namespace {

constexpr uint64_t kMs = 1000000ull;
uint64_t s_now = 50000 * kMs;
std::vector<bool> s_captures;  // every capture request, in order

uint64_t test_clock() { return s_now; }
bool test_capture(void*, bool on) {
    s_captures.push_back(on);
    return true;
}
int allow_all(uint32_t) { return 1; }
void on_event(const PSXModMouseEvent*) {}
void on_stick(uint64_t, PSXModMouseStick* s) {
    s->struct_size = 16;
    s->active = 0;
}

TEST(PauseLoops, TheMouseIsReleasedWhileALoopIsOpenAndResetWhenItCloses) {
    psx::local_mouse_set_clock(test_clock);
    psx::local_mouse_set_capture(test_capture);
    psx_local_mouse_clear();
    static const PSXModMousePolicy policy{32, 0, allow_all, on_event, on_stick};
    ASSERT_EQ(psx_mod_set_local_mouse_policy(&policy), 1);
    psx::LocalMousePolicy& mouse = psx::local_mouse_instance();
    psx::LocalMouseHost host;
    host.live = host.focused = host.pad_valid = host.pad_analog = 1;
    mouse.update(s_now, host);
    ASSERT_EQ(mouse.control(s_now, s_now, psx::kMouseLeft, true, false), 1) << "a fresh click captures";
    ASSERT_TRUE(mouse.captured());
    ASSERT_EQ(s_captures, std::vector<bool>{true});

    savestate_detail::pause_loop_enter();
    EXPECT_FALSE(mouse.captured()) << "released for the loop";
    EXPECT_EQ(s_captures, (std::vector<bool>{true, false}));
    savestate_detail::pause_loop_leave();
    EXPECT_FALSE(mouse.captured()) << "reset on leaving: the game takes a new click to capture again";
    EXPECT_EQ(s_captures.front(), true);
    for (size_t i = 1; i < s_captures.size(); ++i) EXPECT_FALSE(s_captures[i]) << i;

    psx_local_mouse_clear();
    psx::local_mouse_set_capture(nullptr);
    psx::local_mouse_set_clock(nullptr);
}

}  // namespace
