// The interpreter's own rules: the load delay of kernel code, wrapping arithmetic, address errors at
// the right vector, block ends and refusals.
#include "tests/runtime_code/machine_fixture.h"

namespace {

using namespace rc_test;
using Interp = rc_test::Machine;

// Runs hand-encoded MIPS words through the interpreter one step at a time and checks the
// registers, the COP0 state and the refusal counters afterwards. The tests share one shape: code()
// places words in guest RAM, put() places data, the registers are seeded with values that tell a
// right result from a wrong one, and step() runs one instruction, together with its delay slot
// when it is a jump or branch. A kernel load keeps its pending value outside the register file, so
// a test that leaves one there must drop or flush it.
constexpr uint32_t T0 = 8, T1 = 9, T2 = 10, A0 = 4;

// The same three words run at both addresses, so only the address decides about the delay. With 5
// in t0 and 0x1234 in memory, the words at 0x80001000 copy 5 into t1 and then 0x1234 into t2,
// while at 0x80020000 both copies are 0x1234.
TEST_F(Interp, KernelLoadsAreDelayedAndGameLoadsAreNot) {
    struct Case {
        uint32_t base;
        uint32_t t1_sees;
        const char* what;
    } cases[] = {
        {0x80001000u, 5, "kernel area: the slot sees the old value"},
        {0x80020000u, 0x1234, "game RAM: the value is there at once"},
    };
    for (const Case& c : cases) {
        code(c.base, {lw(T0, A0, 0), addu(T1, T0, 0), addu(T2, T0, 0)});
        put(0x80050000u, 0x1234);
        cpu.gpr[A0] = 0x80050000u;
        cpu.gpr[T0] = 5;
        step(c.base);
        step(c.base + 4);
        step(c.base + 8);
        EXPECT_EQ(cpu.gpr[T1], c.t1_sees) << c.what;
        EXPECT_EQ(cpu.gpr[T2], 0x1234u) << c.what;
        // The pending load is not part of cpu, so it is dropped here before the next case seeds
        // its registers.
        dirty_ram_ld_delay_discard();
    }
}

// An instruction in a kernel load's delay slot that writes the loaded register writes last: its
// value stands and the load is dropped, as translated code (which has no delay) also leaves it.
TEST_F(Interp, KernelLoadSlotThatWritesTheRegisterKeepsItsValue) {
    constexpr uint32_t kMfc2T0 = 0x48000000u | T0 << 16 | 0u << 11;  // mfc2 t0, VXY0
    struct Case {
        uint32_t slot;
        uint32_t t0;
        const char* what;
    } cases[] = {
        {addiu(T0, 0, 5), 5, "addiu"},
        {lui(T0, 0x4321), 0x43210000u, "lui"},
        {addu(T0, T0, 0), 0x77u, "addu of its old value"},
        {kMfc2T0, 0x00AB00CDu, "mfc2"},
        {addu(T1, T0, 0), 0x1234u, "a slot that writes another register lets the load land"},
    };
    for (const Case& c : cases) {
        code(0x80001000u, {lw(T0, A0, 0), c.slot, addu(T2, T0, 0)});
        put(0x80050000u, 0x1234);
        cpu.gpr[A0] = 0x80050000u;
        // This differs from the loaded 0x1234 on purpose: a load of the value already in the
        // register leaves nothing pending, and the case would then prove nothing.
        cpu.gpr[T0] = 0x77;
        cpu.gte_data[0] = 0x00AB00CDu;
        // Bit 30 marks coprocessor 2 as usable, which the architecture asks for before an mfc2.
        cpu.cop0[PSX_COP0_SR] = 0x40000000u;
        step(0x80001000u);
        step(0x80001004u);
        step(0x80001008u);
        EXPECT_EQ(cpu.gpr[T0], c.t0) << c.what;
        EXPECT_EQ(cpu.gpr[T2], c.t0) << c.what << ": the next instruction sees it";
        dirty_ram_ld_delay_discard();
    }
    // A call in the slot of a load of ra: the link stands.
    code(0x80001100u, {lw(31, A0, 0), jal(0x80001200u), kNop});
    // The target is a plain return that these two steps do not reach. The link is the address
    // after the jal's slot, 0x80001104 + 8 = 0x8000110C.
    code(0x80001200u, {jr(31), kNop});
    cpu.gpr[31] = 0x77;
    step(0x80001100u);
    step(0x80001104u);
    EXPECT_EQ(cpu.gpr[31], 0x8000110Cu) << "the link, not the loaded word";
    dirty_ram_ld_delay_discard();
}

TEST_F(Interp, KernelLwrMergesWithThePendingLoadAndEqualLoadsLeaveNothingPending) {
    // The lwr at 0x80050005 takes the upper three bytes of 0xAABBCCDD and keeps the register's top
    // byte. Merged with the pending 0x11223344 that gives 0x11AABBCC; merged with the old register
    // it would give 0x99AABBCC.
    code(0x80001000u, {lw(T0, A0, 0), lwr(T0, A0, 5)});
    put(0x80050000u, 0x11223344u);
    put(0x80050004u, 0xAABBCCDDu);
    cpu.gpr[A0] = 0x80050000u;
    cpu.gpr[T0] = 0x99999999u;
    step(0x80001000u);
    step(0x80001004u);
    // The merged value may still be pending after the second step, so it is flushed into the
    // registers before t0 is read.
    dirty_ram_ld_delay_flush(cpu.gpr);
    EXPECT_EQ(cpu.gpr[T0], 0x11AABBCCu) << "lwr merged into the loaded word, not the old one";

    // t0 already holds the word that memory has at a0, so the load changes nothing and no pending
    // entry may remain.
    cpu.gpr[T0] = 0x11223344u;
    code(0x80001100u, {lw(T0, A0, 0)});
    step(0x80001100u);
    EXPECT_EQ(dirty_ram_ld_delay_pending(), 0);
}

TEST_F(Interp, ArithmeticWrapsAndDivisionEdgesFollowTheProcessor) {
    // After the addi come a signed div of t0 by t2 and a divu of t0 by register zero. Each word is
    // stepped by itself with fresh operands.
    code(0x80020000u, {addi(T1, T0, 1), r_type(T0, T2, 0, 0, 0x1A), r_type(T0, 0, 0, 0, 0x1B)});
    cpu.gpr[T0] = 0x7FFFFFFFu;
    EXPECT_EQ(step(0x80020000u), 0);
    EXPECT_EQ(cpu.gpr[T1], 0x80000000u) << "ADDI wraps without an exception";
    // 0x80000000 / -1 has no signed 32-bit quotient, and the plain C++ division would be
    // undefined. The expected result is the dividend in lo and a remainder of 0 in hi.
    cpu.gpr[T0] = 0x80000000u;
    cpu.gpr[T2] = 0xFFFFFFFFu;
    step(0x80020004u);
    EXPECT_EQ(cpu.lo, 0x80000000u);
    EXPECT_EQ(cpu.hi, 0u);
    cpu.gpr[T0] = 7;
    step(0x80020008u);
    EXPECT_EQ(cpu.lo, 0xFFFFFFFFu) << "DIVU by 0";
    EXPECT_EQ(cpu.hi, 7u);
}

TEST_F(Interp, MisalignedTargetsAndAccessesRaiseAddressErrorsAtTheVector) {
    struct Case {
        uint32_t insn;
        uint32_t sr;
        uint32_t vector, code, bad;
        const char* what;
    } cases[] = {
        {jr(T0), 0x00000001u, 0x80000080u, 4, 0x80030002u, "jr to an address ending in 2"},
        {jr(T0), PSX_SR_BEV | 1u, 0xBFC00180u, 4, 0x80030002u, "the same with BEV set"},
        {jalr(31, T0), 0, 0x80000080u, 4, 0x80030002u, "jalr"},
        {lw(T1, T0, 0), 0, 0x80000080u, 4, 0x80030002u, "lw"},
        {sw(T1, T0, 1), 0, 0x80000080u, 5, 0x80030003u, "sw"},
    };
    for (const Case& c : cases) {
        code(0x80020000u, {c.insn, kNop});
        // One address serves all the cases: it is misaligned as a jump target and for lw, and sw
        // adds 1 to it to reach 0x80030003.
        cpu.gpr[T0] = 0x80030002u;
        cpu.gpr[T1] = 0x5555u;
        cpu.gpr[31] = 0x1111u;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        // The branch-delay bit and both software interrupt bits are set beforehand. The exception
        // must clear the first and keep the others, so code 4 leaves 0x300 | 4 << 2 = 0x310.
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u;
        EXPECT_EQ(step(0x80020000u), 1) << c.what;
        EXPECT_EQ(cpu.pc, c.vector) << c.what;
        // EPC names the instruction itself, for the jumps too; the misaligned address is found
        // only in BadVaddr.
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], 0x80020000u) << c.what;
        EXPECT_EQ(cpu.cop0[8], c.bad) << c.what;
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0x300u | (c.code << 2)) << c.what;
        // Entering the exception pushes the mode stack: the low four bits move up by two and the
        // current pair becomes 0, so 1 turns into 4.
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR] & 0x3Fu, (c.sr & 0xFu) << 2) << c.what;
        EXPECT_EQ(cpu.gpr[T1], 0x5555u) << c.what;
        EXPECT_EQ(cpu.gpr[31], 0x1111u) << c.what << ": no link";
    }
}

