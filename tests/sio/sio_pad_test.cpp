// The pad protocol byte by byte: digital and analog polls, configuration mode and its commands,
// the legacy answers, pending type changes under the analog lock, the rumble map and the JogCon.
#include "sio_test_support.h"

using namespace sio_test;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs each test against a freshly initialised port with one digital pad on slot 0. The tests set
// the pad's state through the host-side setters, then send whole command transfers and check the
// answers. Each transfer starts with a fresh selection and ends with a deselect, so whatever
// carries over from one to the next (configuration mode, lock, motor map, dial position) is state
// the pad keeps.
class SioPad : public ::testing::Test {
protected:
    void SetUp() override {
        sio_init();
        sio_set_legacy_cfg(0);
        sio_set_pad_connected(0, 1);
        sio_set_pad_state_slot(0, 0xBEEF);
        // Distinct values, set even though the pad starts digital: configuration mode reports the
        // sticks anyway, and a swapped pair would show.
        sio_set_pad_sticks(0, 0x11, 0x22, 0x33, 0x44);
    }
    static std::vector<Answer> pad(const Bytes& bytes) { return transfer(0, bytes); }
    // The fourth byte is the parameter: 1 enters, 0 leaves. Five bytes are enough here even for an
    // analog pad, because the parameter has been sent by then.
    static void enter_config() { pad({0x01, 0x43, 0x00, 0x01, 0x00}); }
    static void exit_config() { pad({0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}); }
    // Nine bytes cover the longest reply: address, id, 0x5A, two button bytes and four more. The
    // id is therefore at index 1.
    static Bytes poll8() { return rx_of(pad({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0})); }
};

