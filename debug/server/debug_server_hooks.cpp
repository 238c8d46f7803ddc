#include "debug/server/debug_server_hooks.h"

extern "C" {

CPUState* debug_cpu_ptr = nullptr;

uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[PSX_REG_RA] : 0; }
void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void debug_server_log_probe(uint32_t, uint32_t) {}

}  // extern "C"
