// A block of generated code finished on the record (core/generated/rare.h, psx_gen_finish): the
// site's rare call as the body makes it, then each instruction as the body's text for it runs when it
// holds nothing in locals (its step on the record, the sync before what calls the runtime, the rare
// calls for loads and stores, the mode word read again where the body reads it), then the block end
// in full. Each instruction is decoded by the translator's own decoder, from the words it translated.
#include "core/generated/rare.h"
#include "core/generated/step.h"

#include "common/mips.h"
#include "core/bus/plain_store.h"
#include "core/timing/clock.h"
#include "core/generated/code_modes.h"
#include "core/hooks/cop2_hooks.h"
#include "core/cpu_roles.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/traps.h"

extern "C" {
uint64_t g_psx_gen_finish_runs = 0;
}

namespace {

// The body's state at the site, then the block's br and t as its transfer leaves them.
struct PsxFinishState {
    uint32_t n, credits, modes, ends_cycles, ends_k, br, t;
};

using QuenvarV4::codegen::Insn;
using QuenvarV4::codegen::Op;
namespace mips = QuenvarV4::codegen;

// The locals of a body that holds no credits: the charge since the last fetch point (n), the one put
// off at it (d), and the mode word.
struct Record {
    CPUState* cpu;
    uint32_t n = 0, d = 0, modes = 0;
    bool bios = false;
    bool in_slot = false;  // running a delay slot: the word behind it is not fetched next

