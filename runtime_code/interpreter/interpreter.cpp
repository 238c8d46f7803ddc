// The interpreter: MIPS I of the R3000A with the system coprocessor and the GTE, the load delay of
// kernel and ROM code, and the timing of generated code.
#include "runtime_code/interpreter/interpreter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/bus/io_decode.h"
#include "core/bus/plain_store.h"
#include "core/timing/clock.h"
#include "core/cpu_roles.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/code_modes.h"
#include "core/generated/code_modes_live.h"
#include "core/generated/dispatch.h"
#include "core/generated/rare.h"
#include "core/idle/idle_skip.h"
#include "core/hooks/netplay_hooks.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/traps.h"
#include "gte/gte.h"
#include "gte/gte_hooks.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/calls.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/pgxp.h"
#include "runtime_code/interpreter/sites.h"

extern "C" {

uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = nullptr;
uint64_t g_dirty_ram_insns_run = 0;
uint64_t g_dirty_ram_aborts = 0;
int32_t g_precise_mode = 0;

// Mod instruction hooks, when the mod runtime is linked.
extern uint32_t g_psx_mod_instruction_hooks __attribute__((weak));
void psx_mod_instruction(CPUState* cpu, uint32_t pc, uint32_t insn) __attribute__((weak));
// Function-entry hooks of the mod runtime and the overlay loader's candidates, when they are linked.
extern uint32_t g_psx_mod_function_entry_hooks __attribute__((weak));
int overlay_loader_is_candidate(uint32_t addr) __attribute__((weak));
int overlay_loader_is_active(void) __attribute__((weak));

}  // extern "C"

namespace {

// The pending delayed load.
uint32_t s_ld_pend_rt = 0, s_ld_pend_val = 0, s_ld_pend_age = 0;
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
inline uint32_t simm(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

inline void ld_commit(CPUState* ctx) {
    if (!s_ld_pend_armed) return;
    ctx->gpr[s_ld_pend_rt] = s_ld_pend_val;
    ctx->gpr[0] = 0;
    s_ld_pend_armed = false;
}

inline void set_reg(CPUState* ctx, uint32_t r, uint32_t v) {
    ctx->gpr[r] = v;
    ctx->gpr[0] = 0;
}

// GTE data registers that keep a written word as it is; generated code stores those directly.
inline bool gte_data_keeps_word(uint32_t r) {
    return r == 0 || r == 2 || r == 4 || r == 6 || (r >= 20 && r <= 27);
}

int refuse(CPUState* ctx, uint32_t pc, uint32_t insn, const char* reason) {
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
    c0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    c0[PSX_COP0_CAUSE] = (c0[PSX_COP0_CAUSE] & ~0x8000007Cu) | (code << 2);
    c0[PSX_COP0_EPC] = pc;
    ctx->pc = (c0[PSX_COP0_SR] & PSX_SR_BEV) ? 0xBFC00180u : 0x80000080u;
    return 1;
}

// The branch whose delay slot runs now (0 outside a slot): an exception there names the branch.
uint32_t s_slot_branch_pc = 0;

// A reserved instruction: the CPU's reserved-instruction exception, from a delay slot as the CPU
// reports it (EPC at the branch, CAUSE's branch-delay bit set).
int reserved_instruction(CPUState* ctx, uint32_t pc) {
    if (s_slot_branch_pc && pc == s_slot_branch_pc + 4) psx_raise_exception(ctx, PSX_EXC_RI, s_slot_branch_pc, 1);
    else psx_raise_exception(ctx, PSX_EXC_RI, pc, 0);
    return 1;
}

// Branches, jumps and JR/JALR: what may not sit in a delay slot.
inline bool is_control_transfer(uint32_t w) {
    const uint32_t op = w >> 26;
    if (op == 1 || (op >= 2 && op <= 7)) return true;
    return op == 0 && ((w & 63) == 8 || (w & 63) == 9);
}

// The SPECIAL functions that compute a result into rd from registers alone: shifts, adds and
// subtracts, logic and set-on-less-than.
inline bool special_alu(uint32_t f) {
    return f == 0x00 || f == 0x02 || f == 0x03 || f == 0x04 || f == 0x06 || f == 0x07 || (f >= 0x20 && f <= 0x27) ||
           f == 0x2A || f == 0x2B;
}

// The general register an instruction other than a load writes, or 0.
inline uint32_t written_register(uint32_t w) {
    const uint32_t op = w >> 26;
    switch (op) {
    case 0x00: {
        const uint32_t f = w & 63;
        const bool writes = special_alu(f) || f == 0x09 || f == 0x10 || f == 0x12;
        return writes ? rd_of(w) : 0;
    }
    case 0x01: return (rt_of(w) & 0x1E) == 0x10 ? 31 : 0;  // BLTZAL, BGEZAL link
    case 0x03: return 31;
    case 0x10: case 0x12: return (rs_of(w) == 0 || rs_of(w) == 2) ? rt_of(w) : 0;  // MFC0, MFC2, CFC2
    default: return op >= 0x08 && op <= 0x0F ? rt_of(w) : 0;
    }
}

inline bool is_delayed_load_site(uint32_t pc) {
    return (pc & 0x1FFF0000u) == 0 || (pc & 0x1FF80000u) == 0x1FC00000u;
}

// 0: the slot ran and execution goes on; 1: it ended the block; 2: it was refused.
int delay_slot(CPUState* ctx, uint32_t address);

inline void fetch_timing(CPUState* ctx, uint32_t pc) {
    if (g_ls_replay_active) return;
    if (g_psx_icache_active < 0) psx_icache_fetch(ctx, pc);
    else if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc & 0xFFCu) >> 2] != pc) psx_icache_fetch_miss(ctx, pc);
}

// psx_cyc_step_inline(ctx, psx_cyc_dep_res_mask(insn)), the credits of the registers the instruction
// names (never r0) cleared straight from its roles rather than through the mask.
__attribute__((always_inline)) inline void step_by_roles(CPUState* ctx, uint32_t insn) {
    using namespace psx_cyc_dep_res_mask_tables;
    uint8_t& credit = ctx->read_absorb[ctx->read_absorb_which];
    if (credit) credit -= 1;
    else psx_cyc_charge_inline(1);
    uint8_t* credits = ctx->read_absorb;
    const uint32_t op = insn >> 26;
    if (op == 3) {
        credits[31] = 0;  // JAL names its link register
    } else {
        const uint8_t roles = op == 0 ? special_roles[insn & 63] : op_roles[op];
        const uint32_t rs = rs_of(insn), rt = rt_of(insn), rd = rd_of(insn);
        if ((roles & PSX_ROLE_RS) && rs) credits[rs] = 0;
        if ((roles & PSX_ROLE_RT) && rt) credits[rt] = 0;
        if ((roles & PSX_ROLE_RD) && rd) credits[rd] = 0;
    }
    const uint8_t pending = ctx->load_which;
    credits[pending] = static_cast<uint8_t>(ctx->load_absorb);
    ctx->read_fudge = pending;
    ctx->read_absorb_which |= pending & 31;
    ctx->load_which = PSX_LOAD_NONE;
}

// The executed-word bit, then the fetch's and the step's timing (loads step inside their load
// function): what every instruction does before its effect.
__attribute__((always_inline)) inline void note_and_time(CPUState* ctx, uint32_t pc, uint32_t insn) {
    dirty_ram_note_exec_inline(pc);
    fetch_timing(ctx, pc);
    const uint32_t op = insn >> 26;
    if (!(op >= 0x20 && op <= 0x26) && !g_ls_replay_active) step_by_roles(ctx, insn);
}

// Per primary opcode, whether the instruction always goes on at pc + 4 and what its address must
// meet first: kPlain (nothing), kPlainHalf or kPlainWord (the address rs + offset aligned; the value
// minus one is the mask), kSpecial (SPECIAL, plain but for JR, JALR, SYSCALL and BREAK), 0 (a branch,
// jump, coprocessor access or refused opcode). Misaligned plain loads and stores raise address errors.
constexpr uint8_t kPlain = 1, kPlainHalf = 2, kPlainWord = 4, kSpecial = 8;
constexpr uint8_t kPlainKind[64] = {
    kSpecial, 0, 0, 0, 0, 0, 0, 0,                                                  // 0x00
    kPlain, kPlain, kPlain, kPlain, kPlain, kPlain, kPlain, kPlain,                 // 0x08 ALU immediates
    0, 0, 0, 0, 0, 0, 0, 0,                                                         // 0x10
    0, 0, 0, 0, 0, 0, 0, 0,                                                         // 0x18
    kPlain, kPlainHalf, kPlain, kPlainWord, kPlain, kPlainHalf, kPlain, 0,          // 0x20 loads
    kPlain, kPlainHalf, kPlain, kPlainWord, 0, 0, kPlain, 0,                        // 0x28 stores
    0, 0, 0, 0, 0, 0, 0, 0,                                                         // 0x30
    0, 0, 0, 0, 0, 0, 0, 0,                                                         // 0x38
};

inline bool special_is_control(uint32_t w) {
    const uint32_t f = w & 63;
    return f == 0x08 || f == 0x09 || f == 0x0C || f == 0x0D;
}

// An instruction's index into the tables below: its primary opcode, or 64 + function for SPECIAL.
inline uint32_t op_index(uint32_t w) {
    const uint32_t op = w >> 26;
    return op ? op : 64 + (w & 63);
}

// kPlainKind by op_index for the quick path: kClassPlain for a plain instruction, with the
// address's alignment mask in the low bits (loads and stores) and kClassLoad for the seven loads
// that time themselves instead of stepping.
constexpr uint8_t kClassPlain = 0x80, kClassLoad = 0x40;
// A decoded word that may be a listed site (interp_site_may_be): the class of no quick road.
constexpr uint8_t kClassSite = 0x20;
// A transfer that never links (the conditional branches, J): kClassBranch with its condition in the
// low bits, and the entry's immediate its offset (branches) or target bits (J).
constexpr uint8_t kClassBranch = 0x10;
// Each condition at an even value is followed by its negation.
enum : uint8_t { kBranchEq, kBranchNe, kBranchLez, kBranchGtz, kBranchLtz, kBranchGez, kBranchJump };
constexpr uint8_t branch_class(uint32_t w) {
    switch (w >> 26) {
    case 0x01: {
        const uint32_t rt = (w >> 16) & 31;
        return rt == 0 ? kClassBranch | kBranchLtz : rt == 1 ? kClassBranch | kBranchGez : 0;
    }
    case 0x02: return kClassBranch | kBranchJump;
    case 0x04: return kClassBranch | kBranchEq;
    case 0x05: return kClassBranch | kBranchNe;
    case 0x06: return kClassBranch | kBranchLez;
    case 0x07: return kClassBranch | kBranchGtz;
    default: return 0;
    }
}
// Whether a branch of class `cls` (kClassBranch's condition bits) goes to its target, `s` and `t`
// the registers it names.
__attribute__((always_inline)) inline bool branch_taken(uint32_t cls, uint32_t s, uint32_t t) {
    // Each pair of conditions is one test and its negation (the low bit).
    const uint32_t kind = cls & 7, negate = cls & 1;
    if (__builtin_expect(kind < kBranchLez, 1)) return (s == t) != bool(negate);
    if (kind < kBranchLtz) return (int32_t(s) <= 0) != bool(negate);
    if (kind < kBranchJump) return (int32_t(s) < 0) != bool(negate);
    return true;
}
struct QuickClasses {
    uint8_t c[128];
};
constexpr QuickClasses make_quick_classes() {
    QuickClasses q{};
    for (uint32_t i = 1; i < 64; ++i)
        if (kPlainKind[i]) q.c[i] = uint8_t(kClassPlain | (kPlainKind[i] - 1) | (i >= 0x20 && i <= 0x26 ? kClassLoad : 0));
    for (uint32_t f = 0; f < 64; ++f)
        if (f != 0x08 && f != 0x09 && f != 0x0C && f != 0x0D) q.c[64 + f] = kClassPlain;
    return q;
}
constexpr QuickClasses kQuickClasses = make_quick_classes();

// A store through the record's callback; when that is the bus's own, its plain RAM store is taken
// here as generated code takes it (the same bytes, the same count), else the callback runs.
__attribute__((always_inline)) inline void guest_store(void (*callback)(uint32_t, uint32_t),
                                                       void (*bus)(uint32_t, uint32_t), uint32_t addr,
                                                       uint32_t value, uint32_t size) {
    if (callback == bus && psx_bus_plain_ram_store(addr, value, size)) return;
    callback(addr, value);
}

// The register mask the core's load timing takes for a load whose base register is rs (none for r0).
inline uint32_t base_mask(uint32_t rs) { return rs ? 1u << rs : 0; }

// How a plain instruction reaches the clock, the load-delay record and memory: straight through the
// shared record and the core's helpers. A quick run (below) keeps them in locals instead.
struct Direct {
    CPUState* ctx;
    uint32_t load_byte(uint32_t a, uint32_t rt, uint32_t rs) { return psx_cyc_load_byte(ctx, a, rt, base_mask(rs)); }
    uint32_t load_half(uint32_t a, uint32_t rt, uint32_t rs) { return psx_cyc_load_half(ctx, a, rt, base_mask(rs)); }
    uint32_t load_word(uint32_t a, uint32_t rt, uint32_t rs) { return psx_cyc_load_word(ctx, a, rt, base_mask(rs)); }
    void store(void (*callback)(uint32_t, uint32_t), void (*bus)(uint32_t, uint32_t), uint32_t a, uint32_t v,
               uint32_t size, uint32_t) {
        guest_store(callback, bus, a, v, size);
    }
    void muldiv_set(uint32_t latency) { psx_muldiv_set(ctx, latency); }
    void muldiv_stall() { psx_muldiv_stall(ctx); }
    // Anything else the instruction calls.
    template <class R, class... P, class... A>
    R call(R (*f)(P...), A... args) {
        return f(args...);
    }
};

// psx_mult_latency_u of the operand (psx_mult_latency_s passes ~operand for a negative one).
inline uint32_t mult_latency(uint32_t m) { return PSX_MULT_TAB24[__builtin_clz(m | 1u << 10)]; }

// An instruction's fields as exec_plain reads them: from the word itself, or from its decoded-cache
// entry (below), which holds the one immediate the opcode uses already extended and shifted.
struct WordFields {
    uint32_t w;
    uint32_t rs() const { return rs_of(w); }
    uint32_t rt() const { return rt_of(w); }
    uint32_t rd() const { return rd_of(w); }
    uint32_t sa() const { return (w >> 6) & 31; }
    uint32_t simm() const { return ::simm(w); }
    uint32_t zimm() const { return w & 0xFFFF; }
    uint32_t upper() const { return (w & 0xFFFF) << 16; }
};

