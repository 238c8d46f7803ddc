/*
 * Gives the C-linkage frame count, diagnostic flag and hook their storage and start values.
 */
#include "host/present/pacing/frame_counter.h"

extern "C" {

uint64_t s_frame_count = 0;
int32_t g_plp_cycle_diag = 0;
void (*psx_frame_record_hook)(void) = nullptr;

}  // extern "C"
