// What the translator and the interpreter share of an instruction: the register roles of the timing
// step (which registers it names, and so whose load-delay credits its step clears; the translator
// emits these masks into generated code, the interpreter looks them up per fetched word), and the
// results of the divisions the R3000 leaves without a host fault.
#pragma once

#include <cstdint>

// Role bits: rs, rt and rd are named; HI/LO is used (not a register, never part of the mask).
enum : uint8_t { PSX_ROLE_RS = 1, PSX_ROLE_RT = 2, PSX_ROLE_RD = 4, PSX_ROLE_HILO = 8 };

namespace psx_cyc_dep_res_mask_tables {

constexpr uint8_t kRsRt = PSX_ROLE_RS | PSX_ROLE_RT;
constexpr uint8_t kAll = PSX_ROLE_RS | PSX_ROLE_RT | PSX_ROLE_RD;

// By primary opcode: REGIMM branches read rs, BEQ/BNE rs and rt, BLEZ/BGTZ rs; immediate ALU forms
// rs and rt; LUI rt; loads their base; stores base and value. JAL's r31 is added by the lookup.
constexpr uint8_t op_roles[64] = {
    0,    PSX_ROLE_RS, 0,    0,    kRsRt, kRsRt, PSX_ROLE_RS, PSX_ROLE_RS,  // 0x00
    kRsRt, kRsRt, kRsRt, kRsRt, kRsRt, kRsRt, kRsRt, PSX_ROLE_RT,         // 0x08
    0,    0,    0,    0,    0,    0,    0,    0,                          // 0x10
    0,    0,    0,    0,    0,    0,    0,    0,                          // 0x18
    PSX_ROLE_RS, PSX_ROLE_RS, PSX_ROLE_RS, PSX_ROLE_RS, PSX_ROLE_RS, PSX_ROLE_RS, PSX_ROLE_RS, 0,  // 0x20
    kRsRt, kRsRt, kRsRt, kRsRt, 0,    0,    kRsRt, 0,                    // 0x28
    0,    0,    0,    0,    0,    0,    0,    0,                          // 0x30
    0,    0,    0,    0,    0,    0,    0,    0,                          // 0x38
};

// By SPECIAL function: shifts by immediate name rt and rd; register shifts and ALU forms all
// three; JR/JALR rs and rd; moves from HI/LO rd, moves to HI/LO rs; multiply and divide rs and rt.
constexpr uint8_t special_roles[64] = {
    PSX_ROLE_RT | PSX_ROLE_RD, 0, PSX_ROLE_RT | PSX_ROLE_RD, PSX_ROLE_RT | PSX_ROLE_RD, kAll, 0, kAll, kAll,  // 0x00
    PSX_ROLE_RS | PSX_ROLE_RD, PSX_ROLE_RS | PSX_ROLE_RD, 0, 0, 0, 0, 0, 0,                                // 0x08
    PSX_ROLE_RD | PSX_ROLE_HILO, PSX_ROLE_RS | PSX_ROLE_HILO, PSX_ROLE_RD | PSX_ROLE_HILO,
    PSX_ROLE_RS | PSX_ROLE_HILO, 0, 0, 0, 0,                                                               // 0x10
    kRsRt | PSX_ROLE_HILO, kRsRt | PSX_ROLE_HILO, kRsRt | PSX_ROLE_HILO, kRsRt | PSX_ROLE_HILO, 0, 0, 0, 0, // 0x18
    kAll, kAll, kAll, kAll, kAll, kAll, kAll, kAll,                                                        // 0x20
    0,    0,    kAll, kAll, 0,    0,    0,    0,                                                           // 0x28
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                                                        // 0x30
};

}  // namespace psx_cyc_dep_res_mask_tables

// The registers (bit r for register r, r0 never set) whose credits the step of `insn` clears.
inline uint32_t psx_cyc_dep_res_mask(uint32_t insn) {
    using namespace psx_cyc_dep_res_mask_tables;
    const uint32_t op = insn >> 26;
    if (op == 3) return 1u << 31;  // JAL names its link register
    const uint8_t roles = op == 0 ? special_roles[insn & 63] : op_roles[op];
    uint32_t m = 0;
    if (roles & PSX_ROLE_RS) m |= 1u << ((insn >> 21) & 31);
    if (roles & PSX_ROLE_RT) m |= 1u << ((insn >> 16) & 31);
    if (roles & PSX_ROLE_RD) m |= 1u << ((insn >> 11) & 31);
    return m & ~1u;
}

// DIV as the R3000 leaves HI/LO: a zero divisor and INT_MIN / -1 give fixed results.
inline void psx_div_result(uint32_t n, uint32_t d, uint32_t* hi, uint32_t* lo) {
    const int32_t sn = static_cast<int32_t>(n), sd = static_cast<int32_t>(d);
    if (sd == 0) {
        *lo = sn >= 0 ? 0xFFFFFFFFu : 1u;
        *hi = n;
    } else if (n == 0x80000000u && sd == -1) {
        *lo = 0x80000000u;
        *hi = 0;
    } else {
        *lo = static_cast<uint32_t>(sn / sd);
        *hi = static_cast<uint32_t>(sn % sd);
    }
}

inline void psx_divu_result(uint32_t n, uint32_t d, uint32_t* hi, uint32_t* lo) {
    *lo = d ? n / d : 0xFFFFFFFFu;
    *hi = d ? n % d : n;
}
