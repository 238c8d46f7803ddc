// The fatal stop and the crash traces. The caller writes its report to "psx_crash.txt" first.
#pragma once

#include <cstdint>

extern "C" {

[[noreturn]] void psx_fatal_halt(const char* message);
const char* psx_fatal_reason(void);   // the first fatal text, or none
void psx_crash_trace_dump(const char* reason);
void psx_unknown_dispatch_record(uint32_t addr, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint32_t index);

}  // extern "C"
