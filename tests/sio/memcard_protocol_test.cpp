// The memory-card protocol byte by byte over real card files: read, write, identification, FLAG,
// checksums, out-of-range sectors, empty slots, deselects, switching ports while selected, and bytes
// sent with no port selected.
#include "sio_test_support.h"

#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "sio/memcard.h"

using namespace sio_test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_cmd(uint16_t sector) {
    Bytes b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    b.resize(140, 0x00);
    return b;
}

Bytes write_cmd(uint16_t sector, const Bytes& data, int checksum_delta = 0) {
    Bytes b = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    uint8_t x = uint8_t((sector >> 8) ^ sector);
    for (uint8_t d : data) {
        x ^= d;
        b.push_back(d);
    }
    b.push_back(uint8_t(x + checksum_delta));
    b.resize(b.size() + 3, 0x00);
    return b;
}

Bytes pattern(uint8_t seed) {
    Bytes d(128);
    for (int i = 0; i < 128; ++i) d[i] = uint8_t(seed + i * 7);
    return d;
}

using MemcardProtocol = CardFixture;

TEST_F(MemcardProtocol, IdentificationAnswers) {
    const auto a = transfer(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(a), (Bytes{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    expect_acks_until_last(a);
}

TEST_F(MemcardProtocol, WriteThenReadBack) {
    const Bytes data = pattern(3);
    const auto w = transfer(0, write_cmd(0x0123, data));
    ASSERT_EQ(w.size(), 138u);
    Bytes expect = {0xFF, 0x08, 0x5A, 0x5D, 0x00, 0x01, 0x23};  // MSB after the LSB, LSB after data 0
    expect.resize(7 + 127, 0x00);
    expect.insert(expect.end(), {0x00, 0x5C, 0x5D, 0x47});
    EXPECT_EQ(rx_of(w), expect);
    expect_acks_until_last(w);
    // The sector reaches the card file within a second of the write's end: another process reads it
    // there.
    const std::string path = dir.file("card1.mcd");
    const pid_t child = ::fork();
    if (child == 0) {
        // No allocation here: the card writer's thread of the parent does not exist in this child.
        static uint8_t file[131073];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
        do {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const ssize_t n = fd >= 0 ? ::read(fd, file, sizeof file) : -1;
            if (fd >= 0) ::close(fd);
            if (n == 131072 && std::equal(data.begin(), data.end(), file + 0x123 * 128)) ::_exit(0);
            ::usleep(5000);
        } while (std::chrono::steady_clock::now() < end);
        ::_exit(1);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto r = transfer(0, read_cmd(0x0123));
    ASSERT_EQ(r.size(), 140u);
    const Bytes rx = rx_of(r);
    const Bytes head = {0xFF, 0x00, 0x5A, 0x5D, 0x00, 0x00, 0x5C, 0x5D, 0x01, 0x23};
    EXPECT_EQ(Bytes(rx.begin(), rx.begin() + 10), head) << "FLAG is 0 after the first write";
    EXPECT_EQ(Bytes(rx.begin() + 10, rx.begin() + 138), data);
    uint8_t x = 0x01 ^ 0x23;
    for (uint8_t d : data) x ^= d;
    EXPECT_EQ(r[138].rx, x);
    EXPECT_EQ(r[139].rx, 0x47);
    expect_acks_until_last(r);
}

TEST_F(MemcardProtocol, FlagIsPerSlot) {
    transfer(0, write_cmd(0x0040, pattern(1)));
    EXPECT_EQ(transfer(0, {0x81, 0x53, 0})[1].rx, 0x00);
    EXPECT_EQ(transfer(1, {0x81, 0x53, 0})[1].rx, 0x08) << "the other slot was never written";
}

TEST_F(MemcardProtocol, SectorLimitsAndBadChecksum) {
    EXPECT_EQ(transfer(0, write_cmd(0x03FF, pattern(9))).back().rx, 0x47);
    uint8_t image[MEMCARD_IMAGE_BYTES];
    ASSERT_EQ(memcard_export_raw(0, image), 0);
    EXPECT_EQ(Bytes(image + 0x3FF * 128, image + 0x400 * 128), pattern(9));

    EXPECT_EQ(transfer(0, write_cmd(0x0400, pattern(5))).back().rx, 0xFF);
    uint8_t after[MEMCARD_IMAGE_BYTES];
    memcard_export_raw(0, after);
    EXPECT_EQ(0, std::memcmp(image, after, sizeof image)) << "an out-of-range write stores nothing";

    EXPECT_EQ(transfer(0, write_cmd(0x0041, pattern(5), 1)).back().rx, 0x4E);
    memcard_export_raw(0, after);
    EXPECT_EQ(0, std::memcmp(image, after, sizeof image)) << "a bad checksum stores nothing";

    const auto r = transfer(0, read_cmd(0x0400));
    for (int i = 10; i < 138; ++i) ASSERT_EQ(r[i].rx, 0xFF) << i;
    EXPECT_EQ(r[138].rx, uint8_t(0x04 ^ 0x00));  // 128 bytes of 0xFF cancel out
    EXPECT_EQ(r[139], (Answer{0xFF, false}));
}

TEST_F(MemcardProtocol, EmptySlotAndUnknownCommand) {
    memcard_rebind_path(1, "");
    const auto a = transfer(1, {0x81, 0x52, 0x00});
    EXPECT_EQ(a[0], (Answer{0xFF, false}));
    EXPECT_EQ(a[1], (Answer{0xFF, false}));
    const auto b = transfer(0, {0x81, 0x51, 0x00});
    EXPECT_EQ(b[1], (Answer{0xFF, false}));
}

TEST_F(MemcardProtocol, DeselectDropsTheTransfer) {
    select(0);
    for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00}) exchange(b);
    EXPECT_EQ(sio_card_protocol_active(), 1);
    deselect();
    EXPECT_EQ(sio_card_protocol_active(), 0);
    // The next selection must start again with the address byte.
    EXPECT_EQ(transfer(0, {0x00})[0], (Answer{0xFF, false}));
    EXPECT_EQ(transfer(0, {0x81, 0x53})[1], (Answer{0x08, true}));
}

// With the transmitter on but no port selected, no device listens: a whole write command changes no
// card, and stray address bytes leave nothing the next selection would run into.
TEST_F(MemcardProtocol, NoDeviceListensWithoutSelect) {
    uint8_t before[MEMCARD_IMAGE_BYTES], after[MEMCARD_IMAGE_BYTES];
    ASSERT_EQ(memcard_export_raw(0, before), 0);
    sio_write(kCtrl, 0x1001);
    for (uint8_t b : write_cmd(0x0050, pattern(4))) ASSERT_EQ(exchange(b), (Answer{0xFF, false}));
    ASSERT_EQ(memcard_export_raw(0, after), 0);
    EXPECT_EQ(0, std::memcmp(before, after, sizeof before));

    struct Case {
        uint8_t stray;
        std::vector<uint8_t> then;
        size_t check;
        Answer expect;
    };
    const Case cases[] = {
        {0x81, write_cmd(0x0051, pattern(6)), 137, {0x47, false}},  // the write ends well
        {0x01, {0x01, 0x42, 0x00, 0x00, 0x00}, 1, {0x41, true}},  // the pad answers its poll
    };
    for (const Case& c : cases) {
        deselect();
        sio_write(kCtrl, 0x1001);
        exchange(c.stray);
        const auto a = transfer(0, c.then);
        EXPECT_EQ(a[c.check], c.expect) << int(c.stray);
    }
    ASSERT_EQ(memcard_export_raw(0, after), 0);
    EXPECT_EQ(Bytes(after + 0x51 * 128, after + 0x52 * 128), pattern(6));
}

// Naming the other port while selected ends the transfer on this one: a write cut there stores
// nothing anywhere, and a command sent after the switch goes to the card now named.
TEST_F(MemcardProtocol, NamingTheOtherPortEndsTheTransfer) {
    uint8_t card1[MEMCARD_IMAGE_BYTES], card2[MEMCARD_IMAGE_BYTES], now[MEMCARD_IMAGE_BYTES];
    ASSERT_EQ(memcard_export_raw(0, card1), 0);
    ASSERT_EQ(memcard_export_raw(1, card2), 0);
    const Bytes cut = write_cmd(0x0060, pattern(8));
    select(0);
    for (size_t i = 0; i < 70; ++i) exchange(cut[i]);
    sio_write(kCtrl, kCtrlOn | 0x2000);
    for (size_t i = 70; i < cut.size(); ++i) exchange(cut[i]);
    deselect();
    memcard_export_raw(0, now);
    EXPECT_EQ(0, std::memcmp(card1, now, sizeof now)) << "card 1 took the bytes sent to port 2";
    memcard_export_raw(1, now);
    EXPECT_EQ(0, std::memcmp(card2, now, sizeof now));

    select(0);
    for (uint8_t b : {0x81, 0x53, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) exchange(b);
    sio_write(kCtrl, kCtrlOn | 0x2000);
    Answer end{};
    for (uint8_t b : write_cmd(0x0061, pattern(9))) end = exchange(b);
    deselect();
    EXPECT_EQ(end, (Answer{0x47, false}));
    memcard_export_raw(0, now);
    EXPECT_EQ(0, std::memcmp(card1, now, sizeof now)) << "the write went to card 1";
    memcard_export_raw(1, now);
    EXPECT_EQ(Bytes(now + 0x61 * 128, now + 0x62 * 128), pattern(9));
}

}  // namespace
