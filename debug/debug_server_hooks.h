// Hooks of the local debug command server. The server is never started in this build, so they find
// nothing to do; the CPU binding is kept for diagnostics.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

extern CPUState* debug_cpu_ptr;
uint32_t debug_guest_ra(void);
void debug_server_set_cpu(CPUState* cpu);
void debug_server_poll(void);
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_thread_event(uint32_t event, CPUState* cpu, uint32_t tcb_a, uint32_t tcb_b, uint32_t addr);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value);
void debug_server_log_probe(uint32_t kind, uint32_t value);

}  // extern "C"
