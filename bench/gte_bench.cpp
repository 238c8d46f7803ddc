// GTE throughput: RTPT and MVMVA through the CPU interface, as translated code runs them.
// Prints commands per second and the ratio of RTPS-equivalents per second (RTPT = 3) to the target,
// then the same with precise geometry tracking on, and the ratios of on to off from paired runs.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "gte/gte.h"
#include "gte/pgxp.h"

namespace {

constexpr double kTargetRtpsPerSecond = 50e6;
constexpr uint32_t kRtps = 0x01 | (1u << 19);
constexpr uint32_t kRtpt = 0x30 | (1u << 19);
constexpr uint32_t kMvmva = 0x12 | (1u << 19);   // RT x V0 + TR, sf

void setup(CPUState* cpu) {
    psx_cpu_state_reset(cpu);
    gte_write_ctrl(cpu, 0, 0x0100'0F00u);   // a slightly rotated, scaled camera
    gte_write_ctrl(cpu, 1, 0xFF00'0000u);
    gte_write_ctrl(cpu, 2, 0x0000'0F00u);
    gte_write_ctrl(cpu, 3, 0x0000'0100u);
    gte_write_ctrl(cpu, 4, 0x0F00);
    gte_write_ctrl(cpu, 5, 20);
    gte_write_ctrl(cpu, 6, static_cast<uint32_t>(-30));
    gte_write_ctrl(cpu, 7, 1500);
    gte_write_ctrl(cpu, 24, 160u << 16);
    gte_write_ctrl(cpu, 25, 120u << 16);
    gte_write_ctrl(cpu, 26, 300);
    gte_write_ctrl(cpu, 27, static_cast<uint32_t>(-0x80));
    gte_write_ctrl(cpu, 28, 0x1400000);
}

// Commands per second of one timed run of `body`.
template <typename Body>
double per_second(Body body, uint64_t iterations) {
    const auto t0 = std::chrono::steady_clock::now();
    body(iterations);
    const auto t1 = std::chrono::steady_clock::now();
    return static_cast<double>(iterations) / std::chrono::duration<double>(t1 - t0).count();
}

constexpr int kCommands = 3;   // RTPT, RTPS, MVMVA
const char* const kNames[kCommands] = {"RTPT", "RTPS", "MVMVA"};

// One timed run of one command, as translated code issues it: the inputs move every command.
double run_command(CPUState& cpu, int command, uint64_t n, uint32_t& sink) {
    switch (command) {
    case 0:
        return per_second([&](uint64_t count) {
            for (uint64_t i = 0; i < count; ++i) {
                const uint32_t k = static_cast<uint32_t>(i) & 0x3FF;
                cpu.gte_data[0] = (k << 16) | (0x3FF - k);
                cpu.gte_data[2] = ((k ^ 0x155) << 16) | k;
                cpu.gte_data[4] = (k << 17) | (k >> 1);
                gte_execute(&cpu, kRtpt);
                sink += cpu.gte_data[14];
            }
        }, n);
    case 1:
        return per_second([&](uint64_t count) {
            for (uint64_t i = 0; i < count; ++i) {
                const uint32_t k = static_cast<uint32_t>(i) & 0x3FF;
                cpu.gte_data[0] = (k << 16) | (0x3FF - k);
                gte_execute(&cpu, kRtps);
                sink += cpu.gte_data[14];
            }
        }, n);
    default:
        return per_second([&](uint64_t count) {
            for (uint64_t i = 0; i < count; ++i) {
                cpu.gte_data[0] = static_cast<uint32_t>(i * 0x00010003u);
                gte_execute(&cpu, kMvmva);
                sink += cpu.gte_data[25];
            }
        }, n);
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Rounds of paired runs. In each round every command runs once with precise geometry off and once
// with it on, back to back, the order alternating between rounds, so both modes meet the same
// disturbance from other work on a shared machine. A command's rate in a mode is its best run (the
// one least disturbed); the on / off ratio is the median of the rounds' ratios.
struct Results {
    double off[kCommands], on[kCommands];
    std::vector<double> ratios[kCommands];
    bool precise = false;
};

Results measure(CPUState& cpu, uint64_t iterations, int rounds, int only, bool only_precise, uint32_t& sink) {
    Results r{};
    // One command alone runs in one mode only: its count is that road's.
    r.precise = only < 0 && pgxp_set_enabled(1) != 0;
    pgxp_set_enabled(0);
    if (only >= 0) {
        const int mode = only_precise ? 1 : 0;
        if (mode == 1 && pgxp_set_enabled(1) == 0) {
            std::fprintf(stderr, "bench_gte: precise geometry cannot be enabled\n");
            std::exit(2);
        }
        for (int round = 0; round < rounds; ++round) {
            const double rate = run_command(cpu, only, iterations, sink);
            (mode ? r.on : r.off)[only] = std::max((mode ? r.on : r.off)[only], rate);
        }
        pgxp_set_enabled(0);
        return r;
    }
    for (int round = 0; round < rounds; ++round) {
        for (int command = 0; command < kCommands; ++command) {
            double rate[2] = {0, 0};   // off, on
            for (int k = 0; k < 2; ++k) {
                const int mode = (round & 1) ? 1 - k : k;
                if (mode == 1 && !r.precise) continue;
                pgxp_set_enabled(mode);
                rate[mode] = run_command(cpu, command, iterations, sink);
                pgxp_set_enabled(0);
            }
            r.off[command] = std::max(r.off[command], rate[0]);
            r.on[command] = std::max(r.on[command], rate[1]);
            if (r.precise) r.ratios[command].push_back(rate[1] / rate[0]);
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    CPUState cpu;
    setup(&cpu);
    uint32_t sink = 0;
    // Optional arguments: iterations per command and run (default 2 million), rounds (default 9), and
    // one command's name to run that command alone with precise geometry off, or with it on when
    // "precise" follows (for an instruction count under callgrind: gte_execute's inclusive count over
    // iterations x rounds).
    const uint64_t kIterations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2'000'000;
    const int kRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    int only = -1;
    if (argc > 3) {
        for (int c = 0; c < kCommands; ++c)
            if (std::strcmp(argv[3], kNames[c]) == 0) only = c;
        if (only < 0) {
            std::fprintf(stderr, "bench_gte: unknown command '%s' (RTPT, RTPS or MVMVA)\n", argv[3]);
            return 2;
        }
    }
    const bool only_precise = argc > 4 && std::strcmp(argv[4], "precise") == 0;
    if (argc > 4 && !only_precise) {
        std::fprintf(stderr, "bench_gte: unknown mode '%s' (precise)\n", argv[4]);
        return 2;
    }

    const Results r = measure(cpu, kIterations, kRounds, only, only_precise, sink);
    const double rtpt = r.off[0], rtps = r.off[1], mvmva = r.off[2];
    const double rtps_equivalent = rtpt * 3.0;
    std::printf("gte: RTPT %.1f M/s (%.1f M RTPS-equivalent/s), RTPS %.1f M/s, MVMVA %.1f M/s\n", rtpt / 1e6,
                rtps_equivalent / 1e6, rtps / 1e6, mvmva / 1e6);
    std::printf("gte: ratio RTPS-equivalent / target (50 M/s) = %.2f\n", rtps_equivalent / kTargetRtpsPerSecond);
    std::printf("gte: ratio RTPS / target (50 M/s) = %.2f\n", rtps / kTargetRtpsPerSecond);
    std::printf("gte: ratio MVMVA / target (50 M/s) = %.2f\n", mvmva / kTargetRtpsPerSecond);

    if (only_precise) std::printf("gte: precise geometry on: %s %.1f M/s\n", kNames[only], r.on[only] / 1e6);
    if (r.precise) {
        std::printf("gte: precise geometry on: RTPT %.1f M/s, RTPS %.1f M/s, MVMVA %.1f M/s\n", r.on[0] / 1e6,
                    r.on[1] / 1e6, r.on[2] / 1e6);
        double ratio[kCommands];
        for (int c = 0; c < kCommands; ++c) ratio[c] = r.ratios[c].empty() ? 0.0 : median(r.ratios[c]);
        std::printf("gte: ratio precise on / off (median of %d paired rounds): RTPT %.2f, RTPS %.2f, MVMVA %.2f "
                    "(target >= 0.77)\n",
                    kRounds, ratio[0], ratio[1], ratio[2]);
        for (int c = 0; c < kCommands; ++c) {
            if (r.ratios[c].empty()) continue;
            const auto [lo, hi] = std::minmax_element(r.ratios[c].begin(), r.ratios[c].end());
            std::printf("gte:   %s rounds %.2f..%.2f\n", kNames[c], *lo, *hi);
        }
    }
    std::printf("gte: checksum %08X\n", sink);
    return 0;
}
