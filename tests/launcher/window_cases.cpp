// The launcher window under Xvfb: sizing to the screen, the window-size file round trip, and
// gamepads (SDL's virtual pads).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_entry.h"
#include "launcher/platform/launcher_input.h"
#include "host/present/png_writer.h"
#include "launcher/platform/launcher_platform.h"
#include "launcher/platform/launcher_texture.h"
#include "launcher_fixture.h"

using launcher_test::ScratchCwd;

namespace {

// The host keeps SDL running across the launcher; so do these cases, rather than reconnecting to
// the X server for each window.
struct KeepSdl : ::testing::Environment {
    void SetUp() override { tessor_launcher_set_preserve_sdl(1); }
};
// Registered while statics are initialised, so before any test starts. GoogleTest owns the
// environment and deletes it; the variable exists only to make the call run.
const auto* const s_keep_sdl = ::testing::AddGlobalTestEnvironment(new KeepSdl);

TEST(LauncherWindow, FitAndPlaceArithmetic) {
    const LauncherBounds forced{0, 0, 1000, 700};
    int w = 0, h = 0;
    // The bounds lose 64 in height, 700 to 636, and the 1100:880 shape then gives 636 x 1.25 = 795
    // for the width.
    launcher_platform_fit_request(1100, 880, &forced, &w, &h);
    EXPECT_EQ(w, 820);  // 795 raised to 820: the bounds are at least 884 wide
    EXPECT_EQ(h, 636);
    const LauncherBounds tiny{0, 0, 64, 64};
    // w and h still hold 820 and 636, so the check also proves that bounds of 64 x 64 write the
    // request back unchanged.
    launcher_platform_fit_request(1100, 880, &tiny, &w, &h);
    EXPECT_EQ(w * 10000 + h, 1100 * 10000 + 880);
    LauncherBounds placed;
    // With no borders, 16 stays free on each side: 1000 - 32 = 968 and 700 - 32 = 668. The result
    // is 1 for this request, which is larger than the bounds, and 0 for the next, which fits.
    EXPECT_EQ(launcher_platform_place(1100, 880, &forced, 0, 0, 0, 0, 1.0f, &placed), 1);
    EXPECT_EQ(placed.w, 968);
    EXPECT_EQ(placed.h, 668);
    EXPECT_EQ(placed.x, 16);
    EXPECT_EQ(placed.y, 16);
    // Borders count when centring. Across, 800 + 2 + 2 leaves 196, half is 98, and the left border
    // makes x 100. Down, 600 + 20 + 2 leaves 78, half is 39, and the top border of 20 makes y 59.
    EXPECT_EQ(launcher_platform_place(800, 600, &forced, 20, 2, 2, 2, 1.0f, &placed), 0);
    EXPECT_EQ(placed.x, 100);
    EXPECT_EQ(placed.y, 20 + 39);
}

TEST(LauncherWindow, OpensOnForcedBounds) {
    setenv("VKT_FORCE_USABLE_BOUNDS", "1000x700", 1);
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Bounds", 1100, 880));
    EXPECT_EQ(p.created_width, 820);
    EXPECT_EQ(p.created_height, 636);
    EXPECT_EQ(p.placed_width, 968);
    EXPECT_EQ(p.placed_height, 668);
    EXPECT_EQ(p.placed_x, 16);
    EXPECT_EQ(p.placed_y, 16);
    EXPECT_TRUE(p.maximized);
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    EXPECT_GT(w, 0);
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    unsetenv("VKT_FORCE_USABLE_BOUNDS");
}

TEST(LauncherWindow, WindowFileRoundTrip) {
    // A size counts only as a pair: text trailing after 1300, or a width of 199, drops the valid
    // height of 900 too, and both fall back to 1100 x 880.
    struct Case {
        const char* text;
        int w, h;
    } cases[] = {
        {"logical_width=1300x\nlogical_height=900\n", 1100, 880},
        {"logical_width=199\nlogical_height=900\n", 1100, 880},
        {"logical_width=1300\nlogical_height=900\n", 1300, 900},
    };
    // Roomy bounds, so neither 1300 x 900 nor 1100 x 880 is cut down before it is saved.
    setenv("VKT_FORCE_USABLE_BOUNDS", "4000x4000", 1);
    setenv("VKT_SCRIPT", "wait:2;quit", 1);
    for (const Case& c : cases) {
        ScratchCwd cwd;
        const std::string ini = cwd.file("config.ini");
        cwd.write("launcher-window.ini", c.text);
        TessorLauncherCGameInfo info{};
        info.console_label = "PLAYSTATION";
        // info borrows the characters of ini, which therefore has to outlive the run and stay
        // unchanged.
        info.config_ini_path = ini.c_str();
        TessorLauncherCSettings s{};
        char out[64];
        EXPECT_EQ(tessor_launcher_run_window("Window", &s, &info, nullptr, "", out, sizeof out), LAUNCHER_RESULT_CLOSED);
        // The header line is absent from the texts above, so even the accepted 1300 x 900 case
        // shows that the run rewrote the file.
        EXPECT_EQ(ScratchCwd::read(cwd.file("launcher-window.ini")),
                  "# Launcher dimensions in logical UI units.\nlogical_width=" + std::to_string(c.w) +
                      "\nlogical_height=" + std::to_string(c.h) + "\n")
            << c.text;
        EXPECT_FALSE(std::filesystem::exists(ini));  // a PlayStation game never writes config.ini
    }
    unsetenv("VKT_SCRIPT");
    unsetenv("VKT_FORCE_USABLE_BOUNDS");
}

TEST(LauncherWindow, ColourKeyedTextures) {
    ScratchCwd cwd;
    // 4 x 1: the key colour, an exact copy of it, a pixel 2 away in green, another colour.
    const uint8_t rgb[] = {10, 20, 30, 10, 20, 30, 10, 22, 30, 200, 0, 0};
    const std::string png = cwd.file("key.png");
    FILE* f = std::fopen(png.c_str(), "wb");
    ASSERT_TRUE(f && png_write_rgb(f, rgb, 4, 1));
    std::fclose(f);
    for (int tolerance : {0, 2}) {
        int w = 0, h = 0;
        // Loaded afresh for each tolerance, because keying changes the alpha bytes in place.
        unsigned char* px = launcher_image_load_rgba(png.c_str(), &w, &h);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(w * 10 + h, 41);
        launcher_image_colorkey(px, w, h, tolerance);
        // Four bytes a pixel: 3, 7, 11 and 15 are the alphas. The third pixel differs by exactly
        // the tolerance of 2, so the limit is inclusive.
        EXPECT_EQ(px[3], 0);
        EXPECT_EQ(px[7], 0);
        EXPECT_EQ(px[11], tolerance >= 2 ? 0 : 255) << tolerance;
        EXPECT_EQ(px[15], 255);
        EXPECT_EQ(px[12], 200);  // colours are left alone
        launcher_image_free(px);
    }
    int w = 7;
    // A failed load leaves w at its marker value 7, and a null height pointer is accepted.
    EXPECT_EQ(launcher_image_load_rgba(cwd.write("bad.png", "not a picture").c_str(), &w, nullptr), nullptr);
    EXPECT_EQ(w, 7);
    LauncherPlatform p;
    ASSERT_TRUE(launcher_platform_open(&p, "Textures", 320, 240));
    LauncherTexture t = launcher_texture_load_colorkey(png.c_str(), 0);
    EXPECT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 4);
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    launcher_texture_free(&t);  // a second free deletes nothing
    EXPECT_EQ(launcher_texture_load("missing.png").id, 0u);
    launcher_platform_set_icon(&p, png.c_str());
    launcher_platform_close(&p);
}

