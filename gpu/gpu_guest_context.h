// The guest context that GPU diagnostics stamp on their records.
#pragma once

#include <cstdint>

namespace gpu_core {

struct GpuGuestContext {
    bool valid;  // a guest CPU is registered
    uint32_t sp, ra, s1, s2, a0, a1;
};

// Fills the registers of the registered guest CPU, or zeros when none is registered.
void gpu_guest_context(GpuGuestContext* out);
// A word of guest RAM, 0 outside RAM.
uint32_t gpu_guest_ram_word(uint32_t addr);

}  // namespace gpu_core
