// The bus's note that DMA or the host overwrote a RAM or scratchpad word: its precise shadow no
// longer describes it. A file of its own so that a test may stand in for the note.
#include "gte/pgxp.h"

extern "C" void pgxp_invalidate_word(uint32_t address) { pgxp_invalidate_word_shadow(address); }
