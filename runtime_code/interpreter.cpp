// The interpreter: MIPS I of the R3000A with the system coprocessor and the GTE, the load delay of
// kernel and ROM code, and the timing of generated code.
#include "runtime_code/interpreter.h"

#include "core/clock.h"
#include "core/cpu_roles.h"
#include "core/cpu_timing.h"
#include "core/dispatch.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/traps.h"
#include "gte/gte.h"
#include "runtime_code/code_tracking.h"
#include "runtime_code/interp_calls.h"
#include "runtime_code/interp_pgxp.h"

extern "C" {

// refuse fills the four g_unsupported_ values together, and nothing in the interpreter clears
// them. A later refusal overwrites the record of an earlier one, while g_dirty_ram_aborts goes on
// counting.
uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = nullptr;
// Counts instructions entering exec_one_fetched, so delay slots count too, as does an instruction
// that is then refused.
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_aborts = 0;
int32_t g_precise_mode = 0;

// Mod instruction hooks, when the mod runtime is linked.
extern uint32_t g_psx_mod_instruction_hooks __attribute__((weak));
// Both symbols are weak: without the mod runtime their addresses are null, so exec_one_fetched
// tests the addresses before it reads the flag or calls the hook.
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t insn) __attribute__((weak));

}  // extern "C"

namespace {

// The pending delayed load.
uint32_t s_ld_pend_rt = 0, s_ld_pend_val = 0, s_ld_pend_age = 0;
// While armed, the register file still holds the old value of s_ld_pend_rt and the loaded one
// waits in s_ld_pend_val. Age 0 means the load's slot has not begun, 1 that it has. One record is
// enough, because a second delayed load lands the first before it takes the place.
bool s_ld_pend_armed = false;
uint32_t s_lwc2_word = 0;  // the word the last LWC2 read, for precise geometry

constexpr const char* kReasonRegimm = "REGIMM rt";
constexpr const char* kReasonCop0 = "COP0 op";
constexpr const char* kReasonCop2 = "COP2 op";
constexpr const char* kReasonPrimary = "primary opcode";
constexpr const char* kReasonDelaySlot = "control-transfer in delay slot";

constexpr uint32_t kExcLoad = 4, kExcStore = 5;

inline uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
inline uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
// Sign-extends the low half: 0xFFFC becomes 0xFFFFFFFC, which is -4 in wrapping 32-bit sums.
inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

inline void ld_commit(CPUState* ctx) {
    if (!s_ld_pend_armed) return;
    ctx->gpr[s_ld_pend_rt] = s_ld_pend_val;
    ctx->gpr[0] = 0;
    s_ld_pend_armed = false;
}

inline void set_reg(CPUState* ctx, uint32_t r, uint32_t v) {
    // Writes first and then zeroes register 0, which saves a test for r == 0. The all-zero NOP
    // takes this path as a shift into register 0.
    ctx->gpr[r] = v;
    ctx->gpr[0] = 0;
}

// GTE data registers that keep a written word as it is; generated code stores those directly.
inline bool gte_data_keeps_word(uint32_t r) {
    // The other registers change on a write and must go through gte_write_data: a write to 15, for
    // instance, pushes the screen coordinate FIFO, and one to 30 computes a leading-bit count.
    return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 20 && r <= 27);
}

int refuse(CPUState* ctx, uint32_t pc, uint32_t insn, const char* reason) {
    // delay_slot recognises a refusal by this counter having moved, so every refusal must pass
    // through here.
    g_dirty_ram_aborts += 1;
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = insn;
    g_unsupported_reason = reason;
    ctx->pc = 0;
    return 1;
}

