// Save and load a state of a running session (the BIOS shell after 60 frames): milliseconds per
// operation for the raw in-memory form and for a compressed slot file, against their targets.
#include <cstdio>
#include <filesystem>
#include <string>

#include "machine_fixture.h"

using namespace savestate_test;

namespace {

// Boots a machine, runs it to a steady point and times four state operations through best_ms,
// which keeps the fastest round so that a passing delay on the host does not count. Order matters:
// each save leaves the buffer or file that the load after it reads.
template <typename Fn>
double best_ms(int rounds, Fn fn) {
    double best = 1e9;
    for (int i = 0; i < rounds; ++i) {
        const double t0 = boot_state_mono_ms();
        fn();
        const double dt = boot_state_mono_ms() - t0;
        if (dt < best) best = dt;
    }
    return best;
}

}  // namespace

int main() {
    CPUState cpu{};
    if (!boot_machine(cpu)) {
        std::fprintf(stderr, "the BIOS backend refused the ROM\n");
        return 1;
    }
    run_frames(cpu, 60);
    constexpr int kRounds = 20;
    const std::string path = (std::filesystem::temp_directory_path() / "quenvar_bench_slot.pst").string();
    std::vector<uint8_t> raw, packed;
    const double raw_save = best_ms(kRounds, [&] { raw = raw_snapshot(cpu); });
    // The guest does not run between rounds, so each load puts back the same state over the
    // session it came from.
    const double raw_load = best_ms(kRounds, [&] { boot_state_load_buffer(raw.data(), raw.size(), 0x1234, 0x80010000u, &cpu); });
    const double slot_save = best_ms(kRounds, [&] { boot_state_save(&cpu, 0x1234, 0x80010000u, path.c_str()); });
    const double slot_load = best_ms(kRounds, [&] { boot_state_load(path.c_str(), 0x1234, 0x80010000u, &cpu); });
    // Made outside the timed rounds, only for the byte count printed below.
    packed = compressed_snapshot(cpu);
    std::remove(path.c_str());
    std::printf("savestate raw:        save %.2f ms (target 2, ratio %.2f)  load %.2f ms  %zu bytes\n", raw_save,
                raw_save / 2.0, raw_load, raw.size());
    // A slot save of 10 ms against the target of 20 prints ratio 0.50; below 1 meets it.
    std::printf("savestate compressed: save %.2f ms (target 20, ratio %.2f)  load %.2f ms  %zu bytes\n", slot_save,
                slot_save / 20.0, slot_load, packed.size());
    return 0;
}
