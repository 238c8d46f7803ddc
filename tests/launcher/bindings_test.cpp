// The binding stores: the gamepad profiles of input.ini, the PSX keyboard file and the hotkey map, and
// what the game's own readers load from what they write.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/input/input_keybinds.h"
#include "host/input/input_keymap.h"
#include "launcher/bindings/hotkey_map.h"
#include "launcher/bindings/psx_binds.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class Stores : public ::testing::Test {
protected:
    void SetUp() override {
        pad_binds_reset_for_test();
        psx_binds_reset_for_test();
    }
    std::string path(const char* name) const { return scratch_.path(name); }
    static void put(const std::string& p, const std::string& t) { ScratchFolder::put(p, t); }
    static std::string get(const std::string& p) { return ScratchFolder::get(p); }
    ScratchFolder scratch_{"binds"};
};

TEST_F(Stores, AMissingInputIniGetsTheSeedAndTheDefaults) {
    const std::string ini = path("input.ini");
    tui_psx_pad_binds_init(ini.c_str());
    const std::string text = get(ini);
    EXPECT_EQ(text.rfind("; Quenvar input mapping.", 0), 0u) << text;
    EXPECT_NE(text.find("[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n"), std::string::npos);
    EXPECT_NE(text.find("[mapping]\nup        = dpup\n"), std::string::npos) << text;
    EXPECT_NE(text.find("rs_right  = rightx+\n"), std::string::npos);
    EXPECT_EQ(text.find("\n[gamepads]\n"), std::string::npos);
}

TEST_F(Stores, AnOlderFileGainsTheStickKeysAndKeepsForeignSections) {
    const std::string ini = path("input.ini");
    put(ini, "[controller]\r\nenabled = true\r\n[mine]\nx = 1\n[mapping]\nl1 = LeftShoulder, Back\ncross = NONE\n");
    char label[48];
    tui_psx_pad_binds_label(ini.c_str(), "", 8, label, sizeof label);
    EXPECT_STREQ(label, "leftshoulder") << "only the first source of a list";
    tui_psx_pad_binds_label(ini.c_str(), "", 6, label, sizeof label);
    EXPECT_STREQ(label, "a") << "unbound globally falls back to the default";
    const std::string text = get(ini);
    EXPECT_EQ(text.rfind("[controller]\r\nenabled = true\r\n[mine]\nx = 1\n", 0), 0u) << text;
    EXPECT_NE(text.find("ls_up     = lefty-\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cross     = none\n"), std::string::npos) << text;
}

