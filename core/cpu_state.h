// The one CPU state record shared by the runtime and every generated guest unit.
// Its layout is fixed: generated units, BIOS modules and overlay libraries built outside the
// program address the fields at these offsets, so nothing here may move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {

struct CPUState {
    uint32_t gpr[32];                       // 0x000 r0..r31; r0 stays 0
    uint32_t pc;                            // 0x080 resume address on entry, next address on exit
    uint32_t hi;                            // 0x084
    uint32_t lo;                            // 0x088
    uint32_t cop0[32];                      // 0x08C SR = cop0[12], CAUSE = cop0[13], EPC = cop0[14]
    uint32_t gte_data[32];                  // 0x10C
    uint32_t gte_ctrl[32];                  // 0x18C
    uint32_t reserved;                      // 0x20C always zero
    uint32_t (*read_word)(uint32_t addr);   // 0x210 memory callbacks of the bus
    void (*write_word)(uint32_t addr, uint32_t value);
    uint32_t (*read_half)(uint32_t addr);   // zero-extended
    void (*write_half)(uint32_t addr, uint32_t value);
    uint32_t (*read_byte)(uint32_t addr);   // zero-extended
    void (*write_byte)(uint32_t addr, uint32_t value);
    uint64_t muldiv_ready;                  // 0x240 cycle at which HI/LO become readable
    uint64_t gte_ready;                     // 0x248 cycle at which the GTE result becomes readable
    uint8_t read_absorb[33];                // 0x250 load-delay credits; [32] = "no register"
    uint8_t read_absorb_which;              // 0x271 credit the next step consumes
    uint8_t read_fudge;                     // 0x272 register of the load retired last
    uint8_t load_which;                     // 0x273 register of the pending load; 32 = none
    uint32_t load_absorb;                   // 0x274 credits of the pending load
};

typedef int (*PsxGuestFn)(CPUState* cpu);

}  // extern "C"

static_assert(offsetof(CPUState, gpr) == 0x000);
static_assert(offsetof(CPUState, pc) == 0x080);
static_assert(offsetof(CPUState, hi) == 0x084);
static_assert(offsetof(CPUState, lo) == 0x088);
static_assert(offsetof(CPUState, cop0) == 0x08C);
static_assert(offsetof(CPUState, cop0) + 12 * 4 == 0x0BC);
static_assert(offsetof(CPUState, cop0) + 13 * 4 == 0x0C0);
static_assert(offsetof(CPUState, cop0) + 14 * 4 == 0x0C4);
static_assert(offsetof(CPUState, gte_data) == 0x10C);
static_assert(offsetof(CPUState, gte_ctrl) == 0x18C);
static_assert(offsetof(CPUState, reserved) == 0x20C);
static_assert(offsetof(CPUState, read_word) == 0x210);
static_assert(offsetof(CPUState, write_word) == 0x218);
static_assert(offsetof(CPUState, read_half) == 0x220);
static_assert(offsetof(CPUState, write_half) == 0x228);
static_assert(offsetof(CPUState, read_byte) == 0x230);
static_assert(offsetof(CPUState, write_byte) == 0x238);
static_assert(offsetof(CPUState, muldiv_ready) == 0x240);
static_assert(offsetof(CPUState, gte_ready) == 0x248);
static_assert(offsetof(CPUState, read_absorb) == 0x250);
static_assert(offsetof(CPUState, read_absorb_which) == 0x271);
static_assert(offsetof(CPUState, read_fudge) == 0x272);
static_assert(offsetof(CPUState, load_which) == 0x273);
static_assert(offsetof(CPUState, load_absorb) == 0x274);
static_assert(sizeof(CPUState) == 632);

// Register numbers and coprocessor-0 indices used across the core.
enum : unsigned {
    PSX_REG_V0 = 2, PSX_REG_V1 = 3, PSX_REG_A0 = 4, PSX_REG_A1 = 5, PSX_REG_A2 = 6, PSX_REG_A3 = 7,
    PSX_REG_T0 = 8, PSX_REG_T1 = 9, PSX_REG_S0 = 16, PSX_REG_S1 = 17, PSX_REG_S2 = 18, PSX_REG_T9 = 25,
    PSX_REG_K0 = 26, PSX_REG_K1 = 27, PSX_REG_SP = 29, PSX_REG_RA = 31,
    PSX_COP0_SR = 12, PSX_COP0_CAUSE = 13, PSX_COP0_EPC = 14,
};

constexpr uint32_t PSX_RESET_VECTOR = 0xBFC00000u;
constexpr uint32_t PSX_SR_BEV = 0x00400000u;
constexpr uint8_t PSX_LOAD_NONE = 32;

// Fresh record for a boot: every byte zero, no pending load, PC at the reset vector, BEV set.
// The memory callbacks are left to the caller (the host hands in the bus's six functions).
inline void psx_cpu_state_reset(CPUState* cpu) {
    std::memset(cpu, 0, sizeof(*cpu));
    cpu->load_which = PSX_LOAD_NONE;
    cpu->pc = PSX_RESET_VECTOR;
    cpu->cop0[PSX_COP0_SR] = PSX_SR_BEV;
}

inline void psx_cpu_state_set_callbacks(CPUState* cpu, uint32_t (*rw)(uint32_t), void (*ww)(uint32_t, uint32_t),
                                        uint32_t (*rh)(uint32_t), void (*wh)(uint32_t, uint32_t),
                                        uint32_t (*rb)(uint32_t), void (*wb)(uint32_t, uint32_t)) {
    cpu->read_word = rw;
    cpu->write_word = ww;
    cpu->read_half = rh;
    cpu->write_half = wh;
    cpu->read_byte = rb;
    cpu->write_byte = wb;
}