// The address-error exception: BadVaddr, the mode stack pushed, CAUSE's code, EPC, the vector.
int address_error(CPUState* ctx, uint32_t pc, uint32_t bad, uint32_t code) {
    uint32_t* c0 = ctx->cop0;
    c0[8] = bad;
    const uint32_t sr = c0[PSX_COP0_SR];
    // Shifts the three pairs of mode bits up by one and clears the lowest pair: low bits 0x03
    // become 0x0C, so the handler starts in kernel mode with interrupts off. The RFE in exec_cop0
    // undoes this.
    c0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    // Clears the branch-delay bit and the old exception code but keeps the pending interrupt bits.
    // Code 4 is stored as 0x10, code 5 as 0x14.
    c0[PSX_COP0_CAUSE] = (c0[PSX_COP0_CAUSE] & ~0x8000007Cu) | (code << 2);
    c0[PSX_COP0_EPC] = pc;
    ctx->pc = (c0[PSX_COP0_SR] & PSX_SR_BEV) ? 0xBFC00180u : 0x80000080u;
    return 1;
}

// Branches, jumps and JR/JALR: what may not sit in a delay slot.
inline bool is_control_transfer(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 1 || (op >= 2 && op <= 7)) return true;
    return op == 0 && ((w & 63) == 8 || (w & 63) == 9);
}

inline bool is_delayed_load_site(uint32_t pc) {
    // The masks drop the segment bits, so every mirror of an address is judged alike. The first
    // test covers the lowest 64 KiB of RAM, the second the 512 KiB of ROM: 0xBFC00180 passes as
    // 0x1FC00000, while 0x80010000 fails both.
    return (pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u;
}

// 0: the slot ran and execution goes on; 1: it ended the block; 2: it was refused.
int delay_slot(CPUState* ctx, uint32_t address);

void fetch_timing(CPUState* ctx, uint32_t pc) {
    // A replay charges no fetch time here; exec_one_fetched skips its own cycle step under the
    // same flag.
    if (g_ls_replay_active) return;
    // A negative mode leaves the whole fetch to psx_icache_fetch. A positive one compares the tag
    // here and calls out on a miss only. There is one tag per word of 4 KiB, so 0x80011004 and
    // 0x80012004 share entry 1 and evict each other.
    if (g_psx_icache_active < 0) psx_icache_fetch(ctx, pc);
    else if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc & 0xFFCu) >> 2] != pc) psx_icache_fetch_miss(ctx, pc);
}