// A plain instruction (kPlainKind, its address already checked): the ALU, multiply and divide, HI/LO
// moves, loads and stores. Unassigned SPECIAL functions do nothing.
// `index` is op_index of the word whose fields `f` gives; with kPlainOnly it is known to be a plain
// instruction's (kClassPlain), so the jump needs no range test.
template <bool kPlainOnly = false, class T, class F>
__attribute__((always_inline)) inline void exec_plain(T& t, CPUState* ctx, uint32_t pc, const F& f, uint32_t index) {
    uint32_t* r = ctx->gpr;
    const uint32_t op = index;
    // An ALU result. A decoded entry whose result would go to r0 has the index of a word that does
    // nothing (decode_into), so with kPlainOnly (entries only) r0 needs no writing back.
    const auto put = [&](uint32_t d, uint32_t v) __attribute__((always_inline)) {
        if constexpr (kPlainOnly) r[d] = v;
        else set_reg(ctx, d, v);
    };
    // Each case reads the fields and registers it uses: read ahead for all, they cost every op.
    // One jump for both levels: primary opcodes as they are, SPECIAL functions at 64 and up.
    switch (index) {
    case 64 + 0x00: put(f.rd(), r[f.rt()] << f.sa()); return;
    case 64 + 0x02: put(f.rd(), r[f.rt()] >> f.sa()); return;
    case 64 + 0x03: put(f.rd(), uint32_t(int32_t(r[f.rt()]) >> f.sa())); return;
    case 64 + 0x04: put(f.rd(), r[f.rt()] << (r[f.rs()] & 31)); return;
    case 64 + 0x06: put(f.rd(), r[f.rt()] >> (r[f.rs()] & 31)); return;
    case 64 + 0x07: put(f.rd(), uint32_t(int32_t(r[f.rt()]) >> (r[f.rs()] & 31))); return;
    case 64 + 0x10: set_reg(ctx, f.rd(), ctx->hi); t.muldiv_stall(); return;
    case 64 + 0x11: ctx->hi = r[f.rs()]; return;
    case 64 + 0x12: set_reg(ctx, f.rd(), ctx->lo); t.muldiv_stall(); return;
    case 64 + 0x13: ctx->lo = r[f.rs()]; return;
    case 64 + 0x18: {
        const int64_t p = int64_t(int32_t(r[f.rs()])) * int64_t(int32_t(r[f.rt()]));
        ctx->lo = uint32_t(p);
        ctx->hi = uint32_t(uint64_t(p) >> 32);
        t.muldiv_set(mult_latency(int32_t(r[f.rs()]) >= 0 ? r[f.rs()] : ~r[f.rs()]));
        return;
    }
    case 64 + 0x19: {
        const uint64_t p = uint64_t(r[f.rs()]) * uint64_t(r[f.rt()]);
        ctx->lo = uint32_t(p);
        ctx->hi = uint32_t(p >> 32);
        t.muldiv_set(mult_latency(r[f.rs()]));
        return;
    }
    case 64 + 0x1A:
        psx_div_result(r[f.rs()], r[f.rt()], &ctx->hi, &ctx->lo);
        t.muldiv_set(PSX_DIV_LATENCY);
        return;
    case 64 + 0x1B:
        psx_divu_result(r[f.rs()], r[f.rt()], &ctx->hi, &ctx->lo);
        t.muldiv_set(PSX_DIV_LATENCY);
        return;
    case 64 + 0x20: case 64 + 0x21: put(f.rd(), r[f.rs()] + r[f.rt()]); return;  // ADD wraps here
    case 64 + 0x22: case 64 + 0x23: put(f.rd(), r[f.rs()] - r[f.rt()]); return;
    case 64 + 0x24: put(f.rd(), r[f.rs()] & r[f.rt()]); return;
    case 64 + 0x25: put(f.rd(), r[f.rs()] | r[f.rt()]); return;
    case 64 + 0x26: put(f.rd(), r[f.rs()] ^ r[f.rt()]); return;
    case 64 + 0x27: put(f.rd(), ~(r[f.rs()] | r[f.rt()])); return;
    case 64 + 0x2A: put(f.rd(), int32_t(r[f.rs()]) < int32_t(r[f.rt()]) ? 1 : 0); return;
    case 64 + 0x2B: put(f.rd(), r[f.rs()] < r[f.rt()] ? 1 : 0); return;
    case 0x08: case 0x09: put(f.rt(), r[f.rs()] + f.simm()); return;  // ADDI wraps here
    case 0x0A: put(f.rt(), int32_t(r[f.rs()]) < int32_t(f.simm()) ? 1 : 0); return;
    case 0x0B: put(f.rt(), r[f.rs()] < f.simm() ? 1 : 0); return;
    case 0x0C: put(f.rt(), r[f.rs()] & f.zimm()); return;
    case 0x0D: put(f.rt(), r[f.rs()] | f.zimm()); return;
    case 0x0E: put(f.rt(), r[f.rs()] ^ f.zimm()); return;
    case 0x0F: put(f.rt(), f.upper()); return;
    case 0x20: case 0x24: {
        const uint32_t v = t.load_byte(r[f.rs()] + f.simm(), f.rt(), f.rs());
        set_reg(ctx, f.rt(), op == 0x20 ? uint32_t(int32_t(int8_t(v))) : v & 0xFF);
        return;
    }
    case 0x21: case 0x25: {
        const uint32_t v = t.load_half(r[f.rs()] + f.simm(), f.rt(), f.rs());
        set_reg(ctx, f.rt(), op == 0x21 ? uint32_t(int32_t(int16_t(v))) : v & 0xFFFF);
        return;
    }
    case 0x23: set_reg(ctx, f.rt(), t.load_word(r[f.rs()] + f.simm(), f.rt(), f.rs())); return;
    case 0x22: set_reg(ctx, f.rt(), t.call(psx_lwl, ctx, r[f.rs()] + f.simm(), r[f.rt()], f.rt(), base_mask(f.rs()))); return;
    case 0x26: set_reg(ctx, f.rt(), t.call(psx_lwr, ctx, r[f.rs()] + f.simm(), r[f.rt()], f.rt(), base_mask(f.rs()))); return;
    case 0x28: g_debug_last_store_pc = pc; t.store(ctx->write_byte, psx_write_byte, r[f.rs()] + f.simm(), r[f.rt()] & 0xFF, 1, 0); return;
    case 0x29: g_debug_last_store_pc = pc; t.store(ctx->write_half, psx_write_half, r[f.rs()] + f.simm(), r[f.rt()] & 0xFFFF, 2, 1); return;
    case 0x2B: g_debug_last_store_pc = pc; t.store(ctx->write_word, psx_write_word, r[f.rs()] + f.simm(), r[f.rt()], 4, 2); return;
    case 0x2A: g_debug_last_store_pc = pc; t.call(psx_swl, ctx, r[f.rs()] + f.simm(), r[f.rt()]); return;
    case 0x2E: g_debug_last_store_pc = pc; t.call(psx_swr, ctx, r[f.rs()] + f.simm(), r[f.rt()]); return;
    // Never plain (the jump table then starts at 0): left to the general road before this.
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: return;
    // Unassigned SPECIAL functions do nothing.
    case 64 + 0x01: case 64 + 0x05: case 64 + 0x0A: case 64 + 0x0B: case 64 + 0x0E: case 64 + 0x0F:
    case 64 + 0x14: case 64 + 0x15: case 64 + 0x16: case 64 + 0x17: case 64 + 0x1C: case 64 + 0x1D:
    case 64 + 0x1E: case 64 + 0x1F: case 64 + 0x28: case 64 + 0x29: case 64 + 0x2C: case 64 + 0x2D:
    case 64 + 0x2E: case 64 + 0x2F: case 64 + 0x30: case 64 + 0x31: case 64 + 0x32: case 64 + 0x33:
    case 64 + 0x34: case 64 + 0x35: case 64 + 0x36: case 64 + 0x37: case 64 + 0x38: case 64 + 0x39:
    case 64 + 0x3A: case 64 + 0x3B: case 64 + 0x3C: case 64 + 0x3D: case 64 + 0x3E: case 64 + 0x3F:
        return;
    default:
        if constexpr (kPlainOnly) __builtin_unreachable();
        return;
    }
}

// JR, JALR, SYSCALL and BREAK.
int exec_special_control(CPUState* ctx, uint32_t pc, uint32_t w, uint32_t* next_out) {
    const uint32_t s = ctx->gpr[rs_of(w)], d = rd_of(w);
    switch (w & 63) {
    case 0x08:  // JR
    case 0x09: {  // JALR
        const bool link = (w & 63) == 9;
        if (s & 3) return address_error(ctx, pc, s, kExcLoad);
        if (link) set_reg(ctx, d, pc + 8);
        if (const int ds = delay_slot(ctx, pc + 4)) {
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
        ctx->pc = pc;
        if (psx_syscall(ctx, (w >> 6) & 0xFFFFF)) return 1;
        return 0;
    default: psx_break(ctx, (w >> 6) & 0xFFFFF, pc);
    }
}

// A conditional branch: the condition is read before the delay slot runs.
int exec_branch(CPUState* ctx, uint32_t pc, bool taken, bool link, uint32_t w, uint32_t* next_out) {
    if (link) set_reg(ctx, 31, pc + 8);
    const uint32_t target = pc + 4 + (simm(w) << 2);
    const int ds = delay_slot(ctx, pc + 4);
    if (ds == 1) return 1;
    ctx->pc = taken ? target : pc + 8;
    if (ds == 2 || !link || !taken) return 1;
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
        if (rd == PSX_COP0_CAUSE) ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (v & 0x300u);
        else ctx->cop0[rd] = v;
        if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) {
            const uint32_t sr = ctx->cop0[PSX_COP0_SR];
            if ((sr & 1) && (sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u)) return dirty_ram_interp_cop0_interrupt(ctx, pc);
        }
        return 0;
    }
    case 16:
        if ((w & 63) == 16) {
            const uint32_t sr = ctx->cop0[PSX_COP0_SR];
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
    const uint32_t s = r[rs], t = r[rt];
    if (const uint32_t kind = kPlainKind[op]) {
        if (kind == kSpecial) {
            if (special_is_control(w)) return exec_special_control(ctx, pc, w, next_out);
        } else if (const uint32_t a = s + simm(w); a & (kind - 1)) {
            return address_error(ctx, pc, a, op >= 0x28 ? kExcStore : kExcLoad);
        }
        Direct direct{ctx};
        exec_plain(direct, ctx, pc, WordFields{w}, op_index(w));
        return 0;
    }
    switch (op) {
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
    case 0x10: return exec_cop0(ctx, pc, w);
    case 0x12: return exec_cop2(ctx, pc, w);
    case 0x32: {
        psx_gte_stall(ctx);
        const uint32_t v = psx_cyc_lwc2_read(ctx, s + simm(w));
        s_lwc2_word = v;
        if (gte_data_keeps_word(rt)) ctx->gte_data[rt] = v;
        else gte_write_data(ctx, rt, v);
        return 0;
    }
    case 0x3A: {
        psx_gte_read(ctx, 32u);  // a result read: waits as MFC2 does
        const uint32_t a = s + simm(w);
        g_debug_last_store_pc = pc;
        ctx->write_word(a, ctx->gte_data[rt]);
        gte_precision_store_word(a, rt);
        return 0;
    }
    default:
        if (psx_is_reserved_opcode(w)) return reserved_instruction(ctx, pc);
        return refuse(ctx, pc, w, kReasonPrimary);
    }
}

}  // namespace

extern "C" uint32_t fetch_word(uint32_t address);

namespace {

int delay_slot(CPUState* ctx, uint32_t address) {
    const uint32_t w = dirty_ram_fetch_inline(address);
    if (is_control_transfer(w)) {
        refuse(ctx, address, w, kReasonDelaySlot);
        return 2;
    }
    const uint64_t aborts = g_dirty_ram_aborts;
    uint32_t next = address + 4;
    const uint32_t outer = s_slot_branch_pc;
    s_slot_branch_pc = address - 4;
    const int ended = exec_one_fetched(ctx, address, w, &next);
    s_slot_branch_pc = outer;
    if (!ended) return 0;
    return g_dirty_ram_aborts != aborts ? 2 : 1;
}

}  // namespace

