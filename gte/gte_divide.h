// The console's unsigned Newton-Raphson division used by the perspective transformation.
#pragma once

#include <array>
#include <cstdint>

namespace Quenvar::GTE {

constexpr std::array<uint8_t, 257> make_div_table() {
    std::array<uint8_t, 257> t{};
    for (int i = 0; i < 257; ++i) {
        const int v = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : v);
    }
    return t;
}

// The reciprocal table of the division, entry i for divisors 0x8000 + (i << 7).
inline constexpr std::array<uint8_t, 257> s_gte_div_table = make_div_table();

// The seed (entry plus 0x101) for each normalised divisor's bits 15..6, so that the divisor shifted
// right by 6 indexes it: bits 14..6 rounded to the nearest table entry pick the same entry.
constexpr std::array<uint16_t, 512> make_div_seeds() {
    std::array<uint16_t, 512> t{};
    for (uint32_t i = 0; i < 512; ++i) t[i] = static_cast<uint16_t>(s_gte_div_table[((i << 6) + 0x40) >> 7] + 0x101u);
    return t;
}
inline constexpr std::array<uint16_t, 512> s_gte_div_seeds = make_div_seeds();

// h / sz3 for h < 2 x sz3 (so sz3 > 0): normalise, table seed, two refinements, rounded, at most 0x1FFFF.
inline __attribute__((always_inline)) uint32_t divide_unr(uint32_t h, uint32_t sz3) {
    const int z = __builtin_clz(sz3) - 16;
    const uint32_t n = h << z;
    uint32_t d = sz3 << z;
    const uint32_t u = s_gte_div_seeds[(d >> 6) - 0x200];
    d = (0x2000080u - d * u) >> 8;
    d = (0x0000080u + d * u) >> 8;
    const uint64_t q = (static_cast<uint64_t>(n) * d + 0x8000u) >> 16;
    return q > 0x1FFFF ? 0x1FFFFu : static_cast<uint32_t>(q);
}

}  // namespace Quenvar::GTE
