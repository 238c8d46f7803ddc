// BIOS agreement, the match's sentences and the link rules.
#include <gtest/gtest.h>

#include <string>

#include "netplay/match/bios_agreement.h"
#include "netplay/match/link_rules.h"
#include "netplay/match/match_texts.h"

namespace {

// Two image checksums that differ. The first is the one the refusal sentence below calls
// SCPH-1001.
constexpr uint32_t A = 0x37157331u, B = 0x8D8CB7E4u;

// The member is present, and whether it has an image follows from its checksum: zero means none.
NetplayBiosMember member(uint32_t crc, int capable, int selected = 0, int prefers = 0) {
    return NetplayBiosMember{1, capable, selected, crc != 0, crc, prefers};
}

TEST(BiosSettle, Cases) {
    struct Case {
        const char* what;
        std::vector<NetplayBiosMember> m;
        NetplayBiosSettle expected;
    };
    // This member keeps a matching image and is only marked as not present, so the refusal it
    // causes comes from that mark.
    NetplayBiosMember absent = member(A, 0);
    absent.present = 0;
    // Kind 1 agrees on the image whose checksum is given, kind 0 on the open BIOS, and kind 2
    // refuses. On a refusal first and second are member indexes: for A, A, B they are 0 and 2, the
    // first member and the first whose image differs from it. second is -1 when the trouble is no
    // such pair. One member preferring the image outweighs another selecting the open BIOS.
    const Case cases[] = {
        {"same image, nobody on the open BIOS", {member(A, 1), member(A, 1)}, {1, A, -1, -1}},
        {"same image, one selects the open BIOS", {member(A, 1, 1), member(A, 1)}, {0, 0, -1, -1}},
        {"one insists on the image", {member(A, 1, 1), member(A, 1, 0, 1)}, {1, A, -1, -1}},
        {"A, A, B, not all capable", {member(A, 1), member(A, 0), member(B, 1)}, {2, 0, 0, 2}},
        {"A, A, B, all capable", {member(A, 1), member(A, 1), member(B, 1)}, {0, 0, -1, -1}},
        {"missing member first", {absent, member(A, 0)}, {2, 0, 0, -1}},
        {"no image at all", {member(0, 0)}, {2, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        const NetplayBiosSettle r = netplay_bios_settle(c.m.data(), int(c.m.size()));
        EXPECT_EQ(r.kind, c.expected.kind) << c.what;
        EXPECT_EQ(r.crc, c.expected.crc) << c.what;
        EXPECT_EQ(r.first, c.expected.first) << c.what;
        EXPECT_EQ(r.second, c.expected.second) << c.what;
    }
    // A null list is treated as empty whatever the count says, and no index is named.
    const NetplayBiosSettle none = netplay_bios_settle(nullptr, 3);
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(none.first, -1);
}

TEST(BiosSettle, RefusalSentences) {
    // The middle member cannot use the open BIOS, so two different images cannot be settled and
    // members 0 and 2 are named. A checksum with no known model is printed in hex.
    const NetplayBiosMember m[] = {member(A, 1), member(A, 0), member(0x12345678u, 1)};
    NetplayBiosSettle r = netplay_bios_settle(m, 3);
    char out[256];
    netplay_bios_describe_refusal(&r, m, 3, out, sizeof out);
    EXPECT_STREQ(out, "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has OpenBIOS. "
                      "Use the same BIOS dump.");
    // Without a second member there are no two images to compare, which selects the other
    // sentence.
    r.second = -1;
    netplay_bios_describe_refusal(&r, m, 3, out, sizeof out);
    EXPECT_STREQ(out, "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
    // Only kind 2 is a refusal; for an agreement the text is emptied, so no earlier sentence stays
    // in the buffer.
    r.kind = 1;
    netplay_bios_describe_refusal(&r, m, 3, out, sizeof out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(netplay_bios_describe_refusal(&r, m, 3, nullptr, 4), 0);
}

TEST(BiosSettle, CrcTexts) {
    struct Case {
        const char* text;
        uint32_t value;
    };
    // Blanks and line ends around the text are ignored, but there must be exactly eight hex
    // digits: nine, seven or a trailing x give 0, the value that stands for no image.
    const Case cases[] = {{" 37157331\n", A},  {"\t37157331 \r\n", A}, {"371573310", 0}, {"3715733", 0},
                          {"FF3EEB8C", 0xFF3EEB8Cu}, {"37157331x", 0},   {"", 0},         {nullptr, 0}};
    for (const Case& c : cases) EXPECT_EQ(netplay_bios_parse_crc(c.text), c.value) << (c.text ? c.text : "null");
    char out[16];
    netplay_bios_format_crc(0, out, sizeof out);
    EXPECT_STREQ(out, "");
    // The checksum is padded to eight lower-case digits, so 0xAB gives 000000ab.
    netplay_bios_format_crc(0xAB, out, sizeof out);
    EXPECT_STREQ(out, "000000ab");
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    EXPECT_STREQ(netplay_bios_token(2), "");
}

TEST(MatchTexts, ExitReasons) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_peer_disconnect"),
                 "The match ended: the other player left or stopped responding.");
    // Null means that there is nothing to tell the player, as after an exit chosen from the menu.
    EXPECT_EQ(netplay_exit_reason_text("menu_quit"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

TEST(MatchTexts, StartFailureSentences) {
    struct Case {
        int code, have_core;
        const char* bind;
        int stage, sys_error;
        const char* message;
        const char* expected;
    };
    // For code -3 the stage picks the sentence: 1 for a failed bind, 2 for an unreadable address,
    // 3 for a socket that could not be created. Errors 98, 13 and 99 are the Linux numbers for
    // address in use, permission denied and address not available, and each adds its own advice. A
    // system message holding a control character is left out, and an address without a colon
    // leaves both port and host blank.
    const Case cases[] = {
        {-1, 0, "0.0.0.0:7777", 0, 0, nullptr, "This build has no netplay: it was built without the netplay library."},
        {-3, 1, ":7777", 1, 98, nullptr,
         "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 98). Another program or the operating system "
         "holds that port. Choose another port and start again."},
        {-3, 1, "1.2.3.4:80", 1, 13, nullptr,
         "Netplay could not open UDP port 80 on 1.2.3.4 (system error 13). The operating system does not allow this "
         "port. Choose another port and start again."},
        {-3, 1, "9.9.9.9:1", 1, 99, nullptr,
         "Netplay could not listen on 9.9.9.9 (system error 99). That address is not one of this computer's addresses. "
         "Check the listen address and start again."},
        {-3, 1, "nocolon", 1, 5, "I/O", "Netplay could not open UDP port  on  (system error 5: I/O)."},
        {-3, 1, "h:1", 3, 24, "bad\x01text", "Netplay could not open a network socket (system error 24)."},
        {-3, 1, "junk", 2, 0, nullptr, "Netplay could not start: \"junk\" is not an address and a port to listen on."},
        {-4, 1, "h:1", 0, 0, nullptr, "Netplay could not start the online connection."},
        {-9, 1, "h:1", 0, 0, nullptr, "Netplay could not start (code -9)."},
    };
    for (const Case& c : cases) {
        char out[192];
        netplay_start_failure_text(c.code, c.have_core, c.bind, "peer:1", c.stage, c.sys_error, c.message, out,
                                   sizeof out);
        EXPECT_STREQ(out, c.expected);
    }
    char small[8];
    netplay_start_failure_text(-1, 0, nullptr, nullptr, 0, 0, nullptr, small, sizeof small);
    // Eight bytes hold seven characters and the NUL.
    EXPECT_STREQ(small, "This bu");
    // The Windows socket numbers fall into the same kinds as the Linux ones: 10048 is address in
    // use, 10049 address not available. Any number without advice of its own gives 0.
    EXPECT_EQ(bind_error_kind(10048), 1);
    EXPECT_EQ(bind_error_kind(10049), 3);
    EXPECT_EQ(bind_error_kind(1), 0);
}

TEST(LinkRules, BootMismatchAndTransport) {
    // A start time of 0 means no mismatch, however late it is.
    EXPECT_FALSE(netplay_boot_mismatch_final(0, 5000, 3000));
    // From 0xFFFFFF00 the counter needs 256 ms to wrap, so 3000 is 3256 ms later and past the
    // limit.
    EXPECT_TRUE(netplay_boot_mismatch_final(0xFFFFFF00u, 3000, 3000)) << "modulo 2^32";
    // 2999 ms have passed, one short of the limit.
    EXPECT_FALSE(netplay_boot_mismatch_final(1000, 3999, 3000));
    EXPECT_EQ(psx_transport_decide(2, 1, 0, 0, 0, 0, 1), -1);
    EXPECT_EQ(psx_transport_decide(1, 1, 0, 0, 0, 0, 1), 2);
    // Only the last argument differs from the call above: with 1 the answer is 2, with 0 it is -1.
    EXPECT_EQ(psx_transport_decide(1, 1, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(psx_transport_decide(1, 0, 1, 0, 0, 0, 1), 0);
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 1, 0, 0, 1), -1);
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 0, 1, 1, 1), 0);
    EXPECT_EQ(psx_transport_decide(1, 0, 0, 0, 0, 0, 1), 1);
    // With the first argument 0 the answer is 0, where the otherwise equal call above with 1 gives
    // 1.
    EXPECT_EQ(psx_transport_decide(0, 0, 0, 0, 0, 0, 1), 0);
}

TEST(LinkRules, IceHubSeatMap) {
    // err starts at -1, so the 0 expected after a success must have been written by the call.
    int32_t slots[8], err = -1;
    const int32_t two[] = {0, 1};
    // Without a table, slot n stands for connection n - 1 here, so connections 0 and 1 land in
    // slots 1 and 2.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, two, 2, slots, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(slots[0], 1);
    EXPECT_EQ(slots[1], 2);
    // With one connection listed, slot 2 is left without any, which is error 4.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, two, 1, slots, &err), -1);
    EXPECT_EQ(err, 4);
    const int32_t same[] = {1, 1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 3, 1, same, 2, slots, &err), -1);
    EXPECT_EQ(err, 3);
    // A table is announced but the pointer is null, so the call fails before any mapping.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 3, 1, two, 2, slots, &err), -1);
    EXPECT_EQ(err, 1);
    // With a table, each connection is looked up by value and its index is the slot: 6 stands at
    // index 2 and 5 at index 1. The -1 belongs to the local slot 0, which needs no connection.
    const int32_t table[] = {-1, 5, 6};
    const int32_t by_seat[] = {6, 5};
    EXPECT_EQ(psx_ice_hub_map_seats(table, 1, 3, 0, by_seat, 2, slots, &err), 0);
    EXPECT_EQ(slots[0], 2);
    EXPECT_EQ(slots[1], 1);
    const int32_t negative[] = {-1};
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 2, 1, negative, 1, slots, &err), -1);
    EXPECT_EQ(err, 2);
    EXPECT_STREQ(psx_ice_hub_map_error_text(4), "a session slot has no connection");
    // A code past the last known error still gives a text and not null.
    EXPECT_STREQ(psx_ice_hub_map_error_text(5), "unknown");
}

}  // namespace
