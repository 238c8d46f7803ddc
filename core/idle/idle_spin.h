// The exit bound of a counting spin: a polling loop whose registers in `count_mask` all move by
// `delta` (+1 or -1) an iteration, its code read from RAM. Idle skip uses it for spins that count up
// to a limit (or down to one that is not zero), whose exit the detector cannot see from the registers.
#pragma once

#include <cstdint>

constexpr uint64_t PSX_IDLE_SPIN_NEVER = ~0ull;

// The loop's code runs straight from `head` to the backward branch at or after `last` that returns
// to `first` (at most 32 words), every other branch leaving that span. Given the registers at the
// check point of `head`, sets `alike` to how many whole iterations from now run exactly as the ones
// before (the index of the first in which a branch or a comparison could go the other way), or
// PSX_IDLE_SPIN_NEVER. Returns false when the code is not one whose iterations can be told apart so
// (a store, a call, HI/LO, a trapping add on a counter, a load through a counter, a branch inside the
// span, code outside RAM).
bool psx_idle_spin_iterations_alike(const uint32_t gpr[32], uint32_t head, uint32_t first, uint32_t last,
                                    uint32_t count_mask, int32_t delta, uint64_t* alike);
