// Guest memory over a zero ROM, a CPU record on the bus and a clock, with code words written straight
// into RAM for the interpreter to run.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"

namespace rc_test {

// MIPS encodings used by the tests.
constexpr uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    // The opcode field stays 0 and no argument is masked, so each must fit its field. addu(9, 8,
    // 0) gives 8 << 21 | 9 << 11 | 0x21 = 0x01004821.
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
// Only the immediate is masked: a negative offset arrives as a 32-bit value whose upper bits would
// otherwise overwrite the register fields and the opcode.
constexpr uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF);
}
constexpr uint32_t kNop = 0;
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(9, rs, rt, uint32_t(imm)); }
constexpr uint32_t addi(uint32_t rt, uint32_t rs, int32_t imm) { return i_type(8, rs, rt, uint32_t(imm)); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return r_type(rs, rt, rd, 0, 0x21); }
constexpr uint32_t lw(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x23, base, rt, uint32_t(off)); }
constexpr uint32_t lwr(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x26, base, rt, uint32_t(off)); }
constexpr uint32_t sw(uint32_t rt, uint32_t base, int32_t off) { return i_type(0x2B, base, rt, uint32_t(off)); }
// The offset counts words from the delay slot, not bytes from the branch: beq(0, 0, 4) at
// 0x80020000 leads to 0x80020014.
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int32_t off) { return i_type(4, rs, rt, uint32_t(off)); }
constexpr uint32_t jr(uint32_t rs) { return r_type(rs, 0, 0, 0, 8); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return r_type(rs, 0, rd, 0, 9); }
// The word holds 26 bits of the word index, and the processor takes the top four address bits from
// the pc, so jump and target must share a 256 MiB region.
constexpr uint32_t j(uint32_t target) { return 2u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return 3u << 26 | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | 4u << 21 | rt << 16 | rd << 11; }
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return 0x10u << 26 | rt << 16 | rd << 11; }
constexpr uint32_t lui(uint32_t rt, uint32_t imm) { return i_type(0xF, 0, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return i_type(0xD, rs, rt, imm); }

// The emulated machine's RAM, clock and pending load are process-wide, so SetUp must bring them
// back to a known state for each test; only cpu and rom_ belong to the fixture object.
class Machine : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side from sharing or deleting one
        // another's ROM file.
        rom_ = std::string(::testing::TempDir()) + "rc_zero_rom_" + std::to_string(::getpid());
        {
            std::vector<char> zero(PSX_BIOS_ROM_BYTES, 0);
            std::FILE* f = std::fopen(rom_.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(zero.data(), 1, zero.size(), f);
            std::fclose(f);
        }
        psx_ram_reset_size_request();
        memory_init(rom_.c_str());
        psx_cpu_state_boot_on_bus(&cpu);
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        interrupts_init();
        dirty_ram_ld_delay_discard();
        // Set after the boot call so that these values stand. With SR at 0 interrupts are off and
        // BEV is clear, which sends exceptions to 0x80000080.
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.gpr[PSX_REG_SP] = 0x801FFF00u;
    }
    void TearDown() override { std::remove(rom_.c_str()); }

    // Code words at `addr`, written as the host (the pages are then changed code).
    void code(uint32_t addr, std::initializer_list<uint32_t> words) { code(addr, std::vector<uint32_t>(words)); }
    void code(uint32_t addr, const std::vector<uint32_t>& words) {
        uint32_t a = addr;
        for (uint32_t w : words) {
            put(a, w);
            a += 4;
        }
        // The mask strips the segment, so 0x80020000 is marked as physical 0x20000; the length is
        // in bytes.
        dirty_ram_mark_executable_range(addr & 0x1FFFFFFFu, uint32_t(words.size() * 4));
    }
    // The mask folds the address into 2 MiB and drops its low two bits: 0x80300000 lands at offset
    // 0x100000. The copy goes straight into the array and does not itself mark code.
    void put(uint32_t addr, uint32_t w) { std::memcpy(g_psx_ram + (addr & 0x1FFFFC), &w, 4); }
    uint32_t word(uint32_t addr) const {
        uint32_t w;
        std::memcpy(&w, g_psx_ram + (addr & 0x1FFFFC), 4);
        return w;
    }
    // One fetched instruction; returns whether it ended the block, *next the sequential successor.
    int step(uint32_t pc, uint32_t* next = nullptr) {
        // Preset to the next word, which stands unless the interpreter changes it. The caller
        // chooses pc for each step; cpu.pc is not consulted here.
        uint32_t n = pc + 4;
        const int ended = exec_one_fetched(&cpu, pc, fetch_word(pc), &n);
        if (next) *next = n;
        return ended;
    }

    CPUState cpu{};
    std::string rom_;
};

}  // namespace rc_test
