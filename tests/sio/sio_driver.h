// A guest's-eye driver for the serial port: select a slot, exchange bytes one at a time with the
// port's own timing, read what came back and whether the device acknowledged. Shared by the tests
// and the fuzz targets (no test framework here).
#pragma once

#include <cstdint>
#include <vector>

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

}  // namespace sio_test
