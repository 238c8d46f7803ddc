// Netplay as the execution core sees it. The rollback engine is a stub in this build: there is never
// a session.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

int psx_netplay_active(void);
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out_pc);
uint32_t psx_netplay_rb_sticky_bb_pc(void);
void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);

}  // extern "C"
