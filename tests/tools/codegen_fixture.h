// Builds small guest images in memory for the translator's tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace codegen_fixture {

// Writes `v` low byte first, as the little-endian guest reads it. A buffer too short for the word
// grows with zero bytes, so fields can be written in any order.
inline void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    if (b.size() < off + 4) b.resize(off + 4);
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
    b[off + 2] = uint8_t(v >> 16);
    b[off + 3] = uint8_t(v >> 24);
}

// A PS-X EXE holding `words` at `load`, entry at `entry` (default: the load address).
inline std::vector<uint8_t> make_exe(const std::vector<uint32_t>& words, uint32_t load = 0x80010000,
                                     uint32_t entry = 0) {
    std::vector<uint8_t> b(2048, 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    // Text is rounded up to whole 2048-byte sectors: 2 words are 8 bytes and give 2048, 513 words
    // are 2052 bytes and give 4096.
    size_t size = (words.size() * 4 + 2047) / 2048 * 2048;
    put32(b, 0x10, entry ? entry : load);
    put32(b, 0x18, load);
    put32(b, 0x1C, uint32_t(size));
    b.resize(2048 + size, 0);
    for (size_t i = 0; i < words.size(); ++i) put32(b, 2048 + 4 * i, words[i]);
    return b;
}

// Instruction encoders used by the fixtures.
inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    // The mask keeps a negative immediate out of the register fields: -24 arrives as 0xFFFFFFE8
    // and leaves as 0xFFE8. The other fields are not masked, so callers must pass values that fit.
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
inline uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
constexpr uint32_t kNop = 0;
constexpr uint32_t kJrRa = 0x03E00008;
// The field holds bits 27 to 2 of the target; the CPU takes the top four from the delay slot's
// address. jal(0x80010200) gives 0x0C004080.
inline uint32_t jal(uint32_t target) { return 0x0C000000 | ((target >> 2) & 0x03FFFFFF); }
inline uint32_t j(uint32_t target) { return 0x08000000 | ((target >> 2) & 0x03FFFFFF); }
inline uint32_t addiu(uint32_t rt, uint32_t rs, int imm) { return i_type(9, rs, rt, uint32_t(imm)); }
// `off` counts instructions from the delay slot, not bytes: beq(0, 0, -1) is 0x1000FFFF and
// branches to itself.
inline uint32_t beq(uint32_t rs, uint32_t rt, int off) { return i_type(4, rs, rt, uint32_t(off)); }
inline uint32_t bne(uint32_t rs, uint32_t rt, int off) { return i_type(5, rs, rt, uint32_t(off)); }
inline uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(15, 0, rt, imm); }
inline uint32_t lw(uint32_t rt, int off, uint32_t base) { return i_type(0x23, base, rt, uint32_t(off)); }
inline uint32_t sltiu(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(11, rs, rt, imm); }
inline uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return r_type(0, rt, rd, sa, 0); }
inline uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
inline uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 8); }

}  // namespace codegen_fixture
