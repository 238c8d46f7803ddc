// Shared by the snapshot writer and loader: little-endian field access and the VRAM mirror.
#pragma once

#include <cstdint>
#include <cstring>

namespace savestate_detail {

inline uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t rd64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void wr64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
inline void wr16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The raw snapshots' copy of VRAM and what the last VRAM write did.
struct VramMirror {
    uint16_t* pixels;  // 1 MiB, allocated on first use
    bool valid;
    uint32_t last_dirty_rows;
    bool last_incremental;
};
VramMirror& vram_mirror();
bool vram_mirror_ensure();

// Count of leading bits equal to the sign bit (32 when all are): the GTE's LZCR from LZCS.
inline uint32_t leading_sign_bits(uint32_t v) {
    const uint32_t x = (v & 0x80000000u) ? ~v : v;
    return x == 0 ? 32u : static_cast<uint32_t>(__builtin_clz(x));
}

}  // namespace savestate_detail
