/*
 * Forwards the counter query unchanged to the runtime's counter module, giving it a C-linkage
 * entry point.
 */
#include "mod_system/mod_runtime_debug.h"

#include <cstdio>

#include "mod_system/runtime/mod_counters.h"

extern "C" {

int psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_frames, int max, uint64_t* overflow) {
    return QuenvarV4::mod_counters_snapshot(names, counts, last_frames, max, overflow);
}

}  // extern "C"
