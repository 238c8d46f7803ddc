// The VSync-query shortcut: a first form that never answers, so the guest's own query always runs.
#include <cstdint>

#include "core/cpu_state.h"

extern "C" int psx_vsync_query_hle_try(CPUState*, uint32_t) { return 0; }
