// Per-VBlank pad sampling: stick conversion, a virtual gamepad read by the guest through the serial
// port, unplugging it, the gamepad hotkeys, the post-load guard, held pads and the mod hooks' neutral
// fallbacks.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/input/input_keybinds.h"
#include "host/input/input_mod_hooks.h"
#include "host/input/input_sampling.h"
#include "sio/sio_test_support.h"

using namespace QuenvarV4;

namespace {

// Signed SDL axis values become bytes with 0x80 as the centre. The dead zone is taken off and the
// rest is stretched over the full range, so 3400 with a dead zone of 3277 is still almost centred.
// An anti-dead zone of 8000 is about 24 % of full travel, 31 steps of 127, hence 0x80 + 31 = 0x9F.
// A full diagonal is held to length 1, about 0.71 on each axis or 90 steps, giving 0xDA. Dead
// zones below 0 act as 0, and too large an anti-dead zone still ends at 0xFF.
TEST(StickConversion, Table) {
    struct Case {
        int32_t x, y, dz, anti;
        uint8_t ox, oy;
    } cases[] = {
        {32767, 0, 3277, 0, 0xFF, 0x80},     {-32768, 0, 3277, 0, 0x00, 0x80},   {0, -32768, 3277, 0, 0x80, 0x00},
        {0, 32767, 3277, 0, 0x80, 0xFF},     {0, 0, 3277, 0, 0x80, 0x80},        {3000, 0, 3277, 0, 0x80, 0x80},
        {3400, 0, 3277, 0, 0x80, 0x80},      // just beyond the dead zone: next to the centre
        {3400, 0, 3277, 8000, 0x9F, 0x80},   // the anti-dead zone starts about 31 steps out
        {-3400, 0, 3277, 8000, 0x60, 0x80},  {32767, 32767, 3277, 0, 0xDA, 0xDA},  // a diagonal is cut to the circle
        {20000, 0, 32767, 0, 0x80, 0x80},    {20000, 0, -5, 0, 0xCE, 0x80},        {32767, 0, 0, 99999, 0xFF, 0x80},
    };
    for (const Case& c : cases) {
        // No row expects 1, so an output the function forgot to write cannot pass.
        uint8_t x = 1, y = 1;
        psx_stick_to_dualshock(c.x, c.y, c.dz, c.anti, &x, &y);
        EXPECT_EQ(x, c.ox) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
        EXPECT_EQ(y, c.oy) << c.x << "," << c.y << " dz " << c.dz << " anti " << c.anti;
    }
}

uint8_t s_keys[PSX_KEYBINDS_KEYS];
const uint8_t* test_keys() { return s_keys; }
// A hand-set clock in milliseconds, so the guard's limits can be tested to the millisecond without
// waiting.
uint32_t s_now = 1000;
uint32_t test_ticks() { return s_now; }

// A virtual gamepad (SDL's virtual joystick driver) plugged in as player 1's device.
class VirtualPad : public ::testing::Test {
protected:
    int device = -1;
    SDL_Joystick* joy = nullptr;

    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

    // The order matters: the virtual device must exist before it can be opened, and the player's
    // device must be chosen before refresh_player_devices looks for a pad to match. If an ASSERT
    // stops the setup halfway, TearDown still runs, which is why it checks the joystick and the
    // device first.
    void SetUp() override {
        std::memset(s_keys, 0, sizeof s_keys);
        input_set_keyboard_source(test_keys);
        input_set_tick_source(test_ticks);
        // Key bindings, maps, mod hooks and claimed buttons are all globals, so what an earlier
        // case left in them would change the result of this one.
        for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
        controller_map = default_controller_map();
        controller_maps_by_guid.clear();
        mod_input_hooks_reset();
        g_direct_shortcut_allowed = g_p1_claim_latched = g_p1_claimed_buttons = 0;
        sio_init();
        sio_set_legacy_cfg(0);
        SDL_VirtualJoystickDesc d{};
        // SDL checks this field and refuses a description whose version it does not know.
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = "Virtual Test Pad";
        device = SDL_JoystickAttachVirtualEx(&d);
        ASSERT_GE(device, 0) << SDL_GetError();
        joy = SDL_JoystickOpen(device);
        ASSERT_NE(joy, nullptr);
        ASSERT_TRUE(SDL_IsGameController(device));
        set_player_device(g_players[0], "gamepad", 1);
        g_players[0].deadzone = 3277;
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
        frame();  // hooks removed by an earlier case still owe their one neutral frame
    }
    void TearDown() override {
        // The player's own handle to the pad goes first, then the test's handle, then the device.
        // The update after that lets SDL process the removal before the next case attaches a new
        // pad.
        close_player(0);
        if (joy) SDL_JoystickClose(joy);
        if (SDL_JoystickIsVirtual(device)) SDL_JoystickDetachVirtual(device);
        SDL_GameControllerUpdate();
        input_set_keyboard_source(nullptr);
        input_set_tick_source(nullptr);
        set_player_device(g_players[0], "none", 1);
    }
    // Setting a virtual button only stores the value; SDL takes it over at the next update, so
    // without the update the following frame would still see the old state. The same goes for
    // axis().
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joy, b, down ? 1 : 0);
        SDL_GameControllerUpdate();
    }
    void axis(SDL_GameControllerAxis a, int16_t v) {
        SDL_JoystickSetVirtualAxis(joy, a, v);
        SDL_GameControllerUpdate();
    }
    // One VBlank's sampling, as the presenter runs it.
    static void frame() {
        mod_controller_source_begin_frame();
        sample_pad_into_sio();
    }
    // Speaks to the pad as a game does: 0x01 addresses the pad, 0x42 asks for its state, and the
    // zeros clock out the rest. The reply is an idle 0xFF, the pad's ID, 0x5A, two button bytes
    // and, from an analog pad, four stick bytes.
    static std::vector<uint8_t> guest_poll() {
        return sio_test::rx_of(sio_test::transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}));
    }
};

