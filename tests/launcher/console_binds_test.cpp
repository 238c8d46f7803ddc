// The other console families' binding stores, a table of each one's edge cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/bindings/consoles/gb_binds.h"
#include "launcher/bindings/consoles/generic_keybinds.h"
#include "launcher/bindings/consoles/genesis_binds.h"
#include "launcher/bindings/consoles/n64_binds.h"
#include "launcher/bindings/consoles/nes_binds.h"
#include "launcher/bindings/consoles/snes_pad_binds.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace {

class Consoles : public ::testing::Test {
protected:
    void SetUp() override {
        pad_binds_reset_for_test();
        n64_binds_reset_for_test();
        nes_binds_reset_for_test();
        genesis_binds_reset_for_test();
        gb_binds_reset_for_test();
    }
    std::string path(const char* name) const { return scratch_.path(name); }
    static void put(const std::string& p, const std::string& t) { ScratchFolder::put(p, t); }
    static std::string get(const std::string& p) { return ScratchFolder::get(p); }
    ScratchFolder scratch_{"consoles"};
};

TEST_F(Consoles, SnesPadFace) {
    EXPECT_STREQ(tui_snes_pad_binds_legacy_token("DpadLeft"), "dpleft");
    EXPECT_STREQ(tui_snes_pad_binds_legacy_token("LB"), "leftshoulder");
    EXPECT_EQ(tui_snes_pad_binds_legacy_token("l4"), nullptr);
    EXPECT_EQ(tui_snes_pad_binds_legacy_token(std::string(24, 'a').c_str()), nullptr);
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(10), 5);
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(11), 4);
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(12), -1);
    const std::string ini = path("input.ini");
    tui_snes_pad_binds_init(ini.c_str());
    const std::string text = get(ini);
    EXPECT_EQ(text.rfind("; Vosklin input mapping.", 0), 0u);
    EXPECT_NE(text.find("\na           = b\n"), std::string::npos) << text;
}

TEST_F(Consoles, N64InputCfg) {
    const std::string cfg = path("input.cfg");
    int kind = 9, value = 9;
    tui_n64_binds_get(cfg.c_str(), 0, 2, 1, &kind, &value);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(value, 44) << "Z's default second key";
    n64_binds_reset_for_test();
    put(cfg, "kb.Z.0=key:44\r\npad.C_UP.0=axis-:3\npad.C_UP.2=button:1\nmouse.A.0=key:1\npad.B.0=axis:3\n# c\n");
    tui_n64_binds_get(cfg.c_str(), 0, 2, 0, &kind, &value);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(value, 44);
    tui_n64_binds_get(cfg.c_str(), 0, 2, 1, &kind, &value);
    EXPECT_EQ(kind, 0) << "a slot-0 line clears slot 1";
    tui_n64_binds_get(cfg.c_str(), 1, 10, 0, &kind, &value);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(value, 3);
    tui_n64_binds_get(cfg.c_str(), 1, 1, 0, &kind, &value);
    EXPECT_EQ(kind, 2) << "an unsigned axis is ignored: the default stays";
    tui_n64_binds_set(cfg.c_str(), 0, 0, 0, 0, -1);
    const std::string text = get(cfg);
    EXPECT_EQ(text.rfind("# Gantrelby input bindings", 0), 0u);
    EXPECT_EQ(text.find("kb.A.0="), std::string::npos) << "a cleared slot is not written";
    EXPECT_NE(text.find("kb.Z.0=key:44\n"), std::string::npos);
    char label[32];
    tui_n64_binds_label(2, 20, label, sizeof label);
    EXPECT_STREQ(label, "Button");
    tui_n64_binds_label(3, 4, label, sizeof label);
    EXPECT_STREQ(label, "LT");
    tui_n64_binds_label(9, 0, label, sizeof label);
    EXPECT_STREQ(label, "\xE2\x80\x94");
    tui_n64_pad_binds_path("/a/b/keybinds.ini", label, sizeof label);
    EXPECT_STREQ(label, "/a/b/input.ini");
}

