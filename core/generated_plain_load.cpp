// The whole plain load as one call (core/generated_rare.h). The call keeps every register, so it may
// touch no vector register: the whole unit, the inline timing it wraps included, is built for
// general registers only.
#if defined(__x86_64__) && !defined(__clang__)
#pragma GCC target("general-regs-only")
#endif
#include "core/code_modes.h"
#include "core/cpu_timing.h"
#include "core/generated_rare.h"

extern "C" PSX_KEEPS_REGISTERS uint32_t psx_gen_plain_load(CPUState* cpu, uint32_t addr, uint32_t how, uint32_t modes,
                                                           uint32_t step_mask) {
    const uint32_t size = how & PSX_PLAIN_LOAD_SIZE;
    const bool ram = (addr & 0x1FFFFFFFu) < 0x800000u;
    if (size == 1 ? !((modes & PSX_MODE_LOAD_BYTE) && ram && addr <= 0xBFFFFFFFu) : !((modes & PSX_MODE_LOAD) && ram)) return 0;
    const uint32_t rt = psx_rare_load_target(how);
    uint32_t charged = 0;
    psx_cyc_ram_load_timing_by(cpu, rt, psx_rare_load_mask(how), [&](uint32_t c) { charged += c; });
    if (how & PSX_PLAIN_LOAD_STEP) {
        // The step behind: slot 0 is the spend slot, the load is pending, no credit is in the spare slot.
        const uint32_t s = cpu->read_absorb[0];
        cpu->read_absorb[0] = static_cast<uint8_t>(s - (s != 0));
        if (s == 0) charged += 1u << 8;
        for (uint32_t m = step_mask & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
        cpu->read_absorb[rt] = 5;
        cpu->read_fudge = static_cast<uint8_t>(rt);
        cpu->read_absorb_which = static_cast<uint8_t>(rt);
        cpu->load_which = PSX_LOAD_NONE;
    }
    uint32_t v = size == 1 ? g_psx_ram[(addr & 0x1FFFFFFFu) & g_psx_ram_mask] : psx_cyc_ram_read(addr, size);
    if (how & PSX_PLAIN_LOAD_SIGNED) v = size == 1 ? uint32_t(int32_t(int8_t(v))) : size == 2 ? uint32_t(int32_t(int16_t(v))) : v;
    if (rt) cpu->gpr[rt] = v;
    return charged;
}
