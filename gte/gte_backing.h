// Moving the GTE words of the CPU record into and out of a working copy.
#pragma once

#include <emmintrin.h>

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

// The ORGB word: each of IR1..IR3 >> 7 clamped to 0..31, packed in
// 5-bit fields. The three clamps run side by side (the saturating pack keeps any input exact) and a
// multiply-add places the fields.
inline uint32_t gte_orgb(int32_t ir1, int32_t ir2, int32_t ir3) {
    __m128i q = _mm_srai_epi32(_mm_setr_epi32(ir1, ir2, ir3, 0), 7);
    q = _mm_packs_epi32(q, q);
    q = _mm_min_epi16(_mm_max_epi16(q, _mm_setzero_si128()), _mm_set1_epi16(31));
    q = _mm_madd_epi16(q, _mm_setr_epi16(1, 32, 1024, 0, 0, 0, 0, 0));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(q, _mm_shuffle_epi32(q, 1))));
}

void gte_state_from_cpu(const CPUState* cpu, GTEState& s);
void gte_state_to_cpu(CPUState* cpu, const GTEState& s);

}  // namespace Quenvar::GTE
