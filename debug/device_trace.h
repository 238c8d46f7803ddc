// The device trace: interrupt raises by source and tag, recorded while armed.
#pragma once

#include <cstdint>

extern "C" {

void device_trace_note(uint32_t source, uint32_t tag);
void device_trace_arm(int on);
uint64_t device_trace_count(void);

}  // extern "C"