namespace {

// ---- the quick path ----
// Every instruction's timing reads and writes the clock's batch and the load-delay bytes of the CPU
// record; through the record's byte stores the compiler must reload everything after each one. A
// quick run keeps those fields in locals while it only runs plain code, applies the clock's own rules
// to them, and writes them back before anything that can observe them: any call out of the run (a
// store or load off the plain path, a multiply's clock flush, a device service when a charge reaches
// it, the call path of JAL and JALR) and leaving the run. A RAM store that only the bus's RAM
// observers see (one into a page of executed code) is no such call: they read none of it. The quiet
// pumps' counts are kept the same way.

// What a quick run may do inline, read when it starts and again after every call out of it.
enum : uint32_t {
    kQuickRun = 1u,          // nothing looks at single instructions: no hook, replay, precise geometry, delayed load
    kQuickClock = 2u,        // charges follow psx_cyc_charge's batch rules short of a device service
    kQuickDefer = 4u,        // a generated body is on the host stack: charges only add to the batch
    kQuickModel = 8u,        // the load-delay model is on
    kQuickLoad = 16u,        // word and halfword loads of RAM read it directly
    kQuickLoadByte = 32u,    // byte loads likewise (psx_cyc_byte_fast_path_ok but for the address)
    kQuickStoreByte = 64u,   // the plain RAM store is open through the bus's own callback, per size
    kQuickStoreHalf = 128u,
    kQuickStoreWord = 256u,
    kQuickIcacheTag = 512u,  // the cache model runs: a hit is the tag test alone
    kQuickIcacheOff = 1024u, // it is off: a fetch costs nothing
    kQuickChain = 2048u,     // a transfer may go on inside the run: no entry hook, bail, escape or frozen time
    kQuickNoOverlay = 4096u, // no native overlay is loaded: none is a candidate for a transfer
};

// The part of a quick run's modes whose inputs move the mode generation when they change (their
// writers call psx_modes_changed or psx_modes_live_changed, core/generated/code_modes.h): reckoned
// again only when the generation, the CPU or its store callbacks differ from the last reckoning.
// Every entry and every call out of a run asks, so the rest (hooks, depth, SR, the store tracker,
// the call state) is read each time.
enum : uint32_t {
    kRareReplay = 1u << 16,      // a replay runs: nothing quick
    kRareClock = 1u << 17,       // charges may follow the batch rules (kQuickClock but for the depth)
    kRareStoreOpen = 1u << 18,   // plain stores open but for the store tracker and SR
    kRareStoreWide = 1u << 19,   // the same for halfwords and words (no data-shard recorder)
};
// Of those inputs, the device service flag, a body's accumulator and a running transfer come and go
// between two reckonings (their writers call psx_modes_live_changed: a device service alone moves the
// generation twice). Where every move since the last reckoning was a live one, the bits the other
// inputs allow (`steady`) stand and only these three are read again.
struct QuickRare {
    const CPUState* cpu;
    uint32_t generation;
    uint32_t live;  // psx_modes_live_count() at the reckoning
    void (*write_word)(uint32_t, uint32_t);
    void (*write_half)(uint32_t, uint32_t);
    void (*write_byte)(uint32_t, uint32_t);
    uint32_t steady;  // the bits as if no live input took any away
    uint32_t bits;
};
QuickRare s_quick_rare{};

// What the live inputs take away from the steady bits.
inline uint32_t quick_rare_live(uint32_t steady) {
    uint32_t m = steady;
    if (psx_in_device_service || g_psx_cyc_local_acc) m &= ~uint32_t(kRareClock);
    if (&g_dma_exec_depth && g_dma_exec_depth > 0) m &= ~uint32_t(kQuickLoadByte);
    return m;
}

__attribute__((noinline)) uint32_t quick_rare_bits(const CPUState* ctx) {
    uint32_t m = 0;
    if (g_ls_replay_active) m |= kRareReplay;
    if (g_psx_gcs_recip_q16 == 0x10000u && !g_event_step_conservative) m |= kRareClock;
    const bool recorded = (&g_ls_mode && g_ls_mode) || (&g_ds_recording && g_ds_recording);
    if (g_psx_load_delay >= 0 && !recorded) {
        m |= kQuickLoad | (g_psx_load_delay > 0 ? kQuickModel : 0u);
        if (g_psx_poll_proof == 0 && !(&g_ram_read_watch_active && g_ram_read_watch_active)) m |= kQuickLoadByte;
    }
    if (psx_bus_plain_store_open_steady(1) && ctx->write_byte == psx_write_byte) m |= kQuickStoreByte;
    if (psx_bus_plain_store_open_steady(2)) {
        if (ctx->write_half == psx_write_half) m |= kQuickStoreHalf;
        if (ctx->write_word == psx_write_word) m |= kQuickStoreWord;
    }
    if (g_psx_icache_active > 0) m |= kQuickIcacheTag;
    else if (g_psx_icache_active == 0) m |= kQuickIcacheOff;
    if (!g_psx_guest_time_frozen) m |= kQuickChain;  // the frozen clock's part of it
    // Whether the overlay loader is active: its writers move the generation (runtime_code/overlays/loader.cpp).
    if (!overlay_loader_is_candidate || (overlay_loader_is_active && !overlay_loader_is_active())) m |= kQuickNoOverlay;
    const uint32_t bits = quick_rare_live(m);
    s_quick_rare = QuickRare{ctx, g_psx_modes_generation, psx_modes_live_count(), ctx->write_word, ctx->write_half,
                             ctx->write_byte, m, bits};
    return bits;
}

// The bits where the generation moved since the last reckoning: the live part alone where only live
// writers moved it, the whole reckoning otherwise.
__attribute__((noinline)) uint32_t quick_rare_again(const CPUState* ctx) {
    QuickRare& k = s_quick_rare;
    if (k.cpu != ctx || k.write_word != ctx->write_word || k.write_half != ctx->write_half ||
        k.write_byte != ctx->write_byte)
        return quick_rare_bits(ctx);
    const uint32_t generation = g_psx_modes_generation, live = psx_modes_live_count();
    if (generation - k.generation != live - k.live) return quick_rare_bits(ctx);
    k.generation = generation;
    k.live = live;
    return k.bits = quick_rare_live(k.steady);
}

// The modes of a quick run as things stand.
__attribute__((always_inline)) inline uint32_t quick_modes(const CPUState* ctx) {
    const bool hooks = &g_psx_mod_instruction_hooks && g_psx_mod_instruction_hooks && psx_mod_instruction;
    if (g_pgxp_active || hooks || s_ld_pend_armed) return 0;
    const QuickRare& k = s_quick_rare;
    const uint32_t rare = __builtin_expect(k.cpu == ctx && k.generation == g_psx_modes_generation &&
                                               k.write_word == ctx->write_word && k.write_half == ctx->write_half &&
                                               k.write_byte == ctx->write_byte,
                                           1)
                              ? k.bits
                              : quick_rare_again(ctx);
    if (rare & kRareReplay) return 0;
    uint32_t m = kQuickRun | (rare & (kQuickLoad | kQuickModel | kQuickLoadByte | kQuickIcacheTag | kQuickIcacheOff));
    if (rare & kRareClock) m |= kQuickClock | (g_psx_cyc_bb_defer > 0 ? kQuickDefer : 0u);
    // The store tracker and SR's cache isolation, which close plain stores of every size.
    if (psx_bus_plain_store_open_live()) m |= rare & (kQuickStoreByte | kQuickStoreHalf | kQuickStoreWord);
    const bool entry_hooks = &g_psx_mod_function_entry_hooks && g_psx_mod_function_entry_hooks;
    if ((rare & kQuickChain) && !entry_hooks && !g_psx_call_bail && !g_rfe_escape_pending) m |= kQuickChain;
    return m | (rare & kQuickNoOverlay);
}

// The register roles of step_by_roles as field masks, by primary opcode and at 64 + function by
// SPECIAL function: 31 where the step clears the credit of the register in that field, else 0.
struct CreditClears {
    uint8_t m[128][3];
};
constexpr CreditClears make_credit_clears() {
    using namespace psx_cyc_dep_res_mask_tables;
    CreditClears c{};
    for (uint32_t i = 0; i < 128; ++i) {
        const uint8_t roles = i < 64 ? op_roles[i] : special_roles[i - 64];
        c.m[i][0] = (roles & PSX_ROLE_RS) ? 31 : 0;
        c.m[i][1] = (roles & PSX_ROLE_RT) ? 31 : 0;
        c.m[i][2] = (roles & PSX_ROLE_RD) ? 31 : 0;
    }
    return c;
}
constexpr CreditClears kCreditClearTable = make_credit_clears();
constexpr const uint8_t (&kCreditClears)[128][3] = kCreditClearTable.m;

// ---- the decoded-instruction cache ----
// What the quick path needs of a RAM word, decoded once and kept per physical word. An entry is
// checked against the word in RAM before each use: decoding depends on the word alone (branch
// targets are worked out from the pc), so an entry that matches is right whatever wrote the word
// (a store into the block being run, DMA, a loader writing RAM directly), and one that does not is
// decoded again on the spot. Nothing needs telling when code changes.
struct Decoded {
    uint32_t nword;    // the word (an entry not yet decoded is kUndecoded, see drop_decoded_page)
    uint32_t imm;      // the one immediate the opcode uses: sa, sign- or zero-extended, or LUI's
    uint8_t index;     // op_index
    uint8_t cls;       // kQuickClasses
    uint8_t f_rs, f_rt, f_rd;
    uint8_t clear[3];  // the credit slots the step clears (slot 0 where the role is absent)

    // The fields as exec_plain reads them (see WordFields).
    uint32_t rs() const { return f_rs; }
    uint32_t rt() const { return f_rt; }
    uint32_t rd() const { return f_rd; }
    uint32_t sa() const { return imm; }
    uint32_t simm() const { return imm; }
    uint32_t zimm() const { return imm; }
    uint32_t upper() const { return imm; }
};
static_assert(sizeof(Decoded) == 16);

// `offset` is the word's physical RAM offset, for the site test.
__attribute__((noinline)) void decode_into(Decoded* e, uint32_t w, uint32_t offset) {
    const uint32_t op = w >> 26, index = op_index(w);
    const uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
    const uint8_t* m = kCreditClears[index];
    e->nword = w;
    e->imm = op == 0 ? (w >> 6) & 31 : op == 0x0F ? (w & 0xFFFF) << 16 : (op >= 0x0C && op <= 0x0E) ? w & 0xFFFF : simm(w);
    // An ALU word whose result goes to r0 does nothing: the index of one that does nothing, so that
    // exec_plain need not write r0 back (its class and credit clears stay the word's own).
    const bool alu = op == 0 ? special_alu(w & 63) : op >= 0x08 && op <= 0x0F;
    e->index = uint8_t(alu && (op == 0 ? rd : rt) == 0 ? 64 + 0x01 : index);
    const uint8_t branch = branch_class(w);
    if (branch) e->imm = branch == (kClassBranch | kBranchJump) ? (w & 0x03FFFFFFu) << 2 : simm(w) << 2;
    e->cls = interp_site_may_be(offset, w) ? kClassSite : branch ? branch : kQuickClasses.c[index];
    e->f_rs = uint8_t(rs);
    e->f_rt = uint8_t(rt);
    e->f_rd = uint8_t(rd);
    e->clear[0] = uint8_t(rs & m[0]);
    e->clear[1] = uint8_t(rt & m[1]);
    e->clear[2] = uint8_t(rd & m[2]);
}

// One entry per word of the largest RAM, indexed by the folded physical address.
Decoded s_decoded[0x800000u / 4];
// Per page, one more than the site generation its entries were decided under (0 for a page never
// entered): a page entered under another one has its entries dropped first (the words then
// decode again as they are reached).
uint32_t s_decoded_site_gen[0x800000u >> 12];

// What a dropped entry holds: the word 0xFFFFFFFF (no quick road takes it) with the site class, so
// that where RAM holds that word the entry matches and is left to the general path, as a site is.
// An entry holding the word itself is one comparison at each use.
constexpr Decoded kUndecoded{0xFFFFFFFFu, 0, 0, kClassSite, 0, 0, 0, {0, 0, 0}};

__attribute__((noinline)) void drop_decoded_page(uint32_t page_offset) {
    std::fill_n(s_decoded + (page_offset >> 2), 4096 / 4, kUndecoded);
    s_decoded_site_gen[page_offset >> 12] = g_interp_site_gen + 1;
}

// The entries of the physical page at `page_offset` (a multiple of 4 KiB within RAM), decided under
// the sites as they stand.
__attribute__((always_inline)) inline Decoded* decoded_page(uint32_t page_offset) {
    if (__builtin_expect(s_decoded_site_gen[page_offset >> 12] != g_interp_site_gen + 1, 0)) drop_decoded_page(page_offset);
    return s_decoded + (page_offset >> 2);
}

// The entry of `w`, fetched at the word index `word` of a page whose entries are `page`.
// `off` is the word's byte offset in its page (pc & 0xFFC): entries are 16 bytes, four per byte of it.
__attribute__((always_inline)) inline const Decoded& decoded(Decoded* page, uint32_t off, uint32_t w) {
    static_assert(sizeof(Decoded) == 16);
    Decoded& e = *reinterpret_cast<Decoded*>(reinterpret_cast<uint8_t*>(page) + off * 4u);
    if (__builtin_expect(e.nword != w, 0))
        decode_into(&e, w, uint32_t(reinterpret_cast<const uint8_t*>(&e) - reinterpret_cast<const uint8_t*>(s_decoded)) >> 2);
    return e;
}

// decoded() for the entry `e` of the word `w`.
__attribute__((always_inline)) inline const Decoded& decoded_entry(Decoded* e, uint32_t w) {
    if (__builtin_expect(e->nword != w, 0))
        decode_into(e, w, uint32_t(reinterpret_cast<const uint8_t*>(e) - reinterpret_cast<const uint8_t*>(s_decoded)) >> 2);
    return *e;
}

// The cache tag of pc's word, read at the byte offset the page offset gives.
__attribute__((always_inline)) inline uint32_t icache_tag(uint32_t pc) {
    uint32_t tag;
    std::memcpy(&tag, reinterpret_cast<const uint8_t*>(g_psx_icache_tv) + (pc & 0xFFCu), 4);
    return tag;
}

// The executed-word bits of a page outside RAM as note() reads them: all set, so never written.
uint32_t s_no_exec_bits[32] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u,
                               ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u};

// The longest loop, in words with its branch and slot, whose passes a quick run may repeat without
// their steps (Quick::repeat_loop).
constexpr uint32_t kLoopWords = 32;

// A quick run with the cache model's mode kIcache (kQuickIcacheTag, kQuickIcacheOff, or 0 for the
// full model) built in; a call out of the run that finds another mode ends the run.
template <uint32_t kIcache>
class Quick {
public:
    explicit Quick(CPUState* ctx) : ctx_(ctx), site_gen_(g_interp_site_gen), exec_clears_(g_dirty_ram_exec_clears) { load(); }
    Quick(const Quick&) = delete;
    Quick& operator=(const Quick&) = delete;

    uint32_t modes() const { return modes_; }
    // Whether calls stay interpreted (dirty_ram_interp_calls_stay_interpreted), asked at the first
    // call after each load(): nothing the run does inline moves the answer, and most of the run's
    // calls out (GTE commands, cache misses, device work) come with no call of the guest's between.
    bool local_calls() {
        if (local_calls_ < 0) local_calls_ = dirty_ram_interp_calls_stay_interpreted() ? 1 : 0;
        return local_calls_ != 0;
    }
    // The units a run may take: its budget while kQuickRun holds, else none (read again by load()).
    void set_budget(uint32_t budget) {
        budget_ = budget;
        run_budget_ = (modes_ & kQuickRun) ? budget : 0;
    }
    uint32_t run_budget() const { return run_budget_; }
    // Where the run's straight words must stop (run_quick_units): kept beside the budget, which
    // the same words compare with.
    const uint8_t* end_at = nullptr;
    // Up to where the plain words of a straight run need neither the budget's test nor note()'s
    // (widen): the address of the first word past those known noted, short of the budget. 0 where it
    // must be found again: behind a transfer, the noted words forgotten, or the budget taken away by
    // a call out. (An address, not a pointer: 0 is below every word, and a budget's end may lie past
    // RAM.)
    uintptr_t lim_at = 0;
    // lim_at from the plain word at `word_at` (pc's) on, the run at `units`: false where the budget
    // is spent. The word is noted first; the words behind it stay known noted up to the span's end.
    __attribute__((always_inline)) bool widen(uint32_t units, uint32_t pc, const uint8_t* word_at) {
        if (units >= run_budget_) return false;
        note(pc);
        const uintptr_t at = uintptr_t(word_at);
        uintptr_t lim = at + (noted_lo_ + noted_span_ - pc);
        // (A straight run never leaves its page, so a budget of a page or more is never reached.)
        if (const uint32_t left = run_budget_ - units; left < 1024u && at + 4u * left < lim) lim = at + 4u * left;
        lim_at = lim;
        return true;
    }

