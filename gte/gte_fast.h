// RTPS/RTPT on the CPU's register words for the plain case (see gte_project_fast.cpp).
#pragma once

#include <cstdint>

struct CPUState;

namespace Quenvar::GTE {

// Runs RTPS (rtpt false) or RTPT on `cpu`'s words when the translation allows the unchecked sums;
// returns false, changing nothing, otherwise. The caller has checked that the projection is plain.
bool gte_project_fast(CPUState* cpu, uint32_t command_word, bool rtpt);

}  // namespace Quenvar::GTE
