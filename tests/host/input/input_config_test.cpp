// Controller configuration: the default "input.ini", the source grammar, per-pad maps and the
// [controller] keys.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <fstream>
#include <sstream>
#include <string>

#include "cdrom/temp_dir.h"
#include "host/input/input_config.h"

using namespace QuenvarV4;

namespace {

using Sources = std::vector<PadSource>;

// Binary mode keeps the bytes as written, which the exact comparison needs. A file that cannot be
// opened yields no text.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The reference points into the map passed in, so it must not be kept across something that
// replaces that map. An unknown name throws, which fails the case instead of handing back a wrong
// entry.
const PsxButtonMap& entry(const ControllerMap& m, const std::string& name) {
    for (const PsxButtonMap& e : m)
        if (name == e.name) return e;
    throw std::runtime_error("no entry " + name);
}

// argv0() names a program inside the temporary folder. No such file has to exist, since only its
// folder matters: the loader looks for "input.ini" there. Loaded maps and the dead zone are
// globals, so a case sees its own settings only after its own load.
class InputIni : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    std::string argv0() const { return (dir.path() / "quenvar").string(); }
    void write(const std::string& text) { std::ofstream(dir.path() / "input.ini", std::ios::binary) << text; }
    // The cases here set the global dead zone to 0 or 32767; 3277 is the value the default file
    // carries.
    void TearDown() override { controller_deadzone = 3277; }
};

TEST_F(InputIni, MissingFileIsWrittenByteExact) {
    load_input_config(argv0().c_str());
    const std::string expected =
        "; Quenvar input mapping. PSX buttons are active when any listed source is pressed.\n"
        "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
        "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
        "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
        "; Axis capture may append +/\u2212; both forms are accepted. PSX slots are digital.\n"
        "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
        "\n"
        "[controller]\nenabled = true\ndevice = 0\ndeadzone = 3277\n\n[mapping]\n"
        "up = dpup\ndown = dpdown\nleft = dpleft\nright = dpright\ncross = a\ncircle = b\nsquare = x\n"
        "triangle = y\nl1 = leftshoulder\nr1 = rightshoulder\nl2 = lefttrigger\nr2 = righttrigger\n"
        "l3 = leftstick\nr3 = rightstick\nstart = start\nselect = back\nls_up = lefty-\nls_down = lefty+\n"
        "ls_left = leftx-\nls_right = leftx+\nrs_up = righty-\nrs_down = righty+\nrs_left = rightx-\n"
        "rs_right = rightx+\n\n";
    EXPECT_EQ(slurp(dir.path() / "input.ini"), expected);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "keybinds.ini")) << "the keyboard binds load from the same folder";
    // Reading the written file gives the built-in map back.
    load_input_config(argv0().c_str());
    // Sources are compared as ordered lists, so the reader must rebuild the same entries in the
    // same order as the built-in map.
    const ControllerMap def = default_controller_map();
    for (int i = 0; i < kMapEntries; ++i) EXPECT_EQ(controller_map[i].sources, def[i].sources) << def[i].name;
}

