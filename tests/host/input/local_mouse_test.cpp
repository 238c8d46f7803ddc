// The local mouse policy: stale clicks, Start and Escape releases, the bound hold notice, registration
// refusal and the motion checks, driven through a policy with fake host callbacks.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/input/input_keybinds.h"
#include "host/input/local_mouse.h"

namespace {

// Timestamps count nanoseconds, so 16 * kMs is a frame step of 16 ms.
constexpr uint64_t kMs = 1000000ull;

// Holds both sides of the fakes: the callbacks append what the policy did, and the stick fields
// are the answer on_stick gives, so a test steers the policy by changing them before the next
// sample.
struct Recorder {
    std::vector<uint32_t> kinds;
    std::vector<std::string> notices;
    std::vector<int> suppressed;
    int captures_on = 0;
    bool capture_ok = true;
    bool captured_now = false;
    uint32_t stick_x = 200, stick_y = 60, stick_active = 1, stick_size = 16;
};
// The mod callbacks take no user pointer, unlike the host ones, so they find the recorder here; it
// must be set before install can trigger an event.
Recorder* s_rec = nullptr;

int allow_all(uint32_t) { return 1; }
void on_event(const PSXModMouseEvent* e) { s_rec->kinds.push_back(e->kind); }
void on_stick(uint64_t, PSXModMouseStick* s) {
    s->struct_size = s_rec->stick_size;
    s->active = s_rec->stick_active;
    s->right_x = s_rec->stick_x;
    s->right_y = s_rec->stick_y;
}

bool fake_capture(void* user, bool on) {
    Recorder* r = static_cast<Recorder*>(user);
    if (on) {
        ++r->captures_on;
        r->captured_now = r->capture_ok;
        return r->capture_ok;
    }
    r->captured_now = false;
    return true;
}
void fake_suppress(void* user, int control) { static_cast<Recorder*>(user)->suppressed.push_back(control); }
void fake_notice(void* user, const char* text) { static_cast<Recorder*>(user)->notices.push_back(text); }

// Pad words are active low: 0xFFFF means that no button is pressed.
psx::LocalMouseHost live_host() {
    psx::LocalMouseHost h;
    h.pad_buttons = 0xFFFF;
    h.live = h.focused = h.pad_valid = h.pad_analog = 1;
    return h;
}

class LocalMouse : public ::testing::Test {
protected:
    // Declared before mouse, which is given its address: members are destroyed in reverse order,
    // so the recorder outlives the policy.
    Recorder rec;
    psx::LocalMousePolicy mouse{psx::LocalMousePolicy::HostOps{&rec, fake_capture, fake_suppress, fake_notice}};
    PSXModMousePolicy policy{32, 0, allow_all, on_event, on_stick};
    // Well above zero, so that now - age in click cannot wrap in unsigned arithmetic.
    uint64_t now = 10000 * kMs;

