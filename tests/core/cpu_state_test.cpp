/*
 * Fills a CPU record with junk, resets it and checks each byte by raw offset, then pins the
 * offsets and total size as plain numbers.
 */
#include "core/cpu_state.h"

#include <gtest/gtest.h>

namespace {

uint32_t fake_read(uint32_t) { return 0; }
void fake_write(uint32_t, uint32_t) {}

TEST(CpuState, FreshRecordIsZeroButResetFieldsAndCallbacks) {
    CPUState cpu;
    // The 0xA5 fill makes any byte the reset skips, padding included, show up as nonzero in the
    // loop below.
    std::memset(&cpu, 0xA5, sizeof(cpu));
    psx_cpu_state_reset(&cpu);
    psx_cpu_state_set_callbacks(&cpu, fake_read, fake_write, fake_read, fake_write, fake_read, fake_write);

    EXPECT_EQ(cpu.load_which, 32);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[12], 0x00400000u);

    // Every byte outside pc, SR, load_which and the six callbacks is zero.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&cpu);
    for (size_t i = 0; i < sizeof(cpu); ++i) {
        // Six 8-byte pointers from 0x210 end at 0x240, so the range assumes a 64-bit host.
        const bool callbacks = i >= 0x210 && i < 0x240;
        const bool pc = i >= 0x080 && i < 0x084;
        // SR is cop0[12]: 0x08C + 12 * 4 = 0x0BC.
        const bool sr = i >= 0x0BC && i < 0x0C0;
        if (callbacks || pc || sr || i == 0x273) continue;
        EXPECT_EQ(bytes[i], 0) << "offset 0x" << std::hex << i;
    }
    EXPECT_EQ(cpu.read_word, &fake_read);
    EXPECT_EQ(cpu.write_byte, &fake_write);
}

TEST(CpuState, LayoutMatchesTheSharedContract) {
    // The static_asserts in the header pin every offset; spot-check the ones outside code relies on.
    EXPECT_EQ(offsetof(CPUState, pc), 0x080u);
    EXPECT_EQ(offsetof(CPUState, cop0), 0x08Cu);
    EXPECT_EQ(offsetof(CPUState, read_word), 0x210u);
    EXPECT_EQ(offsetof(CPUState, muldiv_ready), 0x240u);
    EXPECT_EQ(offsetof(CPUState, read_absorb), 0x250u);
    EXPECT_EQ(offsetof(CPUState, load_which), 0x273u);
    EXPECT_EQ(sizeof(CPUState), 632u);
}

}  // namespace