TEST(SourceGrammar, Tokens) {
    const PadSource none{};
    (void)none;
    // The numbers are SDL's game controller codes: button 11 is D-pad up, axis 1 is left Y, and
    // axes 4 and 5 are the triggers. SDL's Y axes grow downwards, so "rsup" is the negative side
    // of axis 3. A trigger without a sign means its positive side, as it has only one direction of
    // travel, while a bare stick axis is dropped. Unknown words and blank pieces add nothing and
    // do not spoil their neighbours.
    struct Case {
        const char* text;
        Sources want;
    } cases[] = {
        {"dpup, lefty-", {{kSourceButton, 11}, {kSourceAxisNegative, 1}}},
        {"none", {}},
        {"disabled, ,", {}},
        {"righttrigger", {{kSourceAxisPositive, 5}}},
        {"righttrigger+", {{kSourceAxisPositive, 5}}},
        {"RightTrigger-", {{kSourceAxisNegative, 5}}},
        {"lt", {{kSourceAxisPositive, 4}}},
        {"leftx", {}},  // a stick axis needs a direction
        {"leftx+", {{kSourceAxisPositive, 0}}},
        {"rsup", {{kSourceAxisNegative, 3}}},
        {"LB, rb, view, menu, guide", {{kSourceButton, 9}, {kSourceButton, 10}, {kSourceButton, 4}, {kSourceButton, 6}, {kSourceButton, 5}}},
        {"dpadright", {{kSourceButton, 14}}},
        {"misc1", {{kSourceButton, SDL_CONTROLLER_BUTTON_MISC1}}},  // SDL's own button names
        {"-", {}},
        {"a-", {{kSourceButton, 0}}},  // a direction on a button is dropped
        {"nonsense+", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_source_list(c.text), c.want) << c.text;
}

TEST_F(InputIni, SectionsKeysAndPerPadInheritance) {
    // The order of the sections is the point here. A [mapping.<guid>] section starts as a copy of
    // the shared map as it stands when its header is read, so 0300aaaa gets the built-in "up" and
    // 0300bbbb gets the emptied "circle". Section names are matched without regard to case, and
    // the guid is stored in lower case.
    write("[mapping.0300aaaa]\ncross = b\n"
          "[mapping]\nup = dpup, lefty-\ncircle = none ; trailing comment\nnot_an_entry = a\n"
          "[MAPPING.0300BBBB]\ntriangle = a\n"
          "[gamepads]\nup = none\n"
          "[controller]\ndeadzone = 99999\nenabled = maybe\n");
    load_input_config(argv0().c_str());
    // The unknown [gamepads] section also holds "up = none", so finding both sources here shows
    // that it was skipped. It shows too that "enabled = maybe" does not switch the pads off.
    EXPECT_EQ(entry(controller_map, "up").sources, (Sources{{kSourceButton, 11}, {kSourceAxisNegative, 1}}));
    EXPECT_TRUE(entry(controller_map, "circle").sources.empty());
    // 99999 is cut to 32767, the largest value a signed 16-bit axis can report.
    EXPECT_EQ(controller_deadzone, 32767);
    const ControllerMap& early = controller_maps_by_guid.at("0300aaaa");
    EXPECT_EQ(entry(early, "up").sources, (Sources{{kSourceButton, 11}})) << "placed before [mapping]: built-in defaults";
    EXPECT_EQ(entry(early, "cross").sources, (Sources{{kSourceButton, 1}}));
    const ControllerMap& late = controller_maps_by_guid.at("0300bbbb");
    EXPECT_TRUE(entry(late, "circle").sources.empty()) << "placed after [mapping]: inherits it";
    EXPECT_EQ(entry(late, "triangle").sources, (Sources{{kSourceButton, 0}}));

    PlayerInput p;
    // Addresses are compared, so the lookup must return the stored map itself. A player whose guid
    // matches no section gets the shared map.
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    std::snprintf(p.guid, sizeof p.guid, "0300bbbb");
    EXPECT_EQ(&controller_map_for(p), &late);
}

TEST_F(InputIni, DisabledEmptiesEveryMapAndDeadzoneClamps) {
    // Switching the controller off has to empty the per-device map as well, although its section
    // comes after the "enabled" line.
    write("[controller]\nenabled = OFF\ndeadzone = -5\n[mapping.01]\n");
    load_input_config(argv0().c_str());
    EXPECT_EQ(controller_deadzone, 0);
    for (const PsxButtonMap& e : controller_map) EXPECT_TRUE(e.sources.empty()) << e.name;
    for (const PsxButtonMap& e : controller_maps_by_guid.at("01")) EXPECT_TRUE(e.sources.empty()) << e.name;
    // This text has no "enabled" line, so the maps emptied by the load before must fill up again.
    write("[controller]\ndeadzone = abc\n");
    load_input_config(argv0().c_str());
    EXPECT_EQ(controller_deadzone, 0);
    EXPECT_FALSE(entry(controller_map, "cross").sources.empty()) << "a reload starts from the defaults";
}

// The text is trimmed, then compared with the known words without regard to case. Text that is
// none of them is taken as the guid of one particular gamepad, and "auto" is a gamepad with no
// guid. The mode is stored even when the device is none.
TEST(PlayerDevice, TextsAndWheels) {
    PlayerInput p;
    set_player_device(p, "  None ", 2);
    EXPECT_EQ(p.device_kind, kDeviceNone);
    EXPECT_EQ(p.mode, 2);
    set_player_device(p, "Keyboard", 1);
    EXPECT_EQ(p.device_kind, kDeviceKeyboard);
    set_player_device(p, "auto", 1);
    EXPECT_EQ(p.device_kind, kDeviceGamepad);
    EXPECT_STREQ(p.guid, "");
    // The surrounding blanks go first, then 43 characters are cut to 39, which leaves room for the
    // terminating zero.
    set_player_device(p, " 03000000AbCd0123456789012345678901234567890 ", 1);
    EXPECT_EQ(p.device_kind, kDeviceGamepad);
    EXPECT_EQ(std::string(p.guid), "03000000AbCd012345678901234567890123456") << "case kept, cut to 39";

    // Only one of these names contains the word "wheel", and in capitals; the others must be
    // recognised by brand or model words.
    for (const char* wheel : {"Logitech G29 Driving Force", "Some WHEEL", "Thrustmaster T300", "MOZA R5"})
        EXPECT_EQ(psx_controller_name_is_wheel(wheel), 1) << wheel;
    for (const char* pad : {"", "Xbox Controller", "PS4 Controller"}) EXPECT_EQ(psx_controller_name_is_wheel(pad), 0) << pad;
    EXPECT_EQ(psx_controller_name_is_wheel(nullptr), 0);
}

}  // namespace
