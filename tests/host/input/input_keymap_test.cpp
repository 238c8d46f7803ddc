// The host key map: defaults, the reader's grammar, modifier classes and labels.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <fstream>

#include "cdrom/temp_dir.h"
#include "host/input/input_keymap.h"

namespace {

// One physical side of each modifier. Bindings name only Shift, Ctrl or Alt, so either side must
// match: Ctrl+F is tested with the left key, Ctrl+Alt+T with the right one.
constexpr uint32_t kShift = KMOD_LSHIFT, kCtrl = KMOD_RCTRL, kAlt = KMOD_LALT;

class KeyMap : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    void load(const std::string& text) {
        const auto p = dir.path() / "config.ini";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the keymap reads it.
        std::ofstream(p) << text;
        host_keymap_load(p.string().c_str());
    }
    // The label is copied into the returned string before buf goes out of scope.
    std::string label(int action) {
        char buf[32];
        return host_keymap_label(action, buf, sizeof buf);
    }
};

TEST_F(KeyMap, DefaultsWithoutAFile) {
    host_keymap_load(nullptr);
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, 0));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, SDL_SCANCODE_F8, kShift));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_FULLSCREEN, SDLK_RETURN, SDL_SCANCODE_RETURN, kAlt));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_f, KMOD_LCTRL | KMOD_NUM));  // lock keys ignored
    EXPECT_FALSE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_f, 0));
    // The same key serves two actions, F alone and Ctrl+F. That works only because the modifiers
    // must match exactly, which is also why Shift+F8 does not rewind.
    EXPECT_TRUE(host_keymap_match(HOST_KEY_DISPLAY_PERF, SDLK_f, 0));
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_TRUE(host_keymap_down(HOST_KEY_TURBO, keys, 0));
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, kCtrl));
    EXPECT_FALSE(host_keymap_down(10, keys, 0));
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "F7");
    EXPECT_EQ(label(HOST_KEY_CAPTURE_MARK), "Ctrl+M");
}

TEST_F(KeyMap, FileGrammar) {
    testing::internal::CaptureStderr();
    load("Turbo = F1\n"  // before the section: ignored
         "[keymap]\n"
         "  Rewind = None\n"
         "turbo = Tab, Shift+Tab\n"
         "TurboToggle = Ctrl+Alt+T\n"
         "VolumeUp = A, B, C, D, E\n"
         "Scanlines = NoSuchKey\n"
         "SaveStateMenu = Ctrl+=\n"
         "Bogus = F2\n");
    // Comparing the whole output shows that an unknown key name is reported, while an unknown
    // action such as Bogus and a line before the section are passed over silently.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "host_keymap: unknown key 'NoSuchKey'\n");
    EXPECT_FALSE(host_keymap_match(HOST_KEY_REWIND, SDLK_F8, 0));
    EXPECT_EQ(label(HOST_KEY_REWIND), "") << "explicitly unbound";
    EXPECT_FALSE(host_keymap_match(HOST_KEY_TURBO, SDLK_F1, 0));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_TAB, 0));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO, SDLK_TAB, kShift));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_TURBO_TOGGLE, SDLK_t, kCtrl | kAlt));
    EXPECT_FALSE(host_keymap_match(HOST_KEY_TURBO_TOGGLE, SDLK_t, kCtrl));
    // D is the fourth binding, the last one an action can hold.
    EXPECT_TRUE(host_keymap_match(HOST_KEY_VOLUME_UP, SDLK_d, 0));
    EXPECT_FALSE(host_keymap_match(HOST_KEY_VOLUME_UP, SDLK_e, 0)) << "a fifth binding is dropped";
    EXPECT_FALSE(host_keymap_match(HOST_KEY_SCANLINES, SDLK_F6, 0)) << "only unknown names: unbound, no defaults";
    // The value itself contains "=", so the line must be split at the first one only. The label
    // spells the key as a word.
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "Ctrl+EQUAL");
    // An action with several bindings is labelled with its first; Shift+Tab does not appear.
    EXPECT_EQ(label(HOST_KEY_TURBO), "TAB");
    EXPECT_TRUE(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_RETURN, kAlt)) << "untouched actions get defaults";
    char tiny[4];
    // Four bytes hold three characters and the terminating zero, so "Ctrl+EQUAL" is cut to "Ctr".
    // With no buffer at all the result is still a usable string, not null.
    EXPECT_STREQ(host_keymap_label(HOST_KEY_SAVE_STATE_MENU, tiny, sizeof tiny), "Ctr");
    EXPECT_STREQ(host_keymap_label(HOST_KEY_TURBO, nullptr, 0), "");
}

}  // namespace