int exec_special(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next_out) {
    uint32_t* r = ctx->gpr;
    // Operands are copied before anything is written, so an instruction whose destination is also
    // a source still works on the old value. JALR relies on it when rd equals rs.
    const uint32_t s = r[rs_of(w)], t = r[rt_of(w)], d = rd_of(w), sa = (w >> 6) & 31;
    switch (w & 63) {
    case 0x00: set_reg(ctx, d, t << sa); return 0;
    case 0x02: set_reg(ctx, d, t >> sa); return 0;
    case 0x03: set_reg(ctx, d, uint32_t(int32_t(t) >> sa)); return 0;
    // Only the low five bits of the count matter: a count of 33 shifts by 1. The mask also keeps
    // the C++ shift defined.
    case 0x04: set_reg(ctx, d, t << (s & 31)); return 0;
    case 0x06: set_reg(ctx, d, t >> (s & 31)); return 0;
    case 0x07: set_reg(ctx, d, uint32_t(int32_t(t) >> (s & 31))); return 0;
    case 0x08:  // JR
    case 0x09: {  // JALR
        const bool link = (w & 63) == 9;
        if (s & 3) return address_error(ctx, pc, s, kExcLoad);
        // The link is written before the slot runs, so the slot already sees the return address,
        // which is the instruction after the slot.
        if (link) set_reg(ctx, d, pc + 8);
        if (const int ds = delay_slot(ctx, pc + 4)) {
            // With 1 the slot has ended the block itself, for example by an exception that set
            // ctx->pc, so the jump must not overwrite that address.
            if (ds == 2) ctx->pc = 0;
            return 1;
        }
        if (!link) {
            ctx->pc = s;
            return 1;
        }
        return dirty_ram_interp_call(ctx, pc, s, true, d, next_out);
    }
    case 0x0C:
        // The current address otherwise travels as a parameter and ctx->pc is stale while a block
        // runs, so it is set for psx_syscall.
        ctx->pc = pc;
        if (psx_syscall(ctx, (w >> 6) & 0xFFFFF)) return 1;
        return 0;
    case 0x0D: psx_break(ctx, (w >> 6) & 0xFFFFF, pc);
    // HI and LO hold their result as soon as the multiply or divide has executed. psx_muldiv_set
    // only notes how long it takes, and the reads of HI and LO pay for it in psx_muldiv_stall.
    case 0x10: set_reg(ctx, d, ctx->hi); psx_muldiv_stall(ctx); return 0;
    case 0x11: ctx->hi = s; return 0;
    case 0x12: set_reg(ctx, d, ctx->lo); psx_muldiv_stall(ctx); return 0;
    case 0x13: ctx->lo = s; return 0;
    case 0x18: {
        // Both factors are widened with their sign before multiplying. 0xFFFFFFFF times 2 gives HI
        // 0xFFFFFFFF and LO 0xFFFFFFFE here, but HI 1 with the same LO in the unsigned form below.
        const int64_t p = int64_t(int32_t(s)) * int64_t(int32_t(t));
        ctx->lo = uint32_t(p);
        ctx->hi = uint32_t(uint64_t(p) >> 32);
        psx_muldiv_set(ctx, psx_mult_latency_s(int32_t(s)));
        return 0;
    }
    case 0x19: {
        const uint64_t p = uint64_t(s) * uint64_t(t);
        ctx->lo = uint32_t(p);
        ctx->hi = uint32_t(p >> 32);
        psx_muldiv_set(ctx, psx_mult_latency_u(s));
        return 0;
    }
    case 0x1A:
        psx_div_result(s, t, &ctx->hi, &ctx->lo);
        psx_muldiv_set(ctx, PSX_DIV_LATENCY);
        return 0;
    case 0x1B:
        psx_divu_result(s, t, &ctx->hi, &ctx->lo);
        psx_muldiv_set(ctx, PSX_DIV_LATENCY);
        return 0;
    case 0x20: case 0x21: set_reg(ctx, d, s + t); return 0;  // ADD wraps here
    case 0x22: case 0x23: set_reg(ctx, d, s - t); return 0;
    case 0x24: set_reg(ctx, d, s & t); return 0;
    case 0x25: set_reg(ctx, d, s | t); return 0;
    case 0x26: set_reg(ctx, d, s ^ t); return 0;
    case 0x27: set_reg(ctx, d, ~(s | t)); return 0;
    case 0x2A: set_reg(ctx, d, int32_t(s) < int32_t(t) ? 1 : 0); return 0;
    case 0x2B: set_reg(ctx, d, s < t ? 1 : 0); return 0;
    default: return 0;  // unassigned functions do nothing
    }
}

// A conditional branch: the condition is read before the delay slot runs.
int exec_branch(CPUState* ctx, uint32_t pc, bool taken, bool link, uint32_t w, uint32_t* next_out) {
    // The linking branches write register 31 even when not taken. The caller has worked out
    // `taken` already, so a branch that tests register 31 itself sees its old value.
    if (link) set_reg(ctx, 31, pc + 8);
    // The offset counts words from the delay slot: at 0x80010000 an immediate of 0xFFFF gives
    // 0x80010004 - 4, a branch to itself.
    const uint32_t target = pc + 4 + (simm(w) << 2);
    const int ds = delay_slot(ctx, pc + 4);
    if (ds == 1) return 1;
    ctx->pc = taken ? target : pc + 8;
    if (ds == 2 || !link || !taken) return 1;
    // Only a taken, linking branch is a call. Everything else ends the block with the successor in
    // ctx->pc.
    return dirty_ram_interp_call(ctx, pc, target, false, 31, next_out);
}