    // The kinds are cleared after install so that tests see later events only, and the first
    // update hands over a live, focused pad before any click.
    void SetUp() override {
        s_rec = &rec;
        ASSERT_TRUE(mouse.install(&policy));
        rec.kinds.clear();
        mouse.update(now, live_host());
    }
    // Presses the left button with an event time that lies age nanoseconds before the frame
    // handling it; 1 means the policy consumed the press.
    int click(uint64_t age) { return mouse.control(now - age, now, psx::kMouseLeft, true, false); }
};

TEST_F(LocalMouse, FreshClickCapturesAndStaleClickDoesNot) {
    EXPECT_EQ(click(300 * kMs), 0);  // 300 ms older than the frame handling it
    EXPECT_FALSE(mouse.captured());
    EXPECT_EQ(rec.captures_on, 0);
    // The button goes up again, so that the next click is a new press and not a repeat of a held
    // button.
    mouse.control(now, now, psx::kMouseLeft, false, false);
    now += 16 * kMs;
    mouse.update(now, live_host());
    EXPECT_EQ(click(5 * kMs), 1);
    EXPECT_TRUE(mouse.captured());
    EXPECT_TRUE(rec.captured_now);
    ASSERT_FALSE(rec.kinds.empty());
    EXPECT_EQ(rec.kinds.back(), 1u);
    EXPECT_EQ(rec.suppressed, std::vector<int>{psx::kMouseLeft});
}

TEST_F(LocalMouse, StartOnThePadReleasesOnTheNextSample) {
    ASSERT_EQ(click(1 * kMs), 1);
    uint8_t rx = 128, ry = 128;
    mouse.sample(now, &rx, &ry);
    EXPECT_EQ(rx, 200);
    EXPECT_EQ(ry, 60);
    psx::LocalMouseHost h = live_host();
    // 0xFFF7 is 0xFFFF with bit 3 cleared, the Start bit in the active-low word.
    h.pad_buttons = 0xFFF7;
    h.start_pressed = 1;
    now += 16 * kMs;
    mouse.update(now, h);
    // Back to centre, because the 200 from the first sample would otherwise remain; 128 afterwards
    // shows that sample left the axis alone.
    rx = ry = 128;
    mouse.sample(now, &rx, &ry);
    EXPECT_FALSE(mouse.captured());
    EXPECT_FALSE(rec.captured_now);
    EXPECT_EQ(rx, 128);
    EXPECT_EQ(rec.kinds.back(), 0u);
}

TEST_F(LocalMouse, EscapeReleasesAndIsConsumed) {
    ASSERT_EQ(click(1 * kMs), 1);
    EXPECT_EQ(mouse.control(now, now, psx::kMouseEscape, true, false), 1);
    EXPECT_FALSE(mouse.captured());
    EXPECT_FALSE(rec.captured_now);
    EXPECT_EQ(rec.suppressed.back(), psx::kMouseEscape);
    EXPECT_EQ(mouse.control(now, now, psx::kMouseEscape, true, false), 0);  // not captured: not ours
}

TEST_F(LocalMouse, HoldBoundToThePadShowsTheNoticeOnceAndSendsNoHold) {
    mouse.clear();
    PSXModMousePolicy alt = policy;
    alt.hold_mode = 2;
    ASSERT_TRUE(mouse.install(&alt));
    psx::LocalMouseHost h = live_host();
    h.hold_bound = 1;
    mouse.update(now, h);
    ASSERT_EQ(click(1 * kMs), 1);
    // Three full press and release rounds on a bound control must still give a single notice, and
    // no event of kind 3, which begins a hold.
    for (int i = 0; i < 3; ++i) {
        now += 16 * kMs;
        mouse.update(now, h);
        mouse.control(now, now, psx::kMouseLeftAlt, true, false);
        mouse.control(now, now, psx::kMouseLeftAlt, false, false);
    }
    EXPECT_EQ(rec.notices, std::vector<std::string>{"Mouse hold disabled: control is bound to P1"});
    for (uint32_t k : rec.kinds) EXPECT_NE(k, 3u);
    EXPECT_TRUE(mouse.captured());
}

TEST_F(LocalMouse, HoldWhenUnboundBeginsAndEnds) {
    mouse.clear();
    PSXModMousePolicy alt = policy;
    alt.hold_mode = 1;
    ASSERT_TRUE(mouse.install(&alt));
    mouse.update(now, live_host());
    ASSERT_EQ(click(1 * kMs), 1);
    mouse.control(now, now, psx::kMouseRight, true, false);
    EXPECT_TRUE(mouse.hold_active());
    mouse.control(now, now, psx::kMouseRight, false, false);
    EXPECT_FALSE(mouse.hold_active());
    // The last three kinds must come in this order: 1 for the capture, 3 for the hold's begin, 4
    // for its end.
    const std::vector<uint32_t> tail(rec.kinds.end() - 3, rec.kinds.end());
    EXPECT_EQ(tail, (std::vector<uint32_t>{1, 3, 4}));
}

TEST_F(LocalMouse, SecondPolicyIsRefusedWithTheLoggedMessage) {
    ::testing::internal::CaptureStderr();
    // These calls work on the process-wide instance, not on the fixture's mouse, so whatever is
    // registered there has to go first.
    psx_local_mouse_clear();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&policy), 1);
    // Even the same pointer is refused a second time. The message covers several causes at once,
    // so here it reads struct_size 32 expected 32 although the size is right.
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&policy), 0);
    PSXModMousePolicy bad = policy;
    bad.struct_size = 24;
    // Empties the slot again, so that the size of 24 is the only reason left for a refusal.
    psx_local_mouse_clear();
    EXPECT_EQ(psx_mod_set_local_mouse_policy(&bad), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quenvar: local mouse policy rejected (null/invalid, struct_size 32 expected 32, or one is "
                       "already registered)\n"),
              std::string::npos);
    EXPECT_NE(err.find("struct_size 24 expected 32"), std::string::npos);
    EXPECT_EQ(psx_local_mouse_installed(), 0);
}

