// One step on the record with a load possibly pending (psx_gen_step_commit, core/generated/rare.h),
// as an inline function for the runtime's own callers (the finisher, zero runs), which need not pay
// for the call's kept registers.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/generated/rare.h"

// General registers only, so that psx_gen_step_commit's C form (core/generated/step_commit.cpp), which
// keeps every register, takes it in line.
PSX_GENERAL_REGISTERS __attribute__((always_inline)) inline uint32_t psx_gen_step_commit_here(CPUState* cpu, uint32_t mask) {
    uint32_t charge = 0;
    uint8_t& credit = cpu->read_absorb[cpu->read_absorb_which];
    if (credit) credit -= 1;
    else charge = 1;
    for (uint32_t m = mask & ~1u; m; m &= m - 1) cpu->read_absorb[__builtin_ctz(m)] = 0;
    const uint8_t lw = cpu->load_which;
    cpu->read_absorb[lw] = static_cast<uint8_t>(cpu->load_absorb);
    cpu->read_fudge = lw;
    cpu->read_absorb_which |= lw & 31;
    cpu->load_which = 32;
    if (mask & 1u) {
        // The next step's commit, with no load pending: only the spare slot takes the credits.
        cpu->read_absorb[32] = static_cast<uint8_t>(cpu->load_absorb);
        cpu->read_fudge = 32;
    }
    const uint32_t w = cpu->read_absorb_which;
    return uint32_t(cpu->read_absorb[w]) | w << 8 | charge << 16;
}

// The steps of psx_gen_step_run's `code` (core/generated/rare.h), each as psx_gen_step_commit_here,
// `regs` registers a step (2, or 3 for psx_gen_step_run3).
PSX_GENERAL_REGISTERS __attribute__((always_inline)) inline uint32_t psx_gen_step_run_here(CPUState* cpu, uint64_t code, unsigned regs) {
    const unsigned k = unsigned(code & 3u) + 2u;
    uint32_t charge = 0, r = 0;
    for (unsigned i = 0; i < k; ++i) {
        const uint32_t f = uint32_t(code >> (2u + 5u * regs * i));
        uint32_t mask = 0;
        for (unsigned j = 0; j < regs; ++j) mask |= 1u << ((f >> (5u * j)) & 31u);
        r = psx_gen_step_commit_here(cpu, mask & ~1u);
        charge += r >> 16;
    }
    return (r & 0xFFFFu) | charge << 16;
}