int exec_cop0(CPUState* ctx, uint32_t pc, uint32_t w) {
    const uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
    switch (rs) {
    case 0:  // MFC0
    case 2:  // CFC0
        set_reg(ctx, rt, ctx->cop0[rd]);
        ctx->load_which = uint8_t(rt);
        ctx->load_absorb = 0;
        return 0;
    case 4:  // MTC0
    case 6: {  // CTC0
        const uint32_t v = ctx->gpr[rt];
        // Software can change only the two software interrupt bits of CAUSE; the others keep their
        // value.
        if (rd == PSX_COP0_CAUSE) ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (v & 0x300u);
        else ctx->cop0[rd] = v;
        if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) {
            const uint32_t sr = ctx->cop0[PSX_COP0_SR];
            // Writing either register can make a software interrupt due, so both are checked after
            // the write. With SR 0x101, writing 0x100 to CAUSE raises it at once. Hardware
            // interrupt lines are not looked at here.
            if ((sr & 1) && (sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u)) return dirty_ram_interp_cop0_interrupt(ctx, pc);
        }
        return 0;
    }
    case 16:
        if ((w & 63) == 16) {
            const uint32_t sr = ctx->cop0[PSX_COP0_SR];
            // Pops the mode stack: the upper two pairs move down and the top pair stays, so low
            // bits 0x0C become 0x03 again.
            ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        return refuse(ctx, pc, w, kReasonCop0);
    default:
        return refuse(ctx, pc, w, kReasonCop0);
    }
}

int exec_cop2(CPUState* ctx, uint32_t pc, uint32_t w) {
    const uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
    if (rs >= 16) {
        gte_execute(ctx, w & 0x1FFFFFFu);
        return 0;
    }
    switch (rs) {
    case 0: {
        psx_gte_read(ctx, rt);
        set_reg(ctx, rt, gte_read_data(ctx, rd));
        return 0;
    }
    case 2: {
        psx_gte_read(ctx, rt);
        set_reg(ctx, rt, gte_read_ctrl(ctx, rd));
        return 0;
    }
    case 4:
        psx_gte_stall(ctx);
        if (gte_data_keeps_word(rd)) ctx->gte_data[rd] = ctx->gpr[rt];
        else gte_write_data(ctx, rd, ctx->gpr[rt]);
        return 0;
    case 6:
        psx_gte_stall(ctx);
        gte_write_ctrl(ctx, rd, ctx->gpr[rt]);
        return 0;
    default:
        return refuse(ctx, pc, w, kReasonCop2);
    }
}

