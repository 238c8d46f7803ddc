// GTE throughput: RTPT and MVMVA through the CPU interface, as translated code runs them.
// Prints commands per second and the ratio of RTPS-equivalents per second (RTPT = 3) to the target,
// then the same with precise geometry tracking on, and the ratios of on to off.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

// The best of five timed runs: on a shared machine the fastest run is the one least disturbed by
// other work, which is what "one core" means here.
template <typename Body>
double per_second(Body body, uint64_t iterations) {
    double best = 0;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        body(iterations);
        const auto t1 = std::chrono::steady_clock::now();
        const double rate = static_cast<double>(iterations) / std::chrono::duration<double>(t1 - t0).count();
        if (rate > best) best = rate;
    }
    return best;
}

struct Rates {
    double rtpt, rtps, mvmva;
};

Rates measure(CPUState& cpu, uint64_t kIterations, uint32_t& sink) {
    Rates r{};
    r.rtpt = per_second([&](uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t k = static_cast<uint32_t>(i) & 0x3FF;
            cpu.gte_data[0] = (k << 16) | (0x3FF - k);          // vertices move every command
            cpu.gte_data[2] = ((k ^ 0x155) << 16) | k;
            cpu.gte_data[4] = (k << 17) | (k >> 1);
            gte_execute(&cpu, kRtpt);
            sink += cpu.gte_data[14];
        }
    }, kIterations);

    r.rtps = per_second([&](uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            const uint32_t k = static_cast<uint32_t>(i) & 0x3FF;
            cpu.gte_data[0] = (k << 16) | (0x3FF - k);
            gte_execute(&cpu, kRtps);
            sink += cpu.gte_data[14];
        }
    }, kIterations);

    r.mvmva = per_second([&](uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            cpu.gte_data[0] = static_cast<uint32_t>(i * 0x00010003u);
            gte_execute(&cpu, kMvmva);
            sink += cpu.gte_data[25];
        }
    }, kIterations);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    CPUState cpu;
    setup(&cpu);
    uint32_t sink = 0;
    // Optional first argument: iterations per command and run (default 2 million).
    const uint64_t kIterations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2'000'000;

    const Rates off = measure(cpu, kIterations, sink);
    const double rtpt = off.rtpt, rtps = off.rtps, mvmva = off.mvmva;
    const double rtps_equivalent = rtpt * 3.0;
    std::printf("gte: RTPT %.1f M/s (%.1f M RTPS-equivalent/s), RTPS %.1f M/s, MVMVA %.1f M/s\n", rtpt / 1e6,
                rtps_equivalent / 1e6, rtps / 1e6, mvmva / 1e6);
    std::printf("gte: ratio RTPS-equivalent / target (50 M/s) = %.2f\n", rtps_equivalent / kTargetRtpsPerSecond);
    std::printf("gte: ratio RTPS / target (50 M/s) = %.2f\n", rtps / kTargetRtpsPerSecond);
    std::printf("gte: ratio MVMVA / target (50 M/s) = %.2f\n", mvmva / kTargetRtpsPerSecond);

    if (pgxp_set_enabled(1)) {
        const Rates on = measure(cpu, kIterations, sink);
        pgxp_set_enabled(0);
        std::printf("gte: precise geometry on: RTPT %.1f M/s, RTPS %.1f M/s, MVMVA %.1f M/s\n", on.rtpt / 1e6,
                    on.rtps / 1e6, on.mvmva / 1e6);
        std::printf("gte: ratio precise on / off: RTPT %.2f, RTPS %.2f, MVMVA %.2f (target >= 0.77)\n",
                    on.rtpt / off.rtpt, on.rtps / off.rtps, on.mvmva / off.mvmva);
    }
    std::printf("gte: checksum %08X\n", sink);
    return 0;
}
