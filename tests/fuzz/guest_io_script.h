// The byte script of the guest I/O fuzz target, shared by the target (reader) and the seed writer.
// Each operation starts with one byte whose low three bits name it; values are little-endian.
//   write32 / write16 / write8   u16 register, then the value (4, 2 or 1 bytes)
//   read                         u16 register; bits 3-4 of the op byte: 0 word, 1 halfword, 2 byte
//   ram                          u32 address, u32 word (main RAM, aligned down)
//   step                         u16 n: (n + 1) << (2 * bits 3-5 of the op byte) cycles of guest time
//   burst                        u16 register, u8 count, count words written to it in turn
//   ram_block                    u32 address, u8 count, count words from the address up
// A register is an offset from 0x1F801000, taken modulo 0x2000 (the ports up to the expansion region).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace guest_io_script {

enum Op : uint8_t { kWrite32 = 0, kWrite16 = 1, kWrite8 = 2, kRead = 3, kRam = 4, kStep = 5, kBurst = 6, kRamBlock = 7 };

constexpr uint32_t kIoBase = 0x1F801000u;
constexpr uint32_t kIoSpan = 0x2000u;

inline uint32_t io_address(uint16_t reg) { return kIoBase + reg % kIoSpan; }
inline uint64_t step_cycles(uint8_t op, uint16_t n) { return (uint64_t(n) + 1) << (2 * ((op >> 3) & 7)); }

// Builds a script; register arguments are full addresses.
class Writer {
public:
    Writer& write32(uint32_t addr, uint32_t v) { return op(kWrite32).reg(addr).u32(v); }
    Writer& write16(uint32_t addr, uint16_t v) { return op(kWrite16).reg(addr).u16(v); }
    Writer& write8(uint32_t addr, uint8_t v) { return op(kWrite8).reg(addr).u8(v); }
    Writer& read32(uint32_t addr) { return op(kRead).reg(addr); }
    Writer& read16(uint32_t addr) { return op(kRead | 1 << 3).reg(addr); }
    Writer& read8(uint32_t addr) { return op(kRead | 2 << 3).reg(addr); }
    Writer& ram(uint32_t addr, uint32_t v) { return op(kRam).u32(addr).u32(v); }
    // At least `cycles` of guest time, in as few steps as the encoding allows.
    Writer& step(uint64_t cycles) {
        while (cycles > 0) {
            uint8_t shift = 0;
            while (shift < 7 && (cycles >> (2 * shift)) > 0x10000) ++shift;
            uint64_t n = (cycles + (1ull << (2 * shift)) - 1) >> (2 * shift);
            if (n > 0x10000) n = 0x10000;
            op(uint8_t(kStep | shift << 3)).u16(uint16_t(n - 1));
            const uint64_t done = n << (2 * shift);
            cycles = done >= cycles ? 0 : cycles - done;
        }
        return *this;
    }
    Writer& burst(uint32_t addr, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); i += 255) {
            const size_t n = words.size() - i < 255 ? words.size() - i : 255;
            op(kBurst).reg(addr).u8(uint8_t(n));
            for (size_t k = 0; k < n; ++k) u32(words[i + k]);
        }
        return *this;
    }
    Writer& ram_block(uint32_t addr, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); i += 255) {
            const size_t n = words.size() - i < 255 ? words.size() - i : 255;
            op(kRamBlock).u32(uint32_t(addr + 4 * i)).u8(uint8_t(n));
            for (size_t k = 0; k < n; ++k) u32(words[i + k]);
        }
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return out_; }

private:
    Writer& op(uint8_t o) { return u8(o); }
    Writer& reg(uint32_t addr) { return u16(uint16_t((addr - kIoBase) % kIoSpan)); }
    Writer& u8(uint8_t v) {
        out_.push_back(v);
        return *this;
    }
    Writer& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Writer& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    std::vector<uint8_t> out_;
};

}  // namespace guest_io_script
