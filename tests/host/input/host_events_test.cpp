// Host events and fast-forward: the speed switch and its present divider, and held keys that repeat
// toggling nothing but repeating volume steps.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/input/host_events.h"
#include "host/input/input_keymap.h"
#include "host/input/input_sampling.h"
#include "host/input/savestate_hotkeys.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/osd/osd.h"
#include "savestate/slots/menu.h"

namespace {

// Indexed by SDL scancode, like the array SDL_GetKeyboardState returns; 512 is SDL_NUM_SCANCODES.
// A case holds a key down by writing 1 to its slot, so no real keyboard is read.
uint8_t s_keys[512];
const uint8_t* test_keys() { return s_keys; }

// Drives the host event code from two sides: held keys come from s_keys, while key presses go
// through the real SDL queue by way of key(). The queue is why the events subsystem is up for the
// whole suite. SetUp puts the keymap, volume display and fast-forward state back, because all of
// them live in globals that outlast a case.
class HostEvents : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_EVENTS); }
    void SetUp() override {
        std::memset(s_keys, 0, sizeof s_keys);
        QuenvarV4::input_set_keyboard_source(test_keys);
        QuenvarV4::host_events_reset_for_test();
        host_keymap_load(nullptr);
        host_osd_reset();
        g_frame_period_ms = 0;  // no wall-clock pacing in tests
    }
    void TearDown() override {
        QuenvarV4::input_set_keyboard_source(nullptr);
        ::unsetenv("PSX_FAST_FORWARD_SPEED");
        // Comes after the variable is unset, so whatever reads the speed next gets the unset
        // value, 4.
        QuenvarV4::host_events_reset_for_test();
    }
    // SDL_PushEvent returns 1 when the event was queued, 0 when a filter dropped it and a negative
    // number on error. A failed ASSERT here returns from this helper only, and the calling case
    // goes on.
    static void key(SDL_Scancode sc, SDL_Keycode sym, bool repeat) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.repeat = repeat ? 1 : 0;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
};

// Each row sets the variable, checks the speed read from it, then checks which steps skip and
// which present. 2 to 16 are the accepted speeds; 1, 17 and words that are not numbers fall back
// to 4, and both 0 and "max" in either case give -1. Speeds 2 and 4 present every second step,
// while 5, 16 and -1 present on the fourth.
TEST_F(HostEvents, FastForwardSpeedAndPresentDivider) {
    struct Case {
        const char* env;  // null: unset
        int speed;
        std::vector<int> steps;
    } cases[] = {
        {nullptr, 4, {FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT, FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"1", 4, {FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"17", 4, {FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"abc", 4, {FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"", 4, {FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"2", 2, {FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"5", 5, {FAST_FORWARD_SKIP, FAST_FORWARD_SKIP, FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"16", 16, {FAST_FORWARD_SKIP, FAST_FORWARD_SKIP, FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"0", -1, {FAST_FORWARD_SKIP, FAST_FORWARD_SKIP, FAST_FORWARD_SKIP, FAST_FORWARD_PRESENT}},
        {"max", -1, {FAST_FORWARD_SKIP}},
        {"MAX", -1, {FAST_FORWARD_SKIP}},
    };
    for (const Case& c : cases) {
        // Clears both the speed and the toggle that the row before left on. Without it the
        // FAST_FORWARD_OFF check below would fail from the second row on.
        QuenvarV4::host_events_reset_for_test();
        if (c.env) ::setenv("PSX_FAST_FORWARD_SPEED", c.env, 1);
        else ::unsetenv("PSX_FAST_FORWARD_SPEED");
        EXPECT_EQ(manual_fast_forward_multiplier(), c.speed) << (c.env ? c.env : "(unset)");
        EXPECT_EQ(host_fast_forward_step(), FAST_FORWARD_OFF);
        fast_forward_toggle_flip();
        std::vector<int> got;
        for (size_t i = 0; i < c.steps.size(); ++i) got.push_back(host_fast_forward_step());
        EXPECT_EQ(got, c.steps) << (c.env ? c.env : "(unset)");
    }
}

// Unlike the toggle, the Turbo key leaves nothing latched: the step after its release is already
// FAST_FORWARD_OFF.
TEST_F(HostEvents, TurboKeyHoldsFastForwardWhileHeld) {
    EXPECT_EQ(host_fast_forward_step(), FAST_FORWARD_OFF);
    s_keys[SDL_SCANCODE_TAB] = 1;  // the default Turbo key
    EXPECT_EQ(host_fast_forward_step(), FAST_FORWARD_SKIP);
    EXPECT_EQ(host_fast_forward_step(), FAST_FORWARD_PRESENT);
    s_keys[SDL_SCANCODE_TAB] = 0;
    EXPECT_EQ(host_fast_forward_step(), FAST_FORWARD_OFF);
}

TEST_F(HostEvents, RepeatsToggleNothingButRepeatVolume) {
    host_volume_set(50);
    key(SDL_SCANCODE_F9, SDLK_F9, true);  // TurboToggle held down
    // Two repeats take the volume from 50 to 60, so one step is 5. The F9 repeat drained along
    // with them must leave the latch at 0.
    key(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, true);
    key(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, true);
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(g_manual_turbo_latched, 0);
    EXPECT_EQ(host_volume_get(), 60);
    key(SDL_SCANCODE_F9, SDLK_F9, false);
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(g_manual_turbo_latched, 1);
    // A second press with no key-up between them still flips the latch back, so the repeat flag
    // alone decides whether a press counts.
    key(SDL_SCANCODE_F9, SDLK_F9, false);
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(g_manual_turbo_latched, 0);
}

// A frame slow enough to gather the menu key and the keys meant for the menu: the drain stops at the
// key that opened the menu, and the rest stay queued for the menu's own loop.
TEST_F(HostEvents, KeysQueuedBehindTheMenuKeyAreLeftToTheMenu) {
    // Events left by earlier cases would spoil the exact count of two waiting keys below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    key(SDL_SCANCODE_F7, SDLK_F7, false);
    key(SDL_SCANCODE_3, SDLK_3, false);
    key(SDL_SCANCODE_S, SDLK_s, false);
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_TRUE(QuenvarV4::host_savestate_modal_open());
    SDL_Event left[4];
    // Peeking leaves the events queued for the drain further down. Giving SDL_KEYDOWN as both ends
    // of the range leaves other event types out, and asking for up to four would reveal an F7 that
    // had not been consumed.
    ASSERT_EQ(SDL_PeepEvents(left, 4, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 2) << "the slot and save keys wait";
    EXPECT_EQ(left[0].key.keysym.sym, SDLK_3);
    EXPECT_EQ(left[1].key.keysym.sym, SDLK_s);
    savestate_menu_host_toggle(0);  // closes it
    EXPECT_FALSE(QuenvarV4::host_savestate_modal_open());
    // With nothing opened, one drain takes every key.
    EXPECT_EQ(drain_host_events(), 1);
    EXPECT_EQ(SDL_PeepEvents(left, 4, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 0);
}

}  // namespace