// The effect of one instruction, after its timing step.
int execute(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next_out) {
    uint32_t* r = ctx->gpr;
    const uint32_t op = w >> 26, rs = rs_of(w), rt = rt_of(w);
    // Read before execution, so a load such as one into its own base register still forms its
    // address from the old value, and jumps and branches keep their operands whatever the slot
    // writes.
    const uint32_t s = r[rs], t = r[rt];
    switch (op) {
    case 0x00: return exec_special(ctx, pc, w, next_out);
    case 0x01:
        switch (rt) {
        case 0: return exec_branch(ctx, pc, int32_t(s) < 0, false, w, next_out);
        case 1: return exec_branch(ctx, pc, int32_t(s) >= 0, false, w, next_out);
        case 16: return exec_branch(ctx, pc, int32_t(s) < 0, true, w, next_out);
        case 17: return exec_branch(ctx, pc, int32_t(s) >= 0, true, w, next_out);
        default: return refuse(ctx, pc, w, kReasonRegimm);
        }
    case 0x02:
    case 0x03: {
        // The top four bits come from the delay slot's address, the rest from the instruction: a
        // field of 0x4000 at 0x80020000 leads to 0x80010000.
        const uint32_t target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (op == 3) set_reg(ctx, 31, pc + 8);
        const int ds = delay_slot(ctx, pc + 4);
        if (ds == 1) return 1;
        ctx->pc = target;
        if (op == 2 || ds == 2) return 1;
        return dirty_ram_interp_call(ctx, pc, target, false, 31, next_out);
    }
    case 0x04: return exec_branch(ctx, pc, s == t, false, w, next_out);
    case 0x05: return exec_branch(ctx, pc, s != t, false, w, next_out);
    case 0x06: return exec_branch(ctx, pc, int32_t(s) <= 0, false, w, next_out);
    case 0x07: return exec_branch(ctx, pc, int32_t(s) > 0, false, w, next_out);
    case 0x08: case 0x09: set_reg(ctx, rt, s + simm(w)); return 0;  // ADDI wraps here
    case 0x0A: set_reg(ctx, rt, int32_t(s) < int32_t(simm(w)) ? 1 : 0); return 0;
    // The immediate is sign-extended but compared unsigned: 0xFFFF means 0xFFFFFFFF, so the result
    // is 1 for every value except 0xFFFFFFFF itself.
    case 0x0B: set_reg(ctx, rt, s < simm(w) ? 1 : 0); return 0;
    case 0x0C: set_reg(ctx, rt, s & (w & 0xFFFF)); return 0;
    case 0x0D: set_reg(ctx, rt, s | (w & 0xFFFF)); return 0;
    case 0x0E: set_reg(ctx, rt, s ^ (w & 0xFFFF)); return 0;
    case 0x0F: set_reg(ctx, rt, (w & 0xFFFF) << 16); return 0;
    case 0x10: return exec_cop0(ctx, pc, w);
    case 0x12: return exec_cop2(ctx, pc, w);
    case 0x20: case 0x24: {
        const uint32_t a = s + simm(w);
        // The last argument is the mask of registers the address depends on. Register 0 is left
        // out, since it is constant.
        const uint32_t v = psx_cyc_load_byte(ctx, a, rt, rs ? 1u << rs : 0);
        set_reg(ctx, rt, op == 0x20 ? uint32_t(int32_t(int8_t(v))) : v & 0xFF);
        return 0;
    }
    case 0x21: case 0x25: {
        const uint32_t a = s + simm(w);
        if (a & 1) return address_error(ctx, pc, a, kExcLoad);
        const uint32_t v = psx_cyc_load_half(ctx, a, rt, rs ? 1u << rs : 0);
        set_reg(ctx, rt, op == 0x21 ? uint32_t(int32_t(int16_t(v))) : v & 0xFFFF);
        return 0;
    }
    case 0x23: {
        const uint32_t a = s + simm(w);
        if (a & 3) return address_error(ctx, pc, a, kExcLoad);
        set_reg(ctx, rt, psx_cyc_load_word(ctx, a, rt, rs ? 1u << rs : 0));
        return 0;
    }
    // These two merge memory bytes into the old register value, hence the extra t, and take
    // unaligned addresses without an exception.
    case 0x22: set_reg(ctx, rt, psx_lwl(ctx, s + simm(w), t, rt, rs ? 1u << rs : 0)); return 0;
    case 0x26: set_reg(ctx, rt, psx_lwr(ctx, s + simm(w), t, rt, rs ? 1u << rs : 0)); return 0;
    case 0x28: case 0x29: case 0x2B: {
        const uint32_t a = s + simm(w);
        if ((op == 0x29 && (a & 1)) || (op == 0x2B && (a & 3))) return address_error(ctx, pc, a, kExcStore);
        // Set before the write, so that whatever the store triggers can tell which instruction
        // made it.
        g_debug_last_store_pc = pc;
        if (op == 0x28) ctx->write_byte(a, t);
        else if (op == 0x29) ctx->write_half(a, t);
        else ctx->write_word(a, t);
        return 0;
    }
    case 0x2A: g_debug_last_store_pc = pc; psx_swl(ctx, s + simm(w), t); return 0;
    case 0x2E: g_debug_last_store_pc = pc; psx_swr(ctx, s + simm(w), t); return 0;
    case 0x32: {
        psx_gte_stall(ctx);
        const uint32_t v = psx_cyc_lwc2_read(ctx, s + simm(w));
        // Kept apart because gte_write_data may leave something other than the word read in the
        // register.
        s_lwc2_word = v;
        if (gte_data_keeps_word(rt)) ctx->gte_data[rt] = v;
        else gte_write_data(ctx, rt, v);
        return 0;
    }
    case 0x3A: {
        psx_gte_stall(ctx);
        const uint32_t a = s + simm(w);
        g_debug_last_store_pc = pc;
        ctx->write_word(a, ctx->gte_data[rt]);
        gte_precision_store_word(a, rt);
        return 0;
    }
    default: return refuse(ctx, pc, w, kReasonPrimary);
    }
}

}  // namespace

