#include <gtest/gtest.h>

#include "common/mips.h"

using namespace QuenvarV4::codegen;

namespace {

struct DecodeCase {
    uint32_t word;
    Op op;
    uint32_t mask;
};

// Register roles per instruction class; r0 never appears in a mask.
const DecodeCase kCases[] = {
    {0x00851021, Op::ADDU, (1u << 4) | (1u << 5) | (1u << 2)},       // addu v0, a0, a1
    {0x00041080, Op::SLL, (1u << 4) | (1u << 2)},                    // sll v0, a0, 2
    {0x00000000, Op::SLL, 0},                                        // nop
    {0x03E00008, Op::JR, 1u << 31},                                  // jr ra
    {0x0100F809, Op::JALR, (1u << 8) | (1u << 31)},                  // jalr t0
    {0x00001010, Op::MFHI, 1u << 2},                                 // mfhi v0
    {0x00800013, Op::MTLO, 1u << 4},                                 // mtlo a0
    {0x00850018, Op::MULT, (1u << 4) | (1u << 5)},                   // mult a0, a1
    {0x0085001A, Op::DIV, (1u << 4) | (1u << 5)},                    // div a0, a1
    {0x20820001, Op::ADDI, (1u << 4) | (1u << 2)},                   // addi v0, a0, 1
    {0x10850003, Op::BEQ, (1u << 4) | (1u << 5)},                    // beq a0, a1
    {0x3C028001, Op::LUI, 1u << 2},                                  // lui v0, 0x8001
    {0x18800002, Op::BLEZ, 1u << 4},                                 // blez a0
    {0x04910002, Op::BGEZAL, 1u << 4},                               // bgezal a0 (no r31 in the mask)
    {0x04900002, Op::BLTZAL, 1u << 4},
    {0x04820002, Op::BLTZ, 1u << 4},                                 // odd REGIMM rt decodes as bltz
    {0x04830002, Op::BGEZ, 1u << 4},
    {0x0C004000, Op::JAL, 1u << 31},
    {0x08004000, Op::J, 0},
    {0x8C820004, Op::LW, 1u << 4},                                   // lw v0, 4(a0): target not in the mask
    {0x88820004, Op::LWL, 1u << 4},
    {0xAC820004, Op::SW, (1u << 4) | (1u << 2)},                     // sw v0, 4(a0)
    {0xB8820004, Op::SWR, (1u << 4) | (1u << 2)},
    {0x0000000C, Op::SYSCALL, 0},
    {0x0000000D, Op::BREAK, 0},
    {0x40026000, Op::MFC0, 0},                                       // mfc0 v0, SR: coprocessor forms name none
    {0x40826000, Op::MTC0, 0},
    {0x42000010, Op::RFE, 0},
    {0x4A180001, Op::COP2CMD, 0},
    {0x48024800, Op::MFC2, 0},
    {0xC8820000, Op::LWC2, 0},
    {0xE8820000, Op::SWC2, 0},
    {0x00000821, Op::ADDU, 1u << 1},                                 // addu at, zero, zero: r0 dropped
    {0xFC000000, Op::Invalid, 0},
    {0x0000003F, Op::Invalid, 0},
    {0x42000001, Op::Invalid, 0},                                    // TLB op: not on this CPU
    {0x50850003, Op::Invalid, 0},                                    // beql: no branch-likely on the R3000
    {0x54850003, Op::Invalid, 0},                                    // bnel
    {0x58800003, Op::Invalid, 0},                                    // blezl
    {0x5C800003, Op::Invalid, 0},                                    // bgtzl
    {0x04930002, Op::BGEZ, 1u << 4},                                 // bgezall rt: no link on this CPU
    {0x04920002, Op::BLTZ, 1u << 4},                                 // bltzall rt
};

TEST(CodegenDecode, OpcodesAndDependencyMasks) {
    for (const DecodeCase& c : kCases) {
        const Insn in = decode(c.word);
        EXPECT_EQ(in.op, c.op) << std::hex << c.word;
        EXPECT_EQ(dependency_mask(in), c.mask) << std::hex << c.word << " " << op_name(in.op);
    }
}

TEST(CodegenDecode, TargetsUseTheDelaySlotSegment) {
    // J at the last word of a 256 MiB segment jumps within the next one.
    EXPECT_EQ(jump_target(decode(0x08000010), 0x8FFFFFFC), 0x90000040u);
    EXPECT_EQ(jump_target(decode(0x0BF00060), 0xBFC00000), 0xBFC00180u);
    EXPECT_EQ(branch_target(decode(0x1000FFFF), 0x80010010), 0x80010010u);  // b . (offset -1)
    EXPECT_EQ(branch_target(decode(0x10000002), 0x80010010), 0x8001001Cu);
}

TEST(CodegenDecode, DestinationRegisters) {
    EXPECT_EQ(dest_register(decode(0x8C820004)), 2);   // lw v0
    EXPECT_EQ(dest_register(decode(0x0C004000)), 31);  // jal links r31
    EXPECT_EQ(dest_register(decode(0x04110002)), 31);  // bgezal links r31
    EXPECT_EQ(dest_register(decode(0x0100F809)), 31);  // jalr t0 (rd = ra)
    EXPECT_EQ(dest_register(decode(0xAC820004)), 0);   // stores write no register
}

}  // namespace
