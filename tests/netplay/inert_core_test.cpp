// This build's netplay core and lobby client: the answers that mean "off", and the few real functions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "netplay/core/lobby_client.h"
#include "netplay/core/netplay_core.h"

namespace {

TEST(InertCore, NormalisingPadsSnapsTheDeadZoneByType) {
    struct Case {
        uint8_t type;
        uint8_t in[4];
        uint8_t out_type;
        uint8_t out[4];
    };
    // A stick value from 105 to 151, less than 24 from the centre at 128, snaps to 128, while 104
    // and 152 stay. An unknown type such as 7 becomes type 0 with all four axes centred.
    const Case cases[] = {
        {1, {104, 105, 151, 152}, 1, {104, 128, 128, 152}},
        {2, {0, 128, 140, 255}, 2, {0, 128, 128, 255}},
        {3, {110, 110, 140, 20}, 3, {128, 110, 140, 20}},  // the NeGcon snaps only its twist
        {0, {1, 2, 3, 4}, 0, {0x80, 0x80, 0x80, 0x80}},
        {7, {1, 2, 3, 4}, 0, {0x80, 0x80, 0x80, 0x80}},
    };
    for (const Case& c : cases) {
        // valid goes in as 0 and must come out as 1 for every type, unknown ones included, while
        // the buttons pass through unchanged.
        PsxNetPad pad{0x1234, {c.in[0], c.in[1], c.in[2], c.in[3]}, c.type, 0};
        psx_netplay_normalize_pad(&pad);
        EXPECT_EQ(pad.type, c.out_type) << int(c.type);
        EXPECT_EQ(std::memcmp(pad.analog, c.out, 4), 0) << int(c.type);
        EXPECT_EQ(pad.valid, 1);
        EXPECT_EQ(pad.buttons, 0x1234);
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(InertCore, AnswersOff) {
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_local_port(), -1);
    // Admission is always granted, so a loop waiting for it does not hang when netplay is off.
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    // The same -1 is the code that the start failure text turns into the sentence about a missing
    // library.
    EXPECT_EQ(psx_netplay_start(&cfg), -1);
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    // Pad bits are active low, so 0xFFFF means that nothing is pressed. The zero the variable
    // started with would have meant every button held.
    EXPECT_EQ(buttons, 0xFFFF);
    uint32_t a = 5, b = 6, c = 7, d = 8;
    EXPECT_EQ(psx_netplay_local_view(320, 240, &a, &b, &c, &d), 0);
    // 5 + 6 + 7 + 8 = 26, the values the variables started with.
    EXPECT_EQ(a + b + c + d, 26u) << "out-pointers untouched";
}

TEST(InertCore, TextsAreCutToTheirBuffers) {
    char stall[8];
    uint32_t sim = 9;
    int32_t lead = 9;
    // Filling the buffer with x makes a missing terminator visible in the comparisons below.
    std::memset(stall, 'x', sizeof stall);
    // A size of 2 leaves room for one character and the NUL, although the array itself has 8
    // bytes: the size passed in is the limit.
    psx_netplay_admit_wait_info(stall, 2, &sim, &lead);
    EXPECT_STREQ(stall, "o");
    EXPECT_EQ(sim, 0u);
    EXPECT_EQ(lead, 0);
    // With one byte only the NUL fits, and either number may be left out by passing null.
    psx_netplay_admit_wait_info(stall, 1, nullptr, nullptr);
    EXPECT_STREQ(stall, "");
    char diag[16];
    psx_netplay_link_diag(diag, sizeof diag);
    EXPECT_STREQ(diag, "off");
    psx_netplay_link_diag(nullptr, 4);
}

TEST(InertCore, PresentDigestCopyForgetsWhereTheGuestStopped) {
    CPUState src;
    // Every byte is nonzero, so the pc in the source is 0x11111111 and the zero expected in the
    // copy cannot come from there.
    std::memset(&src, 0x11, sizeof src);
    CPUState dst;
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[31], src.gpr[31]);
    EXPECT_EQ(dst.hi, src.hi);
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);
}

TEST(LobbyClient, NotConnectedAndOffersNothing) {
    EXPECT_EQ(psx_lobby_handoff_active(), 0);
    EXPECT_EQ(psx_lobby_match_caps()->active, 0u);
    EXPECT_EQ(psx_lobby_join_info()[0], 0u);
    EXPECT_EQ(psx_lobby_join_info()[88], 0u);
    EXPECT_STREQ(psx_lobby_game_version(), "0.1.1");
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
    // Seats run from 0, so 7 is the last valid one and 8 the first refused.
    EXPECT_EQ(psx_lobby_seat_valid(7), 1);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    char out[64];
    // A failed call still fills the buffer, with a reason that can be shown to the player.
    EXPECT_EQ(psx_lobby_replay_room(nullptr, out, sizeof out), -1);
    EXPECT_STREQ(out, "this build has no lobby client");
    char token[9];
    uint32_t crc = 7;
    char message[8] = "x";
    // "openbios" has eight letters and needs nine bytes with its NUL, so a size of 8 is refused
    // and 9 is the least that works.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, message, sizeof message), -1);
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 9, &crc, message, sizeof message), 0);
    EXPECT_STREQ(token, "openbios");
    // The checksum started as 7 and the message as "x"; success overwrites both, with 0 for the
    // open BIOS and an empty text.
    EXPECT_EQ(crc, 0u);
    EXPECT_STREQ(message, "");
    psx_lobby_pump();
    psx_lobby_disconnect();
}

TEST(LobbyClient, DefaultUrlTakesTheVariable) {
    unsetenv("PSX_NET_LOBBY_URL");
    // Copied into a string, so the comparison after the variable has changed does not depend on
    // the returned pointer.
    const std::string url = psx_lobby_default_url();
    EXPECT_EQ(url.rfind("ws://", 0), 0u);
    EXPECT_EQ(url.substr(url.size() - 5), ":8765");
    // An empty variable counts as unset and gives the built-in address.
    setenv("PSX_NET_LOBBY_URL", "", 1);
    EXPECT_EQ(std::string(psx_lobby_default_url()), url);
    setenv("PSX_NET_LOBBY_URL", "ws://lobby.example:1", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://lobby.example:1");
    // The environment belongs to the whole process, so the variable must not outlive this test.
    unsetenv("PSX_NET_LOBBY_URL");
}

}  // namespace