extern "C" uint32_t fetch_word(uint32_t address);

namespace {

int delay_slot(CPUState* ctx, uint32_t address) {
    const uint32_t w = dirty_ram_fetch_inline(address);
    // Refusing jumps and branches here also bounds the recursion: a slot executes through
    // exec_one_fetched but can never open a slot of its own.
    if (is_control_transfer(w)) {
        refuse(ctx, address, w, kReasonDelaySlot);
        return 2;
    }
    // exec_one_fetched returns nonzero for an exception and for a refusal alike; the counter tells
    // the two apart.
    const uint64_t aborts = g_dirty_ram_aborts;
    uint32_t next = address + 4;
    if (!exec_one_fetched(ctx, address, w, &next)) return 0;
    return g_dirty_ram_aborts != aborts ? 2 : 1;
}

}  // namespace

extern "C" {

uint32_t fetch_word(uint32_t address) { return dirty_ram_fetch_inline(address); }

// Folds both kinds of ending into 1; a caller that must know of a refusal has to look at the abort
// counter.
int exec_delay_slot(CPUState* ctx, uint32_t address) { return delay_slot(ctx, address) != 0; }

// Zero means execution goes on at *next_out. After a jump or an address error the result is
// nonzero and the next address is in ctx->pc instead. The steps depend on their order, since each
// may read registers that an earlier one settled.
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    g_dirty_ram_insns_run += 1;
    const uint32_t op = insn >> 26, rt = rt_of(insn);
    // 1. The pending delayed load lands before this instruction, or after it when this is its slot.
    if (s_ld_pend_armed) {
        // A load at 0x80000100 arms with age 0; the instruction at 0x80000104 sees the old
        // register and sets the age to 1; the one at 0x80000108 lands the value first. LWL and LWR
        // on the same register land it at once, because the second of a pair must merge into the
        // result of the first.
        if (s_ld_pend_age) ld_commit(ctx);
        else if ((op == 0x22 || op == 0x26) && rt == s_ld_pend_rt) ld_commit(ctx);
        else s_ld_pend_age = 1;
    }
    // 2. Mod instruction hooks.
    if (&g_psx_mod_instruction_hooks && g_psx_mod_instruction_hooks && psx_mod_instruction)
        psx_mod_instruction(ctx, pc, insn);
    // 3. Loads of kernel and ROM code are delayed by one instruction.
    const bool delayed = op >= 0x20 && op <= 0x26 && rt != 0 && is_delayed_load_site(pc);
    // Read after the pending load and the mod hook, so it is the value the next instruction has to
    // see if this is a delayed load.
    const uint32_t kept = ctx->gpr[rt];
    // 5, 6. Executed-word bitmap; the sequential successor.
    dirty_ram_note_exec_inline(pc);
    *next_out = pc + 4;
    // 7, 8. Fetch and step timing (loads step inside their load function).
    fetch_timing(ctx, pc);
    const bool is_load = op >= 0x20 && op <= 0x26;
    if (!is_load && !g_ls_replay_active) psx_cyc_step_inline(ctx, psx_cyc_dep_res_mask(insn));
    // 10. The instruction, noted for precise geometry while that is active.
    int ended;
    if (__builtin_expect(g_pgxp_active != 0, 0)) {
        // Taken beforehand because the instruction may overwrite its own sources. The matching
        // call afterwards runs before step 11, so it sees the loaded value in the register.
        const InterpPgxpOperands pre = interp_pgxp_before(ctx, insn);
        ended = execute(ctx, pc, insn, next_out);
        if (!ended) interp_pgxp_after(ctx, insn, pre, s_lwc2_word);
    } else {
        ended = execute(ctx, pc, insn, next_out);
    }
    // 11. A delayed load keeps the old value visible to its slot.
    if (delayed && !ended) {
        const uint32_t loaded = ctx->gpr[rt];
        // An unchanged value needs no delay. An instruction that ended the block, such as a
        // misaligned load, never arms one.
        if (loaded != kept) {
            // This load may sit in the slot of another, whose value must land before the record is
            // reused. The old value is put back after that, so when both load the same register
            // the first result is never seen.
            ld_commit(ctx);
            ctx->gpr[rt] = kept;
            s_ld_pend_rt = rt;
            s_ld_pend_val = loaded;
            s_ld_pend_age = 0;
            s_ld_pend_armed = true;
        }
    }
    return ended;
}

