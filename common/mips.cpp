/*
 * Turns a 32-bit MIPS instruction word into an Insn and answers questions about it. decode comes
 * first: it splits the fields and picks the op, and the register queries then switch on that op to
 * learn which fields matter. Nothing here keeps state, so the functions can be called from several
 * threads.
 */
#include "common/mips.h"

namespace QuenvarV4::codegen {

// The fields are cut out whatever the format, so they mean something only together with op.
// 0x27BDFFE8 gives opcode 9 (ADDIU), rs = rt = 29 and imm 0xFFE8; rd and sa are filled too, but
// are just pieces of the immediate. Sign extension and the shift of target are not done here. An
// encoding with no case leaves op as Insn initialises it.
Insn decode(uint32_t w) {
    Insn in;
    in.word = w;
    in.rs = (w >> 21) & 31;
    in.rt = (w >> 16) & 31;
    in.rd = (w >> 11) & 31;
    in.sa = (w >> 6) & 31;
    in.imm = static_cast<uint16_t>(w & 0xFFFF);
    in.target = w & 0x03FFFFFF;
    const uint32_t opc = w >> 26;
    switch (opc) {
    case 0x00:
        switch (w & 63) {
        // The all-zero word, the usual nop, lands here as a shift of register 0 into itself.
        case 0x00: in.op = Op::SLL; break;
        case 0x02: in.op = Op::SRL; break;
        case 0x03: in.op = Op::SRA; break;
        case 0x04: in.op = Op::SLLV; break;
        case 0x06: in.op = Op::SRLV; break;
        case 0x07: in.op = Op::SRAV; break;
        case 0x08: in.op = Op::JR; break;
        case 0x09: in.op = Op::JALR; break;
        case 0x0C: in.op = Op::SYSCALL; break;
        case 0x0D: in.op = Op::BREAK; break;
        case 0x10: in.op = Op::MFHI; break;
        case 0x11: in.op = Op::MTHI; break;
        case 0x12: in.op = Op::MFLO; break;
        case 0x13: in.op = Op::MTLO; break;
        case 0x18: in.op = Op::MULT; break;
        case 0x19: in.op = Op::MULTU; break;
        case 0x1A: in.op = Op::DIV; break;
        case 0x1B: in.op = Op::DIVU; break;
        case 0x20: in.op = Op::ADD; break;
        case 0x21: in.op = Op::ADDU; break;
        case 0x22: in.op = Op::SUB; break;
        case 0x23: in.op = Op::SUBU; break;
        case 0x24: in.op = Op::AND; break;
        case 0x25: in.op = Op::OR; break;
        case 0x26: in.op = Op::XOR; break;
        case 0x27: in.op = Op::NOR; break;
        case 0x2A: in.op = Op::SLT; break;
        case 0x2B: in.op = Op::SLTU; break;
        default: break;
        }
        break;
    // rt selects the branch here and is not a register. 0x11 gives BGEZAL, while 0x12 fails the
    // link test and decodes as BLTZ.
    case 0x01:
        // The R3000 decodes rt bit 0 as GEZ and rt bits 1-4 == 0x10 as the linking forms.
        if ((in.rt & 0x1E) == 0x10)
            in.op = (in.rt & 1) ? Op::BGEZAL : Op::BLTZAL;
        else
            in.op = (in.rt & 1) ? Op::BGEZ : Op::BLTZ;
        break;
    case 0x02: in.op = Op::J; break;
    case 0x03: in.op = Op::JAL; break;
    case 0x04: in.op = Op::BEQ; break;
    case 0x05: in.op = Op::BNE; break;
    case 0x06: in.op = Op::BLEZ; break;
    case 0x07: in.op = Op::BGTZ; break;
    case 0x08: in.op = Op::ADDI; break;
    case 0x09: in.op = Op::ADDIU; break;
    case 0x0A: in.op = Op::SLTI; break;
    case 0x0B: in.op = Op::SLTIU; break;
    case 0x0C: in.op = Op::ANDI; break;
    case 0x0D: in.op = Op::ORI; break;
    case 0x0E: in.op = Op::XORI; break;
    case 0x0F: in.op = Op::LUI; break;
    case 0x10:
        if (in.rs == 0x00) in.op = Op::MFC0;
        else if (in.rs == 0x04) in.op = Op::MTC0;
        else if (in.rs == 0x10 && (w & 63) == 0x10) in.op = Op::RFE;
        break;
    case 0x12:
        // The top bit of rs marks a coprocessor command, so rs values 0x10 to 0x1F all count; the
        // lower values below are register moves.
        if (in.rs & 0x10) in.op = Op::COP2CMD;
        else if (in.rs == 0x00) in.op = Op::MFC2;
        else if (in.rs == 0x02) in.op = Op::CFC2;
        else if (in.rs == 0x04) in.op = Op::MTC2;
        else if (in.rs == 0x06) in.op = Op::CTC2;
        break;
    case 0x20: in.op = Op::LB; break;
    case 0x21: in.op = Op::LH; break;
    case 0x22: in.op = Op::LWL; break;
    case 0x23: in.op = Op::LW; break;
    case 0x24: in.op = Op::LBU; break;
    case 0x25: in.op = Op::LHU; break;
    case 0x26: in.op = Op::LWR; break;
    case 0x28: in.op = Op::SB; break;
    case 0x29: in.op = Op::SH; break;
    case 0x2A: in.op = Op::SWL; break;
    case 0x2B: in.op = Op::SW; break;
    case 0x2E: in.op = Op::SWR; break;
    case 0x32: in.op = Op::LWC2; break;
    case 0x3A: in.op = Op::SWC2; break;
    default: break;
    }
    return in;
}

// Register 0 always reads as zero and ignores writes, so it can carry no dependency and bit 0 is
// never set.
static uint32_t bit(unsigned r) { return r ? (1u << r) : 0u; }

// Sources and destination share one mask, so a caller can't tell reads from writes by it;
// dest_register gives the write. For addu with rd = 2, rs = 4 and rt = 5 the mask is 0x34.
uint32_t dependency_mask(const Insn& in) {
    switch (in.op) {
    case Op::ADD: case Op::ADDU: case Op::SUB: case Op::SUBU: case Op::AND: case Op::OR: case Op::XOR:
    case Op::NOR: case Op::SLT: case Op::SLTU: case Op::SLLV: case Op::SRLV: case Op::SRAV:
        return bit(in.rs) | bit(in.rt) | bit(in.rd);
    // The shift amount sits in sa, so rs is no operand and is left out.
    case Op::SLL: case Op::SRL: case Op::SRA:
        return bit(in.rt) | bit(in.rd);
    case Op::JR: case Op::JALR:
        return bit(in.rs) | bit(in.rd);
    case Op::MFHI: case Op::MFLO:
        return bit(in.rd);
    case Op::MTHI: case Op::MTLO:
        return bit(in.rs);
    case Op::MULT: case Op::MULTU: case Op::DIV: case Op::DIVU:
        return bit(in.rs) | bit(in.rt);
    // rt is the destination of the immediate forms but a second source for BEQ and BNE; the mask
    // comes out the same.
    case Op::ADDI: case Op::ADDIU: case Op::SLTI: case Op::SLTIU: case Op::ANDI: case Op::ORI: case Op::XORI:
    case Op::BEQ: case Op::BNE:
        return bit(in.rs) | bit(in.rt);
    case Op::LUI:
        return bit(in.rt);
    case Op::BLEZ: case Op::BGTZ: case Op::BLTZ: case Op::BGEZ: case Op::BLTZAL: case Op::BGEZAL:
        return bit(in.rs);
    // The link register is implied by the op, not encoded in a field.
    case Op::JAL:
        return bit(31);
    case Op::LB: case Op::LH: case Op::LWL: case Op::LW: case Op::LBU: case Op::LHU: case Op::LWR:
        return bit(in.rs);
    case Op::SB: case Op::SH: case Op::SWL: case Op::SW: case Op::SWR:
        return bit(in.rs) | bit(in.rt);
    // A nop also gives 0, so an empty mask does not tell an op without a case from one that names
    // only register 0.
    default:
        return 0;
    }
}

// Returns the general register the instruction writes. 0 stands both for no such register, as with
// stores or MULT (which writes HI and LO), and for a write to register 0, which has no effect
// anyway.
int dest_register(const Insn& in) {
    switch (in.op) {
    case Op::ADD: case Op::ADDU: case Op::SUB: case Op::SUBU: case Op::AND: case Op::OR: case Op::XOR:
    case Op::NOR: case Op::SLT: case Op::SLTU: case Op::SLLV: case Op::SRLV: case Op::SRAV:
    case Op::SLL: case Op::SRL: case Op::SRA: case Op::MFHI: case Op::MFLO: case Op::JALR:
        return in.rd;
    case Op::ADDI: case Op::ADDIU: case Op::SLTI: case Op::SLTIU: case Op::ANDI: case Op::ORI: case Op::XORI:
    case Op::LUI: case Op::LB: case Op::LH: case Op::LWL: case Op::LW: case Op::LBU: case Op::LHU:
    // Coprocessor moves put the general register in rt; rd names the coprocessor's own register.
    case Op::LWR: case Op::MFC0: case Op::MFC2: case Op::CFC2:
        return in.rt;
    // The linking branches write register 31 whether or not they are taken, so no condition is
    // needed here.
    case Op::JAL: case Op::BLTZAL: case Op::BGEZAL:
        return 31;
    default:
        return 0;
    }
}

// The op's numeric value is the index, so names must keep the order of the Op enum: a new op needs
// its string at the same position. The strings are static and must not be freed.
const char* op_name(Op op) {
    static const char* const names[] = {
        "invalid", "sll", "srl", "sra", "sllv", "srlv", "srav", "add", "addu", "sub", "subu", "and", "or",
        "xor", "nor", "slt", "sltu", "mfhi", "mthi", "mflo", "mtlo", "mult", "multu", "div", "divu",
        "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui", "j", "jal", "jr", "jalr", "beq",
        "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal", "syscall", "break", "lb", "lh", "lwl",
        "lw", "lbu", "lhu", "lwr", "sb", "sh", "swl", "sw", "swr", "lwc2", "swc2", "mfc0", "mtc0", "rfe",
        "mfc2", "cfc2", "mtc2", "ctc2", "cop2"};
    return names[static_cast<unsigned>(op)];
}

}  // namespace QuenvarV4::codegen