    // Anything the instruction calls: the shared state is written back before and read again after.
    template <class R, class... P, class... A>
    __attribute__((always_inline)) R call(R (*f)(P...), A... args) {
        store();
        if constexpr (std::is_void_v<R>) {
            f(args...);
            load();
        } else {
            const R r = f(args...);
            load();
            return r;
        }
    }

    // What exec_one_fetched does before a plain instruction's effect: the count, the executed-word
    // bit, the fetch's timing and, but for loads, the step.
    // `e` is the instruction's decoded entry, `cls` its class (e.cls, or 0 for a transfer).
    // The executed-word bit of pc, tested on its page's bitmap row, and set with its page's bits
    // while clear (stores into a page of executed code clear them again). The row is the run's
    // page's: find_bits() follows the run from page to page.
    // Words known noted (noted_lo_, noted_span_) are passed over: their bits were seen set, and only a
    // call out of the run, a store into a page of executed code or a loop's repeated passes (which
    // store on their own) can clear one. The passes forget them (forget_noted); behind a call or a
    // store they stand while the tracker has cleared no bit since (keep_noted).
    __attribute__((always_inline)) void note(uint32_t pc) {
        if (__builtin_expect(pc - noted_lo_ < noted_span_, 1)) return;
        note_row(pc);
    }
    // note() for a word not known noted: its bit, and the words known noted around it.
    __attribute__((noinline)) void note_row(uint32_t pc) {
        // The word's bit: the row's word (pc & 0xF80) >> 7, its bit (pc >> 2) & 31.
        uint32_t* const row = reinterpret_cast<uint32_t*>(bits_at_ + ((pc >> 5) & ~3u));
        uint32_t& bits = *row;
        const uint32_t bit = (pc >> 2) & 31u;
        if (__builtin_expect(!((bits >> bit) & 1u), 0)) {
            bits |= 1u << bit;
            *page_word_ |= page_bit_;
            *note_byte_ = 1;  // code_change_note_page(page, true)
        }
        // pc's word and the words on either side of it whose bits are set as well, in its row and
        // the next one of its page: a straight run goes on into the next row, and a jump back
        // mostly lands on words run before. (Outside RAM the bits are one page's row of set bits.)
        uint64_t two = bits;
        if (((pc >> 7) & 31u) != 31u) std::memcpy(&two, row, 8);
        const uint64_t unset = ~(two >> bit);
        const uint32_t ahead = unset ? uint32_t(__builtin_ctzll(unset)) : 64u;
        // (bits << (32 - bit) holds the bits below pc's from bit 31 down, and zeros below them.)
        const uint32_t behind = bit ? uint32_t(__builtin_clz(~(bits << (32u - bit)))) : 0u;
        noted_lo_ = pc - 4u * behind;
        noted_span_ = 4u * (behind + ahead);
    }
    void forget_noted() {
        noted_span_ = 0;
        lim_at = 0;
    }
    __attribute__((always_inline)) void keep_noted() {
        if (__builtin_expect(exec_clears_ == g_dirty_ram_exec_clears, 1)) return;
        exec_clears_ = g_dirty_ram_exec_clears;
        forget_noted();
    }

    // dirty_ram_is_dirty for the physical address `tp` in RAM, its last two dirty pages kept until the
    // next load(): nothing the run does inline makes a page clean (a store only marks its page dirty),
    // and a run mostly goes back and forth between a caller's page and a callee's.
    __attribute__((always_inline)) bool page_is_dirty(uint32_t tp) {
        const uint32_t page = tp >> 12;
        if (page == dirty_pages_[0] || page == dirty_pages_[1]) return true;
        if (!dirty_ram_is_dirty(tp)) return false;
        dirty_pages_[1] = dirty_pages_[0];
        dirty_pages_[0] = page;
        return true;
    }
    // note() for pc and then its slot: both bits at once while they share a bitmap word.
    __attribute__((always_inline)) void note_pair(uint32_t pc) {
        // Both known noted: pc's offset from noted_lo_, 4 more, short of the span. Taken in 64 bits, a
        // pc below noted_lo_ (its offset wrapped) never is.
        if (__builtin_expect(uint64_t(pc - noted_lo_) + 4u < noted_span_, 1)) return;
        if (__builtin_expect((pc & 0x7Cu) == 0x7Cu, 0)) {
            note(pc);
            note_slot(pc + 4);
            return;
        }
        uint32_t& bits = *reinterpret_cast<uint32_t*>(bits_at_ + ((pc >> 5) & ~3u));
        const uint32_t both = 3u << ((pc >> 2) & 31u);
        if (__builtin_expect((bits & both) != both, 0)) {
            bits |= both;
            *page_word_ |= page_bit_;
            *note_byte_ = 1;
        }
    }
    // note() for a delay slot, which may open the next page.
    __attribute__((always_inline)) void note_slot(uint32_t slot_pc) {
        if (__builtin_expect((slot_pc & 0xFFFu) == 0, 0)) dirty_ram_note_exec_inline(slot_pc);
        else note(slot_pc);
    }
    // `slot` for a delay slot (note_slot).
    template <bool kSlot = false>
    __attribute__((always_inline)) void begin(uint32_t pc, const Decoded& e, uint32_t cls) {
        begin_at<kSlot>(pc, e, cls, reinterpret_cast<const uint8_t*>(g_psx_icache_tv) + (pc & 0xFFCu));
    }
    // begin() with pc's cache tag at `tag`, which a run walking a page moves along with its words.
    // With `kNoted`, pc is known noted (below lim_at).
    template <bool kSlot = false, bool kNoted = false>
    __attribute__((always_inline)) void begin_at(uint32_t pc, const Decoded& e, uint32_t cls, const uint8_t* tag) {
        insns_ += 1;
        if (kSlot) note_slot(pc);
        else if (!kNoted) note(pc);
        if constexpr (kIcache == kQuickIcacheTag) {
            uint32_t t;
            std::memcpy(&t, tag, 4);
            if (__builtin_expect(t != pc, 0)) fetch_miss(pc);
        } else if constexpr (kIcache == 0) {
            call(fetch_timing, ctx_, pc);
        }
        if (!(cls & kClassLoad)) step(e, cls);
    }
    // begin() for a transfer at pc and for its slot, and the link written between them, `se` the
    // slot's entry. While both words hit the cache, the steps are charges alone and the slot steps
    // too, the two charges are one of 2 (both add to the batch below its threshold).
    __attribute__((always_inline)) void begin_pair(uint32_t pc, const Decoded& e, const Decoded& se, uint32_t link) {
        const uint32_t slot_pc = pc + 4;
        if (__builtin_expect(plain_ && kIcache == kQuickIcacheTag && !(se.cls & kClassLoad) &&
                                 icache_tag(pc) == pc && icache_tag(slot_pc) == slot_pc && take_room(2),
                             1)) {
            insns_ += 2;
            note_pair(pc);
            batch_ += 2;
            if (link) set_reg(ctx_, link, pc + 8);
            return;
        }
        begin(pc, e, 0);
        if (link) set_reg(ctx_, link, pc + 8);
        begin<true>(slot_pc, se, se.cls);
    }

    __attribute__((always_inline)) uint32_t load_word(uint32_t a, uint32_t rt, uint32_t rs) {
        if (__builtin_expect((modes_ & kQuickLoad) && (a & 0x1FFFFFFFu) < 0x800000u, 1)) {
            if (modes_ & kQuickModel) ram_load_timing(rt, rs);
            return psx_cyc_ram_read(a, 4);
        }
        return call(psx_cyc_load_word, ctx_, a, rt, base_mask(rs));
    }
    __attribute__((always_inline)) uint32_t load_half(uint32_t a, uint32_t rt, uint32_t rs) {
        if (__builtin_expect((modes_ & kQuickLoad) && (a & 0x1FFFFFFFu) < 0x800000u, 1)) {
            if (modes_ & kQuickModel) ram_load_timing(rt, rs);
            return psx_cyc_ram_read(a, 2);
        }
        return call(psx_cyc_load_half, ctx_, a, rt, base_mask(rs));
    }
    __attribute__((always_inline)) uint32_t load_byte(uint32_t a, uint32_t rt, uint32_t rs) {
        if (__builtin_expect((modes_ & kQuickLoadByte) && (a & 0x1FFFFFFFu) < 0x800000u && a <= 0xBFFFFFFFu, 1)) {
            if (modes_ & kQuickModel) ram_load_timing(rt, rs);
            return g_psx_ram[(a & 0x1FFFFFFFu) & g_psx_ram_mask];
        }
        return call(psx_cyc_load_byte, ctx_, a, rt, base_mask(rs));
    }
    // `which` is 0, 1, 2 for byte, halfword, word.
    __attribute__((always_inline)) void store(void (*callback)(uint32_t, uint32_t), void (*)(uint32_t, uint32_t), uint32_t a, uint32_t v,
               uint32_t size, uint32_t which) {
        if (modes_ & (kQuickStoreByte << which)) {
            if (__builtin_expect(psx_bus_plain_ram_store_at(a, v, size), 1)) return;
            // Off the plain path into RAM outside the overlay watch (a page with executed code, a
            // word the filters look at): the bus's noted store, or its own store, then only runs its
            // RAM observers, which keep the tracking bitmaps and neither read nor write the clock,
            // the instruction count, the timing bytes or anything the modes read. The run's locals
            // stand; the executed-word bits the observers clear are tested again as each word runs.
            const uint32_t p = a & 0x1FFFFFFFu;
            if (a < 0xC0000000u && p < 0x800000u) {
                const uint32_t page = (p & g_psx_ram_mask) >> 12;
                if (!((overlay_watch_bitmap[page >> 5] >> (page & 31)) & 1u)) {
                    if (((p & g_psx_ram_mask) & ~3u) - loop_lo_ < loop_span_) loop_stores_ += 1;
                    if (!psx_bus_noted_ram_store(a, v, size)) callback(a, v);
                    keep_noted();
                    return;
                }
            }
        }
        call(callback, a, v);
    }

    // psx_icache_fetch_miss for a word whose tag test failed. With the charge, with the batch, short of
    // the next device service, it runs here on the locals: the spend slot's credit cleared (with
    // every credit spent that changes nothing but the slot), the line filled, or an uncached fetch,
    // its cycles and the batch to the count, the batch opened again as the run's load() would open it.
    __attribute__((noinline)) void fetch_miss(uint32_t pc) {
        const uint32_t tag = icache_tag(pc);
        if (g_psx_icache_active == 1 && (modes_ & kQuickClock) && ((modes_ & kQuickDefer) || batch_ || opening_)) {
            if (psx_icache_entry_holds(tag, pc)) return;
            const uint64_t c = psx_cycle_count + batch_ + psx_icache_miss_cycles(pc), next = psx_next_service_cycle;
            if (next != 0 && c < next) {
                if (!plain_) spend_slot_cleared();
                which_ = 0;
                psx_icache_fill_line(pc);
                psx_cycle_count = c;
                const bool had = batch_ != 0;
                batch_ = 0;
                if (modes_ & kQuickDefer) {
                    if (had) limit_ = 0;
                    set_room();
                } else {
                    open_ahead(c, next);
                }
                return;
            }
        }
        call(psx_icache_fetch_miss, ctx_, pc);
    }

    // What a miss's clear of the spend slot's credit leaves of the record where credits are left or a
    // load is pending: the kept credit written back, the slot's cleared and the spend slot r0's, the
    // flags then as load() reckons them from the record. The loops' pass records count it as the
    // call out it stands for.
    __attribute__((noinline)) void spend_slot_cleared() {
        loads_ += 1;
        leave_phase();
        uint8_t* credits = ctx_->read_absorb;
        credits[which_] = 0;
        which_ = 0;
        reckon_flags();
    }
    // The record's state as the steps would find it: settled where the next step's write of the
    // load-delay state would change nothing, spent where every credit of r0 to r31 is 0.
    __attribute__((always_inline)) void reckon_flags() {
        const uint8_t* credits = ctx_->read_absorb;
        settled_ = load_which_ == PSX_LOAD_NONE && fudge_ == PSX_LOAD_NONE && which_ < 32 &&
                   credits[PSX_LOAD_NONE] == uint8_t(load_absorb_);
        spent_ = !credits_left(credits);
        plain_ = spent_ && settled_;
    }

    // psx_muldiv_set and psx_muldiv_stall, their batch flush inline while it only reaches the count.
    __attribute__((always_inline)) void muldiv_set(uint32_t latency) {
        if (!(modes_ & kQuickClock) || !flush()) return call(psx_muldiv_set, ctx_, latency);
        ctx_->muldiv_ready = psx_cycle_count + latency;
    }
    __attribute__((always_inline)) void muldiv_stall() {
        if (!(modes_ & kQuickClock) || !flush()) return call(psx_muldiv_stall, ctx_);
        const uint64_t now = psx_cycle_count, ready = ctx_->muldiv_ready;
        if (__builtin_expect(ready <= now, 1)) return;
        if (ready - now == 1) {
            ctx_->muldiv_ready = now;
            return;
        }
        const uint32_t d = uint32_t(ready - now);
        leave_phase();
        uint8_t& credit = ctx_->read_absorb[which_];
        credit = d >= credit ? 0 : uint8_t(credit - d);
        advance(d);
    }

    // psx_advance_cycles(n) after a flush() (the batch empty, the clock's batch rules holding): the
    // count moves inline while it stays short of the next device service, else the call.
    __attribute__((always_inline)) void advance(uint32_t n) {
        if (psx_cycle_count + n < psx_next_service_cycle) {
            psx_cycle_count += n;
            // A batch opened ahead (by open_ahead, a quiet pump or load()) is the one the next charge
            // would open at the count then: moved here, it opens again at this one, or its threshold
            // would let the batch run past the next service.
            if (opening_ && batch_ == 0) open_ahead(psx_cycle_count, psx_next_service_cycle);
            return;
        }
        call(psx_advance_cycles, n);
    }

