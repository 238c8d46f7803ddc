/*
 * Reports netplay as off: the queries return 0, text buffers receive "off" and numeric outputs are
 * zeroed, except by the desync query, which writes nothing.
 */
#include "netplay/netplay_status.h"

#include <cstdio>

namespace {

// snprintf cuts the text to the buffer and still terminates it.
void write_off(char* out, size_t size) {
    if (out && size > 0) std::snprintf(out, size, "off");
}

}  // namespace

extern "C" {

int psx_netplay_is_host(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }

int psx_netplay_diag_snapshot(char* out, size_t size, uint32_t* a, uint32_t* b) {
    write_off(out, size);
    if (a) *a = 0;
    if (b) *b = 0;
    return 0;
}

void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* sim, int32_t* lead) {
    write_off(stall, size);
    if (sim) *sim = 0;
    if (lead) *lead = 0;
}

int psx_netplay_input_desync(uint32_t*, uint32_t*, uint32_t*) { return 0; }

}  // extern "C"