// Unassigned primary opcodes are the CPU's reserved-instruction exception (code 10): nothing is
// refused, the mode stack is pushed, EPC names the word (or, in a delay slot, the branch with CAUSE's
// branch-delay bit set), BadVaddr is left alone; coprocessor opcodes stay refused.
TEST_F(Interp, ReservedInstructionsRaiseTheirExceptionAtTheVector) {
    struct Case {
        std::initializer_list<uint32_t> words;
        uint32_t sr;
        // Code 10 gives 0x300 | 10 << 2 = 0x328, plus bit 31 in a delay slot. sr_after is the
        // whole register: 0x401 becomes 0x404, since bit 10 lies outside the mode stack and stays.
        uint32_t vector, epc, cause, sr_after;
        const char* what;
    } cases[] = {
        {{0xFC000000u}, 0x00000401u, 0x80000080u, 0x80020000u, 0x00000328u, 0x00000404u, "0xFC000000"},
        {{0xFFFFFFFFu}, 0x00000001u, 0x80000080u, 0x80020000u, 0x00000328u, 0x00000004u, "all ones"},
        {{0x50000000u}, PSX_SR_BEV | 0x0Du, 0xBFC00180u, 0x80020000u, 0x00000328u, PSX_SR_BEV | 0x34u, "opcode 0x14, BEV set"},
        {{0x9C000000u}, 0, 0x80000080u, 0x80020000u, 0x00000328u, 0, "opcode 0x27"},
        {{0xB4000000u}, 0, 0x80000080u, 0x80020000u, 0x00000328u, 0, "opcode 0x2D"},
        {{0xDC000000u}, 0, 0x80000080u, 0x80020000u, 0x00000328u, 0, "opcode 0x37"},
        {{beq(0, 0, 4), 0xF0000000u}, 1, 0x80000080u, 0x80020000u, 0x80000328u, 4, "in a taken branch's slot"},
        {{jr(31), 0xFC000000u}, 1, 0x80000080u, 0x80020000u, 0x80000328u, 4, "in a jr's slot"},
    };
    for (const Case& c : cases) {
        code(0x80020000u, c.words);
        // An aligned target for the jr case, so that its only exception is the one from the slot.
        cpu.gpr[31] = 0x80040000u;
        cpu.cop0[PSX_COP0_SR] = c.sr;
        cpu.cop0[PSX_COP0_CAUSE] = 0x80000300u;
        cpu.cop0[8] = 0x1234u;
        // The counter runs on from case to case, so only its difference tells anything.
        const uint64_t aborts = g_dirty_ram_aborts;
        EXPECT_EQ(step(0x80020000u), 1) << c.what;
        EXPECT_EQ(g_dirty_ram_aborts, aborts) << c.what << ": nothing refused";
        EXPECT_EQ(cpu.pc, c.vector) << c.what;
        EXPECT_EQ(cpu.cop0[PSX_COP0_EPC], c.epc) << c.what;
        EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], c.cause) << c.what;
        EXPECT_EQ(cpu.cop0[PSX_COP0_SR], c.sr_after) << c.what;
        EXPECT_EQ(cpu.cop0[8], 0x1234u) << c.what;
    }
    // COP1 and COP3 are no reserved opcodes: still refused.
    for (uint32_t w : {0x44000000u, 0x4C000000u, 0xC4000000u}) {
        code(0x80020000u, {w});
        const uint64_t aborts = g_dirty_ram_aborts;
        // A refusal ends the block just as an exception does, so the return value cannot tell the
        // two apart; the counter can.
        EXPECT_EQ(step(0x80020000u), 1);
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1) << std::hex << w;
    }
}

