// The bindings facade over a real model and real files: labels, the PSX pad assignment and launch
// preparation, the SNES gamepad map in config.ini, and the model's input-source and capture operations.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/input/input_config.h"
#include "launcher/bindings/launcher_binds.h"
#include "launcher/bindings/pad_profile_store.h"
#include "launcher/bindings/psx_binds.h"
#include "launcher/bindings/consoles/generic_keybinds.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// Two different pads. The tests depend on them being unequal, and one fallback name below is built
// from the last eight digits of the second.
const char* const kGuidA = "030000005e0400008e02000010010000";
const char* const kGuidB = "03000000de280000ff11000001000000";

struct Facade : ::testing::Test {
    void SetUp() override {
        // The binding stores keep their contents for the life of the process, so bindings of one
        // test would show up in the next without these resets.
        pad_binds_reset_for_test();
        psx_binds_reset_for_test();
    }
    std::unique_ptr<LauncherModel> model(const char* label, int players = 8) {
        // The profile is a member shared by all models of a test, so a second call overwrites what
        // the earlier model was initialised from. Tests finish with one model before they ask for
        // another.
        info = TessorLauncherCGameInfo{};
        info.console_label = label;
        info.player_count = players;
        info.pad_modes_offered = 1;
        info.pad_mode_per_player = 1;
        info.setup_no_sidecars = 1;
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        m->settings.multitap = 1;
        return m;
    }
    static LauncherPadInfo pad(uint32_t id, const char* name, const char* guid) {
        LauncherPadInfo p{};
        p.instance_id = id;
        copy_str(p.name, sizeof p.name, name);
        copy_str(p.guid, sizeof p.guid, guid);
        return p;
    }
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
};

TEST_F(Facade, PsxLoadFillsEveryPlayersLabelsFromTheWorkingDirectory) {
    auto m = model("PLAYSTATION");
    // With neither path given, the load uses the working directory and creates both files there
    // with the defaults.
    launcher_binds_load(m.get(), nullptr, "");
    EXPECT_TRUE(QuenvarV4::launcher_is_file(cwd.file("keybinds.ini")));
    EXPECT_TRUE(QuenvarV4::launcher_is_file(cwd.file("input.ini")));
    EXPECT_STREQ(m->key_labels[0][0], "Up");
    EXPECT_STREQ(m->key_labels[0][6], "X") << "Cross is X by default";
    EXPECT_STREQ(m->key_labels_alt[0][0], "(unbound)");
    EXPECT_STREQ(m->pad_labels[0][6], "a");
    EXPECT_STREQ(m->pad_labels[7][0], "dpup") << "every player's pad labels are filled";
    // By default the last three players have no keyboard keys, in either slot, although their pad
    // labels are filled.
    for (int p = 5; p < 8; ++p)
        for (int b = 0; b < 24; ++b) {
            EXPECT_STREQ(m->key_labels[p][b], "(unbound)") << "player " << p + 1 << " button " << b;
            EXPECT_STREQ(m->key_labels_alt[p][b], "(unbound)");
        }
    EXPECT_STREQ(m->hotkey_labels[0], "Alt+Return");
}

TEST_F(Facade, PsxKeySlotsAndTheirLabels) {
    auto m = model("PLAYSTATION");
    launcher_binds_load(m.get(), nullptr, nullptr);
    // Mouse buttons are key codes from 512 up, so 512 + 2 is mouse button 2. The facade counts
    // players from 1 while the label arrays count from 0: player 2 is row 1.
    launcher_binds_set_button_slot(m.get(), 2, 7, 1, 512 + 2);
    EXPECT_STREQ(m->key_labels_alt[1][7], "Mouse2");
    // The primary setter is slot 0; taking the alternate's key for the primary empties the alternate.
    launcher_binds_set_button(m.get(), 2, 7, 514);
    // One input cannot stay in both slots of a button, so moving it to the primary takes it from
    // the alternate.
    EXPECT_STREQ(m->key_labels[1][7], "Mouse2");
    EXPECT_STREQ(m->key_labels_alt[1][7], "(unbound)");
    launcher_binds_set_button(m.get(), 2, 7, 500);  // SDL names no key there
    EXPECT_STREQ(m->key_labels[1][7], "(unbound)");
    EXPECT_NE(ScratchCwd::read(cwd.file("keybinds.ini")).find("[player2]"), std::string::npos);
    // Players run from 1 to 8, so 0 and 9 lie just outside on either side.
    for (int bad : {0, 9})
        launcher_binds_set_button(m.get(), bad, 0, 4);  // no such player: nothing changes
    EXPECT_STREQ(m->key_labels[0][0], "Up");
}

