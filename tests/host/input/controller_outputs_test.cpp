// Player 1's controller outputs through a fake haptic and rumble device: the JogCon motor command as
// constant and spring forces (inversion, stop, the player switch, a spring-only wheel) and the
// gamepad rumble from the pad's motors with a mod's pulse, all driven by a guest's SIO commands.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/input/controller_outputs.h"
#include "host/input/input_config.h"
#include "host/present/video_state.h"
#include "mod_system/services/presentation_setters.h"
#include "sio/sio_test_support.h"

using namespace QuenvarV4;

namespace {

// What an effect held at the moment it was run, copied out because a later update overwrites the
// stored effect.
struct Played {
    int id;
    int type;
    int32_t value;  // constant level or spring coefficient
};

// Records the calls the code under test makes. A test sets features to choose the kind of wheel,
// and rumble_rc to make rumble calls fail.
struct FakeDevice {
    unsigned features = SDL_HAPTIC_CONSTANT | SDL_HAPTIC_SPRING;
    int next_id = 0;
    std::vector<Played> runs;
    std::vector<int> stops;
    int stop_alls = 0, closes = 0;
    std::vector<std::pair<uint16_t, uint16_t>> rumbles;
    int rumble_rc = 0;
};
// The device table holds plain functions without a context argument, so they reach the current
// test's record through this pointer.
FakeDevice* s_fake = nullptr;
// A marker that only has to be non-null. The fake functions never look behind it.
SDL_Haptic* const kHaptic = reinterpret_cast<SDL_Haptic*>(0x1234);
// Indexed by effect id. This holds because fake_new adds one element for each id it hands out, and
// both start from zero in each test.
std::vector<SDL_HapticEffect> s_effects;

int fake_ready() { return 1; }
SDL_Haptic* fake_open(SDL_Joystick*) { return kHaptic; }
unsigned fake_features(SDL_Haptic*) { return s_fake->features; }
int fake_new(SDL_Haptic*, SDL_HapticEffect* e) {
    s_effects.push_back(*e);
    return s_fake->next_id++;
}
int fake_update(SDL_Haptic*, int id, SDL_HapticEffect* e) {
    s_effects[id] = *e;
    return 0;
}
int fake_run(SDL_Haptic*, int id, uint32_t) {
    const SDL_HapticEffect& e = s_effects[id];
    // SDL_HapticEffect is a union, so the type decides which member may be read: the level for a
    // constant force, a coefficient for the spring.
    s_fake->runs.push_back({id, e.type, e.type == SDL_HAPTIC_CONSTANT ? e.constant.level : e.condition.right_coeff[0]});
    return 0;
}
int fake_stop(SDL_Haptic*, int id) {
    s_fake->stops.push_back(id);
    return 0;
}
int fake_stop_all(SDL_Haptic*) {
    ++s_fake->stop_alls;
    return 0;
}
void fake_close(SDL_Haptic*) { ++s_fake->closes; }
int fake_rumble(SDL_GameController*, uint16_t low, uint16_t high, uint32_t) {
    s_fake->rumbles.push_back({low, high});
    return s_fake->rumble_rc;
}
const char* fake_error() { return "not supported"; }

// Positional, so the order must match the members of ControllerOutputDevice.
const ControllerOutputDevice kFake{fake_ready, fake_open,     fake_features, fake_new,    fake_update, fake_run,
                                   fake_stop,  fake_stop_all, fake_close,    fake_rumble, fake_error};

using Bytes = std::vector<uint8_t>;

class ControllerOutputs : public ::testing::Test {
protected:
    FakeDevice fake;
    int device = -1;
    SDL_GameController* pad = nullptr;

