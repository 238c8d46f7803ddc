// Benchmark: the CPU-bound guest of bench_cpu_translated run interpreted (PSX_FORCE_INTERP) and
// translated in the same process. Prints guest cycles per host second as a multiple of the
// console's clock for both, and their ratio.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/timing/clock.h"
#include "core/cpu_boot.h"
#include "core/cpu_state.h"
#include "core/timing/cpu_timing.h"
#include "bench/bare_machine.h"
#include "core/generated/game_dispatch.h"
#include "core/irq/interrupts.h"
#include "core/bus/memory.h"
#include "gpu/widescreen/sites/sites.h"
#include "gte/pgxp.h"
#include "runtime_code/code/tracking.h"
#include "runtime_code/interpreter/dispatch.h"
#include "runtime_code/interpreter/interpreter.h"

extern "C" {
extern const PsxGameDispatchRecord k_psx_game_dispatch[];
extern const uint32_t k_psx_game_dispatch_count;
}

namespace {

constexpr double kConsoleHz = 33868800.0;
constexpr uint32_t kRounds = 40;

const PsxGameDispatchRecord* find(uint32_t addr) {
    return psx_game_record_search(k_psx_game_dispatch, k_psx_game_dispatch_count, addr);
}

// Thread CPU time: time the process spent waiting for a core on a busy machine does not count.
double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Best of `runs` runs in guest cycles per second of CPU time; `interpret` picks the path.
double measure(CPUState& cpu, uint32_t entry, bool interpret, uint64_t* cycles, uint32_t* checksum, int runs = 5) {
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        std::memcpy(g_psx_ram + 0x100000, &kRounds, 4);
        cpu.gpr[PSX_REG_SP] = 0x801FFF00u;
        cpu.gpr[PSX_REG_RA] = 0;
        const uint64_t c0 = psx_get_cycle_count();
        const double t0 = cpu_seconds();
        for (uint32_t a = entry; a != 0; a = cpu.pc) {
            if (interpret) {
                if (!dirty_ram_dispatch(&cpu, a, 0)) return std::printf("cannot interpret %08X\n", a), 0;
                continue;
            }
            const PsxGameDispatchRecord* r = find(a);
            if (!r) return std::printf("no compiled code at %08X\n", a), 0;
            cpu.pc = r->resume;
            r->fn(&cpu);
        }
        const double secs = cpu_seconds() - t0;
        *cycles = psx_get_cycle_count() - c0;
        best = std::max(best, double(*cycles) / secs);
        std::memcpy(checksum, g_psx_ram + 0x100004, 4);
    }
    return best;
}

}  // namespace

