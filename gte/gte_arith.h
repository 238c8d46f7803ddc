// The GTE's fixed-point arithmetic: 44-bit accumulators, saturation and their FLAG bits.
#pragma once

#include <cstdint>

#include "gte/gte_state.h"

namespace Quenvar::GTE {

constexpr int64_t kMac44Max = 0x7FFFFFFFFFFll;
constexpr int64_t kMac44Min = -0x80000000000ll;

inline int64_t sext44(int64_t v) { return static_cast<int64_t>(static_cast<uint64_t>(v) << 20) >> 20; }

// Tests a partial sum of MAC1..MAC3 (index 1..3) against the 44-bit range and wraps it.
inline int64_t mac_check(GTEState& s, int index, int64_t v) {
    if (v > kMac44Max) s.flag |= kFlagMac1Pos >> (index - 1);
    else if (v < kMac44Min) s.flag |= kFlagMac1Neg >> (index - 1);
    return sext44(v);
}

// With every translation term below 2^30 in magnitude, T x 0x1000 plus three 16 x 16-bit products
// stays inside 43 bits, so no partial sum can overflow and the per-addition checks can be skipped.
inline bool translation_cannot_overflow(int64_t tx, int64_t ty, int64_t tz) {
    constexpr uint64_t kBound = 1ull << 30;
    // Each biased term lies below 2 x kBound (a power of two) exactly when their union does.
    return (static_cast<uint64_t>(tx + static_cast<int64_t>(kBound)) |
            static_cast<uint64_t>(ty + static_cast<int64_t>(kBound)) |
            static_cast<uint64_t>(tz + static_cast<int64_t>(kBound))) < 2 * kBound;
}

inline void mac0_check(GTEState& s, int64_t v) {
    if (v > 0x7FFFFFFFll) s.flag |= kFlagMac0Pos;
    else if (v < -0x80000000ll) s.flag |= kFlagMac0Neg;
}

// IR1..IR3 saturation (index 1..3): -0x8000 (0 with lm) .. 0x7FFF.
inline int16_t ir_saturate(GTEState& s, int index, int64_t v, bool lm) {
    const int64_t lo = lm ? 0 : -0x8000;
    if (v < lo) { s.flag |= kFlagIr1 >> (index - 1); return static_cast<int16_t>(lo); }
    if (v > 0x7FFF) { s.flag |= kFlagIr1 >> (index - 1); return 0x7FFF; }
    return static_cast<int16_t>(v);
}

inline int32_t& ir_ref(GTEState& s, int index) {
    return index == 1 ? s.ir1 : (index == 2 ? s.ir2 : s.ir3);
}
inline int32_t& mac_ref(GTEState& s, int index) {
    return index == 1 ? s.mac1 : (index == 2 ? s.mac2 : s.mac3);
}

// MAC index 1..3 and its saturated IR from a sum, with the 44-bit test; returns the wrapped sum.
inline __attribute__((always_inline)) int64_t store_mac_ir(GTEState& s, int index, int64_t value, int shift,
                                                           bool lm) {
    const int64_t v = mac_check(s, index, value);
    const int32_t mac = static_cast<int32_t>(v >> shift);
    mac_ref(s, index) = mac;
    ir_ref(s, index) = ir_saturate(s, index, mac, lm);
    return v;
}

inline uint32_t colour_saturate(GTEState& s, int32_t v, uint32_t flag) {
    if (v < 0) { s.flag |= flag; return 0; }
    if (v > 255) { s.flag |= flag; return 255; }
    return static_cast<uint32_t>(v);
}

// Colour FIFO push from MAC1..MAC3 / 16 with the CODE byte of RGBC.
inline void push_colour(GTEState& s) {
    const uint32_t r = colour_saturate(s, s.mac1 >> 4, kFlagColorR);
    const uint32_t g = colour_saturate(s, s.mac2 >> 4, kFlagColorG);
    const uint32_t b = colour_saturate(s, s.mac3 >> 4, kFlagColorB);
    s.rgb0 = s.rgb1;
    s.rgb1 = s.rgb2;
    s.rgb2 = (s.rgbc & 0xFF000000u) | (b << 16) | (g << 8) | r;
}

inline uint32_t sxy_pack(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(x) & 0xFFFFu) | (static_cast<uint32_t>(y) << 16);
}
inline int32_t sxy_x(uint32_t w) { return static_cast<int16_t>(w); }
inline int32_t sxy_y(uint32_t w) { return static_cast<int16_t>(w >> 16); }

inline void finish_flag(GTEState& s) {
    if (s.flag & kFlagErrorBits) s.flag |= kFlagError;
}

}  // namespace Quenvar::GTE