TEST_F(VirtualPad, CrossAndLeftStickReachTheGuestThroughTheSerialPort) {
    button(SDL_CONTROLLER_BUTTON_A, true);
    axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    frame();
    // Analog pad: buttons (Cross is bit 14), then right X, right Y, left X, left Y.
    EXPECT_EQ(guest_poll(), (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xFF, 0xBF, 0x80, 0x80, 0x00, 0x80}));
    axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    frame();
    EXPECT_EQ(guest_poll(), (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xFF, 0xBF, 0x80, 0x80, 0x80, 0xFF}));

    // Digital mode: the same stick push presses the D-pad instead.
    set_player_device(g_players[0], "gamepad", 2);
    refresh_player_devices();
    frame();
    // A digital pad identifies itself as 0x41 and sends no stick bytes, so five bytes are the
    // whole exchange.
    const std::vector<uint8_t> d = sio_test::rx_of(sio_test::transfer(0, {0x01, 0x42, 0, 0, 0}));
    // Down is 0x40 in the first button byte. The 0xBF after it is Cross, which has been held since
    // the start of the case.
    EXPECT_EQ(d, (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0xFF & ~0x40, 0xBF})) << "Down from the stick";
}

TEST_F(VirtualPad, UnpluggedPadFallsBackToTheKeyboard) {
    button(SDL_CONTROLLER_BUTTON_B, true);
    frame();
    // Button B is Circle in the default map, which is bit 13.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x2000);
    SDL_JoystickClose(joy);
    // Cleared so that TearDown does not close the same handle again.
    joy = nullptr;
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    SDL_GameControllerUpdate();
    refresh_player_devices();  // what the presenter does on the removal event
    EXPECT_EQ(g_players[0].gamepad, nullptr);
    EXPECT_EQ(g_players[0].instance_id, -1);
    frame();
    // Circle was still down when the pad went away. A button that stayed pressed for the game
    // would show up here.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_connected(0), 1) << "the player keeps its pad, driven by the keyboard";
    s_keys[SDL_SCANCODE_X] = 1;
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000);
}