// `--interpreted-only` runs the interpreted measure alone, for a profiler; `--interpreted-only --sites`
// with the widescreen sites below listed.
int main(int argc, char** argv) {
    setenv("PSX_FORCE_INTERP", "1", 1);  // before anything reads it
    const bool only_interpreted = argc > 1 && std::strcmp(argv[1], "--interpreted-only") == 0;
    CPUState cpu;
    bench_boot_bare_machine(cpu, "quenvar_bench_interp_zero.rom");

    std::ifstream f(BENCH_EXE, std::ios::binary);
    const std::vector<uint8_t> exe{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    uint32_t load, size, entry;
    std::memcpy(&entry, &exe[0x10], 4);
    std::memcpy(&load, &exe[0x18], 4);
    std::memcpy(&size, &exe[0x1C], 4);
    std::memcpy(g_psx_ram + (load & 0x1FFFFF), exe.data() + 2048, size);
    dirty_ram_configure_text_window(load, size, 0);

    // Widescreen culling sites listed with the engine off: fourteen lists of 256, spread evenly over
    // RAM as a game's culling instructions are over its image (a few land in the guest's text).
    // Listed words leave the quick path; nothing is widened.
    std::vector<uint32_t> sites(256);
    auto list = [&](uint32_t first) {
        const uint32_t n = first / 0x10u;  // the list's index
        for (uint32_t i = 0; i < 256; ++i) sites[i] = 0x80010000u + (i * 14u + n) * 0x234u;
        return sites.data();
    };
    auto set_sites = [&](bool on) {
        const int count = on ? 256 : 0;
        gpu_ws_set_explicit_cull_sites(list(0x00), count, list(0x10), count, list(0x20), count);
        gpu_ws_set_branch_cull_sites(list(0x30), count, list(0x40), count, list(0x50), count);
        gpu_ws_set_bias_lower_cull_sites(list(0x60), count);
        gpu_ws_set_slti_lower_cull_sites(list(0x70), count);
        gpu_ws_set_negsub_cull_sites(list(0x80), count);
        gpu_ws_set_vxrange_cull_sites(list(0x90), count);
        gpu_ws_set_depth_cull_sites(list(0xA0), count);
        gpu_ws_set_plane_nx_sites(list(0xB0), count);
        gpu_ws_set_xclip_load_sites(list(0xC0), count);
        gpu_ws_set_clip_edge_x_load_sites(list(0xD0), count, 0);
    };
    uint64_t cycles_t = 0, cycles_i = 0;
    uint32_t sum_t = 0, sum_i = 0;
    if (only_interpreted) {
        set_sites(argc > 2 && std::strcmp(argv[2], "--sites") == 0);
        const uint64_t insns0 = g_dirty_ram_insns_run, pumps0 = g_dirty_pump_count;
        const double interpreted = measure(cpu, entry, true, &cycles_i, &sum_i);
        std::printf("interpreted speed: %.2fx real time, %llu cycles, checksum %08X; per run %llu instructions, "
                    "%llu pumps\n",
                    interpreted / kConsoleHz, static_cast<unsigned long long>(cycles_i), sum_i,
                    static_cast<unsigned long long>((g_dirty_ram_insns_run - insns0) / 5),
                    static_cast<unsigned long long>((g_dirty_pump_count - pumps0) / 5));
        return interpreted == 0;
    }
    const double translated = measure(cpu, entry, false, &cycles_t, &sum_t);
    const double interpreted = measure(cpu, entry, true, &cycles_i, &sum_i);
    if (translated == 0 || interpreted == 0) return 1;
    std::printf("guest cycles per run: translated %llu (checksum %08X), interpreted %llu (checksum %08X)\n",
                static_cast<unsigned long long>(cycles_t), sum_t, static_cast<unsigned long long>(cycles_i), sum_i);
    std::printf("interpreted speed: %.2fx real time (target >= 4x)\n", interpreted / kConsoleHz);
    std::printf("translated speed: %.2fx real time; interpreted / translated = %.3f\n", translated / kConsoleHz,
                interpreted / translated);
    // The same ratio from single runs of both in turn, so that a change of the machine's load falls on
    // both sides of each pair.
    {
        std::vector<double> ratios;
        bool same_pairs = true;
        for (int pair = 0; pair < 7; ++pair) {
            uint64_t c[2] = {};
            uint32_t sum[2] = {};
            double speed[2] = {};
            for (int k = 0; k < 2; ++k) {
                const bool interpret = (k == 0) == (pair % 2 == 1);
                speed[interpret] = measure(cpu, entry, interpret, &c[interpret], &sum[interpret], 1);
                if (speed[interpret] == 0) return 1;
            }
            same_pairs = same_pairs && c[0] == cycles_t && c[1] == cycles_i && sum[0] == sum_t && sum[1] == sum_i;
            ratios.push_back(speed[1] / speed[0]);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf("interpreted / translated, 7 interleaved pairs: median %.3f, max %.3f (target >= 0.2)\n", ratios[3],
                    ratios.back());
        if (!same_pairs) return 1;
    }

    // Precise geometry on: the interpreter feeds every load, store and result to its hooks; translated
    // code reaches it only through the GTE.
    uint64_t cycles_tp = 0, cycles_ip = 0;
    uint32_t sum_tp = 0, sum_ip = 0;
    if (!pgxp_set_enabled(1)) return std::printf("precise geometry could not be enabled\n"), 1;
    const double translated_p = measure(cpu, entry, false, &cycles_tp, &sum_tp);
    const double interpreted_p = measure(cpu, entry, true, &cycles_ip, &sum_ip);
    pgxp_set_enabled(0);
    if (translated_p == 0 || interpreted_p == 0) return 1;
    std::printf("precise geometry on / off: interpreted %.3f, translated %.3f\n", interpreted_p / interpreted,
                translated_p / translated);
    // Single runs with and without the lists in turn, the order swapped each round, so that a change
    // of the machine's load falls on both sides: the ratio of each pair, then their minimum and median.
    constexpr int kPairs = 15;
    std::vector<double> slower;
    bool same_w = true;
    for (int pair = 0; pair < kPairs; ++pair) {
        double speed[2] = {};
        for (int k = 0; k < 2; ++k) {
            const bool listed = (k == 0) == (pair % 2 == 1);
            set_sites(listed);
            uint64_t cycles_w = 0;
            uint32_t sum_w = 0;
            speed[listed] = measure(cpu, entry, true, &cycles_w, &sum_w, 1);
            if (speed[listed] == 0) return 1;
            same_w = same_w && cycles_w == cycles_i && sum_w == sum_i;
        }
        slower.push_back(speed[0] / speed[1]);
    }
    set_sites(false);
    std::sort(slower.begin(), slower.end());
    std::printf("widescreen sites listed (14 x 256) / none, interpreted, %d interleaved pairs: min %.3f, median %.3f "
                "slower (target < 1.05)\n",
                kPairs, slower.front(), slower[kPairs / 2]);
    const bool same = sum_t == sum_i && cycles_t == cycles_i && sum_tp == sum_t && sum_ip == sum_i &&
                      cycles_tp == cycles_t && cycles_ip == cycles_i && same_w;
    return same ? 0 : 1;
}
