// Runs translated guest programs headless against the core: RAM, the clock, the interrupt
// controller and the game's dispatch tables, with a minimal dispatch loop of its own.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/cpu_boot.h"
#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "tests/guest/no_bios.h"
#include "core/generated/game_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"

extern "C" {
extern const PsxGameDispatchRecord k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
int psx_game_is_function_entry(uint32_t address);
}

namespace guest_harness {


inline const PsxGameDispatchRecord* find_record(uint32_t addr) {
    return psx_game_record_search(k_psx_game_dispatch, k_psx_game_dispatch_count, addr);
}

class Machine {
public:
    CPUState cpu{};

    // Fresh memory (zero ROM), a fresh record and clock, then the EXE's text copied into RAM. With
    // `guard` the text is registered as translated, so its compiled code may run; without it, and its
    // pages marked as changed code, the interpreter's dispatch runs all of it.
    void boot(const std::string& exe_path, bool guard = true) {
        // One file per process: test programs run in parallel and must not truncate each other's.
        const auto rom = std::filesystem::temp_directory_path() /
                         ("quenvar_guest_zero_" + std::to_string(::getpid()) + ".rom");
        {
            std::ofstream f(rom, std::ios::binary);
            const std::vector<char> zero(512 * 1024, 0);
            f.write(zero.data(), std::streamsize(zero.size()));
        }
        memory_init(rom.c_str());
        // memory_init has read it whole: the file is not left behind in the temporary folder.
        std::filesystem::remove(rom);
        psx_cpu_state_boot_on_bus(&cpu);
        psx_cycles_reset_for_boot();
        psx_icache_reset();
        interrupts_init();
        std::ifstream f(exe_path, std::ios::binary);
        std::vector<uint8_t> exe((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_GT(exe.size(), 2048u) << exe_path;
        uint32_t load, size;
        std::memcpy(&load, &exe[0x18], 4);
        std::memcpy(&size, &exe[0x1C], 4);
        ASSERT_EQ(exe.size(), 2048u + size);
        std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);
        // As a session does: the text as translated guards the compiled code.
        dirty_ram_configure_text_window(load, size, 0);
        // The registered image must outlive every run; one buffer for the process, refilled per boot.
        static std::vector<uint8_t> text;
        text.resize(size);
        for (uint32_t i = 0; i < size; ++i) text[i] = guard ? exe[2048 + i] : uint8_t(~exe[2048 + i]);
        dirty_ram_register_text_image(load & 0x1FFFFFFFu, text.data(), size);
        // Without the guard the reference matches nothing, so all of the text counts as changed code.
        if (!guard) dirty_ram_mark_executable_range(load & 0x1FFFFFFFu, size);
        cpu.gpr[PSX_REG_SP] = 0x801FFF00u;
    }

    // Calls guest code at `addr` until it returns to address 0 (r31 = 0 on entry).
    void call(uint32_t addr) {
        cpu.gpr[PSX_REG_RA] = 0;
        uint32_t a = addr;
        while (a != 0) {
            const PsxGameDispatchRecord* r = find_record(a);
            ASSERT_NE(r, nullptr) << "no compiled code at " << std::hex << a;
            cpu.pc = r->resume;
            r->fn(&cpu);
            a = cpu.pc;
        }
    }

    // The same with compiled code where it has a record and the interpreter's dispatch everywhere else
    // (uncached aliases, changed code, overlays, which it offers natively first).
    void run_mixed(uint32_t addr) {
        cpu.gpr[PSX_REG_RA] = 0;
        for (uint32_t a = addr; a != 0; a = cpu.pc) {
            if (const PsxGameDispatchRecord* r = find_record(a)) {
                cpu.pc = r->resume;
                r->fn(&cpu);
            } else {
                ASSERT_EQ(dirty_ram_dispatch(&cpu, a, 0), 1) << "cannot interpret " << std::hex << a;
            }
        }
    }

    // The same through the interpreter's dispatch.
    void interpret(uint32_t addr) {
        cpu.gpr[PSX_REG_RA] = 0;
        for (uint32_t a = addr; a != 0; a = cpu.pc)
            ASSERT_EQ(dirty_ram_dispatch(&cpu, a, 0), 1) << "cannot interpret " << std::hex << a;
    }

    uint32_t ram_word(uint32_t addr) const {
        uint32_t v;
        std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFF), 4);
        return v;
    }
    void set_ram_word(uint32_t addr, uint32_t v) { std::memcpy(g_psx_ram + (addr & 0x1FFFFF), &v, 4); }
};

// Address of a symbol from the `nm` listing written beside the guest image.
inline uint32_t symbol(const std::string& sym_path, const std::string& name) {
    std::ifstream f(sym_path);
    std::string addr, type, n;
    while (f >> addr >> type >> n)
        if (n == name) return static_cast<uint32_t>(std::stoull(addr, nullptr, 16));
    ADD_FAILURE() << "no symbol " << name << " in " << sym_path;
    return 0;
}

}  // namespace guest_harness