    // A GTE move or command after its begin(), as exec_cop2 runs it. The moves' waits (psx_gte_read,
    // psx_gte_stall) are taken on the locals while the clock's batch rules hold: the batch flushed as
    // psx_cyc_batch_flush flushes it, the wait for a running command through advance() and, for a
    // read, the target pending as a load's. The GTE's register reads and writes touch its own
    // registers alone, so they are no calls out of the run; a command, which times itself on the
    // clock, is one.
    __attribute__((always_inline)) void cop2(uint32_t w) {
        const uint32_t rs = rs_of(w), rt = rt_of(w), rd = rd_of(w);
        if (rs >= 16) {
            // A command with no hook on it, the last one done and the batch at the count: it only
            // moves the GTE's registers and its ready cycle from the count (psx_gte_set_inline,
            // with nothing to flush or wait for). The clock's batch is written for it; the rest of
            // the run's state it never reads.
            if ((modes_ & kQuickClock) && g_psx_projection_command == nullptr && flush() &&
                ctx_->gte_ready <= psx_cycle_count) {
                g_psx_cyc_batch = batch_;
                g_psx_cyc_batch_limit = opening_ && batch_ == 0 ? 0 : limit_;
                gte_execute(ctx_, w & 0x1FFFFFFu);
                return;
            }
            return call(gte_execute, ctx_, w & 0x1FFFFFFu);
        }
        const bool flushed = (modes_ & kQuickClock) && flush();
        if (rs == 0 || rs == 2) {
            if (!flushed) {
                call(psx_gte_read, ctx_, rt);
            } else {
                if (ctx_->gte_ready > psx_cycle_count)
                    advance(uint32_t(ctx_->gte_ready - psx_cycle_count) + PSX_GTE_INTERLOCK_CYCLES + PSX_GTE_TRANSFER_CYCLES + 1);
                leave_phase();
                // From spent credits, the steps after the read follow a phase as after a load.
                if (plain_) phase_ = kPhaseRead;
                load_absorb_ = 0;
                load_which_ = rt;
                settled_ = false;
                plain_ = false;
            }
            set_reg(ctx_, rt, rs == 0 ? gte_read_data(ctx_, rd) : gte_read_ctrl(ctx_, rd));
            return;
        }
        if (!flushed) call(psx_gte_stall, ctx_);
        else if (ctx_->gte_ready > psx_cycle_count) advance(uint32_t(ctx_->gte_ready - psx_cycle_count));
        if (rs == 6) gte_write_ctrl(ctx_, rd, ctx_->gpr[rt]);
        else if (gte_data_keeps_word(rd)) ctx_->gte_data[rd] = ctx_->gpr[rt];
        else gte_write_data(ctx_, rd, ctx_->gpr[rt]);
    }

    // The dispatcher's pump at a transfer to `to`, as a call out of the run, where quiet_pump would
    // not take it: 0 when the pc stays at `to` and the run may still chain, else what the run's
    // *ended tells the dispatcher (DIRTY_RAM_RUN_PUMPED, or DIRTY_RAM_RUN_PUMP_LEFT when the pump
    // moved the pc or the call bailed).
    __attribute__((noinline)) int full_pump(uint32_t to) {
        if (idle_note_due(to)) return noted_pump(to);
        if (call(dirty_ram_pump_boundary, ctx_, to, uint32_t(PUMP_SITE_TRANSFER))) return DIRTY_RAM_RUN_PUMP_LEFT;
        return pumped();
    }
    __attribute__((always_inline)) int pumped() const {
        return (modes_ & (kQuickRun | kQuickChain)) == (kQuickRun | kQuickChain) ? 0 : DIRTY_RAM_RUN_PUMPED;
    }

    // Whether the dispatcher's pump at `to` would go to psx_check_interrupts_idle_at now (the check
    // due, the batch at the count, quiet but for the idle detector's note), as idle_pump leaves a
    // note the detector must take in full.
    __attribute__((always_inline)) bool idle_note_due(uint32_t to) const {
        return pump_ == kPumpIdle && batch_ == 0 && fast_nones_ == 0 && idle_kept_notes_ == 0 &&
               (last_check_cycle_ != psx_cycle_count || ((last_check_pc_ ^ to) & 0x1FFFFFFFu) != 0) &&
               !g_psx_guest_time_frozen && !g_psx_cyc_local_acc && idle_quiet();
    }

    // That pump with the note taken from the run: the note reads the clock, the store and I/O
    // counts and the registers, none of them kept in the locals, so only the batch goes back first. A note
    // that skips (held back until the run's state is written back), the pollers' turn or anything
    // else behind the note takes the rest of the pump as a call out, as the full road would; so does
    // a note that turned the store tracker on, which closes the plain stores.
    __attribute__((always_inline)) int noted_pump(uint32_t to) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = opening_ ? 0 : limit_;
        ctx_->pc = to;
        const uint64_t now = psx_cycle_count;
        if (!psx_check_interrupts_idle_first(ctx_, to)) {
            if (call(dirty_ram_pump_idle_rest, ctx_, to, uint32_t(PUMP_SITE_TRANSFER))) return DIRTY_RAM_RUN_PUMP_LEFT;
            return pumped();
        }
        fast_maintenance_ += 1;
        last_check_cycle_ = now;
        last_check_pc_ = to;
        idle_kept_open_ = false;  // the detector moved on: no fresh start is kept behind it
        note_pump();
        checked_pumps_ += 1;  // a pump, but no quiet check counted
        if (__builtin_expect(g_psx_track_last_store != 0, 0)) {
            store();
            load();
        }
        return pumped();
    }

    // The dispatcher's interrupt check point at a transfer to `to` (its pump) when the check there
    // takes its quiet path: the same counts, clock and pc word, without the calls. False, with nothing
    // done, when the check would do more than that.
    __attribute__((always_inline)) bool quiet_pump(uint32_t to) {
        if (__builtin_expect(pump_ != kPumpQuiet, 0)) {
            // A polling loop's pumps, the idle detector noting each: asked first.
            if (pump_ == kPumpIdle) return idle_pump(to);
            if (pump_ == kPumpNever) return false;
            if (pump_ == kPumpUnknown) {
                last_check_cycle_ = psx_last_irq_check_cycle();
                last_check_pc_ = psx_last_irq_check_pc();
                // The quiet checks this run may count before the pollers' turn: the one that would
                // make (g_psx_irq_fast_maintenance + 1) % PSX_IRQ_POLLER_PERIOD zero is theirs.
                poll_at_ = fast_nones_ + (PSX_IRQ_POLLER_PERIOD - 1u - fast_maintenance_ % PSX_IRQ_POLLER_PERIOD);
                pump_ = psx_irq_quiet(ctx_) ? kPumpQuiet : idle_quiet() ? kPumpIdle : kPumpLoud;
            }
            // Not quiet: only where the dispatcher has just checked.
            if (pump_ == kPumpLoud) return checked_pump(to);
            if (pump_ == kPumpIdle) return idle_pump(to);
        }
        if (__builtin_expect(checked_pump(to), 0)) return true;
        if (fast_nones_ == poll_at_) return false;  // the pollers' turn
        const uint64_t now = psx_cycle_count + batch_;
        if (batch_) {
            // (next == 0 is also now >= next.)
            const uint64_t next = psx_next_service_cycle;
            if (now >= next) return false;
            // The batch goes to the count. The threshold the next charge would open a batch with
            // is taken now, while the count is at hand: until a charge opens it, the batch is
            // empty (its limit 0 for store()), and any call reloads the clock.
            // (open_batch_limit(now), the next service known to lie ahead).
            psx_cycle_count = now;
            batch_ = 0;
            limit_ = room_ = next - now < PSX_CYC_BATCH_CEILING ? uint32_t(next - now) : PSX_CYC_BATCH_CEILING;
            opening_ = true;
        }
        // The dispatcher's pump counts, and psx_irq_count_fast_none with the check's CPU, kept until
        // store(): a quiet check counted is a pump as well.
        note_pump();
        fast_nones_ += 1;
        return true;
    }

    // Whether the check at a pump would find nothing to do but the idle detector's note (what
    // psx_check_interrupts_idle_at takes in full), with the store counter not tracked.
    __attribute__((always_inline)) bool idle_quiet() const {
        return g_idle_skip_enabled > 0 && !g_psx_track_last_store && psx_irq_quiet_but_idle(ctx_);
    }

    // A pump where the check is quiet but for the idle detector's note, when that note takes one of
    // its common passes (psx_idle_note_common: it only starts watching afresh, or notes an edge of a
    // polling loop): the note, the check's counts and its last check point as the full check leaves
    // them, without leaving the run. False, with the clock at most moved to the count, otherwise.
    // In line up to a kept fresh start, the common pass; a note the detector must see goes out of line.
    __attribute__((always_inline)) bool idle_pump(uint32_t to) {
        if (checked_pump(to)) return true;
        if ((fast_maintenance_ + fast_nones_ + 1u) % PSX_IRQ_POLLER_PERIOD == 0) return false;  // the pollers' turn
        if (batch_) {
            const uint64_t now = psx_cycle_count + batch_, next = psx_next_service_cycle;
            if (now >= next) return false;
            psx_cycle_count = now;
            batch_ = 0;
            limit_ = room_ = next - now < PSX_CYC_BATCH_CEILING ? uint32_t(next - now) : PSX_CYC_BATCH_CEILING;
            opening_ = true;
        }
        const uint64_t now = psx_cycle_count;
        if (__builtin_expect(!idle_restart_kept(to), 0) && !idle_pump_noted(to, now)) return false;
        fast_maintenance_ += 1;  // the count moved (or will move) g_psx_irq_fast_maintenance
        last_check_cycle_ = now;
        last_check_pc_ = to;
        note_pump();
        checked_pumps_ += 1;  // a pump, but no quiet check counted
        return true;
    }

    // idle_pump's note where no kept fresh start takes it: false, with the clock at the count and
    // the kept notes written back, where the detector needs the full note.
    __attribute__((noinline)) bool idle_pump_noted(uint32_t to, uint64_t now) {
        // The detector as the kept notes leave it, for the note that asks it.
        if (idle_kept_notes_) store_idle_kept();
        idle_noted_ += 1;
        const int note = psx_idle_note_common(to, now, 0);
        idle_kept_open_ = note == PSX_IDLE_NOTE_RESTARTED;
        if (note == PSX_IDLE_NOTE_FULL) return false;
        psx_irq_count_idle_check(ctx_, to, now);
        // Behind a fresh start, with no I/O access since, the next notes up to one at the same
        // pc with no store between are fresh starts too: kept here until the run writes back.
        if (idle_kept_open_) {
            idle_kept_stores_ = g_guest_store_count;
            idle_kept_mmio_ = g_mmio_access_count;
        }
        return true;
    }

    // The idle note at `to` as psx_idle_note_common would take it behind the fresh start kept open:
    // another fresh start (kept, with its interrupt check's count, for store()), where the note would
    // neither be full (the same pc with no store since, or pc 0) nor see an I/O access. False, with
    // nothing done, otherwise. The kept note's pc and cycle are the last check point's
    // (last_check_pc_, last_check_cycle_), which idle_pump moves to it.
    __attribute__((always_inline)) bool idle_restart_kept(uint32_t to) {
        if (!idle_kept_open_) return false;
        const uint64_t stores = g_guest_store_count;
        if ((to == last_check_pc_ && stores == idle_kept_stores_) || to == 0 || g_mmio_access_count != idle_kept_mmio_)
            return false;
        idle_kept_stores_ = stores;
        idle_kept_notes_ += 1;
        return true;
    }

    // ---- loops ----
    // A loop's passes repeated without their steps (loop_passes.h, with the rest of the loop part).
    __attribute__((noinline)) bool repeat_loop(CPUState* ctx, const uint8_t* page, Decoded* dpage, uint32_t head,
                                               uint32_t branch, bool at_back, uint32_t budget, uint32_t stop,
                                               uint32_t* units, uint32_t* pc);
    // Whether the loop whose branch back is at `branch` is left to the steps for the rest of the run.
    bool refused_loop(uint32_t branch) const { return refused_loops_[loop_slot(branch)] == branch; }
    __attribute__((always_inline)) uint32_t known_branch_at(uint32_t to) const;
    void count_taken(bool taken) { taken_ += taken; }

    // The shared state into locals, and what the run may do inline; and back.
    __attribute__((always_inline)) void load() {
        loads_ += 1;
        keep_noted();
        dirty_pages_[0] = dirty_pages_[1] = ~0u;
        batch_ = g_psx_cyc_batch;
        limit_ = g_psx_cyc_batch_limit;
        insns_ = g_dirty_ram_insns_run;
        which_ = ctx_->read_absorb_which;
        fudge_ = ctx_->read_fudge;
        load_which_ = ctx_->load_which;
        load_absorb_ = ctx_->load_absorb;
        ram_size_ = g_psx_ram_size ? g_psx_ram_size : uint32_t(PSX_RAM_2MB);
        last_pump_insns_ = g_dirty_last_pump_insns;
        max_pump_gap_ = g_dirty_pump_max_gap_insns;
        fast_maintenance_ = g_psx_irq_fast_maintenance;
        checked_pumps_ = fast_nones_ = 0;
        pump_ = kPumpNever;
        reckon_flags();
        phase_ = kPhaseNone;
        opening_ = false;
        local_calls_ = -1;
        modes_ = quick_modes(ctx_);
        idle_kept_open_ = false;
        // A quiet pump needs the clock's batch rules, with charges that do more than add.
        if ((modes_ & kQuickClock) && !(modes_ & kQuickDefer)) pump_ = kPumpUnknown;
        // Sites changed by a call out: the words decoded for the run may now be sites.
        if (__builtin_expect(g_interp_site_gen != site_gen_, 0)) modes_ &= ~kQuickRun;
        if (__builtin_expect((modes_ & (kQuickIcacheTag | kQuickIcacheOff)) != kIcache, 0)) modes_ &= ~kQuickRun;
        run_budget_ = (modes_ & kQuickRun) ? budget_ : 0;
        if (!run_budget_) lim_at = 0;
        set_room();
        // The batch the next charge would open (charge_more), opened now: nothing moves the count or
        // the next service before that charge. (Behind every call out: out of line it cost a call.)
        if (batch_ == 0 && limit_ == 0 && (modes_ & (kQuickClock | kQuickDefer)) == kQuickClock) {
            limit_ = room_ = psx_cyc_open_batch_limit();
            opening_ = true;
        }
    }

    __attribute__((always_inline)) void store() {
        if (const uint32_t pumps = checked_pumps_ + fast_nones_) {
            g_dirty_last_pump_insns = last_pump_insns_;
            g_dirty_pump_max_gap_insns = max_pump_gap_;
            g_dirty_pump_count += pumps;
            checked_pumps_ = 0;
            if (fast_nones_) store_fast_nones();
            if (idle_kept_notes_) store_idle_kept();
        }
        leave_phase();
        g_psx_cyc_batch = batch_;
        g_psx_cyc_batch_limit = opening_ && batch_ == 0 ? 0 : limit_;
        g_dirty_ram_insns_run = insns_;
        ctx_->read_absorb_which = uint8_t(which_);
        ctx_->read_fudge = uint8_t(fudge_);
        ctx_->load_which = uint8_t(load_which_);
        ctx_->load_absorb = load_absorb_;
    }

