// Benchmark: a CPU-bound guest program run translated. Prints guest cycles per host second as a
// multiple of the console's clock, and the translator's time per 100,000 guest instructions.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/cpu_boot.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/cpu_timing.h"
#include "bench/bare_machine.h"
#include "core/game_dispatch.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "gte/pgxp.h"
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

int main() {
    CPUState cpu;
    bench_boot_bare_machine(cpu, "quenvar_bench_zero.rom");

    const std::vector<uint8_t> exe = read(BENCH_EXE);
    uint32_t load, size, entry;
    std::memcpy(&entry, &exe[0x10], 4);
    std::memcpy(&load, &exe[0x18], 4);
    std::memcpy(&size, &exe[0x1C], 4);
    std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);

    // Best of five runs in CPU time: the figure is about the code, not about what else the machine is doing.
    const uint32_t rounds = 200;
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
            for (uint32_t a = entry; a != 0;) {
                const PsxGameDispatchRecord* r = find(a);
                if (!r) {
                    std::printf("no compiled code at %08X\n", a);
                    return 0;
                }
                cpu.pc = r->resume;
                r->fn(&cpu);
                a = cpu.pc;
            }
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
    std::printf("translated speed: %.2fx real time (target >= 30x, goal 50x)\n", best / kConsoleHz);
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
