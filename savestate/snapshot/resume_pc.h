// What slot saves, rewind captures and the self-check share: the choice of a resume PC that the
// generated code can continue from, and the 128x96 picture of the display.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

namespace savestate_detail {

// Non-zero, aligned, not an exception vector, and dispatchable.
bool resume_pc_usable(uint32_t pc);
// The first usable of: the safe-resume site, the hint, the record's PC, the compiled interrupt resume
// PC, the last check PC, the netplay sticky PC and r31; 0 when none is.
uint32_t choose_resume_pc(const CPUState* cpu, uint32_t hint);
// 128x96 samples of the displayed picture, alpha forced to 0xFF; `blank` for every pixel when the
// display is off.
void sample_thumbnail(uint32_t* pixels, uint32_t blank);

}  // namespace savestate_detail
