// Projection capture for interpolated frames: the hook the GTE calls before RTPS/RTPT. Nothing
// installs it until frame generation is built.
#include "gte/gte_hooks.h"

extern "C" {
int (*g_psx_projection_command)(CPUState* cpu, uint32_t command_word) = nullptr;
}
