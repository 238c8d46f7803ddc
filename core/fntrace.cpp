#include "core/fntrace.h"

namespace {
int s_game_started = 0;
}

extern "C" {

void fntrace_record(CPUState*, uint32_t) {}
int fntrace_is_game_started(void) { return s_game_started; }
void fntrace_set_game_started(int started) { s_game_started = started ? 1 : 0; }

// The starvation watchdog and pc sampler have nothing to check in this build.
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}

}  // extern "C"
