// The host's reader of guest RAM for the guest-cycle-scale RAM gates.
#pragma once

#include <cstdint>

extern "C" {

// Little-endian value of `size` bytes (at most 4) of guest RAM at `addr` wrapped to the RAM size;
// 0 when no RAM is mapped or the size is 0.
uint32_t gcs_gate_read_ram(uint32_t addr, uint32_t size);

}  // extern "C"
