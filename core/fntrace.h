// Function-entry trace hooks of the dispatcher. This first form records nothing; the game counts as
// started once its code image is registered with the run-time code store.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

void fntrace_record(CPUState* cpu, uint32_t addr);
int fntrace_is_game_started(void);
void fntrace_set_game_started(int started);

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);

}  // extern "C"