TEST_F(Facade, DeletingAProfileMovesEveryPlayerOnItToTheKeyboard) {
    auto m = model("PLAYSTATION");
    launcher_binds_load(m.get(), nullptr, nullptr);
    // Rows 0 and 2 share one pad and row 1 has another. The delete below names player 3, which is
    // row 2, yet must reach row 0 as well, since a profile belongs to the GUID and not to a
    // player.
    launcher_model_set_source(m.get(), 0, 2, 3, "Pad", kGuidA);
    launcher_model_set_source(m.get(), 1, 2, 4, "Other", kGuidB);
    launcher_model_set_source(m.get(), 2, 2, 3, "Pad", kGuidA);
    launcher_binds_save_psx_gamepad(m.get(), 1);
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);
    launcher_binds_delete_psx_gamepad(m.get(), 3);
    for (int p : {0, 2}) {
        EXPECT_EQ(m->settings.source[p], 1) << p;
        // The GUID has to be cleared along with the source, or the player would still point at the
        // deleted profile.
        EXPECT_STREQ(m->settings.pad_guid[p], "") << p;
        EXPECT_EQ(m->settings.pad_mode[p], 2) << "a keyboard player plays the digital pad";
    }
    EXPECT_EQ(m->settings.source[1], 2);
    EXPECT_STREQ(m->settings.pad_guid[1], kGuidB);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(Facade, PlayWritesTheProfileOfAPadNeverSaved) {
    auto m = model("PLAYSTATION");
    launcher_binds_load(m.get(), nullptr, nullptr);
    // Sets the source directly, without launcher_model_set_source, so the player has no GUID. The
    // launch preparation must first give the player a connected pad and then write that pad's
    // profile.
    m->settings.source[0] = 2;  // a gamepad player with no pad chosen yet
    m->settings.deadzone[0] = 25;
    const LauncherPadInfo pads[] = {pad(7, "Arcade Stick", kGuidA)};
    launcher_binds_prepare_psx_launch(m.get(), pads, 1);
    EXPECT_STREQ(m->settings.pad_guid[0], kGuidA);
    // The index is the pad's instance id, 7, and not its position in the list, 0.
    EXPECT_EQ(m->pad_index[0], 7);
    const std::string text = ScratchCwd::read(cwd.file("input.ini"));
    EXPECT_NE(text.find(std::string("[mapping.") + kGuidA + "]"), std::string::npos) << text;
    EXPECT_NE(text.find("[gamepads]\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(kGuidA) + " = Arcade Stick"), std::string::npos) << text;
    // The game's own reader (it looks beside the executable) finds the pad's map there.
    QuenvarV4::load_input_config(cwd.file("quenvar").c_str());
    // Maps are kept by GUID, so a launch without a written mapping section would find none for
    // this pad.
    EXPECT_EQ(QuenvarV4::controller_maps_by_guid.count(kGuidA), 1u);
}

TEST_F(Facade, SyncGivesConnectedPadsToGamepadPlayers) {
    auto m = model("PLAYSTATION");
    launcher_binds_load(m.get(), nullptr, nullptr);
    m->settings.source[0] = m->settings.source[1] = 2;
    const LauncherPadInfo two[] = {pad(1, "First", kGuidA), pad(2, "Gamepad", kGuidB)};
    launcher_binds_sync_psx_pad_sources(m.get(), two, 2);
    // Pads are handed out in list order, one to each gamepad player who has none yet.
    EXPECT_STREQ(m->settings.pad_guid[0], kGuidA);
    EXPECT_STREQ(m->settings.pad_guid[1], kGuidB);
    EXPECT_STREQ(m->pad_name[0], "First");
    EXPECT_STREQ(m->pad_name[1], "Gamepad") << "SDL's no-name stays until a name is known";

    auto one = model("PLAYSTATION");
    one->settings.source[0] = one->settings.source[1] = 2;
    // The same array with a count of 1, so the second pad is not seen.
    launcher_binds_sync_psx_pad_sources(one.get(), two, 1);
    EXPECT_STREQ(one->settings.pad_guid[0], kGuidA);
    EXPECT_STREQ(one->settings.pad_guid[1], kGuidA) << "with one pad both players share it";

    // Disconnected: the fallback names.
    auto gone = model("PLAYSTATION");
    launcher_model_set_source(gone.get(), 0, 2, 5, "Gamepad", "abc123");
    launcher_model_set_source(gone.get(), 1, 2, 6, "", kGuidB);
    // A null list is allowed with a count of 0. The players keep their GUIDs, and names have to be
    // made from them.
    launcher_binds_sync_psx_pad_sources(gone.get(), nullptr, 0);
    // A short GUID is shown whole, while a long one is cut to an ellipsis and its last eight
    // digits. SDL's placeholder name counts as no name, just like an empty one.
    EXPECT_STREQ(gone->pad_name[0], "Controller abc123");
    // The literal is split after the ellipsis bytes because a hex escape takes in every hex digit
    // that follows, and the digits of the GUID would become part of it.
    EXPECT_STREQ(gone->pad_name[1], "Controller \xE2\x80\xA6" "01000000");
    // The saved pad number 5 refers to nothing that is connected, so it is reset to 0.
    EXPECT_EQ(gone->pad_index[0], 0);
}

TEST_F(Facade, ACustomNameSurvivesAnotherSdlName) {
    auto m = model("PLAYSTATION");
    launcher_binds_load(m.get(), nullptr, nullptr);
    launcher_model_set_source(m.get(), 0, 2, 1, "Old SDL Name", kGuidA);
    launcher_binds_save_psx_gamepad(m.get(), 1);
    launcher_binds_rename_psx_gamepad(m.get(), 1, "Couch pad");
    // The pad comes back with the same GUID but a new instance id and name. The match is by GUID:
    // the number moves to 9, while the name given by the user wins over SDL's.
    const LauncherPadInfo pads[] = {pad(9, "New SDL Name", kGuidA)};
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 1);
    EXPECT_STREQ(m->pad_name[0], "Couch pad");
    EXPECT_EQ(m->pad_index[0], 9);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
    EXPECT_EQ(launcher_binds_psx_name_is_custom(""), 0);

    // A pad without a custom name takes SDL's and stores it.
    launcher_model_set_source(m.get(), 1, 2, 2, "Gamepad", kGuidB);
    const LauncherPadInfo other[] = {pad(2, "Named Pad", kGuidB)};
    launcher_binds_sync_psx_pad_sources(m.get(), other, 1);
    EXPECT_STREQ(m->pad_name[1], "Named Pad");
    // The buffer has room for the 32 digits of a GUID and the closing NUL.
    char guid[40], name[64];
    bool stored = false;
    // This pad was never saved by hand, so finding it here shows that the sync itself stored the
    // name.
    for (int i = 0; i < launcher_binds_psx_known_count(); ++i)
        if (launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name) && !std::strcmp(guid, kGuidB))
            stored = !std::strcmp(name, "Named Pad");
    EXPECT_TRUE(stored);
}