private:
    // What psx_irq_count_fast_none and the check's CPU would have done for the quiet pumps since the
    // last store.
    __attribute__((noinline)) void store_fast_nones() {
        g_psx_irq_last_cpu = ctx_;
        fast_maintenance_ += fast_nones_;
        g_psx_irq_fast_maintenance = fast_maintenance_;
        g_psx_irq_inline_fast_none += fast_nones_;
        if (const int32_t left = g_ls_suppress_record; left > 0)
            g_ls_suppress_record = left > int32_t(fast_nones_) ? left - int32_t(fast_nones_) : 0;
        poll_at_ -= fast_nones_;
        fast_nones_ = 0;
    }

    // The idle notes kept since the last store, each with its interrupt check's count, as the
    // detector and the check would have taken them one by one.
    __attribute__((noinline)) void store_idle_kept() {
        psx_idle_note_restarted_at(last_check_pc_, last_check_cycle_, idle_kept_stores_);
        // The last note's count; the others' are what a quiet check's inline count adds to the same
        // totals (the diagnostics sum the two).
        psx_irq_count_idle_check(ctx_, last_check_pc_, last_check_cycle_);
        if (const uint32_t others = idle_kept_notes_ - 1) {
            g_psx_irq_fast_maintenance += others;
            g_psx_irq_inline_fast_none += others;
            if (const int32_t left = g_ls_suppress_record; left > 0)
                g_ls_suppress_record = left > int32_t(others) ? left - int32_t(others) : 0;
        }
        idle_kept_notes_ = 0;
    }

    // A pump at `to` where the dispatcher's last check was, at this cycle: it counts and no more.
    __attribute__((always_inline)) bool checked_pump(uint32_t to) {
        if (last_check_cycle_ != psx_cycle_count + batch_ || ((last_check_pc_ ^ to) & 0x1FFFFFFFu) != 0) return false;
        note_pump();
        checked_pumps_ += 1;  // the pc word already holds `to`
        return true;
    }

    // A pump's gap since the last one, for the dispatcher's counts.
    __attribute__((always_inline)) void note_pump() {
        const uint64_t gap = insns_ - last_pump_insns_;
        if (gap > max_pump_gap_) max_pump_gap_ = gap;
        last_pump_insns_ = insns_;
    }

    // psx_cyc_charge_inline(n) on the locals: the batch grows below its threshold; a batch opens
    // with the threshold psx_cyc_charge gives it; one that reaches it goes to the count. Whatever
    // else (a device service falls due, the sum overflows, other clock rules) takes the call.
    // The room is taken first: the subtraction's flags tell whether it held more than n (no borrow,
    // not zero), so the common road is that and the batch's addition; else the room is put back.
    // Whether the room held more than n, taking n from it where it did (charge's subtraction alone).
    __attribute__((always_inline)) bool take_room(uint32_t n) {
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
        bool short_of;
        asm("subl %2, %0" : "+m"(room_), "=@ccbe"(short_of) : "ri"(n));
        if (__builtin_expect(!short_of, 1)) return true;
        room_ += n;
        return false;
#else
        if (__builtin_expect(n < room_, 1)) {
            room_ -= n;
            return true;
        }
        return false;
#endif
    }
    __attribute__((always_inline)) void charge(uint32_t n) {
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
        bool short_of;
        asm("subl %2, %0" : "+m"(room_), "=@ccbe"(short_of) : "ri"(n));
        if (__builtin_expect(!short_of, 1)) {
            batch_ += n;
            return;
        }
        room_ += n;
        charge_more(n);
#else
        if (__builtin_expect(n < room_, 1)) {
            batch_ += n;
            room_ -= n;
            return;
        }
        charge_more(n);
#endif
    }

    // psx_cyc_batch_flush_inline on the locals while the clock's batch rules hold (kQuickClock): the
    // batch reaches the count short of the next device service. False, with nothing done, otherwise.
    __attribute__((always_inline)) bool flush() {
        if (batch_ == 0) return true;
        const uint64_t c = psx_cycle_count + batch_;
        if (psx_next_service_cycle == 0 || c >= psx_next_service_cycle) return false;
        psx_cycle_count = c;
        batch_ = 0;
        if (modes_ & kQuickDefer) {
            limit_ = 0;
            opening_ = false;
            set_room();
        } else {
            open_ahead(c, psx_next_service_cycle);
        }
        return true;
    }

    // The batch the next charge would open at the count `c`, short of the next service `next`
    // (psx_cyc_open_batch_limit), opened now, as load() and a quiet pump open it. Nothing moves the
    // count or the next service before that charge but a call out of the run, which reads the batch
    // again, and advance(), which opens it again at the count it reaches.
    __attribute__((always_inline)) void open_ahead(uint64_t c, uint64_t next) {
        limit_ = room_ = next - c < PSX_CYC_BATCH_CEILING ? uint32_t(next - c) : PSX_CYC_BATCH_CEILING;
        opening_ = true;
    }

    // How much the batch takes before a charge needs more than an addition: below the threshold of
    // an open batch (nothing while none is open), or short of overflow while charges only add.
    __attribute__((always_inline)) void set_room() {
        room_ = 0;
        if (!(modes_ & kQuickClock)) return;
        if (modes_ & kQuickDefer) room_ = ~batch_ + 1u;  // 0 for an empty batch: the rare path takes it
        else if (batch_ != 0 && batch_ < limit_) room_ = limit_ - batch_;
    }

    // The rest of charge: opening a batch, one reaching its threshold, or the call. Out of line:
    // inlined at every charge it crowds the run's registers.
    __attribute__((noinline, cold)) void charge_more(uint32_t n) {
        if (modes_ & kQuickClock) {
            const uint32_t old = batch_, s = old + n;
            if (__builtin_expect(s >= old, 1)) {
                if ((modes_ & kQuickDefer) || (old != 0 && s < limit_)) {
                    batch_ = s;
                    set_room();
                    return;
                }
                const uint32_t limit = old == 0 ? psx_cyc_open_batch_limit() : limit_;
                if (s < limit) {
                    batch_ = s;
                    limit_ = limit;
                    set_room();
                    return;
                }
                const uint64_t c = psx_cycle_count + s, next = psx_next_service_cycle;
                if (next != 0 && c < next) {
                    psx_cycle_count = c;
                    batch_ = 0;
                    open_ahead(c, next);
                    return;
                }
            }
        }
        charge_call(n);
    }
    // charge_more's call: apart, so that its common roads save no registers.
    __attribute__((noinline, cold)) void charge_call(uint32_t n) { call(psx_cyc_charge_inline, n); }

    // Whether any of the credits of r0 to r31 is not 0: the four words of them, each read once.
    static __attribute__((always_inline)) bool credits_left(const uint8_t* credits) {
        uint64_t c0, c1, c2, c3;
        std::memcpy(&c0, credits, 8);
        std::memcpy(&c1, credits + 8, 8);
        std::memcpy(&c2, credits + 16, 8);
        std::memcpy(&c3, credits + 24, 8);
        return (c0 | c1 | c2 | c3) != 0;
    }

    // step_by_roles on the locals.
    // `cls` is the entry's class where the caller knows it (a plain word is no JAL), else 0.
    __attribute__((always_inline)) void step(const Decoded& e, uint32_t cls = 0) {
        // Settled with every credit spent, as code mostly runs: the step is its charge alone (the
        // consumed credit is 0, a cleared credit stays 0, the retired slot already holds its value).
        if (__builtin_expect(plain_, 1)) {
            charge(1);
            return;
        }
        if (phase_ != kPhaseNone) {
            step_after_load(e, cls);
            return;
        }
        uint8_t* credits = ctx_->read_absorb;
        if (const uint8_t credit = credits[which_]) credits[which_] = uint8_t(credit - 1);
        else charge(1);
        if (__builtin_expect(!(cls & kClassPlain) && e.index == 3, 0)) {
            credits[31] = 0;  // JAL names its link register
        } else {
            // Nothing to clear while the registers' credits are all spent, as they mostly are; once
            // seen spent they stay so until a credit is written (spent_ then drops). The clears come
            // first (none clears a spent credit), so that the step that spends the last credit
            // finds them spent.
            if (!spent_) {
                // Unnamed registers clear slot 0 (r0's, never cleared by a step), which is put back.
                const uint8_t slot0 = credits[0];
                credits[e.clear[0]] = 0;
                credits[e.clear[1]] = 0;
                credits[e.clear[2]] = 0;
                credits[0] = slot0;
                spent_ = !credits_left(credits);
            }
        }
        // With no load pending this rewrites what the last step wrote: skipped once it is there.
        if (!settled_) {
            const uint32_t pending = load_which_;
            credits[pending] = uint8_t(load_absorb_);
            if (pending < 32 && uint8_t(load_absorb_)) spent_ = false;
            fudge_ = pending;
            which_ |= pending & 31;
            load_which_ = PSX_LOAD_NONE;
            settled_ = pending == PSX_LOAD_NONE && which_ < 32;  // slot 32 then untouched by the steps
        }
        plain_ = spent_ && settled_;
    }

    // Whether the step clears register w (1 to 31): one of e.clear[] is w. The three bytes are read
    // with f_rd below them as one word, each made 0 where it equals w, and found 0 by the borrow of
    // one subtracted from each (none from f_rd's byte, so none borrowed into the others).
    static __attribute__((always_inline)) bool clears(const Decoded& e, uint32_t w) {
        static_assert(offsetof(Decoded, clear) == offsetof(Decoded, f_rd) + 1);
        uint32_t x;
        std::memcpy(&x, reinterpret_cast<const uint8_t*>(&e) + offsetof(Decoded, f_rd), 4);
        x ^= w * 0x01010101u;
        return ((x - 0x01010100u) & ~x & 0x80808000u) != 0;
    }
    // step() in the steps after a RAM load (phase_): the record's bytes for r0 to r31 all 0, the
    // credit the load leaves its register kept in cr_ (phases 2 and 3), each flag as step() leaves
    // it. A JAL clears r31's credit without the spent test, as step() does.
    __attribute__((always_inline)) void step_after_load(const Decoded& e, uint32_t cls) {
        const bool jal = __builtin_expect(!(cls & kClassPlain) && e.index == 3, 0);
        if (const uint8_t phase = phase_; phase < kPhaseCredit) {
            // No credit to spend: the step charges (the phase read first: a charge that calls out
            // ends it). The load's credit goes to its register; a GTE read's, 0, leaves the credits
            // spent, and the next step settles.
            charge(1);
            if (phase == kPhaseReadSettle) {
                ctx_->read_absorb[PSX_LOAD_NONE] = uint8_t(load_absorb_);
                fudge_ = PSX_LOAD_NONE;
                settled_ = true;
                plain_ = spent_;
                phase_ = kPhaseNone;
                return;
            }
            const uint32_t pending = load_which_;
            fudge_ = pending;
            which_ |= pending;
            load_which_ = PSX_LOAD_NONE;
            if (phase == kPhaseLoaded) {
                cr_ = uint8_t(load_absorb_);
                spent_ = false;
                phase_ = kPhaseCredit;
            } else {
                phase_ = kPhaseReadSettle;
            }
            return;
        }
        // The credit (at least 1) pays the step; a step naming its register clears it.
        const uint32_t w = which_;
        const bool named = jal ? w == 31 : clears(e, w);
        const uint32_t left = named ? 0 : cr_ - 1;
        cr_ = left;
        if (!jal) spent_ = left == 0;
        if (phase_ == kPhaseCredit) {
            ctx_->read_absorb[PSX_LOAD_NONE] = uint8_t(load_absorb_);
            fudge_ = PSX_LOAD_NONE;
            settled_ = true;
        }
        plain_ = spent_;
        // Spent: its byte in the record is already 0.
        phase_ = left ? kPhaseSettled : kPhaseNone;
    }
    // The kept credit into the record, before anything reads or changes the record otherwise.
    __attribute__((always_inline)) void leave_phase() {
        if (phase_ >= kPhaseCredit) ctx_->read_absorb[which_] = uint8_t(cr_);
        phase_ = kPhaseNone;
    }

    // psx_cyc_ram_load_timing_by on the locals, for a load whose base register is `base` (its mask's
    // one register: r0's credit is never cleared).
    __attribute__((always_inline)) void ram_load_timing(uint32_t target, uint32_t base) {
        if (plain_ || phase_ != kPhaseNone) {
            // Every credit of r0 to r31 0 but the kept one (cr_, whose byte is 0), which pays the
            // step: the load leaves them all 0. Where a load is pending (right after another) its
            // credit is written and cleared at once, the slot 32 byte left as it is. (No phase
            // while it charges: a charge that calls out has no kept credit to write back.)
            const bool kept = phase_ >= kPhaseCredit;
            phase_ = kPhaseNone;
            if (!kept) charge(1);
            const uint32_t c = load_which_ == target ? 0 : load_which_;
            if (c == PSX_LOAD_NONE) ctx_->read_absorb[PSX_LOAD_NONE] = uint8_t(load_absorb_);
            else if (uint8_t(load_absorb_)) spent_ = false;
            fudge_ = c;
            which_ = 0;
            load_absorb_ = 5;
            charge(c == PSX_LOAD_NONE ? 7 : 5);
            load_which_ = target;
            settled_ = false;
            plain_ = false;
            phase_ = target ? kPhaseLoaded : kPhaseNone;
            return;
        }
        uint8_t* credits = ctx_->read_absorb;
        if (const uint8_t credit = credits[which_]) credits[which_] = uint8_t(credit - 1);
        else charge(1);
        if (base) credits[base] = 0;
        const uint32_t c = load_which_ == target ? 0 : load_which_;
        credits[c] = uint8_t(load_absorb_);
        if (c < 32 && uint8_t(load_absorb_)) spent_ = false;
        fudge_ = c;
        credits[(c & 31) | which_] = 0;
        which_ = 0;
        load_which_ = PSX_LOAD_NONE;
        load_absorb_ = 5;
        charge(fudge_ == 32 ? 7 : 5);
        load_which_ = target;
        settled_ = false;
        plain_ = false;
    }

    // What note() needs of pc's page as dirty_ram_note_exec_inline sees it: its 32 bitmap words, or
    // outside RAM a row of set bits (nothing is noted there), and its page bit and note byte.
public:
    __attribute__((always_inline)) void find_bits(uint32_t pc) {
        const uint32_t p = pc & 0x1FFFFFFFu;
        // note() finds a word's row from pc >> 7 alone: the row address less the page's part of it.
        const uintptr_t page_part = uintptr_t(((pc & ~0xFFFu) >> 7) * 4u);
        if (p >= ram_size_) {
            bits_at_ = reinterpret_cast<uintptr_t>(s_no_exec_bits) - page_part;
            return;
        }
        bits_at_ = reinterpret_cast<uintptr_t>(g_dirty_ram_exec_pc_bitmap + (p >> 12) * 32) - page_part;
        page_word_ = g_dirty_ram_exec_page_bitmap + (p >> 17);
        page_bit_ = 1u << ((p >> 12) & 31);
        note_byte_ = g_code_change_note_map + (p >> 12);
    }

