// Precise geometry's view of interpreted instructions: the operands are taken before an instruction
// runs and the matching CPU hook of pgxp_hooks_table is called after it. Only reached while precise
// geometry is active, so the interpreter pays one branch per instruction otherwise.
#pragma once

#include <cstdint>

#include "core/cpu_state.h"

extern "C" int g_pgxp_active;  // precise geometry enabled and not suppressed

struct InterpPgxpOperands {
    uint32_t rs_value, rt_value;
};

inline InterpPgxpOperands interp_pgxp_before(const CPUState* ctx, uint32_t insn) {
    return {ctx->gpr[(insn >> 21) & 31], ctx->gpr[(insn >> 16) & 31]};
}

// After the instruction ran without ending its block: lwc2_word is the word an LWC2 read.
void interp_pgxp_after(CPUState* ctx, uint32_t insn, const InterpPgxpOperands& pre, uint32_t lwc2_word);
