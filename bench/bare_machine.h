// A bare machine for CPU benchmarks: a zero-filled ROM (no BIOS code runs), a fresh CPU record on the
// bus, the clock, the instruction cache and the interrupt controller reset.
#pragma once

#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <string>
#include <vector>

#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/timing/cpu_timing.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"

inline void bench_boot_bare_machine(CPUState& cpu, const std::string& rom_name) {
    // One file per process: benchmarks run side by side on several cores must not truncate each
    // other's while memory_init reads it.
    const auto rom = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + rom_name);
    {
        std::ofstream f(rom, std::ios::binary);
        const std::vector<char> zero(512 * 1024, 0);
        f.write(zero.data(), std::streamsize(zero.size()));
    }
    memory_init(rom.c_str());
    std::filesystem::remove(rom);
    psx_cpu_state_boot_on_bus(&cpu);
    psx_cycles_reset_for_boot();
    psx_icache_reset();
    interrupts_init();
}