TEST_F(Consoles, NesKeybinds) {
    const std::string kb = path("keybinds.ini");
    put(kb, "[player3]\nup = W\n[gamepad1]\na = x\n[zapper]\nmouse = Yes\ncrosshair = on\n");
    EXPECT_EQ(tui_nes_binds_get(kb.c_str(), 2, 0), 26u);
    EXPECT_EQ(tui_nes_binds_get(kb.c_str(), 0, 4), 29u) << "player 1 keeps its defaults";
    int mouse = 0, crosshair = 1;
    tui_nes_zapper_get(kb.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    EXPECT_EQ(crosshair, 0);
    const std::string text = get(kb);
    EXPECT_NE(text.find("[camera]\nlook_up = Keypad 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("toggle = Keypad 0\n"), std::string::npos);
    tui_nes_binds_set(kb.c_str(), 4, 0, 4);
    tui_nes_binds_set(kb.c_str(), 0, 8, 4);
    EXPECT_EQ(get(kb), text) << "player 5 or button 8 changes nothing";
    EXPECT_EQ(nes_kb_name_to_scancode("Enter"), 40u);
    EXPECT_EQ(nes_kb_name_to_scancode("None"), 0u);
    nes_binds_reset_for_test();
    const std::string fresh = path("fresh.ini");
    tui_nes_binds_init(fresh.c_str());
    EXPECT_EQ(get(fresh).rfind("# NES Controller Keybinds\n", 0), 0u);
    EXPECT_NE(get(fresh).find("[player1]\na = Z\nb = X\nselect = \\\nstart = Return\n"), std::string::npos)
        << get(fresh);
}

TEST_F(Consoles, GenesisSettings) {
    const std::string ini = path("settings.ini");
    put(ini, "[input.p1]\n# mine\nkey.Up2 = 5\nkey.Up = 4\npad.B = axis:3\n\n[video]\nscale = 2\n");
    EXPECT_EQ(tui_genesis_binds_get_key(ini.c_str(), 0, 0), 4u);
    int kind = 0, index = 0, direction = 0;
    EXPECT_EQ(tui_genesis_binds_get_pad(ini.c_str(), 0, 5, &kind, &index, &direction), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(index, 3);
    tui_genesis_binds_set_key(ini.c_str(), 0, 0, 9);
    const std::string text = get(ini);
    EXPECT_EQ(text.rfind("[input.p1]\n# mine\nkey.Up2 = 5\nkey.Up = 9\npad.B = axis:3:+\n", 0), 0u) << text;
    EXPECT_NE(text.find("pad.Mode = button:4\n\n[video]\nscale = 2\n"), std::string::npos) << text;
    tui_genesis_binds_reset(ini.c_str(), 2);
    EXPECT_EQ(tui_genesis_binds_get_key(ini.c_str(), 2, 0), 0u);
    EXPECT_NE(get(ini).find("\n\n[input.p3]\nkey.Up = 0\n"), std::string::npos) << get(ini);
    EXPECT_EQ(gen_button_by_name("Mode"), 11);
    EXPECT_EQ(gen_button_by_name("mode"), -1);
}

TEST_F(Consoles, GameBoyKeysStayUnique) {
    const std::string prefs = path("runtime_prefs.ini");
    put(prefs, "volume=3\nkeyboard.a.0=key:29\nkeyboard.start.0 = key:29\nkeyboard.left.1=key:19\n"
               "keyboard.down.0=key:19\n");
    EXPECT_EQ(tui_gb_binds_get(prefs.c_str(), 4), 29u);
    EXPECT_EQ(tui_gb_binds_get(prefs.c_str(), 6), 0u);
    EXPECT_EQ(tui_gb_binds_get_slot(prefs.c_str(), 1, 0), 19u) << "P stays on down slot 0";
    EXPECT_EQ(tui_gb_binds_get_slot(prefs.c_str(), 2, 1), 0u);
    tui_gb_binds_set_slot(prefs.c_str(), 4, 1, 26);
    EXPECT_EQ(tui_gb_binds_get_slot(prefs.c_str(), 0, 1), 0u) << "W left up's second slot";
    const std::string text = get(prefs);
    EXPECT_EQ(text.rfind("volume=3\nkeyboard.a.0=key:29\nkeyboard.start.0=none\n", 0), 0u) << text;
    tui_gb_binds_set_slot(prefs.c_str(), 0, 0, 512);
    EXPECT_EQ(tui_gb_binds_get(prefs.c_str(), 0), 82u);
}

TEST_F(Consoles, GenericKeybinds) {
    const std::string near = path("game.exe");
    testing::internal::CaptureStdout();
    vozovido_keybinds_init(near.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(vozovido_keybinds_path()), path("keybinds.ini"));
    EXPECT_NE(out.find("[Keybinds] Wrote "), std::string::npos);
    put(path("keybinds.ini"), "a = Q\n[Player1]\nb = Q\n[player2]\ny = A\n");
    testing::internal::CaptureStdout();
    vozovido_keybinds_init(near.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vozovido_keybinds_get_button(1, 0), 27) << "a line before any section is ignored";
    EXPECT_EQ(vozovido_keybinds_get_button(1, 1), 29) << "Player1 is not player1";
    EXPECT_EQ(vozovido_keybinds_get_button(3, 0), 27) << "any value but 2 reads player 1";
    uint8_t keys[512] = {};
    keys[4] = 1;
    EXPECT_EQ(vozovido_keybinds_read_player(keys, 2), 1u << 10) << "y on A sets bit 10";
    EXPECT_EQ(vozovido_keybinds_read_player(nullptr, 2), 0u);
    vozovido_keybinds_init("bare.exe");
    EXPECT_STREQ(vozovido_keybinds_path(), "keybinds.ini");
    std::error_code ec;
    fs::remove("keybinds.ini", ec);
}

}  // namespace
