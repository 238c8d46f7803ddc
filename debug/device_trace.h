// The device trace: interrupt raises by source and tag, recorded while armed.
#pragma once

#include <cstdint>

#include "core/debug_hooks.h"  // device_trace_note

extern "C" {

void device_trace_arm(int on);
uint64_t device_trace_count(void);

}  // extern "C"