TEST_F(Facade, ResettingAPadPlayerKeepsTheKeyboardKeys) {
    auto m = model("PLAYSTATION");
    launcher_binds_load(m.get(), nullptr, nullptr);
    // Key codes are SDL scancodes: 26 is W.
    launcher_binds_set_button(m.get(), 1, 0, 26);  // Up on W
    launcher_model_set_source(m.get(), 0, 2, 1, "Pad", kGuidA);
    // The last three arguments give the kind of input, its number and a direction. Kind 1 is a
    // button, which has no direction and takes 0.
    launcher_binds_set_pad_button(m.get(), 1, 6, 1, 3, 0);  // Cross on button 3 (Y)
    EXPECT_STREQ(m->pad_labels[0][6], "y");
    // The reset covers the device that the player uses now. The player is on a pad, so Cross goes
    // back to its default and Up stays on W.
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->pad_labels[0][6], "a");
    EXPECT_STREQ(m->key_labels[0][0], "W");
    // The profile's dead zone is applied; an index past the last player is the last player.
    m->settings.deadzone[7] = 0;
    launcher_model_set_source(m.get(), 7, 2, 1, "Pad", kGuidA);
    // Player 9 is treated as player 8, which is row 7. Starting from a dead zone of 0 makes the
    // applied value visible.
    launcher_binds_apply_psx_pad_profile(m.get(), 9);
    EXPECT_EQ(m->settings.deadzone[7], tui_psx_pad_binds_deadzone(launcher_binds_psx_input_ini(), kGuidA));
    EXPECT_GT(m->settings.deadzone[7], 0);
}

