// RTPS/RTPT and MVMVA on the CPU's register words for the plain case (see gte_fast.cpp).
#pragma once

#include <cstdint>

#include "core/cpu_state.h"
#include "gte/gte_arith.h"

namespace Quenvar::GTE {

// True when the translation allows the unchecked sums of gte_project_fast.
inline bool gte_project_fast_fits(const CPUState* cpu) {
    const uint32_t* c = cpu->gte_ctrl;
    return translation_cannot_overflow(static_cast<int32_t>(c[5]), static_cast<int32_t>(c[6]),
                                       static_cast<int32_t>(c[7]));
}

// Runs RTPS (rtpt false) or RTPT on `cpu`'s words. The caller has checked that the projection is
// plain and that gte_project_fast_fits(cpu) holds.
void gte_project_fast(CPUState* cpu, uint32_t command_word, bool rtpt);

// RTPS or RTPT on the plain road as a command of its own: the widescreen note, the command's busy
// time and gte_project_fast, one function for each shape of command (gte_plain_road_index). The
// caller has checked what gte_project_fast needs.
using GtePlainRoad = void (*)(CPUState*);
extern const GtePlainRoad kGtePlainRoads[8];

// The road of RTPS or RTPT (opcode 0x01 or 0x30): the opcode's bit 5, sf (bit 19), lm (bit 10).
constexpr uint32_t gte_plain_road_index(uint32_t command_word) {
    return ((command_word >> 3) & 4u) | ((command_word >> 18) & 2u) | ((command_word >> 10) & 1u);
}

// The same for a projection that is plain but for precise geometry or geometry correction: each
// vertex's precise position also goes to the screen FIFO's shadows and the correction cache, as the
// general body hands them on. The caller has checked projection_is_plain_but_precise().
void gte_project_fast_precise(CPUState* cpu, uint32_t command_word, bool rtpt);

// MVMVA on `cpu`'s words with precise geometry off, except the far-colour translation and
// translations too large for the unchecked sums; returns false, changing nothing, for those.
bool gte_mvmva_fast(CPUState* cpu, uint32_t command_word);

}  // namespace Quenvar::GTE
