// RTPS/RTPT and MVMVA on the CPU's register words for the plain case (see gte_fast.cpp).
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "core/cpu_state.h"
#include "gte/gte_arith.h"

namespace Quenvar::GTE {

// True when the three translation words at `t` allow the unchecked sums (translation_cannot_overflow),
// in four vector operations over them and the word after, which it ignores: each lies within
// -2^30..2^30-1 exactly when adding 2^30 leaves its sign bit clear.
inline bool gte_translation_fits(const uint32_t* t) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i biased = _mm_add_epi32(w, _mm_set1_epi32(0x40000000));
    return (_mm_movemask_ps(_mm_castsi128_ps(biased)) & 7) == 0;
}

// True when the translation TRX..TRZ allows the unchecked sums of gte_project_fast.
inline bool gte_project_fast_fits(const CPUState* cpu) { return gte_translation_fits(cpu->gte_ctrl + 5); }

// Runs RTPS (rtpt false) or RTPT on `cpu`'s words. The caller has checked that the projection is
// plain and that gte_project_fast_fits(cpu) holds.
void gte_project_fast(CPUState* cpu, uint32_t command_word, bool rtpt);

// RTPS or RTPT on the plain road as a command of its own: the widescreen note, the command's busy
// time and gte_project_fast, one function for each shape of command (gte_plain_road_index). The
// caller has checked what gte_project_fast needs.
using GtePlainRoad = void (*)(CPUState*);
extern const GtePlainRoad kGtePlainRoads[8];
// The same with the precise notes of gte_project_fast_precise (see there what its caller checks).
extern const GtePlainRoad kGtePreciseRoads[8];

// The road of RTPS or RTPT (opcode 0x01 or 0x30): bit 0 the opcode's bit 5, bit 1 lm (bit 10), bit 2
// sf (bit 19). One product gathers the three bits: each lands at bits 31..33 and no other partial
// product of the three reaches them.
constexpr uint32_t gte_plain_road_index(uint32_t command_word) {
    constexpr uint64_t kGather = (1ull << 26) | (1ull << 22) | (1ull << 14);
    return static_cast<uint32_t>(((command_word & 0x80420ull) * kGather) >> 31) & 7u;
}

// The same for a projection that is plain but for precise geometry or geometry correction: each
// vertex's precise position also goes to the screen FIFO's shadows and the correction cache, as the
// general body hands them on. The caller has checked projection_is_plain_but_precise().
void gte_project_fast_precise(CPUState* cpu, uint32_t command_word, bool rtpt);

// MVMVA on `cpu`'s words with precise geometry off, one function for each form of the command
// (gte_mvmva_road_index), except the far-colour translation and translations too large for the
// unchecked sums: those return false, changing nothing.
using GteMvmvaRoad = bool (*)(CPUState*);
extern const std::array<GteMvmvaRoad, 256> kGteMvmvaRoads;

// The road of an MVMVA command word: bit 0 lm (bit 10), bits 1..7 the translation, vector, matrix
// and sf fields (bits 13..19) in place.
constexpr uint32_t gte_mvmva_road_index(uint32_t command_word) {
    return ((command_word >> 12) & 0xFEu) | ((command_word >> 10) & 1u);
}

inline bool gte_mvmva_fast(CPUState* cpu, uint32_t command_word) {
    return kGteMvmvaRoads[gte_mvmva_road_index(command_word)](cpu);
}

}  // namespace Quenvar::GTE