// A code from 1000 up is a chord: 1000 plus a mask with one bit for each SDL button. So 1001 is A
// alone, and 1272 = 1000 + 16 + 256 is Back with the right stick click. 100 and 101 are left stick
// X, negative and positive. The codes tested here need Back held, except a chord whose shortcut
// was allowed as direct.
TEST_F(VirtualPad, HotkeyBindingCodes) {
    EXPECT_FALSE(hotkey_shortcut_down(1, 1001));
    button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_FALSE(hotkey_shortcut_down(1, 1001)) << "a one-button chord needs Back";
    EXPECT_FALSE(hotkey_shortcut_down(1, 1)) << "1..99 need Back";
    psx_mod_allow_direct_shortcut(1);
    EXPECT_TRUE(hotkey_shortcut_down(1, 1001)) << "unless the shortcut is direct";
    g_hotkey_pad_save_state_menu = 1001;
    update_p1_claimed_buttons();
    // The claim is the chord's mask, 1001 - 1000 = 1, which is button A.
    EXPECT_EQ(g_p1_claimed_buttons, 1u);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "a claimed button is hidden from the game";
    // If the claim ended while the button is still down, the game would suddenly see a press that
    // was meant for the hotkey. So it lasts until an update finds the button released.
    g_direct_shortcut_allowed = 0;
    update_p1_claimed_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 1u) << "held: stays claimed after its shortcut stops being direct";
    button(SDL_CONTROLLER_BUTTON_A, false);
    update_p1_claimed_buttons();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    // 2040 = 1000 + 16 + 1024 is Back with the right shoulder button, so plain A is no longer
    // bound.
    g_hotkey_pad_save_state_menu = 2040;

    button(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_FALSE(hotkey_shortcut_down(0, 1272));
    button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    EXPECT_TRUE(hotkey_shortcut_down(0, 1272)) << "Back and right-stick click alone";
    button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(hotkey_shortcut_down(1, 1001)) << "with Back held";
    EXPECT_TRUE(hotkey_shortcut_down(1, 1));
    // A mask of 0 would match at every moment, so it is refused. A bit beyond the known buttons
    // and a number between the code ranges are refused as well.
    EXPECT_FALSE(hotkey_shortcut_down(1, 1000)) << "an empty chord";
    EXPECT_FALSE(hotkey_shortcut_down(1, 1000 + (1 << 26)));
    EXPECT_FALSE(hotkey_shortcut_down(1, 500));
    // An axis counts only beyond 16000: 16001 triggers it, and exactly 16000 in the negative
    // direction below does not.
    axis(SDL_CONTROLLER_AXIS_LEFTX, 16001);
    EXPECT_TRUE(hotkey_shortcut_down(2, 101));
    EXPECT_FALSE(hotkey_shortcut_down(2, 100));
    axis(SDL_CONTROLLER_AXIS_LEFTX, -16001);
    EXPECT_TRUE(hotkey_shortcut_down(2, 100));
    axis(SDL_CONTROLLER_AXIS_LEFTX, -16000);
    EXPECT_FALSE(hotkey_shortcut_down(2, 100));
    button(SDL_CONTROLLER_BUTTON_BACK, false);
    axis(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    EXPECT_FALSE(hotkey_shortcut_down(2, 100)) << "axis codes need Back";
}

TEST_F(VirtualPad, GuardAfterAStateLoad) {
    s_now = 1000;
    // Arms the guard at 1000. It hides input for at least 90 ms, then for as long as something is
    // held, but for no more than 700 ms.
    savestate_input_guard_arm();
    button(SDL_CONTROLLER_BUTTON_A, true);
    s_now = 1050;
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "neutral while the guard holds";
    // 500 ms after arming, the minimum is long past and the limit at 1700 not yet reached, so only
    // the held button keeps the guard up.
    s_now = 1500;
    EXPECT_TRUE(savestate_input_guard_active()) << "Cross still held";
    button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_FALSE(savestate_input_guard_active()) << "released after the minimum";
    // The query itself ends the guard and clears its limit, so the guard does not return when
    // something is pressed later.
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    // Nothing held: input returns at 90 ms.
    s_now = 5000;
    savestate_input_guard_arm();
    s_now = 5089;
    EXPECT_TRUE(savestate_input_guard_active());
    s_now = 5090;
    EXPECT_FALSE(savestate_input_guard_active());

    // A key held all along: 700 ms at the latest (also across the tick counter's wrap).
    s_now = 0xFFFFFF00u;
    savestate_input_guard_arm();
    // Space drives no pad button by default and still holds the guard, so it is not only bound
    // keys that count.
    s_keys[SDL_SCANCODE_SPACE] = 1;
    s_now = 0xFFFFFF00u + 699;
    EXPECT_TRUE(savestate_input_guard_active());
    s_now = 0xFFFFFF00u + 700;
    EXPECT_FALSE(savestate_input_guard_active());
}

TEST_F(VirtualPad, HeldPadsFromTheEnvironmentOverrideTheSampledWord) {
    ::setenv("PSX_HOLD_PADS", "fffe", 1);
    // The variable is not looked up on every frame; a change takes effect only through this call.
    input_reread_environment();
    button(SDL_CONTROLLER_BUTTON_A, true);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) {
        frame();
        // Must follow frame(), which has just written the sampled word with Cross pressed. The
        // held word replaces it: 0xFFFE has only bit 0 down, and Cross is gone.
        env_pad_hold_apply();
        EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFE);
    }
    // Three frames print one line, so the message belongs to reading the variable and not to
    // applying it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "quenvar: PSX_HOLD_PADS 1 port(s)\n");
    ::setenv("PSX_HOLD_PADS", "zz", 1);
    input_reread_environment();
    frame();
    env_pad_hold_apply();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000) << "malformed: off";
    ::unsetenv("PSX_HOLD_PADS");
    // Reads the variable again now that it is unset, so that the held word does not leak into
    // later cases.
    input_reread_environment();
}

