// MIPS R3000 instruction decoding for the translator: fields, kinds and the register roles that the
// load-delay credit model clears for each instruction.
#pragma once
#include <cstdint>
#include <string>

namespace QuenvarV4::codegen {

enum class Op : uint8_t {
    Invalid,
    // ALU, register forms
    SLL, SRL, SRA, SLLV, SRLV, SRAV, ADD, ADDU, SUB, SUBU, AND, OR, XOR, NOR, SLT, SLTU,
    MFHI, MTHI, MFLO, MTLO, MULT, MULTU, DIV, DIVU,
    // ALU, immediate forms
    ADDI, ADDIU, SLTI, SLTIU, ANDI, ORI, XORI, LUI,
    // control
    J, JAL, JR, JALR, BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ, BLTZAL, BGEZAL,
    SYSCALL, BREAK,
    // memory
    LB, LH, LWL, LW, LBU, LHU, LWR, SB, SH, SWL, SW, SWR, LWC2, SWC2,
    // coprocessors
    MFC0, MTC0, RFE, MFC2, CFC2, MTC2, CTC2, COP2CMD,
};

struct Insn {
    uint32_t word = 0;
    Op op = Op::Invalid;
    uint8_t rs = 0, rt = 0, rd = 0, sa = 0;
    uint16_t imm = 0;
    uint32_t target = 0;  // 26-bit J field

    int32_t simm() const { return static_cast<int16_t>(imm); }
};

Insn decode(uint32_t word);

// Registers the instruction names in one of its roles (bit r for register r, bit 0 never set).
uint32_t dependency_mask(const Insn& in);

const char* op_name(Op op);

inline bool is_branch(Op op) {
    return op == Op::BEQ || op == Op::BNE || op == Op::BLEZ || op == Op::BGTZ || op == Op::BLTZ ||
           op == Op::BGEZ || op == Op::BLTZAL || op == Op::BGEZAL;
}
inline bool is_jump(Op op) { return op == Op::J || op == Op::JAL || op == Op::JR || op == Op::JALR; }
// Instructions that end a basic block after their delay slot.
inline bool has_delay_slot(Op op) { return is_branch(op) || is_jump(op); }
inline bool is_call(Op op) { return op == Op::JAL || op == Op::JALR || op == Op::BLTZAL || op == Op::BGEZAL; }
inline bool is_load(Op op) {
    return op == Op::LB || op == Op::LH || op == Op::LWL || op == Op::LW || op == Op::LBU || op == Op::LHU ||
           op == Op::LWR;
}
inline bool is_store(Op op) {
    return op == Op::SB || op == Op::SH || op == Op::SWL || op == Op::SW || op == Op::SWR;
}

// Target of a PC-relative branch at `pc`.
inline uint32_t branch_target(const Insn& in, uint32_t pc) {
    return pc + 4 + (static_cast<uint32_t>(in.simm()) << 2);
}
// Target of J/JAL at `pc` (the delay slot's segment bits).
inline uint32_t jump_target(const Insn& in, uint32_t pc) {
    return ((pc + 4) & 0xF0000000u) | (in.target << 2);
}

// Register written by the instruction (0 when none or r0).
int dest_register(const Insn& in);

// GTE data registers that keep a written word exactly as it is; the others convert on write. The
// screen registers 12..14 go through the GTE too: SXY2 also sets SXYP, and all three tell precise
// geometry about the new value.
inline bool gte_data_keeps_word(unsigned r) {
    switch (r) {
    case 0: case 2: case 4: case 6: case 20: case 21: case 22: case 23:
    case 24: case 25: case 26: case 27:
        return true;
    default:
        return false;
    }
}

}  // namespace QuenvarV4::codegen
