// Which CPU hook of precise geometry an interpreted instruction feeds, with the operands as the hooks
// expect them: rs then rt for arithmetic (rt then the amount for shifts), results after the fact.
#include "runtime_code/interpreter/pgxp.h"

#include "gte/pgxp.h"

namespace {

using LoadFn = void (*)(void*, uint32_t, uint32_t, uint32_t);
using StoreFn = LoadFn;
using AluFn = void (*)(void*, uint32_t, uint32_t, uint32_t, uint32_t);
using MulDivFn = void (*)(void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using Cop2Fn = void (*)(void*, uint32_t, uint32_t, uint32_t);

// These index pgxp_hooks_table, and the function type given to hook must match the slot: the cast
// checks nothing, so pairing kMulDiv with AluFn would drop an argument.
enum : int { kLoad = 0, kStore = 1, kAlu = 2, kMulDiv = 3, kCop2 = 4 };

template <typename Fn>
Fn hook(int slot) {
    return reinterpret_cast<Fn>(pgxp_hooks_table[slot]);
}

// Sign-extends the low 16 bits, so an offset of 0xFFFC becomes 0xFFFFFFFC and adding it wraps to
// the base minus 4.
inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

void note_special(CPUState* ctx, uint32_t w, const InterpPgxpOperands& pre) {
    const uint32_t f = w & 63, rd = (w >> 11) & 31, sa = (w >> 6) & 31;
    // The instruction has already run, so this is its new result. The sources must come from pre,
    // because rd may be the same register as rs or rt.
    const uint32_t result = ctx->gpr[rd];
    switch (f) {
    case 0x00: case 0x02: case 0x03:  // immediate shifts: rt, then the amount
        hook<AluFn>(kAlu)(ctx, w, result, pre.rt_value, sa);
        return;
    case 0x04: case 0x06: case 0x07:  // variable shifts: rt, then rs
        hook<AluFn>(kAlu)(ctx, w, result, pre.rt_value, pre.rs_value);
        return;
    case 0x10: hook<AluFn>(kAlu)(ctx, w, result, ctx->hi, 0); return;
    case 0x12: hook<AluFn>(kAlu)(ctx, w, result, ctx->lo, 0); return;
    // Moves to HI and LO write no general register, so the moved value is passed both as result
    // and as operand.
    case 0x11: hook<AluFn>(kAlu)(ctx, w, pre.rs_value, pre.rs_value, 0); return;
    case 0x13: hook<AluFn>(kAlu)(ctx, w, pre.rs_value, pre.rs_value, 0); return;
    case 0x18: case 0x19: case 0x1A: case 0x1B:
        hook<MulDivFn>(kMulDiv)(ctx, w, ctx->hi, ctx->lo, pre.rs_value, pre.rt_value);
        return;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A: case 0x2B:
        hook<AluFn>(kAlu)(ctx, w, result, pre.rs_value, pre.rt_value);
        return;
    default: return;  // jumps, SYSCALL, BREAK
    }
}

}  // namespace

void interp_pgxp_after(CPUState* ctx, uint32_t w, const InterpPgxpOperands& pre, uint32_t lwc2_word) {
    const uint32_t op = w >> 26, rt = (w >> 16) & 31, rs = (w >> 21) & 31;
    // Uses the rs value from before the instruction, so a load that overwrites its own base
    // register still reports the address it read.
    const uint32_t address = pre.rs_value + simm(w);
    switch (op) {
    case 0x00: note_special(ctx, w, pre); return;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        // Immediate forms write rt, so gpr[rt] is the result while pre.rt_value is what the
        // register held before.
        hook<AluFn>(kAlu)(ctx, w, ctx->gpr[rt], pre.rs_value, pre.rt_value);
        return;
    case 0x12:
        // The rs field picks the move's direction: 0 and 2 write rt, so its new value is passed,
        // while 4 and 6 read rt. Other values, GTE commands among them, call no hook.
        if (rs == 0 || rs == 2) hook<Cop2Fn>(kCop2)(ctx, w, ctx->gpr[rt], 0);
        else if (rs == 4 || rs == 6) hook<Cop2Fn>(kCop2)(ctx, w, pre.rt_value, 0);
        return;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26:
        hook<LoadFn>(kLoad)(ctx, w, address, ctx->gpr[rt]);
        return;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E:
        hook<StoreFn>(kStore)(ctx, w, address, pre.rt_value);
        return;
    case 0x32: hook<Cop2Fn>(kCop2)(ctx, w, lwc2_word, address); return;
    case 0x3A: hook<Cop2Fn>(kCop2)(ctx, w, ctx->gte_data[rt], address); return;
    default: return;
    }
}
