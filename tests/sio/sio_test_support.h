// A guest's-eye driver for the serial port: select a slot, exchange bytes one at a time with the
// port's own timing, read what came back and whether the device acknowledged; plus a fixture with both cards bound to fresh files.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/interrupts.h"
#include "cdrom/temp_dir.h"
#include "sio/memcard.h"
#include "sio/sio.h"

namespace sio_test {

constexpr uint32_t kData = 0x1F801040, kStat = 0x1F801044, kMode = 0x1F801048, kCtrl = 0x1F80104A,
                   kBaud = 0x1F80104E;
constexpr uint32_t kCtrlOn = 0x1003;  // TX enable, select, ACK interrupt enable

struct Answer {
    uint8_t rx;
    bool ack;
    bool operator==(const Answer&) const = default;
};

inline void select(int slot) {
    sio_write(kCtrl, 0);
    sio_write(kCtrl, kCtrlOn | (slot ? 0x2000u : 0u));
}
inline void deselect() { sio_write(kCtrl, 0); }

// One byte as a driver sends it: write, wait out the byte time, read RX, wait for the ACK pulse,
// then clear STAT bits 7 and 9 the way drivers do.
inline Answer exchange(uint8_t b) {
    sio_write(kData, b);
    sio_advance(1088);
    const uint8_t rx = uint8_t(sio_read(kData));
    sio_advance(170);
    const bool ack = (sio_peek_stat() & 0x80) != 0;
    sio_write(kCtrl, sio_peek_ctrl() | 0x10);
    return {rx, ack};
}

// A whole transfer on a fresh selection; answers in order.
inline std::vector<Answer> transfer(int slot, const std::vector<uint8_t>& bytes) {
    select(slot);
    std::vector<Answer> out;
    for (uint8_t b : bytes) out.push_back(exchange(b));
    deselect();
    return out;
}

inline std::vector<uint8_t> rx_of(const std::vector<Answer>& a) {
    std::vector<uint8_t> v;
    for (const Answer& x : a) v.push_back(x.rx);
    return v;
}

// Acknowledged bytes: all but the last one, for a transfer that ran to its end.
inline void expect_acks_until_last(const std::vector<Answer>& a) {
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i + 1 < a.size(); ++i) EXPECT_TRUE(a[i].ack) << "byte " << i;
    EXPECT_FALSE(a.back().ack) << "the last byte withholds the acknowledge";
}

// A port with the pad connected and both cards bound to fresh files in a scratch folder.
class CardFixture : public ::testing::Test {
protected:
    cdrom_test::TempDir dir;
    void SetUp() override {
        memcard_init(dir.path().string().c_str());
        sio_init();
        sio_set_pad_connected(0, 1);
    }
};

}  // namespace sio_test
