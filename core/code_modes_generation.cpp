// The generation of the mode word's rare inputs (core/code_modes.h) and the count of its live moves
// (core/code_modes_live.h), apart from the word itself so that a writer links without the modules
// the word reads.
#include "core/code_modes.h"
#include "core/code_modes_live.h"

extern "C" {
uint32_t g_psx_modes_generation = 0;
uint32_t g_psx_modes_live = 0;
}