TEST_F(Stores, ProfilesHealTheirDirectionsAndListInSlotOrder) {
    const std::string ini = path("input.ini");
    put(ini, "[mapping]\nls_up = lefty-\n[Mapping.ABCDEF0123456789]\nup = dpdown\ndown = dpdown\n"
             "[mapping.other]\nup = dpdown\ndown = a\n");
    char label[48];
    tui_psx_pad_binds_label(ini.c_str(), "abcdef0123456789", 0, label, sizeof label);
    EXPECT_STREQ(label, "dpup") << "up is set back while down still holds its default";
    tui_psx_pad_binds_label(ini.c_str(), "other", 0, label, sizeof label);
    EXPECT_STREQ(label, "dpdown");
    tui_psx_pad_binds_label(ini.c_str(), "ABCDEF0123456789", 0, label, sizeof label);
    EXPECT_STREQ(label, "dpup") << "the upper-case GUID names no profile: the global source";
    tui_psx_pad_binds_remember(ini.c_str(), "third", "Gamepad", 30);
    ASSERT_EQ(tui_psx_pad_binds_known_count(ini.c_str()), 3);
    tui_psx_pad_binds_delete(ini.c_str(), "other");
    char guid[40], name[64];
    ASSERT_EQ(tui_psx_pad_binds_known_at(ini.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, "abcdef0123456789");
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "23456789");
    ASSERT_EQ(tui_psx_pad_binds_known_at(ini.c_str(), 1, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(name, "Controller");
    EXPECT_EQ(tui_psx_pad_binds_known_at(ini.c_str(), 2, guid, sizeof guid, name, sizeof name), 0);
    EXPECT_EQ(tui_psx_pad_binds_deadzone(ini.c_str(), "third"), 30);
    EXPECT_EQ(tui_psx_pad_binds_deadzone(ini.c_str(), "nobody"), 10);
}

TEST_F(Stores, ProfileChangesAreWrittenInTheirSections) {
    const std::string ini = path("input.ini");
    tui_psx_pad_binds_rename(ini.c_str(), "g1", "My Pad");
    tui_psx_pad_binds_set(ini.c_str(), "g1", 6, 1, SDL_CONTROLLER_BUTTON_B, 0);
    tui_psx_pad_binds_set(ini.c_str(), "g1", 16, 2, SDL_CONTROLLER_AXIS_LEFTY, -1);
    tui_psx_pad_binds_set(ini.c_str(), "g1", 7, 0, 0, 0);
    const std::string text = get(ini);
    EXPECT_NE(text.find("[gamepads]\ng1 = My Pad\n\n[mapping]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[mapping.g1]\ndeadzone  = 10\nname_custom = 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("cross     = b\n"), std::string::npos);
    EXPECT_NE(text.find("square    = none\n"), std::string::npos);
    EXPECT_EQ(tui_psx_pad_binds_name_is_custom(ini.c_str(), "g1"), 1);
    tui_psx_pad_binds_remember(ini.c_str(), "g1", "Other Name", -1);
    char name[64];
    tui_psx_pad_binds_name(ini.c_str(), "g1", name, sizeof name);
    EXPECT_STREQ(name, "My Pad") << "the player's own name stays";
    for (int i = 0; i < 17; ++i) tui_psx_pad_binds_remember(ini.c_str(), ("guid" + std::to_string(i)).c_str(), "P", 5);
    EXPECT_EQ(tui_psx_pad_binds_known_count(ini.c_str()), 16) << "a 17th GUID gets no profile";
}

TEST_F(Stores, KeyboardFileRules) {
    const std::string kb = path("keybinds.ini");
    put(kb, "[player1]\nup = W\n");
    EXPECT_EQ(tui_psx_binds_get(kb.c_str(), 0, 0), 82u) << "a file with no face or stick keys is replaced";
    EXPECT_NE(get(kb).find("# Quenvar Keyboard Keybinds"), std::string::npos);

    psx_binds_reset_for_test();
    put(kb, "[player1]\ncross = Space\n[Player2]\ncross = Q\n");
    EXPECT_EQ(tui_psx_binds_get(kb.c_str(), 0, 6), 44u);
    EXPECT_EQ(tui_psx_binds_get(kb.c_str(), 0, 7), 29u) << "the default";
    EXPECT_EQ(tui_psx_binds_get(kb.c_str(), 1, 6), 27u) << "an upper-case header selects no player";
    EXPECT_EQ(get(kb), "[player1]\ncross = Space\n[Player2]\ncross = Q\n") << "not rewritten";
    EXPECT_EQ(tui_psx_binds_get(kb.c_str(), 5, 0), 0u);

    psx_binds_reset_for_test();
    put(kb, "[player1]\nsquare = Z, Mouse2\n");
    EXPECT_EQ(tui_psx_binds_get_slot(kb.c_str(), 0, 7, 0), 29u);
    EXPECT_EQ(tui_psx_binds_get_slot(kb.c_str(), 0, 7, 1), 514u);
    tui_psx_binds_save(kb.c_str());
    EXPECT_NE(get(kb).find("square    = Z, Mouse2\n"), std::string::npos) << get(kb);
    tui_psx_binds_set_slot(kb.c_str(), 0, 6, 1, tui_psx_binds_get(kb.c_str(), 0, 6));
    EXPECT_EQ(tui_psx_binds_get(kb.c_str(), 0, 6), 0u) << "the alternate took the primary's key";
    EXPECT_EQ(psx_kb_name_to_scancode("lmb"), 513u);
    EXPECT_EQ(psx_kb_name_to_scancode("Return"), 40u);
    EXPECT_EQ(psx_kb_name_to_scancode("nonsense"), 0u);
    EXPECT_STREQ(psx_kb_code_name(511), "None") << "a scancode SDL cannot name";
}

// What the launcher writes, the game's own reader loads to the same bindings.
TEST_F(Stores, TheGameReadsWhatTheLauncherWrote) {
    const std::string kb = path("keybinds.ini");
    tui_psx_binds_init(kb.c_str());
    tui_psx_binds_set(kb.c_str(), 0, 7, 44);                   // square = Space
    tui_psx_binds_set_slot(kb.c_str(), 2, 4, 1, 515);          // player 3 triangle alternate = Mouse3
    psx_keybinds_init(kb.c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 44);              // the runtime's row 6 is square
    EXPECT_EQ(psx_keybinds_get_button_alt(3, 7), 515);         // its row 7 is triangle
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 27);              // cross keeps its default

    const std::string cfg = path("config.ini");
    char label[32];
    hotkey_map_set(cfg.c_str(), 14, SDLK_F5, 0, label);
    hotkey_map_set(cfg.c_str(), 0, SDLK_RETURN, KMOD_RALT, label);
    ASSERT_EQ(host_keymap_load(cfg.c_str()), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_REWIND, SDLK_F5, 0), 1);
    EXPECT_EQ(host_keymap_match(HOST_KEY_FULLSCREEN, SDLK_RETURN, KMOD_LALT), 1);
}

TEST_F(Stores, HotkeyLabels) {
    const std::string cfg = path("config.ini");
    char labels[kHotkeyCount][32];
    hotkey_map_load_labels(cfg.c_str(), labels);
    EXPECT_STREQ(labels[0], "Alt+Return");
    EXPECT_STREQ(labels[5], "");
    EXPECT_FALSE(fs::exists(cfg)) << "nothing is written until a hotkey is captured";
    put(cfg, "[other]\nkeep = me\n[keymap]\nturbo=Tab # comment\nWindowBigger = None\nreset = ctrl+x\n");
    char label[32];
    hotkey_map_set(cfg.c_str(), 1, SDLK_r, KMOD_LCTRL | KMOD_RSHIFT, label);
    EXPECT_STREQ(label, "Ctrl+Shift+R");
    hotkey_map_set(cfg.c_str(), 14, 0, 0, label);
    EXPECT_STREQ(label, "(unbound)");
    EXPECT_EQ(get(cfg), "[other]\nkeep = me\n[keymap]\nturbo=Tab # comment\nWindowBigger = None\nReset = Ctrl+Shift+R\n"
                        "Rewind = None\n");
    hotkey_map_load_labels(cfg.c_str(), labels);
    EXPECT_STREQ(labels[4], "Tab");
    EXPECT_STREQ(labels[5], "(unbound)");
    EXPECT_STREQ(labels[1], "Ctrl+Shift+R");
    EXPECT_STREQ(labels[14], "(unbound)");
    EXPECT_STREQ(labels[6], "");
}

}  // namespace
