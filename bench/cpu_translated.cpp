// Benchmark: a CPU-bound guest program run translated. Prints guest cycles per host second as a
// multiple of the console's clock, and the translator's time per 100,000 guest instructions.
// `--profile` runs the workload once translated inside bench_translated_run (for a profiler to
// collect alone, see scripts/bench-host-instructions), then once interpreted to count the guest
// instructions that run executed.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/cpu_boot.h"
#include "core/timing/clock.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "bench/bare_machine.h"
#include "core/generated/game_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "gte/pgxp.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"
#include "tools/codegen/discover.h"
#include "tools/codegen/emit.h"
#include "tools/codegen/image.h"

extern "C" {
extern const PsxGameDispatchRecord k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
}

namespace {

constexpr double kConsoleHz = 33868800.0;

const PsxGameDispatchRecord* find(uint32_t addr) {
    return psx_game_record_search(k_psx_game_dispatch, k_psx_game_dispatch_count, addr);
}

std::vector<uint8_t> read(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Thread CPU time: time the process spent waiting for a core on a busy machine does not count.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace

// One run of the workload translated, from `entry` until it returns to 0. A named, never inlined
// function so that a profiler can collect these instructions alone. False when code is missing.
extern "C" __attribute__((noinline)) bool bench_translated_run(CPUState* cpu, uint32_t entry) {
    for (uint32_t a = entry; a != 0;) {
        const PsxGameDispatchRecord* r = find(a);
        if (!r) {
            std::printf("no compiled code at %08X\n", a);
            return false;
        }
        cpu->pc = r->resume;
        r->fn(cpu);
        a = cpu->pc;
    }
    return true;
}

namespace {

// The same run through the interpreter's dispatch (PSX_FORCE_INTERP is on), which counts every
// guest instruction it executes.
bool interpreted_run(CPUState* cpu, uint32_t entry) {
    for (uint32_t a = entry; a != 0; a = cpu->pc)
        if (!dirty_ram_dispatch(cpu, a, 0)) return std::printf("cannot interpret %08X\n", a), false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool profile = argc > 1 && std::strcmp(argv[1], "--profile") == 0;
    if (profile) setenv("PSX_FORCE_INTERP", "1", 1);  // before anything reads it
    CPUState cpu;
    bench_boot_bare_machine(cpu, "quenvar_bench_zero.rom");

    const std::vector<uint8_t> exe = read(BENCH_EXE);
    uint32_t load, size, entry;
    std::memcpy(&entry, &exe[0x10], 4);
    std::memcpy(&load, &exe[0x18], 4);
    std::memcpy(&size, &exe[0x1C], 4);
    std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);

    const uint32_t rounds = 200;
    if (profile) {
        dirty_ram_configure_text_window(load, size, 0);
        uint64_t cycles[2] = {}, insns[2] = {};
        uint32_t sums[2] = {};
        for (int interpreted = 0; interpreted < 2; ++interpreted) {
            std::memcpy(g_psx_ram + 0x100000, &rounds, 4);
            std::memset(g_psx_ram + 0x100004, 0, 4);
            cpu.gpr[PSX_REG_SP] = 0x801FFF00u;
            cpu.gpr[PSX_REG_RA] = 0;
            psx_icache_reset();
            const uint64_t c0 = psx_get_cycle_count(), i0 = g_dirty_ram_insns_run;
            if (!(interpreted ? interpreted_run(&cpu, entry) : bench_translated_run(&cpu, entry))) return 1;
            cycles[interpreted] = psx_get_cycle_count() - c0;
            insns[interpreted] = g_dirty_ram_insns_run - i0;
            std::memcpy(&sums[interpreted], g_psx_ram + 0x100004, 4);
        }
        // The count holds for the translated run only if both ran the same program the same way.
        const bool same = cycles[0] == cycles[1] && sums[0] == sums[1] && insns[0] == 0;
        std::printf("guest cycles per run: translated %llu, interpreted %llu (checksums %08X / %08X)\n",
                    static_cast<unsigned long long>(cycles[0]), static_cast<unsigned long long>(cycles[1]),
                    sums[0], sums[1]);
        std::printf("guest instructions per run: %llu\n", static_cast<unsigned long long>(insns[1]));
        if (!same) std::printf("the translated and interpreted runs differ: the count does not apply\n");
        return same ? 0 : 1;
    }

    // Best of five runs in CPU time: the figure is about the code, not about what else the machine is doing.
    uint64_t cycles = 0;
    uint32_t result = 0;
    auto best_speed = [&]() -> double {
        double best = 0;
        for (int run = 0; run < 5; ++run) {
            std::memcpy(g_psx_ram + 0x100000, &rounds, 4);
            cpu.gpr[PSX_REG_SP] = 0x801FFF00u;
            cpu.gpr[PSX_REG_RA] = 0;
            const uint64_t c0 = psx_get_cycle_count();
            const double t0 = cpu_seconds();
            if (!bench_translated_run(&cpu, entry)) return 0;
            const double secs = cpu_seconds() - t0;
            cycles = psx_get_cycle_count() - c0;
            best = std::max(best, double(cycles) / secs);
            std::memcpy(&result, g_psx_ram + 0x100004, 4);
        }
        return best;
    };
    const double best = best_speed();
    if (best == 0) return 1;
    std::printf("guest cycles per run: %llu (checksum %08X)\n", static_cast<unsigned long long>(cycles), result);
    std::printf("translated speed: %.2fx real time (target >= 60x on a full core)\n", best / kConsoleHz);
    const uint32_t result_off = result;
    if (pgxp_set_enabled(1)) {
        const double precise = best_speed();
        pgxp_set_enabled(0);
        std::printf("precise geometry on / off: %.3f (checksum %s)\n", precise / best,
                    result == result_off ? "same" : "DIFFERS");
    }

    // Translation time: discovery and emission of the same image, repeated to a stable figure.
    std::string err;
    auto img = QuenvarV4::codegen::exe_from_bytes(exe, err);
    if (!img) {
        std::printf("cannot reread the image: %s\n", err.c_str());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    uint64_t insns = 0;
    int runs = 0;
    while (std::chrono::steady_clock::now() - t1 < std::chrono::milliseconds(300) || runs < 3) {
        const auto prog = QuenvarV4::codegen::discover(*img, {});
        QuenvarV4::codegen::EmitResult out;
        QuenvarV4::codegen::emit_units(*img, prog, "Bench", out, err);
        insns += prog.instruction_count;
        ++runs;
    }
    const double tsecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    std::printf("translation: %.1f ms per 100,000 guest instructions (%llu instructions, %d runs)\n",
                tsecs * 1000.0 * 100000.0 / double(insns), static_cast<unsigned long long>(insns), runs);
    return 0;
}
