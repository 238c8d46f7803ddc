// What the execution core asks of the diagnostics: the debug server's CPU binding and trace hooks, the
// fatal stop with its crash traces, the device trace, injected pad input
// and the event ring. debug/ defines them.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" {

// Debug command server.
extern CPUState* debug_cpu_ptr;
uint32_t debug_guest_ra(void);
void debug_server_set_cpu(CPUState* cpu);
void debug_server_poll(void);
void debug_server_trace_dispatch(uint32_t key);
void debug_server_log_thread_event(uint32_t event, CPUState* cpu, uint32_t tcb_a, uint32_t tcb_b, uint32_t addr);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t value);
void debug_server_log_probe(uint32_t kind, uint32_t value);

// The fatal stop and the crash traces. The caller writes its report to "psx_crash.txt" first.
[[noreturn]] void psx_fatal_halt(const char* message);
const char* psx_fatal_reason(void);   // the first fatal text, or none
void psx_crash_trace_dump(const char* reason);
void psx_unknown_dispatch_record(uint32_t addr, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);

// Device trace: interrupt raises by source and tag, recorded while armed.
void device_trace_note(uint32_t source, uint32_t tag);

// Input the debug server injects, read by the pad model once per poll: the port-1 button word or -1,
// and the four axis bytes (left X in the low byte) when an axis override is set.
int debug_server_get_input_override(void);
int debug_server_get_axis_override(uint32_t* out);

// Event ring records.
void event_ring_record(int32_t kind, uint32_t value);
void event_ring_record_aux(int32_t kind, uint32_t value, int32_t aux);

}  // extern "C"
