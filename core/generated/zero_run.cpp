#include "core/generated/zero_run.h"

#include "core/generated/code_modes.h"
#include "core/generated/rare.h"
#include "core/generated/step.h"
#include "core/timing/cpu_timing.h"

extern "C" uint64_t psx_gen_zero_run(CPUState* cpu, uint32_t first, uint32_t count, uint32_t n, uint32_t d,
                                     uint32_t modes) {
    for (uint32_t k = 0, pc = first; k < count; ++k, pc += 4) {
        const uint32_t tv = g_psx_icache_tv[(pc & 0xFFCu) >> 2];
        if ((pc & 15) == 0) {
            // A line start: the charge so far is held; a miss hands it to the fetch.
            d += n;
            n = 0;
            if (!((modes & PSX_MODE_ICACHE) && tv == pc)) {
                modes = psx_rare_line_fetch(cpu, pc, d, 0, PSX_RARE_NO_CREDITS, modes);
                d = 0;
            }
        } else if (__builtin_expect(!psx_icache_entry_holds(tv, pc) && g_psx_icache_active == 1, 0)) {
            // Inside a line whose valid bits a tag-test store wrote: the word misses as a line start.
            d += n;
            n = 0;
            modes = psx_rare_line_fetch(cpu, pc, d, 0, PSX_RARE_NO_CREDITS, modes);
            d = 0;
        }
        n += psx_gen_step_commit_here(cpu, 0) >> 16;
    }
    return uint64_t(n) | uint64_t(d) << 32;
}
