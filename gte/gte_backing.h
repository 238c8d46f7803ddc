// Moving the GTE words of the CPU record into and out of a working copy.
#pragma once

#include <cstdint>

#include "gte/gte_state.h"

struct CPUState;

namespace Quenvar::GTE {

// Leading bits equal to the sign bit (32 for 0 and for all ones).
inline uint32_t gte_leading_count(uint32_t v) {
    const uint32_t x = v ^ static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);   // top bit now clear
    // The shifted-in low bit stops the count at 31 for x = 0, with no branch.
    return static_cast<uint32_t>(__builtin_clz((x << 1) | 1u)) + 1u;
}

// The ORGB word: each of IR1..IR3 >> 7 clamped to 0..31, packed in 5-bit fields.
inline uint32_t gte_orgb(int32_t ir1, int32_t ir2, int32_t ir3) {
    auto c = [](int32_t ir) -> uint32_t {
        int32_t v = ir >> 7;
        return v < 0 ? 0u : (v > 31 ? 31u : static_cast<uint32_t>(v));
    };
    return c(ir1) | (c(ir2) << 5) | (c(ir3) << 10);
}

void gte_state_from_cpu(const CPUState* cpu, GTEState& s);
void gte_state_to_cpu(CPUState* cpu, const GTEState& s);

}  // namespace Quenvar::GTE
