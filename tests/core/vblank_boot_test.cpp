// The spine end to end with the real bus and frame clock: a hand-written "BIOS" installs its
// exception vector, unmasks VBlank and idles in a loop that charges cycles like generated code; its
// handler counts VBlank interrupts in a RAM word. Nothing is faked but the translated functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/cpu_boot.h"
#include "core/core_test_support.h"
#include "core/timing/cpu_timing.h"
#include "core/generated/dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "core/irq/root_counters.h"
#include "core/scheduler.h"
#include "core/timing/video_timing.h"

namespace {

using core_test::FakeBios;

constexpr uint32_t kIdle = 0x80001000u;
constexpr uint32_t kHandler = 0x80000100u;
constexpr uint32_t kCounter = 0x80002000u;
constexpr uint32_t kFrames = 60;
constexpr uint32_t kCyclesPerBlock = 400;
uint32_t g_handler_in_exception_ok = 1;
uint32_t g_vblanks_inside_handler = 0;

int reset_code(CPUState* c) {
    c->write_word(0x80000080u, 0x3C1A8000u);  // lui k0, 0x8000
    c->write_word(0x80000084u, 0x275A0100u);  // addiu k0, k0, 0x100
    c->write_word(0x1F801074u, 1);            // I_MASK: VBlank
    c->cop0[PSX_COP0_SR] = 0x401;             // BEV off, IEc and IM2 on
    c->pc = kIdle;
    return 0;
}

// Shaped like a generated function: prologue, charged instructions, block-end flush and check.
int idle_loop(CPUState* c) {
    g_psx_cyc_bb_defer += 1;
    for (uint32_t i = 0; i < 4; ++i) psx_cyc_charge(kCyclesPerBlock / 4);
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, kIdle);
    c->pc = c->read_word(kCounter) >= kFrames ? 0 : kIdle;
    psx_cyc_bb_defer_cleanup();
    return 0;
}

int handler(CPUState* c) {
    g_handler_in_exception_ok &= psx_get_in_exception() == 1 ? 1u : 0u;
    const uint32_t stat = c->read_word(0x1F801070u);
    if (stat & 1) {
        c->write_word(kCounter, c->read_word(kCounter) + 1);
        // Time passing inside the handler never brings a VBlank into it.
        c->write_word(0x1F801070u, ~1u);  // acknowledge
        psx_cpu_charge(564480 + 1000);
        if (c->read_word(0x1F801070u) & 1) g_vblanks_inside_handler += 1;
    }
    uint32_t& sr = c->cop0[PSX_COP0_SR];
    sr = (sr & ~0x3Fu) | ((sr >> 2) & 0xF);  // rfe
    psx_rfe_mark_escape();
    c->pc = c->cop0[PSX_COP0_EPC];           // jr k1 (the EPC)
    return 0;
}

TEST(VBlankBoot, HandlerCountsSixtyVBlanksAtTheFrameRate) {
    const std::string rom = (std::filesystem::temp_directory_path() / ("quenvar_spine_rom_" + std::to_string(getpid()))).string();
    {
        std::vector<char> zero(PSX_BIOS_ROM_BYTES, 0);
        FILE* f = std::fopen(rom.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(zero.data(), 1, zero.size(), f);
        std::fclose(f);
    }
    memory_init(rom.c_str());
    std::remove(rom.c_str());

    CPUState cpu;
    psx_cpu_state_boot_on_bus(&cpu);
    psx_video_timing_set_pal(0);
    timers_init();
    interrupts_init();
    psx_cycles_reset_for_boot();
    psx_icache_reset();

    FakeBios::reset();
    FakeBios::add(0x1FC00000u, reset_code);
    FakeBios::add(kHandler & 0x1FFFFFFF, handler);
    FakeBios::add(kIdle & 0x1FFFFFFF, idle_loop);
    FakeBios::activate();

    psx_scheduler_run(&cpu);

    EXPECT_EQ(cpu.read_word(kCounter), kFrames);
    EXPECT_EQ(g_handler_in_exception_ok, 1u);
    EXPECT_EQ(g_vblanks_inside_handler, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(in_exception, 0);
    // Each handler spends more than a frame period, whose VBlank comes due after it returns; the run
    // stops at the 60th.
    const uint64_t cycles = psx_get_cycle_count();
    EXPECT_GE(cycles, uint64_t(kFrames) * 564480u);
    EXPECT_LE(cycles, uint64_t(kFrames) * 2 * 564480u);
    psx_bios_deactivate();
}

}  // namespace