private:

    // ---- the loop part, defined in loop_passes.h ----
    struct PassOp;
    struct TimingRecord;
    struct KeptSteps;
    struct StopMemo;
    struct SideMemo;
    struct SidePath;
    struct LoopWords;
    struct LoopTiming;
    static constexpr uint32_t kKnownLoops = 8;  // the loops kept known (KnownLoop)
    struct KnownLoop;
    struct LoopMark;
    // How repeated passes ended (run_passes): all run; short of the word `o`, which the steps must
    // run; behind a store at `o` into the loop's own words; at the branch back, not taken; or short
    // of the side path's branch back (at `o`), which would not be taken.
    enum PassExit : uint8_t { kExitDone, kExitStop, kExitHit, kExitLeft, kExitSide };
    struct PassRun;
    enum SideState : uint8_t { kSideChanged, kSideAway, kSideReady };  // (side_stands)

    void capture(LoopMark* m, uint32_t head, uint32_t branch, uint64_t now) const;
    void take_record(TimingRecord* m) const;
    void restore_record(const TimingRecord& m);
    bool record_is(const LoopTiming& t) const;
    bool counts_are(const LoopTiming& t, uint32_t head, uint32_t branch) const;
    bool repeatable(const Decoded& e) const;
    static bool pass_op(const Decoded& e, PassOp* o);
    __attribute__((noinline, noclone)) PassExit run_passes(const LoopWords& lw, uint32_t head, uint64_t passes, bool side,
                                                           PassRun* run);
    static bool back_taken(const PassOp& o, const uint32_t* r);
    template <uint8_t kCode>
    __attribute__((always_inline)) static bool access_ok(uint32_t a);
    static bool pass_access_ok(const PassOp& o, uint32_t a);
    void settle_loop(const LoopWords& lw, uint64_t n, uint64_t sides, uint32_t head, uint32_t* units,
                     uint32_t after_stores = 0);
    uint32_t pumps_since(uint32_t nones, uint32_t checked, uint32_t kept, uint32_t noted) const;
    uint32_t pumps_since_mark() const;
    bool idle_loop_may_run(const LoopWords& lw) const;
    SideState side_stands(const SidePath& side, const uint8_t* page, uint32_t stop, bool* noted) const;
    static void end_with_back(LoopWords* lw);
    void find_side(LoopWords* lw, uint32_t head, const uint8_t* page, Decoded* dpage) const;
    bool stop_loop(const LoopWords& lw, const PassRun& run, uint32_t k, uint32_t head, uint32_t* units, uint32_t* pc);
    bool apply_kept(const KeptSteps& s, uint32_t* units);
    template <class Steps>
    __attribute__((always_inline)) bool keep_steps(Steps&& steps, uint32_t* units, KeptSteps* s);
    bool stop_in_side(const LoopWords& lw, const PassRun& run, uint32_t k, uint32_t head, uint32_t* units, uint32_t* pc);
    template <class Word, class Role, class PumpTo>
    __attribute__((always_inline)) bool replay(uint32_t from, uint32_t count, uint32_t* units, Word word, Role role,
                                               PumpTo pump_to, bool last_pumps = true, uint32_t run_to = 0);
    template <class Word>
    static uint32_t stores_in(Word word, uint32_t from, uint32_t to);
    void pump_in_pass(uint32_t to, uint32_t later);

    CPUState* ctx_;
    uint32_t site_gen_;  // g_interp_site_gen as the run started
    uint32_t exec_clears_;  // g_dirty_ram_exec_clears as the words known noted were seen
    uint32_t modes_ = 0;
    uint32_t budget_ = 0, run_budget_ = 0;
    uint32_t batch_ = 0, limit_ = 0, room_ = 0, load_absorb_ = 0, ram_size_ = 0;
    uint32_t which_ = 0, fudge_ = 0, load_which_ = 0;
    uintptr_t bits_at_ = 0;  // the run's page's executed-word bitmap row 0, less (pc >> 7) * 4 of its first word
    uint32_t noted_lo_ = 0, noted_span_ = 0;  // words from noted_lo_ on, noted_span_ bytes, known noted (note())
    uint32_t dirty_pages_[2] = {~0u, ~0u};  // pages page_is_dirty found dirty since the last load(), or ~0
    uint32_t* page_word_ = nullptr;
    uint32_t page_bit_ = 0;
    uint8_t* note_byte_ = nullptr;
    // Whether a quiet pump may run, and once it has looked, what the check points hold.
    // (kPumpLoud and kPumpQuiet: it has looked, and the check would not or would take its quiet path.)
    // kPumpIdle: quiet but for the idle skip, whose detector then takes a note at every check.
    enum : uint8_t { kPumpNever, kPumpUnknown, kPumpLoud, kPumpIdle, kPumpQuiet } pump_ = kPumpNever;
    bool settled_ = false;  // no load pending, and slot 32 and read_fudge hold what a step writes then
    bool spent_ = false;    // the credits of r0 to r31 are all 0
    bool plain_ = false;    // settled_ and spent_
    // The steps after a RAM load taken from a record whose credits of r0 to r31 were 0 but the spend
    // slot's, into another register than r0 (step_after_load): the load's own (its step to come),
    // the one that gives its register the credit, the one that settles, the settled steps while the
    // credit lasts. From the second on the credit is cr_ (at least 1), its byte in the record 0.
    // A GTE read taken with every credit spent gives no credit: its two steps to come (kPhaseRead,
    // kPhaseReadSettle) only charge and move the load-delay state.
    enum : uint8_t {
        kPhaseNone, kPhaseLoaded, kPhaseRead, kPhaseReadSettle, kPhaseCredit, kPhaseSettled
    } phase_ = kPhaseNone;
    uint32_t cr_ = 0;
    bool opening_ = false;  // with batch_ 0, limit_ and room_ are those a charge opening a batch sets
    int8_t local_calls_ = -1;  // local_calls()'s answer since the last load(), or -1
    uint64_t insns_ = 0;
    uint64_t last_check_cycle_ = 0;
    uint32_t last_check_pc_ = 0;
    uint64_t last_pump_insns_ = 0, max_pump_gap_ = 0;  // g_dirty_last_pump_insns, g_dirty_pump_max_gap_insns
    // The quiet pumps not yet added to g_dirty_pump_count: those at a point the dispatcher had just
    // checked, and those that counted a quiet check.
    uint32_t checked_pumps_ = 0, fast_nones_ = 0;
    uint32_t fast_maintenance_ = 0;  // g_psx_irq_fast_maintenance less the fast_nones_ not yet stored
    uint32_t poll_at_ = 0;           // the fast_nones_ at which the pollers' turn comes
    // Idle notes taken as fresh starts behind one psx_idle_note_common took (idle_restart_kept): open
    // from that note to the next load(); the last one's store count (its pc and cycle are the last
    // check point's), the I/O access count they stand on, and how many are not yet stored.
    bool idle_kept_open_ = false;
    uint32_t idle_kept_notes_ = 0;
    uint64_t idle_kept_stores_ = 0, idle_kept_mmio_ = 0;
    uint32_t idle_noted_ = 0;  // idle_pump_noted calls: a loop's pass whose pumps were all kept made none
    // The loop whose pass ended last (repeat_loop), the physical range of its words and the stores
    // into it, the passes it has not settled in, and a loop found not to fit.
    LoopMark mark_{};
    // The loops known, kept from run to run (an entry holds what it must find again: its words, their
    // cache tags, the record and the sites), by the branch back's word address; and a bit by head
    // word address for the heads they held when one was last learnt (those since dropped may stay).
    static inline KnownLoop s_known_loops[kKnownLoops]{};
    static inline uint64_t s_known_heads = 0;
    uint32_t loop_lo_ = 0, loop_span_ = 0, loop_stores_ = 0;
    // Loops left to the steps (refuse_loop), and the passes that did not settle since one last did,
    // by the branch back's word address: nested loops take turns, and each keeps its own count.
    static constexpr uint32_t kRefusedLoops = 8;
    uint32_t refused_loops_[kRefusedLoops] = {};
    struct LoopMisses {
        uint32_t branch, passes;
    } loop_misses_[kRefusedLoops] = {};
    // A loop's entry in the refused and missed tables, by its branch's word.
    static uint32_t loop_slot(uint32_t branch) { return (branch >> 2) % kRefusedLoops; }
    void refuse_loop(uint32_t branch) { refused_loops_[loop_slot(branch)] = branch; }
    // Where a pass that stopped at the branch to a side path began (the loop's branch back, 0 for
    // none): its steps then took the path or not.
    struct SideWatch {
        uint32_t branch;
        uint64_t insns, now;
        uint32_t nones, checked, loads, taken, kept, noted;
    } side_watch_{};
    uint32_t loads_ = 0;  // load() calls: every call out of the run makes one
    uint32_t taken_ = 0;  // branches and jumps of kClassBranch taken
};

}  // namespace

#include "runtime_code/interpreter/loop_passes.h"