    void step(uint32_t mask) { n += psx_gen_step_commit_here(cpu, mask & ~1u) >> 16; }
    // QG_SYNC_COLD with no ends counted.
    void sync() {
        n += d;
        d = 0;
        if (n) psx_cyc_charge(n);
        n = 0;
    }
    void refresh() { modes = psx_gen_modes(cpu); }
    uint32_t reg(unsigned r) const { return r ? cpu->gpr[r] : 0u; }
    void set(unsigned r, uint32_t v) {
        if (r) cpu->gpr[r] = v;
    }
    // Whether the word behind a store at `pc` is fetched next in the same cached line.
    bool next_in_line(uint32_t pc) const { return ((pc + 4) & 15) != 0 && !in_slot && pc < 0xA0000000u; }
    // Behind a store that called the runtime itself (synced): the next word of its line fetched as the
    // interpreter would, where an isolated store may have written that line's tags.
    void after_store(uint32_t pc) {
        if (next_in_line(pc)) psx_icache_after_store(cpu, pc + 4);
    }
    // A word inside a line: it hits where the line's start did, but behind a tag-test store that left
    // valid bits with a gap it may miss, as a line start.
    void word(uint32_t pc) {
        const uint32_t tv = g_psx_icache_tv[(pc & 0xFFCu) >> 2];
        if (__builtin_expect(!psx_icache_entry_holds(tv, pc) && g_psx_icache_active == 1, 0)) line(pc);
    }
    // A line start inside the block: the charge is held, a hit costs nothing.
    void line(uint32_t pc) {
        d += n;
        n = 0;
        if ((modes & PSX_MODE_ICACHE) && g_psx_icache_tv[(pc & 0xFFCu) >> 2] == pc) return;
        modes = psx_rare_line_fetch(cpu, pc, d, 0, PSX_RARE_NO_CREDITS, modes);
        d = 0;
    }
};

unsigned access_size(Op op) {
    switch (op) {
    case Op::LW: case Op::SW: return 4;
    case Op::LH: case Op::LHU: case Op::SH: return 2;
    default: return 1;
    }
}

uint32_t loaded(Op op, uint32_t v) {
    if (op == Op::LB) return uint32_t(int32_t(int8_t(v)));
    if (op == Op::LH) return uint32_t(int32_t(int16_t(v)));
    return v;
}

// The word of how of a load's call (core/generated/rare.h).
uint32_t load_how(const Insn& in, uint32_t credits) {
    return credits | uint32_t(in.rt) << 16 | uint32_t(in.rs) << PSX_RARE_LOAD_BASE_SHIFT;
}

// A load through the body's rare calls, handing over the charge `n` and the counted ends: on its
// credit cache where `how` holds credits, else on the record (for BIOS code the form that traps a
// misaligned address). Returns the value, and the mode word above it.
uint64_t rare_load(CPUState* cpu, const Insn& in, bool bios, uint32_t pc, uint32_t addr, uint32_t n, uint64_t how,
                   uint32_t ends_cycles, uint32_t ends_k) {
    const unsigned size = access_size(in.op);
    if ((how & 0xFFu) != PSX_RARE_NO_CREDITS) {
        if (size == 4) return psx_rare_load_word(cpu, addr, n, how, ends_cycles, ends_k);
        if (size == 2) return psx_rare_load_half(cpu, addr, n, how, ends_cycles, ends_k);
        return psx_rare_load_byte(cpu, addr, n, how, ends_cycles, ends_k);
    }
    if (size == 1) return psx_rare_load_byte_record(cpu, addr, n, uint32_t(how), ends_cycles, ends_k);
    if (bios && size == 4) return psx_rare_load_word_strict(cpu, addr, n, uint64_t(pc) << 32 | how, ends_cycles, ends_k);
    if (bios) return psx_rare_load_half_strict(cpu, addr, n, uint64_t(pc) << 32 | how, ends_cycles, ends_k);
    if (size == 4) return psx_rare_load_word_record(cpu, addr, n, uint32_t(how), ends_cycles, ends_k);
    return psx_rare_load_half_record(cpu, addr, n, uint32_t(how), ends_cycles, ends_k);
}

// A load on the record, as the body's text for it runs there. Returns the loaded value.
uint32_t load_on_record(Record& r, const Insn& in, uint32_t pc, uint32_t addr) {
    const uint64_t v = rare_load(r.cpu, in, r.bios, pc, addr, r.n + r.d, load_how(in, PSX_RARE_NO_CREDITS), 0, 0);
    r.n = 0;
    r.d = 0;
    r.modes = uint32_t(v >> 32);
    return uint32_t(v);
}

// A store's constant part for the rare store calls (core/generated/rare.h).
uint64_t store_site(const Insn& in, uint32_t cleared) {
    return uint64_t(cleared) << 32 | in.rs | uint32_t(in.rt) << PSX_RARE_STORE_VALUE_SHIFT |
           uint32_t(in.imm) << PSX_RARE_STORE_OFFSET_SHIFT;
}

uint32_t store_width(unsigned size) { return size == 4 ? 0u : size == 2 ? 1u : 2u; }

// What the body does when it leaves: the charge it still holds goes with it.
uint64_t leave(Record& r) {
    r.sync();
    return PSX_FINISH_LEFT;
}

enum class Next { On, Left };

// One instruction that is not a transfer, as the body's text for it runs on the record.
Next execute(Record& r, const Insn& in, uint32_t pc) {
    CPUState* const cpu = r.cpu;
    const uint32_t mask = mips::dependency_mask(in);
    const uint32_t rs = r.reg(in.rs), rt = r.reg(in.rt);
    const uint32_t simm = uint32_t(in.simm()), zimm = in.imm;
    switch (in.op) {
    case Op::SLL: r.step(mask); if (in.word) r.set(in.rd, rt << in.sa); return Next::On;
    case Op::SRL: r.step(mask); r.set(in.rd, rt >> in.sa); return Next::On;
    case Op::SRA: r.step(mask); r.set(in.rd, uint32_t(int32_t(rt) >> in.sa)); return Next::On;
    case Op::SLLV: r.step(mask); r.set(in.rd, rt << (rs & 31)); return Next::On;
    case Op::SRLV: r.step(mask); r.set(in.rd, rt >> (rs & 31)); return Next::On;
    case Op::SRAV: r.step(mask); r.set(in.rd, uint32_t(int32_t(rt) >> (rs & 31))); return Next::On;
    case Op::ADDU: r.step(mask); r.set(in.rd, rs + rt); return Next::On;
    case Op::SUBU: r.step(mask); r.set(in.rd, rs - rt); return Next::On;
    case Op::AND: r.step(mask); r.set(in.rd, rs & rt); return Next::On;
    case Op::OR: r.step(mask); r.set(in.rd, rs | rt); return Next::On;
    case Op::XOR: r.step(mask); r.set(in.rd, rs ^ rt); return Next::On;
    case Op::NOR: r.step(mask); r.set(in.rd, ~(rs | rt)); return Next::On;
    case Op::SLT: r.step(mask); r.set(in.rd, int32_t(rs) < int32_t(rt) ? 1u : 0u); return Next::On;
    case Op::SLTU: r.step(mask); r.set(in.rd, rs < rt ? 1u : 0u); return Next::On;
    case Op::ADD: case Op::SUB: case Op::ADDI: {
        r.step(mask);
        const int64_t rhs = in.op == Op::ADDI ? int64_t(in.simm()) : int64_t(int32_t(rt));
        const int64_t s = in.op == Op::SUB ? int64_t(int32_t(rs)) - rhs : int64_t(int32_t(rs)) + rhs;
        if (s != int64_t(int32_t(s))) {
            // The trap sees the batch as it stood: only the charge put off at the last fetch point.
            if (r.d) psx_cyc_charge(r.d);
            r.d = 0;
            cpu->pc = pc;
            psx_arith_overflow(cpu);
        }
        r.set(in.op == Op::ADDI ? in.rt : in.rd, uint32_t(s));
        return Next::On;
    }
    case Op::ADDIU: r.step(mask); r.set(in.rt, rs + simm); return Next::On;
    case Op::SLTI: r.step(mask); r.set(in.rt, int32_t(rs) < in.simm() ? 1u : 0u); return Next::On;
    case Op::SLTIU: r.step(mask); r.set(in.rt, rs < simm ? 1u : 0u); return Next::On;
    case Op::ANDI: r.step(mask); r.set(in.rt, rs & zimm); return Next::On;
    case Op::ORI: r.step(mask); r.set(in.rt, rs | zimm); return Next::On;
    case Op::XORI: r.step(mask); r.set(in.rt, rs ^ zimm); return Next::On;
    case Op::LUI: r.step(mask); r.set(in.rt, zimm << 16); return Next::On;
    case Op::MTHI: r.step(mask); cpu->hi = rs; return Next::On;
    case Op::MTLO: r.step(mask); cpu->lo = rs; return Next::On;
    case Op::MFHI: case Op::MFLO:
        r.step(mask);
        r.sync();
        r.set(in.rd, in.op == Op::MFHI ? cpu->hi : cpu->lo);
        psx_muldiv_stall(cpu);
        r.refresh();
        return Next::On;
    case Op::MULT: {
        r.step(mask);
        r.sync();
        const int64_t p = int64_t(int32_t(rs)) * int64_t(int32_t(rt));
        cpu->lo = uint32_t(p);
        cpu->hi = uint32_t(uint64_t(p) >> 32);
        psx_muldiv_set(cpu, psx_mult_latency_s(int32_t(rs)));
        r.refresh();
        return Next::On;
    }
    case Op::MULTU: {
        r.step(mask);
        r.sync();
        const uint64_t p = uint64_t(rs) * uint64_t(rt);
        cpu->lo = uint32_t(p);
        cpu->hi = uint32_t(p >> 32);
        psx_muldiv_set(cpu, psx_mult_latency_u(rs));
        r.refresh();
        return Next::On;
    }
    case Op::DIV: case Op::DIVU:
        r.step(mask);
        r.sync();
        if (in.op == Op::DIV) psx_div_result(rs, rt, &cpu->hi, &cpu->lo);
        else psx_divu_result(rs, rt, &cpu->hi, &cpu->lo);
        psx_muldiv_set(cpu, 37);
        r.refresh();
        return Next::On;
    case Op::SYSCALL:
        r.step(mask);
        r.sync();
        cpu->pc = pc;
        if (psx_syscall(cpu, (in.word >> 6) & 0xFFFFF)) return Next::Left;
        r.refresh();
        return Next::On;
    case Op::BREAK:
        r.step(mask);
        r.sync();
        psx_break(cpu, (in.word >> 6) & 0xFFFFF, pc);
    case Op::LB: case Op::LBU: case Op::LH: case Op::LHU: case Op::LW: {
        const uint32_t v = load_on_record(r, in, pc, rs + simm);
        r.set(in.rt, loaded(in.op, v));
        return Next::On;
    }
    case Op::LWL: case Op::LWR: {
        r.sync();
        const uint32_t a = rs + simm;
        const uint32_t v = in.op == Op::LWL ? psx_lwl(cpu, a, rt, in.rt, mask) : psx_lwr(cpu, a, rt, in.rt, mask);
        r.set(in.rt, v);
        r.refresh();
        return Next::On;
    }
    case Op::SB: case Op::SH: case Op::SW: {
        r.step(mask);
        const unsigned size = access_size(in.op);
        const uint32_t a = rs + simm;
        const uint32_t v = size == 4 ? rt : size == 2 ? (rt & 0xFFFFu) : (rt & 0xFFu);
        if (r.bios && size > 1 && (a & (size - 1))) {
            r.sync();
            psx_unaligned_access(cpu, a, pc);
        }
        g_debug_last_store_pc = pc;
        if ((r.modes & PSX_MODE_STORE) && psx_gen_plain_ram_store(a, v, size)) return Next::On;
        uint64_t site = store_site(in, 0);
        if (r.next_in_line(pc)) site |= PSX_RARE_STORE_NEXT;
        const uint32_t n = r.n + r.d;
        r.n = 0;
        r.d = 0;
        if (size == 4) r.modes = psx_rare_store_word(cpu, site, n, PSX_RARE_NO_CREDITS, 0, 0);
        else if (size == 2) r.modes = psx_rare_store_half(cpu, site, n, PSX_RARE_NO_CREDITS, 0, 0);
        else r.modes = psx_rare_store_byte(cpu, site, n, PSX_RARE_NO_CREDITS, 0, 0);
        return Next::On;
    }
    case Op::SWL: case Op::SWR:
        r.step(mask);
        r.sync();
        g_debug_last_store_pc = pc;
        if (in.op == Op::SWL) psx_swl(cpu, rs + simm, rt);
        else psx_swr(cpu, rs + simm, rt);
        r.after_store(pc);
        r.refresh();
        return Next::On;
    case Op::LWC2: {
        r.step(0);
        r.sync();
        psx_gte_stall(cpu);
        const uint32_t v = psx_cyc_lwc2_read(cpu, rs + simm);
        if (mips::gte_data_keeps_word(in.rt)) cpu->gte_data[in.rt] = v;
        else gte_write_data(cpu, in.rt, v);
        r.refresh();
        return Next::On;
    }
    case Op::SWC2: {
        r.step(0);
        r.sync();
        psx_gte_read(cpu, 32u);  // a result read: waits as MFC2 does
        const uint32_t a = rs + simm;
        g_debug_last_store_pc = pc;
        cpu->write_word(a, cpu->gte_data[in.rt]);
        gte_precision_store_word(a, in.rt, 0);
        r.after_store(pc);
        r.refresh();
        return Next::On;
    }
    case Op::MFC0:
        r.step(0);
        r.set(in.rt, cpu->cop0[in.rd]);
        cpu->load_which = in.rt;
        cpu->load_absorb = 0;
        return Next::On;
    case Op::MTC0:
        r.step(0);
        if (in.rd == 13) cpu->cop0[13] = (cpu->cop0[13] & ~0x300u) | (rt & 0x300u);
        else cpu->cop0[in.rd] = rt;
        if (in.rd == 12 || in.rd == 13) r.refresh();
        return Next::On;
    case Op::RFE:
        r.step(0);
        r.sync();
        cpu->cop0[12] = (cpu->cop0[12] & ~0xFu) | ((cpu->cop0[12] >> 2) & 0xFu);
        psx_rfe_mark_escape();
        r.refresh();
        return Next::On;
    case Op::MFC2: case Op::CFC2: {
        r.step(0);
        r.sync();
        psx_gte_read(cpu, in.rt);
        const uint32_t v = in.op == Op::MFC2 ? gte_read_data(cpu, in.rd) : gte_read_ctrl(cpu, in.rd);
        r.set(in.rt, v);
        r.refresh();
        return Next::On;
    }
    case Op::MTC2:
        r.step(0);
        r.sync();
        psx_gte_stall(cpu);
        if (mips::gte_data_keeps_word(in.rd)) cpu->gte_data[in.rd] = rt;
        else gte_write_data(cpu, in.rd, rt);
        r.refresh();
        return Next::On;
    case Op::CTC2:
        r.step(0);
        r.sync();
        psx_gte_stall(cpu);
        gte_write_ctrl(cpu, in.rd, rt);
        r.refresh();
        return Next::On;
    case Op::COP2CMD:
        r.step(0);
        r.sync();
        gte_execute(cpu, in.word & 0x1FFFFFFu);
        r.refresh();
        return Next::On;
    default:
        if (psx_is_reserved_opcode(in.word)) {
            r.step(mask);
            r.sync();
            psx_reserved_instruction(cpu, pc);
            return Next::Left;
        }
        // A word the translator did not translate: the body leaves at it.
        cpu->pc = pc;
        return Next::Left;
    }
}

// The condition (br) and target (t) of the transfer `in`, from the registers as it reads them.
void transfer_decision(const Record& r, const Insn& in, PsxFinishState* st) {
    const int32_t s = int32_t(r.reg(in.rs));
    switch (in.op) {
    case Op::J: case Op::JAL: break;
    case Op::JR: case Op::JALR: st->t = r.reg(in.rs); break;
    case Op::BEQ: st->br = r.reg(in.rs) == r.reg(in.rt); break;
    case Op::BNE: st->br = r.reg(in.rs) != r.reg(in.rt); break;
    case Op::BLEZ: st->br = s <= 0; break;
    case Op::BGTZ: st->br = s > 0; break;
    case Op::BLTZ: case Op::BLTZAL: st->br = s < 0; break;
    default: st->br = s >= 0; break;  // BGEZ, BGEZAL
    }
}

// The transfer at `pc` up to its delay slot: its step, its decision and its link.
void transfer_head(Record& r, const Insn& in, uint32_t pc, PsxFinishState* st) {
    CPUState* const cpu = r.cpu;
    r.step(mips::dependency_mask(in));
    transfer_decision(r, in, st);
    if (in.op == Op::JAL || in.op == Op::BLTZAL || in.op == Op::BGEZAL) cpu->gpr[31] = pc + 8;
    else if (in.op == Op::JALR) r.set(in.rd, pc + 8);
}

// The block end behind the transfer at `pc`, in full, at the address where execution goes on.
uint64_t transfer_end(Record& r, const Insn& in, uint32_t pc, const PsxFinishState* st) {
    uint32_t resume;
    if (in.op == Op::J || in.op == Op::JAL) resume = mips::jump_target(in, pc);
    else if (in.op == Op::JR || in.op == Op::JALR) resume = st->t;
    else resume = st->br ? mips::branch_target(in, pc) : pc + 8;
    const uint32_t m = r.n + r.d;
    r.n = 0;
    r.d = 0;
    return psx_gen_block_end(r.cpu, m, resume, r.modes, m, 1);
}

// The length of the block at words[0] as its start offers it to the precise slice: up to its
// transfer and delay slot, or to the end of the text.
uint32_t block_length(const uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (mips::has_delay_slot(mips::decode(words[i]).op)) return i + 2;
    return count;
}

struct Site {
    uint32_t pc, how, cleared;
    const uint32_t* words;
    uint32_t count;
};

// `decided`: the body handed over br and t for a site in a delay slot (psx_gen_finish_slot).
uint64_t run(CPUState* cpu, const Site& site_row, PsxFinishState* st, bool decided) {
    const Site* const site = &site_row;
    Record r;
    r.cpu = cpu;
    r.bios = site->how & PSX_FINISH_BIOS;
    r.modes = st->modes;
    const uint32_t* w = site->words;
    uint32_t left = site->count;
    uint32_t pc = site->pc;
    const uint32_t credits = (site->how & PSX_FINISH_NO_CREDITS) ? PSX_RARE_NO_CREDITS : st->credits;
    const Insn first = mips::decode(w[0]);
    // In a delay slot where the body did not hand them over, the transfer's br and t come from the
    // registers it read, which nothing has changed since: the slot's instruction has not run yet (the
    // translator hands them over where the transfer's link wrote one of them).
    if ((site->how & PSX_FINISH_IN_SLOT) && !decided) transfer_decision(r, mips::decode(w[-1]), st);
    // The site itself, as the body's rare call: it hands over the counted ends and the charge.
    switch (site->how & PSX_FINISH_KIND) {
    case PSX_FINISH_START: {
        uint64_t length = 0;
        if (!r.bios) length = uint64_t(block_length(w, left) | PSX_RARE_GAME) << 32;
        const uint64_t s = psx_rare_block_start(cpu, length | pc, st->n, r.modes, st->ends_cycles, st->ends_k);
        r.modes = uint32_t(s);
        if (r.modes & PSX_RARE_LEAVE) return PSX_FINISH_LEFT;
        r.d = st->n & uint32_t(s >> 32);
        break;
    }
    case PSX_FINISH_LINE:
        psx_gen_ends_flush(cpu, st->ends_cycles, st->ends_k);
        r.modes = psx_rare_line_fetch(cpu, pc, st->n, site->cleared, credits, r.modes);
        break;
    case PSX_FINISH_LOAD: {
        const uint32_t a = r.reg(first.rs) + uint32_t(first.simm());
        // The body's forms: on its credit cache the load that may take the fast path, on the record
        // the bus path itself.
        const uint64_t how = credits != PSX_RARE_NO_CREDITS ? uint64_t(site->cleared) << 32 | load_how(first, credits)
                                                            : load_how(first, PSX_RARE_NO_CREDITS) | PSX_RARE_LOAD_SLOW;
        const uint64_t v = rare_load(cpu, first, r.bios, pc, a, st->n, how, st->ends_cycles, st->ends_k);
        r.modes = uint32_t(v >> 32);
        r.set(first.rt, loaded(first.op, uint32_t(v)));
        break;
    }
    default: {  // PSX_FINISH_STORE
        const unsigned size = access_size(first.op);
        uint64_t row[2] = {store_site(first, site->cleared) | uint64_t(store_width(size)) << PSX_RARE_STORE_WIDTH_SHIFT, pc};
        if (credits == PSX_RARE_NO_CREDITS) row[0] |= PSX_RARE_STORE_NO_CREDITS;
        if (r.bios && size > 1) row[0] |= PSX_RARE_STORE_STRICT;
        if (((pc + 4) & 15) != 0 && !(site->how & PSX_FINISH_IN_SLOT) && pc < 0xA0000000u) row[0] |= PSX_RARE_STORE_NEXT;
        // The plain store's call names the store before it refuses it: the same again where the
        // body names it already.
        r.modes = psx_rare_store_named(cpu, row, st->n, credits, st->ends_cycles, st->ends_k);
        break;
    }
    }
    const uint32_t kind = site->how & PSX_FINISH_KIND;
    // Where the site's own instruction is still to run (a block or line start), it runs next with no
    // fetch of its own; behind a load or store, the next word.
    const bool done = kind == PSX_FINISH_LOAD || kind == PSX_FINISH_STORE;
    if (site->how & PSX_FINISH_IN_SLOT) {
        // Inside a delay slot: the slot's instruction (unless the site was it), then the transfer's end.
        const Insn transfer = mips::decode(w[-1]);
        r.in_slot = true;
        if (!done && execute(r, first, pc) == Next::Left) return leave(r);
        return transfer_end(r, transfer, pc - 4, st);
    }
    if (done) {
        ++w;
        --left;
        pc += 4;
    }
    for (bool fetched = !done; left; ++w, --left, pc += 4, fetched = false) {
        if (!fetched) {
            if ((pc & 15) == 0) r.line(pc);
            else r.word(pc);
        }
        const Insn in = mips::decode(w[0]);
        if (!mips::has_delay_slot(in.op)) {
            if (execute(r, in, pc) == Next::Left) return leave(r);
            continue;
        }
        transfer_head(r, in, pc, st);
        const uint32_t slot = pc + 4;
        if ((slot & 15) == 0) r.line(slot);
        else r.word(slot);
        r.in_slot = true;
        if (execute(r, mips::decode(w[1]), slot) == Next::Left) return leave(r);
        return transfer_end(r, in, pc, st);
    }
    // The text ends here: the body falls out of the function with its charge handed over.
    r.sync();
    return r.modes;
}

PsxFinishResult finish(CPUState* cpu, const uint32_t* row, uint32_t n, uint32_t modes, uint64_t ends, uint32_t credits,
                       bool decided, uint32_t br, uint32_t t) {
    g_psx_gen_finish_runs += 1;
    PsxFinishState st{n, credits, modes, uint32_t(ends), uint32_t(ends >> 32), br, t};
    const uint64_t q = run(cpu, {row[0], row[1], row[2], row + row[3], row[4]}, &st, decided);
    return {q, uint64_t(st.br) << 32 | st.t};
}

}  // namespace

extern "C" PsxFinishResult psx_gen_finish(CPUState* cpu, const uint32_t* row, uint32_t n, uint32_t modes, uint64_t ends,
                                          uint32_t credits) {
    return finish(cpu, row, n, modes, ends, credits, false, 0, 0);
}

extern "C" PsxFinishResult psx_gen_finish_slot(CPUState* cpu, const uint32_t* row, uint32_t n, uint32_t modes,
                                               uint64_t ends, uint32_t credits_br, uint32_t t) {
    return finish(cpu, row, n, modes, ends, credits_br & 0xFFFFu, true, (credits_br >> 16) & 1u, t);
}