TEST_F(LocalMouse, ZeroMotionSendsNothingAndNonFiniteReleases) {
    ASSERT_EQ(click(1 * kMs), 1);
    const size_t before = rec.kinds.size();
    mouse.motion(now, now, 0.0, 0.0);
    EXPECT_EQ(rec.kinds.size(), before);
    mouse.motion(now, now, 3.0, -2.0);
    ASSERT_EQ(rec.kinds.size(), before + 1);
    EXPECT_EQ(rec.kinds.back(), 2u);
    // One non-finite axis is enough: the last event is kind 0, the release, and not kind 2, the
    // motion.
    mouse.motion(now, now, NAN, 1.0);
    EXPECT_FALSE(mouse.captured());
    EXPECT_EQ(rec.kinds.back(), 0u);
}

TEST_F(LocalMouse, InvalidStickAnswerAndFrameGapRelease) {
    ASSERT_EQ(click(1 * kMs), 1);
    // An answer whose struct_size is 12 instead of 16 counts as invalid: sample ends the capture
    // and leaves rx at 128.
    rec.stick_size = 12;
    uint8_t rx = 128, ry = 128;
    mouse.sample(now, &rx, &ry);
    EXPECT_FALSE(mouse.captured());
    EXPECT_EQ(rx, 128);
    mouse.control(now, now, psx::kMouseLeft, false, false);
    rec.stick_size = 16;
    now += 16 * kMs;
    mouse.update(now, live_host());
    ASSERT_EQ(click(1 * kMs), 1);
    now += 400 * kMs;  // a frame that came far too late
    mouse.update(now, live_host());
    EXPECT_FALSE(mouse.captured());
    // This release belongs to the press that captured, so it stays consumed even though the gap
    // has already ended the capture.
    EXPECT_EQ(mouse.control(now, now, psx::kMouseLeft, false, false), 1) << "the capturing click's release is consumed";
    now += 16 * kMs;
    mouse.update(now, live_host());
    EXPECT_EQ(click(2 * kMs), 1);  // a fresh click after the gap captures again
    EXPECT_TRUE(mouse.captured());
}

// Through the process-wide instance: a key the policy consumed is suppressed for player 1, so the
// Escape key bound to a pad button does not press it.
TEST(LocalMouseKeys, ConsumedEscapeDoesNotReachThePad) {
    psx_local_mouse_clear();
    int cross_row = -1;
    for (int r = 0; r < psx_keybinds_button_count(); ++r)
        if (std::string(psx_keybinds_button_name(r)) == "cross") cross_row = r;
    ASSERT_GE(cross_row, 0);
    psx_keybinds_set_button(1, cross_row, SDL_SCANCODE_ESCAPE);
    uint8_t keys[PSX_KEYBINDS_KEYS] = {};
    // The raw key state stays at 1 to the end, so later changes in the pad word come from
    // suppression alone.
    keys[SDL_SCANCODE_ESCAPE] = 1;
    EXPECT_NE(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    psx_keybinds_suppress_control(1, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), 0xFFFF);
    // Without a policy the event layer reports the suppressed key as consumed and frees it on release.
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    EXPECT_EQ(psx_local_mouse_event(&up), 1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, SDL_SCANCODE_ESCAPE), 0);
    EXPECT_NE(psx_keybinds_pad_word(keys, 1), 0xFFFF);
}

}  // namespace