namespace {

// Whether the dispatcher, after the pump at a transfer to `to` from a run in physical page `page`,
// would go on interpreting there within the same block: an aligned target in dirty RAM above the
// kernel area that is not `stop` and no native overlay takes. *phys is the target's physical address.
template <class Q>
__attribute__((always_inline)) inline bool chain_goes_on(Q& q, uint32_t to, uint32_t stop, uint32_t page, uint32_t modes,
                                                         uint32_t* phys) {
    if (to == 0 || to == stop || (to & 3)) return false;
    const uint32_t v = to & 0x1FFFFFFFu;
    const uint32_t tp = *phys = v < 0x800000u ? (v & g_psx_ram_mask) : v;  // dirty_ram_phys, inline
    if (tp < DIRTY_RAM_KERNEL_AREA || tp >= 0x800000u) return false;
    if ((tp >> 12) != page && !q.page_is_dirty(tp)) return false;
    return (modes & kQuickNoOverlay) || !(overlay_loader_is_candidate && overlay_loader_is_candidate(to));
}

// is_local_dirty_target, its dirty test answered by the pages the run has found dirty (a call
// mostly goes where the one before went).
template <class Q>
__attribute__((always_inline)) inline bool local_target(Q& q, uint32_t target) {
    const uint32_t v = target & 0x1FFFFFFFu;
    const uint32_t tp = v < 0x800000u ? (v & g_psx_ram_mask) : v;  // dirty_ram_phys, inline
    if (tp > 0xFFFFu && tp < 0x800000u && q.page_is_dirty(tp)) return true;
    return is_local_dirty_target(target) != 0;
}

// A branch or jump as the quick path takes it: where it goes, whether it links (the register) and
// calls. False for what it leaves to execute: other REGIMM forms, a misaligned JR or JALR target,
// anything but a transfer.
struct Transfer {
    uint32_t target = 0, link = 0;
    bool taken = true, call = false;
};
__attribute__((always_inline)) inline bool decode_transfer(uint32_t w, uint32_t pc, const uint32_t* r, Transfer* x) {
    const uint32_t op = w >> 26, s = r[rs_of(w)], t = r[rt_of(w)];
    x->target = pc + 4 + (simm(w) << 2);
    switch (op) {
    case 0x00:
        if (((w & 63) != 8 && (w & 63) != 9) || (s & 3)) return false;
        x->target = s;
        if ((w & 63) == 9) x->link = rd_of(w), x->call = true;
        return true;
    case 0x01: {
        const uint32_t rt = rt_of(w);
        if (rt != 0 && rt != 1 && rt != 16 && rt != 17) return false;
        x->taken = (rt & 1) ? int32_t(s) >= 0 : int32_t(s) < 0;
        if (rt & 16) x->link = 31, x->call = x->taken;
        return true;
    }
    case 0x02: case 0x03:
        x->target = ((pc + 4) & 0xF0000000u) | ((w & 0x03FFFFFFu) << 2);
        if (op == 3) x->link = 31, x->call = true;
        return true;
    case 0x04: x->taken = s == t; return true;
    case 0x05: x->taken = s != t; return true;
    case 0x06: x->taken = int32_t(s) <= 0; return true;
    case 0x07: x->taken = int32_t(s) > 0; return true;
    default: return false;
    }
}

// dirty_ram_run_quick, and with `kChain` the dispatcher's transfers inside the run as well (see
// dirty_ram_run_chained).
template <bool kChain, class Q>
__attribute__((always_inline)) inline uint32_t run_quick_units(Q& q, CPUState* ctx, uint32_t pc, uint32_t budget,
                                                              uint32_t stop, int* ended, uint32_t* next_out,
                                                              uint32_t* dirty_page) {
    uint32_t p = pc & 0x1FFFFFFFu;
    const uint8_t* page = g_psx_ram + ((p & g_psx_ram_mask) & ~0xFFFu);
    Decoded* dpage = decoded_page((p & g_psx_ram_mask) & ~0xFFFu);
    // From a word of the page to its cache tag (the tags lie at the words' offsets in a page): one
    // addition where the word is at hand, in place of the tag's address worked out from pc.
    uintptr_t tag_from_word = uintptr_t(g_psx_icache_tv) - uintptr_t(page);
    uint32_t units = 0;
    // p's page is the folded physical page of pc (as after a transfer), not a mirror's.
    bool page_exact = ((p & g_psx_ram_mask) >> 12) == (p >> 12);
    // Words that may be listed sites have the site class, of no quick road: the general path
    // re-decides them.
    q.set_budget(budget);
    q.find_bits(pc);
    int pumped = 0;  // 0, or what *ended says of a pump the run took at the transfer it ended with
    // pc's word and its entry, moved along with pc through a straight run and found again where
    // the run goes elsewhere (seek).
    const uint8_t* word_at = page + (pc & 0xFFCu);
    Decoded* entry_at = dpage + ((pc & 0xFFCu) >> 2);
    auto seek = [&]() __attribute__((always_inline)) {
        word_at = page + (pc & 0xFFCu);
        entry_at = dpage + ((pc & 0xFFCu) >> 2);
        q.lim_at = 0;
    };
    // Where a straight run through the page must stop: stop's word where stop lies in pc's page
    // (stop_word, found again with the page), or the page's end. One comparison a word, in place
    // of the page offset's and stop's; a jump within the page only looks again where stop is there.
    const uint8_t* stop_word = nullptr;
    auto find_stop = [&]() __attribute__((always_inline)) {
        stop_word = ((stop ^ pc) & ~0xFFFu) == 0 && (stop & 3) == 0 ? page + (stop & 0xFFFu) : nullptr;
    };
    auto aim = [&]() __attribute__((always_inline)) {
        q.end_at = stop_word && word_at < stop_word ? stop_word : page + 0x1000;
    };
    find_stop();
    aim();
    // The cache tag of the word at word_at.
    const auto tag_of_word = [&]() __attribute__((always_inline)) {
        return reinterpret_cast<const uint8_t*>(uintptr_t(word_at) + tag_from_word);
    };
    // The budget is tested where a plain word runs past lim_at (widen) and ahead of every other
    // word: the word and its entry are read first, which changes nothing.
    for (;;) {
        uint32_t w;  // the word dirty_ram_fetch_inline reads, from the page found once
        std::memcpy(&w, word_at, 4);
        const Decoded& e = decoded_entry(entry_at, w);
        const uint32_t op = w >> 26, cls = e.cls;
        uint32_t* r = ctx->gpr;
        if (cls & kClassPlain) {
            const uint8_t* tag = tag_of_word();
            // One test for the words with alignment bits or a load's timing; the others, most of
            // them, step with no more tests of their class.
            if (__builtin_expect(cls != kClassPlain, 0)) {
                // An address error (only loads and stores have alignment bits in their class).
                if ((cls & 3) && ((r[e.rs()] + e.simm()) & cls & 3)) break;
                if (__builtin_expect(uintptr_t(word_at) >= q.lim_at, 0) && !q.widen(units, pc, word_at)) break;
                q.template begin_at<false, true>(pc, e, cls, tag);
            } else {
                if (__builtin_expect(uintptr_t(word_at) >= q.lim_at, 0) && !q.widen(units, pc, word_at)) break;
                q.template begin_at<false, true>(pc, e, kClassPlain, tag);
            }
            exec_plain<true>(q, ctx, pc, e, e.index);
            units += 1;
            pc += 4;
            word_at += 4;
            entry_at += 1;
            if (word_at == q.end_at) break;  // the page's end or stop
            continue;
        }
        if (units >= q.run_budget()) break;
        // A branch or jump whose delay slot is plain. The call path and the transfer are the same
        // as in execute; anything else is left to exec_one_fetched.
        // The slot's entry, and whether its address (with the link written first) lets it run here;
        // one in the next page is decoded here, that page's entries left alone.
        uint32_t slot;
        Decoded next_page_slot;
        const Decoded* se;
        auto slot_runs = [&](uint32_t link) __attribute__((always_inline)) {
            if ((pc & 0xFFFu) != 0xFFCu) {
                // The word and entry behind pc's, at hand with them.
                std::memcpy(&slot, word_at + 4, 4);
                se = &decoded_entry(entry_at + 1, slot);
            } else {
                slot = dirty_ram_fetch_inline(pc + 4);
                decode_into(&next_page_slot, slot, ((pc + 4) & 0x1FFFFFFFu) & g_psx_ram_mask);
                se = &next_page_slot;
            }
            const uint32_t slot_cls = se->cls;
            if (!(slot_cls & kClassPlain)) return false;
            if (slot_cls & 3) {
                const uint32_t base = link && se->rs() == link ? pc + 8 : r[se->rs()];
                if ((base + se->simm()) & slot_cls & 3) return false;
            }
            return true;
        };
        // The transfer's step, the link, and the slot.
        auto run_pair = [&](uint32_t link) __attribute__((always_inline)) {
            q.begin_pair(pc, e, *se, link);
            exec_plain<true>(q, ctx, pc + 4, *se, se->index);
            units += 1;
        };
        // The dispatcher's handling of a transfer to `to` (the pc word): true when the run goes on
        // there after a quiet pump, having moved to its page.
        // Where the pump is not quiet (the idle detector's note, an interrupt, the pollers' turn) the
        // run takes the dispatcher's own pump as a call out and goes on behind it where it may.
        auto chain_to = [&](uint32_t to) __attribute__((always_inline)) {
            if (units >= budget || !(q.modes() & kQuickChain)) return false;
            // An aligned target in the page being run (the page of p) is dirty RAM above the kernel
            // area: chain_goes_on's answer without its steps, when no overlay can take it either.
            if (((to ^ pc) & ~0xFFCu) == 0 && page_exact && to != stop && (q.modes() & kQuickNoOverlay)) {
                if (!q.quiet_pump(to)) {
                    if ((pumped = q.full_pump(to)) != 0) return false;
                    if (!(q.modes() & kQuickNoOverlay)) return pumped = DIRTY_RAM_RUN_PUMPED, false;
                }
                // pc's word and entry moved by the jump's distance, in place of found again from to.
                // (Entries are four bytes for each byte of a word: the distance times four.)
                const intptr_t by = int32_t(to - pc);
                word_at += by;
                entry_at = reinterpret_cast<Decoded*>(reinterpret_cast<uint8_t*>(entry_at) + by * 4);
                pc = to;
                q.lim_at = 0;
                if (__builtin_expect(stop_word != nullptr, 0)) aim();
                return true;
            }
            uint32_t tp = 0;
            if (!chain_goes_on(q, to, stop, p >> 12, q.modes(), &tp)) return false;
            if (!q.quiet_pump(to)) {
                if ((pumped = q.full_pump(to)) != 0) return false;
                if (!chain_goes_on(q, to, stop, p >> 12, q.modes(), &tp)) return pumped = DIRTY_RAM_RUN_PUMPED, false;
            }
            pc = to;
            q.find_bits(pc);
            // A target in the same page keeps its entries: the sites cannot have changed while the
            // run goes on (a call that changed them ends it).
            if ((tp ^ p) >> 12) {
                page = g_psx_ram + (tp & ~0xFFFu);
                dpage = decoded_page(tp & ~0xFFFu);
                tag_from_word = uintptr_t(g_psx_icache_tv) - uintptr_t(page);
            }
            p = tp;
            page_exact = true;
            *dirty_page = p >> 12;
            seek();
            find_stop();
            aim();
            return true;
        };
        if (cls & kClassBranch) {
            // Decoded with its entry: the condition and the offset or target bits; it never links.
            const uint32_t s = r[e.rs()], t = r[e.rt()];
            uint32_t to = (cls & 7) == kBranchJump ? ((pc + 4) & 0xF0000000u) | e.imm : pc + 4 + e.imm;
            const bool taken = branch_taken(cls, s, t);
            if (!slot_runs(0)) break;
            q.count_taken(taken);
            run_pair(0);
            if (!taken) to = pc + 8;
            ctx->pc = to;
            if constexpr (kChain) {
                const uint32_t branch = pc;
                if (chain_to(to)) {
                    // A loop in the page: its passes may run again without their steps (repeat_loop),
                    // from its branch back or from another transfer to the head of a loop run so before.
                    const bool back = to < branch && branch - to < 4 * kLoopWords && ((to ^ branch) & ~0xFFCu) == 0 &&
                                      !q.refused_loop(branch);
                    uint32_t known = 0;
                    if (page_exact && (back || (known = q.known_branch_at(to)) != 0)) {
                        // Copies for the call: the run's pc and count, their addresses never taken,
                        // stay in registers across the stores of the instructions.
                        uint32_t loop_units = units, loop_pc = pc;
                        const bool left = q.repeat_loop(ctx, page, dpage, to, back ? branch : known, back, budget,
                                                        stop, &loop_units, &loop_pc);
                        q.forget_noted();
                        units = loop_units;
                        pc = loop_pc;
                        seek();
                        aim();
                        if (left) {
                            if (chain_to(ctx->pc)) continue;
                            *ended = pumped ? pumped : 1;
                            return units;
                        }
                    }
                    continue;
                }
            }
            *ended = pumped ? pumped : 1;
            return units;
        }
        // A GTE command or move (never refused, never ending the block) runs here as exec_cop2 runs
        // it, the run going on behind it as the dispatcher would.
        if (op == 0x12 && !(cls & kClassSite)) {
            const uint32_t rs = (w >> 21) & 31u;
            if (rs >= 16 || rs == 0 || rs == 2 || rs == 4 || rs == 6) {
                q.begin_at(pc, e, cls, tag_of_word());
                q.cop2(w);
                units += 1;
                pc += 4;
                word_at += 4;
                entry_at += 1;
                if (word_at == q.end_at) break;
                continue;
            }
        }
        Transfer x;
        if (__builtin_expect(cls & kClassSite, 0) || !decode_transfer(w, pc, r, &x)) break;
        const uint32_t target = x.target, link = x.link;
        const bool taken = x.taken, call = x.call;
        if (!slot_runs(link)) break;
        run_pair(link);
        // JALR leaves the pc word to the call path; the others set it first.
        if (!(op == 0 && call)) ctx->pc = taken ? target : pc + 8;
        if (call) {
            // A call into dirty RAM that stays interpreted is the call path's local jump, taken here
            // without writing the run's state back.
            if (q.local_calls() && local_target(q, target) &&
                (op == 0 || dirty_ram_word_looks_decodable(dirty_ram_fetch_inline(target)))) {
                ctx->pc = target;
            } else if (!q.call(dirty_ram_interp_call, ctx, pc, target, op == 0, link, next_out)) {
                return units;  // returned into the run's caller: it goes on at *next_out
            }
        }
        if constexpr (kChain) {
            if (chain_to(ctx->pc)) continue;
        }
        *ended = pumped ? pumped : 1;
        return units;
    }
    *next_out = pc;
    return units;
}

template <bool kChain>
uint32_t run_quick(CPUState* ctx, uint32_t pc, uint32_t budget, uint32_t stop, int* ended, uint32_t* next_out,
                   uint32_t* dirty_page) {
    *ended = 0;
    *next_out = pc;
    const uint32_t p = pc & 0x1FFFFFFFu;
    // Only kernel and ROM code arm a delayed load, and a replay starts outside the interpreter.
    if ((pc & 3) || p >= 0x800000u || is_delayed_load_site(pc) || s_ld_pend_armed || g_ls_replay_active) return 0;
    // Each mode's run out of line: inlined here together, the three share one frame and their hot
    // state spills to the stack (a tenth more host instructions on the interpreted bench).
    auto run = [&](auto& q) __attribute__((noinline)) {
        const uint32_t units = run_quick_units<kChain>(q, ctx, pc, budget, stop, ended, next_out, dirty_page);
        q.store();
        return units;
    };
    if (g_psx_icache_active > 0) {
        Quick<kQuickIcacheTag> q(ctx);
        return run(q);
    }
    if (g_psx_icache_active == 0) {
        Quick<kQuickIcacheOff> q(ctx);
        return run(q);
    }
    Quick<0> q(ctx);
    return run(q);
}

}  // namespace

extern "C" {

uint32_t fetch_word(uint32_t address) { return dirty_ram_fetch_inline(address); }

uint32_t dirty_ram_fetch_io(uint32_t address) { return psx_read_word(address & ~3u); }

int exec_delay_slot(CPUState* ctx, uint32_t address) { return delay_slot(ctx, address) != 0; }

int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t insn, uint32_t* next_out) {
    g_dirty_ram_insns_run += 1;
    const uint32_t op = insn >> 26, rt = rt_of(insn);
    // 1. The pending delayed load lands before this instruction, or after it when this is its slot.
    // A slot that writes the loaded register itself writes last, so its value stands and the load is
    // dropped (also when the slot is a call that links that register).
    if (s_ld_pend_armed) {
        if (s_ld_pend_age) ld_commit(ctx);
        else if ((op == 0x22 || op == 0x26) && rt == s_ld_pend_rt) ld_commit(ctx);
        else if (!(op >= 0x20 && op <= 0x26) && written_register(insn) == s_ld_pend_rt) s_ld_pend_armed = false;
        else s_ld_pend_age = 1;
    }
    // 2. Mod instruction hooks.
    if (&g_psx_mod_instruction_hooks && g_psx_mod_instruction_hooks && psx_mod_instruction)
        psx_mod_instruction(ctx, pc, insn);
    // 3. Loads of kernel and ROM code are delayed by one instruction.
    const bool delayed = op >= 0x20 && op <= 0x26 && rt != 0 && is_delayed_load_site(pc);
    const uint32_t kept = ctx->gpr[rt];
    // 5 to 8. Executed-word bitmap, the sequential successor, fetch and step timing.
    *next_out = pc + 4;
    note_and_time(ctx, pc, insn);
    // 9. A listed site runs as the instruction that gives its re-decided result.
    const uint32_t guest_insn = insn;
    const bool site = __builtin_expect(g_interp_site_bits != nullptr, 0) &&
                      (interp_site_listed(g_interp_site_bits, pc) ||
                       (interp_site_op(insn) && (pc & 0x1FFFFFFFu) < kInterpSiteSpan));
    if (site) insn = g_interp_site_rewrite(ctx, pc, insn);
    // 10. The instruction, noted for precise geometry while that is active.
    int ended;
    if (__builtin_expect(g_pgxp_active != 0, 0)) {
        const InterpPgxpOperands pre = interp_pgxp_before(ctx, insn);
        ended = execute(ctx, pc, insn, next_out);
        if (!ended) interp_pgxp_after(ctx, insn, pre, s_lwc2_word);
    } else {
        ended = execute(ctx, pc, insn, next_out);
    }
    if (site && !ended && g_interp_site_after) g_interp_site_after(ctx, pc, guest_insn);
    // 11. A delayed load keeps the old value visible to its slot.
    if (delayed && !ended) {
        const uint32_t loaded = ctx->gpr[rt];
        if (loaded != kept) {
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

uint32_t dirty_ram_run_quick(CPUState* ctx, uint32_t pc, uint32_t budget, uint32_t stop, int* ended,
                             uint32_t* next_out) {
    return run_quick<false>(ctx, pc, budget, stop, ended, next_out, nullptr);
}

uint32_t dirty_ram_run_chained(CPUState* ctx, uint32_t pc, uint32_t budget, uint32_t stop, int* ended,
                               uint32_t* next_out, uint32_t* dirty_page) {
    return run_quick<true>(ctx, pc, budget, stop, ended, next_out, dirty_page);
}

int dirty_ram_word_looks_decodable(uint32_t w) {
    if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu) return 0;
    const uint32_t op = w >> 26;
    if (op == 0) {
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
    return ((op >= 2 && op <= 16) || op == 18 || (op >= 32 && op <= 38) || (op >= 40 && op <= 43) || op == 46 ||
            op == 48 || op == 50 || op == 56 || op == 58)
               ? 1
               : 0;
}

void dirty_ram_ld_delay_flush(uint32_t* regs) {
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
    if (!rec) return;
    *rec = {s_ld_pend_rt, s_ld_pend_val, s_ld_pend_age, s_ld_pend_armed ? 1u : 0u};
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelay* rec) {
    if (!rec) return;
    s_ld_pend_rt = rec->rt & 31;
    s_ld_pend_val = rec->value;
    s_ld_pend_age = rec->age ? 1 : 0;
    s_ld_pend_armed = rec->armed != 0;
}

int dirty_ram_ld_delay_pending(void) { return s_ld_pend_armed ? 1 : 0; }

}  // extern "C"