// The SNES map, by the edge list of its format.
TEST_F(Facade, SnesGamepadMapInConfigIni) {
    auto m = model("SUPER NINTENDO", 2);
    launcher_binds_load(m.get(), "config.ini", nullptr);
    const char* const kDefaultUi[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right", "B",     "A",
                                        "Y",        "X",          "L1",         "R1",          "Start", "Back"};
    // The labels follow the order of the buttons on screen, the file has its own: Start and Back
    // are slots 10 and 11 here but positions 5 and 4 in the file, and the shoulder buttons move
    // from slots 8 and 9 to positions 10 and 11.
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(m->pad_labels[0][i], kDefaultUi[i]) << i;

    launcher_model_set_source(m.get(), 1, 2, 1, "Pad", kGuidA);
    // Kind 2 is an axis: axis 5 pulled in the positive direction is the right trigger. Screen slot
    // 9 therefore ends up at position 11 of the file.
    launcher_binds_set_pad_button(m.get(), 2, 9, 2, 5, +1);  // R on the right trigger
    EXPECT_STREQ(m->pad_labels[1][9], "R2");
    char map[12][48];
    // The store counts players from 0, unlike the facade, so 1 is player 2 here.
    snes_gamepad_read_config_order(1, map);
    EXPECT_STREQ(map[11], "R2");
    EXPECT_NE(ScratchCwd::read(cwd.file("config.ini"))
                  .find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, R2\n"),
              std::string::npos);
    // A trigger pulled the other way, or a stick, binds nothing.
    launcher_binds_set_pad_button(m.get(), 2, 8, 2, 4, -1);
    launcher_binds_set_pad_button(m.get(), 2, 8, 2, 0, +1);
    snes_gamepad_read_config_order(1, map);
    // Both refused inputs leave the left shoulder on its default instead of clearing it.
    EXPECT_STREQ(map[10], "Lb");
    // Player 3 has no SNES map.
    const std::string before = ScratchCwd::read(cwd.file("config.ini"));
    launcher_binds_set_pad_button(m.get(), 3, 0, 1, 0, 0);
    EXPECT_EQ(ScratchCwd::read(cwd.file("config.ini")), before);
}

TEST_F(Facade, SnesMapReadingKeepsDefaultsAndCutsComments) {
    // Holds a gap, a comment, too few pieces and a second line with the same key. Position 0 reads
    // as A and not Back, so the first line is the one that counts.
    cwd.write("config.ini", "[GamepadMap]\nControls = A, B, , Y, X # mine\nControls = Back\n");
    auto m = model("SUPER NINTENDO", 2);
    launcher_binds_load(m.get(), "config.ini", nullptr);
    char map[12][48];
    snes_gamepad_read_config_order(0, map);
    EXPECT_STREQ(map[0], "A");
    EXPECT_STREQ(map[2], "") << "an empty piece is unbound";
    EXPECT_STREQ(map[4], "X") << "the comment is not part of the last piece";
    EXPECT_STREQ(map[5], "Start") << "pieces not given keep their defaults";
    // The four directions have the same place in both orders, so the gap at position 2 is also
    // screen slot 2.
    EXPECT_STREQ(m->pad_labels[0][2], "(unbound)");
}

TEST_F(Facade, SnesProfileDeleteThenApply) {
    auto m = model("SUPER NINTENDO", 2);
    launcher_binds_load(m.get(), "config.ini", nullptr);
    launcher_model_set_source(m.get(), 0, 2, 1, "Pad", kGuidA);
    // Neither value is a default, so anything that survived the delete would show when the profile
    // is applied.
    m->settings.deadzone[0] = 35;
    launcher_binds_set_pad_button(m.get(), 1, 4, 1, 2, 0);  // B on X
    launcher_binds_save_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
    launcher_binds_rename_snes_gamepad(m.get(), 1, "Blue pad");
    launcher_binds_delete_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    // Puts the live map back on its defaults after the profile is gone. Applying a deleted profile
    // must not bring back the X that had been set before the save.
    snes_gamepad_reset_player(0);
    launcher_binds_apply_snes_pad_profile(m.get(), 1);
    char map[12][48];
    snes_gamepad_read_config_order(0, map);
    EXPECT_STREQ(map[6], "B") << "the live map is left alone";
    // Without a profile the dead zone returns to 10, and does not stay at the 35 set above.
    EXPECT_EQ(m->settings.deadzone[0], 10);
    // The chosen name outlives the profile, though the file no longer marks it as custom.
    EXPECT_STREQ(m->pad_name[0], "Blue pad");
    EXPECT_NE(ScratchCwd::read(cwd.file("config.ini")).find("NameCustom = 0"), std::string::npos);
}

