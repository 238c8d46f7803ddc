// What the GTE asks of the widescreen engine, while that engine is not built: precise NCLIP is off,
// projections are not counted, and PGXP has nothing to re-derive.
#include "gte/gte_hooks.h"

extern "C" {

void psx_ws_note_gte_project(int) {}
bool gpu_ws_precise_nclip_enabled(void) { return false; }
int gpu_pgxp_rederive_enable(void) { return 0; }

}  // extern "C"
