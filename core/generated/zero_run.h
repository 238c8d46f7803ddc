// A run of zero words (the no-op) that translated code reaches, run as one call instead of code per
// word: padding between functions, or space a game fills at run time.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// Runs the `count` zero words from `first` on the record exactly as their steps would run in the
// body: each word's step, and the fetch of each line that starts inside the run (a hit costs nothing,
// a miss is the body's rare line fetch). `n` and `d` are the body's charge since its last fetch point
// and the one put off at it, `modes` its mode word; the body's credits are on the record. Returns the
// two charges as they stand after the run, n in the low half and d in the high half.
uint64_t psx_gen_zero_run(CPUState* cpu, uint32_t first, uint32_t count, uint32_t n, uint32_t d, uint32_t modes);

}
