// What the execution core asks of save states, rewind and the self-check: the polls at the interrupt
// check point and the boot-state timing flag. Nothing is requested in this first form.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

void savestate_poll(CPUState* cpu, uint32_t pc);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
int psx_selfcheck_enabled(void);
extern int32_t g_boot_state_cpu_timing_restored;
// Writes the boot-state snapshot when one was asked for; nothing is ever asked in this form.
void boot_state_trigger_capture(CPUState* cpu);

}  // extern "C"
