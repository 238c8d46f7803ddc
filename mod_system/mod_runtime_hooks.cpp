#include "core/mod_hooks.h"
#include "mod_system/mod_runtime_hooks.h"

extern "C" {

// No translation table is armed in this build.
void text_xlate_on_dispatch(CPUState*, uint32_t) {}

}  // extern "C"