TEST(LauncherWindow, VirtualGamepads) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    std::vector<int> devices;
    for (int i = 0; i < 9; ++i) devices.push_back(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0));
    SDL_JoystickUpdate();
    // Room for 16, so the count of 8 comes from the poll's own slots and not from the array.
    LauncherPadInfo pads[16];
    ASSERT_EQ(launcher_input_poll(pads, 16, 0), 8);  // eight slots: the ninth pad is neither reported nor opened
    for (int i = 0; i < 8; ++i) EXPECT_STRNE(pads[i].guid, "");
    // Drive pad 0's stick through its joystick handle.
    SDL_Joystick* joy = SDL_JoystickFromInstanceID(SDL_JoystickID(pads[0].instance_id));
    ASSERT_NE(joy, nullptr);
    // SDL maps a trigger's whole axis range to 0..32767, so a raw 0 would read as half pulled. The
    // lowest value is released, which leaves the stick alone to decide.
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    // 8000 itself is already outside the rest zone, on both sides. Ending on 0 centres the stick
    // for the button check below.
    for (int v : {7999, -7999, 8000, -8000, 0}) {
        SDL_JoystickSetVirtualAxis(joy, SDL_CONTROLLER_AXIS_LEFTX, Sint16(v));
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        EXPECT_EQ(bool(launcher_input_gamepad_at_rest(pads[0].instance_id)), v > -8000 && v < 8000) << v;
    }
    SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    EXPECT_EQ(launcher_input_gamepad_button_mask(pads[0].instance_id), 1u << SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(launcher_input_gamepad_at_rest(pads[0].instance_id));
    // Unplugged between two polls: reported no more, its slot closed.
    const uint32_t gone = pads[0].instance_id;
    // Detaching takes a device index, which shifts as pads go. The instance id saved in gone is
    // not reused, so it can still be looked for afterwards.
    SDL_JoystickDetachVirtual(devices[0]);
    SDL_JoystickUpdate();
    const int n = launcher_input_poll(pads, 16, 0);
    EXPECT_EQ(n, 8);  // the ninth pad moves up
    for (int i = 0; i < n; ++i) EXPECT_NE(pads[i].instance_id, gone);
    EXPECT_TRUE(launcher_input_gamepad_at_rest(gone));
    launcher_input_shutdown();
    // From the highest index down, since each detach shifts the indices above it.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) SDL_JoystickDetachVirtual(i);
}

}  // namespace