TEST_F(SioPad, DigitalPollAnswersButtonsAndWithholdsLastAck) {
    const auto a = pad({0x01, 0x42, 0x00, 0x00, 0x00});
    // The button word goes low byte first: 0xBEEF arrives as 0xEF, 0xBE.
    EXPECT_EQ(rx_of(a), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
    expect_acks_until_last(a);
    // A byte past the reply gets no answer.
    select(0);
    for (uint8_t b : {0x01, 0x42, 0x00, 0x00, 0x00}) exchange(b);
    EXPECT_EQ(exchange(0x00), (Answer{0xFF, false}));
    deselect();
}

TEST_F(SioPad, AnalogPollSendsRightStickFirst) {
    sio_set_pad_analog(0, 1, 0x11, 0x22, 0x33, 0x44);
    const auto a = pad({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(a), (Bytes{0xFF, 0x73, 0x5A, 0xEF, 0xBE, 0x33, 0x44, 0x11, 0x22}));
    expect_acks_until_last(a);
}

TEST_F(SioPad, SecondPortAndUnknownCommandsNeverAnswer) {
    // A pad that is present also returns 0xFF to the address byte, so only the missing acknowledge
    // shows that nobody answered.
    EXPECT_EQ(transfer(1, {0x01})[0], (Answer{0xFF, false}));
    const auto a = pad({0x01, 0x99, 0x00});
    EXPECT_EQ(a[1], (Answer{0xFF, false}));
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(pad({0x01})[0], (Answer{0xFF, false}));
}

TEST_F(SioPad, ConfigModeGivesF3WithSticksEvenForDigital) {
    enter_config();
    EXPECT_EQ(poll8(), (Bytes{0xFF, 0xF3, 0x5A, 0xEF, 0xBE, 0x33, 0x44, 0x11, 0x22}));
    exit_config();
    EXPECT_EQ(rx_of(pad({0x01, 0x42, 0, 0, 0})), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
}

TEST_F(SioPad, ConfigCommandAnswers) {
    struct Case {
        int type;
        uint8_t cmd;
        Bytes reply;  // what follows the address byte's FF
    } cases[] = {
        {1, 0x45, {0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}},
        {0, 0x45, {0xF3, 0x5A, 0x03, 0x00, 0x01, 0x02, 0x01, 0x00}},
        {2, 0x45, {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00}},
        {1, 0x46, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
        {1, 0x47, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
        {1, 0x4C, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
        {1, 0x4D, {0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {1, 0x44, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0}},
        {1, 0x4F, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The loop never leaves configuration mode, so each case has to start the port and pad
        // afresh.
        SetUp();
        sio_set_pad_type(0, c.type, 0x80, 0x80, 0x80, 0x80);
        enter_config();
        // 0x44 with parameter 0 keeps the type digital; send zeros everywhere so nothing changes.
        const auto a = pad({0x01, c.cmd, 0, 0, 0, 0, 0, 0, 0});
        Bytes expect = {0xFF};
        expect.insert(expect.end(), c.reply.begin(), c.reply.end());
        EXPECT_EQ(rx_of(a), expect) << "type " << c.type << " cmd " << std::hex << int(c.cmd);
        expect_acks_until_last(a);
    }
}

TEST_F(SioPad, ConfigCommandsNeedConfigModeUnlessLegacy) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(pad({0x01, 0x45, 0x00})[1], (Answer{0xFF, false}));
    sio_set_legacy_cfg(1);
    const auto a = pad({0x01, 0x45, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(a), (Bytes{0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}));
    // With the legacy answers 0x43 never enters configuration mode.
    EXPECT_EQ(rx_of(pad({0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0})),
              (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    // An id of 0x73 rather than 0xF3 shows that the 0x43 above left the pad in normal mode.
    EXPECT_EQ(poll8()[1], 0x73);
    sio_set_pad_config_capable(0, 0);
    EXPECT_EQ(pad({0x01, 0x45, 0x00})[1], (Answer{0xFF, false}));
}

TEST_F(SioPad, Command44SwitchesAnalogModeAndLocks) {
    enter_config();
    pad({0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});  // analog on, locked
    exit_config();
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(poll8()[1], 0x73);

    // A host request to go digital waits while the game holds the lock...
    sio_request_pad_type(0, 0);
    EXPECT_EQ(poll8()[1], 0x73);
    // ...but a change across the NeGcon boundary is taken even then.
    sio_request_pad_type(0, 3);
    EXPECT_EQ(rx_of(pad({0x01, 0x42, 0, 0, 0, 0, 0, 0, 0}))[1], 0x23);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
    sio_request_pad_type(0, 0);
    // The NeGcon change released the lock, so the same digital request that had to wait before now
    // takes effect.
    EXPECT_EQ(rx_of(pad({0x01, 0x42, 0, 0, 0}))[1], 0x41);
}

TEST_F(SioPad, RumbleFollowsTheMotorMap) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    // Nonzero start values, so the zeros below must have been written by the call.
    uint8_t small = 9, large = 9;
    pad({0x01, 0x42, 0x00, 0x77, 0x88, 0, 0, 0, 0});
    sio_get_pad_rumble(0, &small, &large);
    EXPECT_EQ(small, 0) << "the initial all-0xFF map drives no motor";
    EXPECT_EQ(large, 0);

    enter_config();
    // Each position in the map stands for a poll byte from the fourth on; 0x00 there drives the
    // small motor, 0x01 the large one and 0xFF none. So the next poll's 0x77 goes to small and
    // 0x88 to large.
    pad({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    // 0x4D reads the map back.
    EXPECT_EQ(rx_of(pad({0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF})),
              (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    exit_config();
    pad({0x01, 0x42, 0x00, 0x77, 0x88, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x77);
    EXPECT_EQ(small, 0x77);
    EXPECT_EQ(large, 0x88);
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
}

TEST_F(SioPad, JogConReportsDirectionAgainstPreviousPoll) {
    sio_set_pad_type(0, 2, 0x90, 0x80, 0x80, 0x80);
    Bytes r = poll8();
    EXPECT_EQ(r[1], 0xE3);
    EXPECT_EQ(r[5], 0x10);  // dial 0x90 - 0x80
    EXPECT_EQ(r[6], 0x00);
    EXPECT_EQ(r[7] & 3, 1) << "moved right of the previous poll (0)";
    // Each poll becomes the reference for the next, so repeating it with the dial still at 0x10
    // reports no movement.
    EXPECT_EQ(poll8()[7] & 3, 0) << "unchanged";
    sio_set_pad_sticks(0, 0x70, 0x80, 0x80, 0x80);
    r = poll8();
    // The dial is a signed 16-bit value, low byte first: 0x70 - 0x80 = -0x10 = 0xFFF0, sent as
    // 0xF0, 0xFF. That is below the previous 0x10, so the direction becomes 2.
    EXPECT_EQ(r[5], 0xF0);
    EXPECT_EQ(r[6], 0xFF);
    EXPECT_EQ(r[7] & 3, 2);
}

TEST_F(SioPad, NetPadRecordReachesThePad) {
    const PsxNetPad in{0xFFF7, {0x10, 0x20, 0x30, 0x40}, 1, 1};
    psx_pad_apply_to_sio(0, &in);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
    EXPECT_EQ(poll8(), (Bytes{0xFF, 0x73, 0x5A, 0xF7, 0xFF, 0x30, 0x40, 0x10, 0x20}));
    psx_pad_apply_to_sio(1, &in);  // other ports are not there
    // Buttons are active low, so 0xFFFF means nothing is held.
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
}

}  // namespace
