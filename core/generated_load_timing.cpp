// The timing of a RAM load on its fast path as one call (core/generated_rare.h). The call keeps every
// register, so it may touch no vector register: the whole unit, the inline timing it wraps included,
// is built for general registers only.
#if defined(__x86_64__) && !defined(__clang__)
#pragma GCC target("general-regs-only")
#endif
#include "core/cpu_timing.h"
#include "core/generated_rare.h"

extern "C" PSX_KEEPS_REGISTERS uint32_t psx_gen_ram_load_timing(CPUState* cpu, uint32_t how) {
    uint32_t charged = 0;
    psx_cyc_ram_load_timing_by(cpu, psx_rare_load_target(how), psx_rare_load_mask(how), [&](uint32_t c) { charged += c; });
    return charged;
}
