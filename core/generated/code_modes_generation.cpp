// The generation of the mode word's rare inputs (core/generated/code_modes.h) and the count of its live moves
// (core/generated/code_modes_live.h), apart from the word itself so that a writer links without the modules
// the word reads.
#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"

namespace {
uint32_t s_live = 0;
}

extern "C" {
uint32_t g_psx_modes_generation = 0;
extern uint32_t psx_modes_generation_here __attribute__((alias("g_psx_modes_generation"), visibility("hidden")));

void psx_modes_live_changed(void) {
    g_psx_modes_generation += 1;
    s_live += 1;
}

uint32_t psx_modes_live_count(void) { return s_live; }
}