    // The dummy video driver is chosen before SDL starts, so the suite needs no display.
    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER); }

    // The fake is in place before any output can be sent, and the trace variable is set before the
    // environment is read again. The pad is a virtual SDL controller with 6 axes, 15 buttons and
    // no hat, so no hardware is needed.
    void SetUp() override {
        s_fake = &fake;
        s_effects.clear();
        controller_output_set_device(&kFake);
        ::setenv("PSX_RUMBLE_TRACE", "1", 1);
        controller_output_reread_environment();
        g_headless = false;
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        ASSERT_GE(device, 0) << SDL_GetError();
        pad = SDL_GameControllerOpen(device);
        ASSERT_NE(pad, nullptr) << SDL_GetError();
        g_players[0] = PlayerInput{};
        g_players[0].device_kind = kDeviceGamepad;
        g_players[0].gamepad = pad;
        g_jogcon_ffb = true;
        g_jogcon_ffb_invert = false;
        g_mod_rumble = PsxModRumble{};
        sio_init();
        sio_set_legacy_cfg(0);
        sio_set_pad_connected(0, 1);
    }
    // The order matters: force feedback is closed while the player still holds its haptic handle
    // and the fake table is still installed, and the controller is closed before its virtual
    // device is detached.
    void TearDown() override {
        psx_jogcon_ffb_close();
        g_players[0] = PlayerInput{};
        if (pad) SDL_GameControllerClose(pad);
        SDL_JoystickDetachVirtual(device);
        controller_output_set_device(nullptr);
        ::unsetenv("PSX_RUMBLE_TRACE");
        controller_output_reread_environment();
    }

    // The guest maps motor byte 0 and sends one motor byte in its next poll.
    static void map_motors(const Bytes& map) {
        // Motors can be mapped only in the pad's configuration mode, which command 0x43 enters
        // with 1 and leaves with 0. Command 0x4D in between says which motor each poll byte
        // drives, 0xFF meaning none.
        sio_test::transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
        Bytes cmd{0x01, 0x4D, 0x00};
        cmd.insert(cmd.end(), map.begin(), map.end());
        sio_test::transfer(0, cmd);
        sio_test::transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    }
    static void poll_with(uint8_t b0, uint8_t b1) { sio_test::transfer(0, {0x01, 0x42, 0x00, b0, b1, 0, 0, 0, 0}); }
    // The command sits in the high four bits and the strength in the low four, so command 3 with
    // strength 1 is sent as 0x31. A strength above 15 would spill into the command.
    void jogcon_motor(uint8_t command, uint8_t strength) { poll_with(uint8_t(command << 4 | strength), 0); }
    // Maps only the first poll byte, the one jogcon_motor fills.
    void wheel() {
        sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
        map_motors({0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    // Runs one output update and returns what it printed. Stdout captures cannot be nested, so a
    // test must not call this inside a stdout capture of its own; a stderr capture is fine.
    std::string frame() {
        ::testing::internal::CaptureStdout();
        update_controller_rumble();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(ControllerOutputs, JogConCommandsBecomeConstantAndSpringForces) {
    wheel();
    jogcon_motor(1, 15);
    // The device is opened by the first update, not by wheel(), so the announcement and the first
    // trace line both appear here. Full strength, 15 of 15, gives the full level of 32767.
    const std::string first = frame();
    EXPECT_NE(first.find("quenvar runtime: EXPERIMENTAL JogCon force feedback on slot 1 (constant yes, spring yes)"),
              std::string::npos);
    EXPECT_NE(first.find("quenvar ffb: slot=1 jogcon cmd=1 strength=15 constant=32767 spring=0 host=wheel"),
              std::string::npos);
    ASSERT_EQ(fake.runs.size(), 1u);
    EXPECT_EQ(fake.runs[0].type, SDL_HAPTIC_CONSTANT);
    EXPECT_EQ(fake.runs[0].value, 32767);
    EXPECT_EQ(s_effects[0].constant.length, 120u);

    // The guest sends nothing new: the next update applies the switch to the command it already
    // holds and turns the sign around.
    g_jogcon_ffb_invert = true;
    frame();
    EXPECT_EQ(fake.runs.back().value, -32767);
    g_jogcon_ffb_invert = false;

    // Strength 1 gives 1 * 32767 / 15 = 2184, rounded down. The runs are cleared first so that
    // only this update's effects are counted.
    jogcon_motor(3, 1);
    fake.runs.clear();
    const std::string spring = frame();
    ASSERT_EQ(fake.runs.size(), 1u) << "a spring command stops the constant force and runs no constant effect";
    EXPECT_EQ(fake.runs[0].type, SDL_HAPTIC_SPRING);
    EXPECT_EQ(fake.runs[0].value, 2184);
    EXPECT_NE(spring.find("constant=0 spring=2184"), std::string::npos);
    // The spring force is kept in the upper 16 bits; the constant force is 0 here and adds
    // nothing.
    EXPECT_EQ(g_players[0].last_forces, 2184u << 16);

    jogcon_motor(3, 0);
    const int stops = fake.stop_alls;
    frame();
    EXPECT_EQ(fake.stop_alls, stops + 1) << "strength 0 stops every playing effect";
    EXPECT_EQ(g_players[0].last_forces, 0u);
    EXPECT_EQ(g_players[0].forces_playing, 0u);
}

TEST_F(ControllerOutputs, PlayerSwitchStopsAtOnceAndReportsChangesOnly) {
    wheel();
    jogcon_motor(2, 8);
    frame();
    ASSERT_EQ(g_players[0].forces_playing, 1u);
    // Command 2 pushes the opposite way to command 1: 8 * 32767 / 15 = 17475, made negative.
    EXPECT_EQ(fake.runs.back().value, -(8 * 32767 / 15));
    ::testing::internal::CaptureStdout();
    psx_jogcon_ffb_set_player_enabled(0);
    // Repeating the same setting prints nothing and stops nothing more. The single stop below came
    // without an update in between.
    psx_jogcon_ffb_set_player_enabled(0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "quenvar: EXPERIMENTAL JogCon wheel force feedback off (player setting)\n");
    EXPECT_EQ(fake.stop_alls, 1);
    EXPECT_EQ(g_players[0].forces_playing, 0u);
    // The guest's command still stands, yet an update starts no effect while the player has the
    // feature off.
    fake.runs.clear();
    frame();
    EXPECT_TRUE(fake.runs.empty());
    EXPECT_EQ(psx_jogcon_ffb_player_enabled(), 0);
}

TEST_F(ControllerOutputs, SpringOnlyWheelOpensAndIgnoresConstantCommands) {
    // Set before the first update, because the features are read when the device is opened.
    fake.features = SDL_HAPTIC_SPRING;
    wheel();
    jogcon_motor(1, 15);
    const std::string out = frame();
    EXPECT_NE(out.find("(constant no, spring yes)"), std::string::npos);
    EXPECT_TRUE(fake.runs.empty());
    // Closing also clears the mark that an open was tried. Without that the next update would not
    // open the device again with the changed features.
    psx_jogcon_ffb_close();
    EXPECT_EQ(fake.closes, 1);
    EXPECT_FALSE(g_players[0].haptic_open_tried);
    fake.features = 0;  // neither effect: the device is closed again and nothing is printed
    const std::string none = frame();
    EXPECT_EQ(none.find("EXPERIMENTAL"), std::string::npos);
    EXPECT_EQ(fake.closes, 2);
    EXPECT_EQ(g_players[0].haptic.device, nullptr);
}

TEST_F(ControllerOutputs, RumbleFollowsTheMotorsAndAModPulse) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    map_motors({0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    poll_with(0x01, 0x40);
    std::string out = frame();
    ASSERT_EQ(fake.rumbles.size(), 1u);
    // The large motor's byte is multiplied by 257, which stretches 0 to 255 over 0 to 65535: 0x40
    // becomes 16448. The small motor is only on or off, so 1 gives the full 65535.
    EXPECT_EQ(fake.rumbles[0], (std::pair<uint16_t, uint16_t>{0x40 * 257, 65535}));
    EXPECT_NE(out.find("quenvar rumble: slot=1 small=1 large=64\n"), std::string::npos);
    poll_with(0x00, 0x00);
    out = frame();
    ASSERT_EQ(fake.rumbles.size(), 2u) << "a change to silence is sent once";
    EXPECT_EQ(fake.rumbles[1], (std::pair<uint16_t, uint16_t>{0, 0}));
    frame();
    EXPECT_EQ(fake.rumbles.size(), 2u) << "silence that holds is not resent";

    // The pulse is stamped with the current VBlank count, from which its length is measured. The
    // guest's motors are silent here, so the rumble comes from the pulse alone.
    g_mod_rumble = PsxModRumble{1, 0x90, 1, g_rumble_vblank};
    frame();
    EXPECT_EQ(fake.rumbles.back(), (std::pair<uint16_t, uint16_t>{0x90 * 257, 65535}));
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_EQ(fake.rumbles.back(), (std::pair<uint16_t, uint16_t>{0, 0})) << "the pulse lasts seven VBlanks";

    // A plugin's request through the setter covers the eight VBlank counts from its stamp on; the
    // stamp's own present ran before the request, so the next seven presents feel it.
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 0x40), 1);
    int held = 0;
    // Twelve updates outlast the pulse, so the count shows its length and the check after the loop
    // shows that it ends in silence.
    for (int i = 0; i < 12; ++i) {
        frame();
        if (fake.rumbles.back() == std::pair<uint16_t, uint16_t>{0x40 * 257, 65535}) ++held;
    }
    EXPECT_EQ(held, 7);
    EXPECT_EQ(fake.rumbles.back(), (std::pair<uint16_t, uint16_t>{0, 0}));

    fake.rumble_rc = -1;
    // Turning the small motor on is a change, so a rumble call is made and fails. Two updates
    // follow, but the refusal is reported once.
    poll_with(0x01, 0x00);
    ::testing::internal::CaptureStderr();
    frame();
    frame();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "quenvar runtime: controller for slot 1 rejected rumble: not supported\n");
}

}  // namespace
