// The rest of the run-time code store's services to the execution core: the call-unit depth and the
// idle-note suppression.
#include "runtime_code/code/store_hooks.h"

extern "C" {

int32_t g_call_unit_depth = 0;
int32_t g_idle_note_suppress = 0;

}  // extern "C"