int dirty_ram_word_looks_decodable(uint32_t w) {
    if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu) return 0;
    const uint32_t op = w >> 26;
    if (op == 0) {
        // Function 0 passes, so zeroed memory looks like a run of NOPs and counts as decodable.
        const uint32_t f = w & 63;
        return (f == 0 || (f >= 2 && f <= 4) || (f >= 6 && f <= 9) || f == 12 || f == 13 || (f >= 16 && f <= 19) ||
                (f >= 24 && f <= 27) || (f >= 32 && f <= 39) || f == 42 || f == 43)
                   ? 1
                   : 0;
    }
    if (op == 1) {
        const uint32_t rt = rt_of(w);
        return rt == 0 || rt == 1 || rt == 16 || rt == 17 ? 1 : 0;
    }
    // Judges by the primary opcode alone, so it is a test of plausibility: 48 and 56 pass here,
    // yet execute refuses them.
    return ((op >= 2 && op <= 16) || op == 18 || (op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46 ||
            op == 48 || op == 50 || op == 56 || op == 58)
               ? 1
               : 0;
}

void dirty_ram_ld_delay_flush(uint32_t* regs) {
    // With no register file given, the pending value is dropped instead of landed.
    if (!s_ld_pend_armed) return;
    if (regs) {
        regs[s_ld_pend_rt] = s_ld_pend_val;
        regs[0] = 0;
    }
    s_ld_pend_armed = false;
}

void dirty_ram_ld_delay_discard(void) {
    s_ld_pend_armed = false;
    s_ld_pend_age = 0;
    s_ld_pend_rt = 0;
    s_ld_pend_val = 0;
}

void dirty_ram_ld_delay_save(DirtyRamLdDelay* rec) {
    // The pending load lives outside CPUState, so a copy of the registers alone would lose a value
    // that has been read but not landed.
    if (!rec) return;
    *rec = {s_ld_pend_rt, s_ld_pend_val, s_ld_pend_age, s_ld_pend_armed ? 1u : 0u};
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* rec) {
    if (!rec) return;
    // The index is masked to stay within the 32 registers, and age and armed are reduced to 0 or
    // 1, whatever the record holds. A null record leaves the current pending load in place.
    s_ld_pend_rt = rec->rt & 31;
    s_ld_pend_val = rec->value;
    s_ld_pend_age = rec->age ? 1 : 0;
    s_ld_pend_armed = rec->armed != 0;
}

int dirty_ram_ld_delay_pending(void) { return s_ld_pend_armed ? 1 : 0; }

}  // extern "C"
