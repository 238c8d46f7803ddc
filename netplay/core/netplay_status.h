// The netplay core's status queries. This build contains no netplay core: every answer means
// "netplay is off".
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

int psx_netplay_is_host(void);
int psx_netplay_rollback_mode(void);
uint32_t psx_netplay_resolved_through(void);
// The architecture text ("off") and two counts (0); returns 0.
int psx_netplay_diag_snapshot(char* out, size_t size, uint32_t* a, uint32_t* b);
// The admission stall text ("off", cut to size - 1 characters), the simulation tick and the remote lead.
void psx_netplay_admit_wait_info(char* stall, size_t size, uint32_t* sim, int32_t* lead);
// 1 with the tick and both hashes when an input desync was seen; 0 with the outputs untouched.
int psx_netplay_input_desync(uint32_t* tick, uint32_t* local, uint32_t* remote);

}  // extern "C"
