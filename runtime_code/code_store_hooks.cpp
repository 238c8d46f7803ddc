// The rest of the run-time code store's services to the execution core: the call-unit depth, the
// idle-note suppression and the segment-miss record of the BIOS dispatcher.
#include "runtime_code/code_store_hooks.h"

extern "C" {

int32_t g_call_unit_depth = 0;
int32_t g_idle_note_suppress = 0;

void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