TEST_F(VirtualPad, OverrideWordDrivesTheStickFromTheDpad) {
    // Right is bit 5 and Up is bit 4. Each direction becomes a full push of the left stick: X goes
    // to 0xFF and Y to 0x00, as up is the low end. The right stick stays centred.
    apply_input_override_to_sio(0xFFFF & ~0x0020 & ~0x0010);  // Right and Up
    uint8_t st[4];
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(st[0], 0xFF);
    EXPECT_EQ(st[1], 0x00);
    EXPECT_EQ(st[2], 0x80);
}

// Claims a size of 27 where 28 is expected. Its buttons word of 0 would mean every button pressed,
// so it would be plain to see if the state were used all the same.
int bad_size_source(PSXModControllerState* s) {
    s->struct_size = 27;
    s->buttons = 0x0000;
    return 1;
}

TEST_F(VirtualPad, ControllerSourceOfTheWrongSizeGivesTheNeutralPad) {
    button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_EQ(psx_mod_set_controller_source(0, bad_size_source), 1);
    testing::internal::CaptureStderr();
    frame();
    const std::string first = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first,
              "quenvar: mod controller source (player 0) returned an invalid state (struct_size 27, expected 28; buttons "
              "0x0 lx 128 ly 128 rx 128 ry 128 analog 1); delivering neutral (1 so far)\n");
    // The neutral state's buttons are ANDed with the local pad (Cross held) and its sticks centred.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000);
    button(SDL_CONTROLLER_BUTTON_A, false);
    testing::internal::CaptureStderr();
    // The first bad frame was reported, and the next 599 must stay silent. The one after them is
    // number 601 and is reported again, so a source that keeps failing logs one line in 600
    // frames.
    for (int i = 0; i < 599; ++i) {
        frame();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    testing::internal::CaptureStderr();
    frame();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("(601 so far)"), std::string::npos);
    psx_mod_set_controller_source(0, nullptr);
}

// Sets only the type and the buttons and leaves the other fields as the host filled them in, which
// is why struct_size reads 40 in the message below.
int to_digital(const PSXModPadFrame*, PSXModPadOutput* out) {
    out->type = 0;
    out->buttons = 0x1234;
    return 1;
}

TEST_F(VirtualPad, PadTransformChecksItsRegistrationAndResults) {
    // The second field is a mask with one bit for each allowed type, and the third is the type to
    // start with. 0x1 allows only type 0, so starting with type 2 is refused at registration.
    PSXModPadTransform reg{24, 0x1, 2, 0, to_digital};
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_pad_transform(0, &reg), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quenvar: mod pad transform (player 0) rejected: struct_size 24 (expected 24), callback set, "
              "allowed_types 0x1, initial_type 2\n");
    // 0x2 allows only type 1. The registration is accepted, but the callback answers with type 0,
    // so the fault is found frame by frame.
    reg = {24, 0x2, 1, 0, to_digital};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &reg), 1);
    testing::internal::CaptureStderr();
    frame();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("returned an invalid frame (struct_size 40, type 0"),
              std::string::npos);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF) << "type 0 is not allowed: neutral";
    reg = {24, 0x3, 1, 0, to_digital};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &reg), 1);
    frame();
    // With both types allowed by 0x3, the callback's word reaches the game unchanged in place of
    // the sampled one.
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0x1234);
    // Removing it gives one neutral frame, then the local pad.
    button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    frame();
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF & ~0x4000);
}

// 3 is not a valid mode. The case changes it to 2 later, so the one registered callback gives both
// answers.
uint32_t s_policy_answer = 3;
uint32_t policy(const PSXModControllerPolicyQuery*) { return s_policy_answer; }

TEST_F(VirtualPad, PolicyWithAnInvalidAnswerKeepsTheMode) {
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, policy, 1, 1), 1);
    testing::internal::CaptureStderr();
    PsxNetPad pad{};
    ASSERT_EQ(capture_pad_slot_view(0, &pad, 0, 0), 1);
    // The message counts players from 1, while the call takes slot 0.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "quenvar: mod controller policy returned invalid mode 3 (player 1)\n");
    // The mode stays at the analog one the policy was registered with, type 1. The valid answer 2
    // below turns the pad digital, type 0.
    EXPECT_EQ(pad.type, 1);
    s_policy_answer = 2;
    ASSERT_EQ(capture_pad_slot_view(0, &pad, 0, 0), 1);
    EXPECT_EQ(pad.type, 0);
}

}  // namespace
