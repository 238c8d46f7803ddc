// First form of the save-state polls: no request is ever pending.
#include "savestate/savestate_polls.h"

extern "C" {

int32_t g_boot_state_cpu_timing_restored = 0;

void savestate_poll(CPUState*, uint32_t) {}
void psx_selfcheck_poll(CPUState*, uint32_t) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
void boot_state_trigger_capture(CPUState*) {}

}  // extern "C"