TEST_F(Interp, BranchesEndTheBlockAndBadWordsAreRefused) {
    // If taken, the branch would lead to 0x80020004 + 4 * 4 = 0x80020014, so a pc of 0x80020008
    // shows the fall-through past the slot. One step runs both words.
    code(0x80020000u, {beq(T0, T1, 4), addiu(T2, 0, 7)});
    cpu.gpr[T0] = 1;
    EXPECT_EQ(step(0x80020000u), 1);
    EXPECT_EQ(cpu.pc, 0x80020008u) << "a not-taken BEQ still ends the block";
    EXPECT_EQ(cpu.gpr[T2], 7u) << "after its delay slot";

    struct Case {
        std::initializer_list<uint32_t> words;
        // pc and insn name the refused word, which in the first case is the one in the slot. There
        // the jump still completes and leaves pc at its target. The 0 of the next case is written
        // by the refusal, as pc held 0x80020100 before it.
        uint32_t pc, insn;
        const char* reason;
        uint32_t pc_after;
    } cases[] = {
        {{j(0x80020100u), beq(0, 0, 1)}, 0x80020004u, beq(0, 0, 1), "control-transfer in delay slot", 0x80020100u},
        {{0x13u << 26}, 0x80020000u, 0x13u << 26, "primary opcode", 0},
        {{0x04120000u}, 0x80020000u, 0x04120000u, "REGIMM rt", 0},
        {{0x42000001u}, 0x80020000u, 0x42000001u, "COP0 op", 0},
        {{0x48200000u}, 0x80020000u, 0x48200000u, "COP2 op", 0},
    };
    for (const Case& c : cases) {
        code(0x80020000u, c.words);
        // Cleared so that the 1 read below can only come from this case.
        g_unsupported_seen = 0;
        const uint64_t aborts = g_dirty_ram_aborts;
        EXPECT_EQ(step(0x80020000u), 1) << c.reason;
        EXPECT_EQ(g_dirty_ram_aborts, aborts + 1) << c.reason;
        EXPECT_EQ(g_unsupported_seen, 1) << c.reason;
        EXPECT_EQ(g_unsupported_pc, c.pc) << c.reason;
        EXPECT_EQ(g_unsupported_insn, c.insn) << c.reason;
        EXPECT_STREQ(g_unsupported_reason, c.reason);
        EXPECT_EQ(cpu.pc, c.pc_after) << c.reason;
    }
    // This check judges a bare word without running it.
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xFFFFFFFFu), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0x13u << 26), 0);
    EXPECT_EQ(dirty_ram_word_looks_decodable(0xC0000000u), 1) << "LWC0 looks decodable";
}

TEST_F(Interp, Cop0WritesKeepOnlyTheSoftwareBitsOfCause) {
    // Writing all ones over 0x400 may change only bits 8 and 9, while bit 10 survives from the old
    // value: 0x400 | 0x300 = 0x700.
    code(0x80020000u, {mtc0(T0, 13), mfc0(T1, 13)});
    cpu.gpr[T0] = 0xFFFFFFFFu;
    cpu.cop0[PSX_COP0_CAUSE] = 0x400u;
    step(0x80020000u);
    step(0x80020004u);
    EXPECT_EQ(cpu.gpr[T1], 0x700u);
    EXPECT_EQ(cpu.load_which, T1) << "MFC0 leaves its register as the pending load";
}

}  // namespace
