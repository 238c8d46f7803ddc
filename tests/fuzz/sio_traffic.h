// Shared by the serial-port fuzz targets and their seed writer: a guest-side card driver (select,
// exchange one byte with the port's timing, whole read and write commands) and the script format
// of fuzz_sio_port, one operation after another:
//   op byte, then its operands (little-endian); an op byte past the last kind wraps around.
#pragma once

#include <cstdint>
#include <vector>

#include "sio/sio.h"

#include "../sio/sio_driver.h"

namespace sio_traffic {

constexpr uint32_t kBase = 0x1F801040u;

enum Op : uint8_t {
    kWrite8,       // offset (0-31), value (1 byte)
    kWrite16,      // offset, value (2 bytes)
    kWrite32,      // offset, value (4 bytes)
    kRead8,        // offset
    kRead16,       // offset
    kRead32,       // offset
    kAdvance,      // cycles (2 bytes), shifted left by (op operand byte & 15)
    kTick,         // cycles (4 bytes, signed)
    kCardWrite,    // slot, sector (2 bytes), data seed: a whole, well-formed write command
    kCardRead,     // slot, sector (2 bytes): a whole, well-formed read command
    kPadSetting,   // which (1 byte), value (1 byte)
    kOpCount
};

// The guest-side driver of the serial-port tests, with the answers' bytes only.
using sio_test::deselect;
using sio_test::select;
inline uint8_t exchange(uint8_t b) { return sio_test::exchange(b).rx; }
inline std::vector<uint8_t> transfer(int slot, const std::vector<uint8_t>& bytes) {
    return sio_test::rx_of(sio_test::transfer(slot, bytes));
}

inline std::vector<uint8_t> write_command(uint16_t sector, const uint8_t data[128]) {
    std::vector<uint8_t> b = {0x81, 0x57, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    uint8_t x = uint8_t((sector >> 8) ^ sector);
    for (int i = 0; i < 128; ++i) {
        x ^= data[i];
        b.push_back(data[i]);
    }
    b.push_back(x);
    b.insert(b.end(), {0x00, 0x00, 0x00});
    return b;
}

inline std::vector<uint8_t> read_command(uint16_t sector) {
    std::vector<uint8_t> b = {0x81, 0x52, 0x00, 0x00, uint8_t(sector >> 8), uint8_t(sector)};
    b.resize(140, 0x00);
    return b;
}

// Script writer, for the seeds.
struct Writer {
    std::vector<uint8_t> bytes;
    uint16_t ctrl = 0x1003;  // what the raw exchanges leave in CTRL, plus the acknowledge bit
    void op(Op o) { bytes.push_back(o); }
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void write16(uint8_t offset, uint16_t v) { op(kWrite16), u8(offset), u16(v); }
    void write8(uint8_t offset, uint8_t v) { op(kWrite8), u8(offset), u8(v); }
    void read8(uint8_t offset) { op(kRead8), u8(offset); }
    void advance(uint16_t cycles, uint8_t shift = 0) { op(kAdvance), u8(shift), u16(cycles); }
    // A raw exchange made of register operations, as a guest driver does it.
    void exchange(uint8_t b) {
        write8(0x0, b);
        advance(1088);
        read8(0x0);
        advance(170);
        write16(0xA, uint16_t(ctrl | 0x10));
    }
};

}  // namespace sio_traffic