TEST_F(Facade, GenericKeyboardSlotsByConsole) {
    // UI slots in the generic store's order: the GBA has no X and Y, so its last slot is Select.
    struct Case {
        const char* label;
        int last_slot;
        const char* last;
    } cases[] = {{"GAME BOY ADVANCE", 9, "Right Shift"}, {"SUPER NINTENDO", 11, "Right Shift"}};
    for (const Case& c : cases) {
        auto m = model(c.label, 1);
        launcher_binds_load(m.get(), "config.ini", nullptr);
        EXPECT_STREQ(m->key_labels[0][0], "Up") << c.label;
        EXPECT_STREQ(m->key_labels[0][c.last_slot], c.last) << c.label;
    }
    auto snes = model("SUPER NINTENDO", 1);
    launcher_binds_load(snes.get(), "config.ini", nullptr);
    // The same slot number means another button on another console: slot 9 was Select in the
    // shorter layout above.
    EXPECT_STREQ(snes->key_labels[0][9], "V") << "SNES slot 9 is R";
}

// The model's input-source and capture operations, by their edge list.
TEST(LauncherInputSources, PadModesCapturesAndLabels) {
    ScratchCwd cwd;
    TessorLauncherCGameInfo info{};
    info.console_label = "SEGA GENESIS";
    info.pad_modes_offered = info.pad_mode_per_player = 1;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    launcher_model_set_pad_mode(m.get(), 0, 1);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    // The pad mode decides how many buttons there are: mode 1 has 12 and mode 0 has 8. An unknown
    // mode such as 7 is ignored.
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 12);
    launcher_model_set_pad_mode(m.get(), 0, 7);
    EXPECT_EQ(m->settings.pad_mode[0], 1);
    launcher_model_set_pad_mode(m.get(), 0, 0);
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 8);
    launcher_model_begin_capture(m.get(), 20);
    EXPECT_FALSE(m->capturing) << "12 buttons";

    info.console_label = "PLAYSTATION";
    info.shortcut_count = 4;
    info.shortcut_direct_index = 2;
    // The same model is initialised again, this time with a profile of 24 buttons, so index 20,
    // refused above, can now be captured.
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
    launcher_model_set_pad_mode(m.get(), 0, 1);
    // Asking for mode 1 is overruled by the source: a keyboard player always ends up on mode 2.
    EXPECT_EQ(m->settings.pad_mode[0], 2) << "a keyboard player keeps the digital pad";
    launcher_model_set_source(m.get(), 1, 2, 3, "Gamepad", "");
    launcher_model_set_pad_mode(m.get(), 1, 5);
    EXPECT_EQ(m->settings.pad_mode[1], 2);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "Gamepad");
    copy_str(m->settings.pad_guid[1], 40, kGuidA);
    // Once a GUID is known, it replaces the placeholder name as the label.
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), kGuidA);
    // The slot is stored as one more than the pad number: pad 3 becomes 4.
    EXPECT_EQ(m->settings.pad_slot[1], 4);

    launcher_model_begin_capture(m.get(), 20);
    EXPECT_TRUE(m->capturing);
    EXPECT_EQ(m->capture_index, 20);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 1, 3), 1008);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 3), 4);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 1, 40), 0);

    // Map-all of a gamepad player without a GUID captures keys; 24 buttons, then it ends.
    m->config_player = 0;
    launcher_model_set_source(m.get(), 0, 2, 1, "Pad", "");
    launcher_model_begin_map_all(m.get());
    EXPECT_TRUE(m->capturing && !m->capture_pad && m->capture_index == 0);
    // Starts at 1 because button 0 is already being captured. The last advance ends the run and is
    // not counted, so 1 + 23 gives 24.
    int visited = 1;
    while (m->map_all) {
        // Gives each button a key code of its own, so a key stored under the wrong button would be
        // found by the check after the loop.
        launcher_model_set_captured_key(m.get(), 100 + m->capture_index);
        launcher_model_map_all_advance(m.get());
        visited += m->map_all ? 1 : 0;
    }
    EXPECT_EQ(visited, 24);
    EXPECT_FALSE(m->capturing);
    for (int b = 0; b < 24; ++b) EXPECT_EQ(m->settings.key_binds[0][b], 100 + b) << b;

    // Codes are matched with their case, and an unknown one gives null instead of a general text.
    // The flag selects between two wordings.
    EXPECT_EQ(launcher_model_relay_error_text("RELAY_UNAVAILABLE", 1), nullptr);
    EXPECT_STRNE(launcher_model_relay_error_text("relay_unavailable", 1),
                 launcher_model_relay_error_text("relay_unavailable", 0));
    // Turning the setting on takes two steps: the request just marks it as pending, and the
    // confirmation changes it.
    launcher_model_request_skip_toggle(m.get());
    EXPECT_TRUE(m->skip_confirm_pending);
    EXPECT_FALSE(m->settings.skip_launcher);
    launcher_model_skip_confirm(m.get());
    EXPECT_TRUE(m->settings.skip_launcher);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_FALSE(m->settings.skip_launcher) << "turning it off needs no confirmation";
}

}  // namespace
