// The demo game from its disc, headless and unpaced, without mods and then with a committed plan of
// 200 guarded disc writes (each puts back the bytes it guards, so the pictures stay the same) and 10
// function-entry hooks: prints the thread CPU time of both runs and their ratio (target below 1.02).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "cdrom/disc/iso_reader.h"
#include "demo_session.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"

using namespace QuenvarV4;

namespace {

// An empty body keeps the hook's own work out of the ratio, which then shows the cost of having
// hooks registered.
void count_entry(CPUState*, uint32_t) {}

// Only the last frame is hashed, so hash[0] in the outcome is the picture main compares.
demo_session::Outcome run(int frames) {
    demo_session::Script s;
    s.disc = QUENVAR_DEMO_CUE;
    s.pad = demo_session::play_pad(frames);
    s.shots = {frames};
    return demo_session::run(s);
}

// Builds the plan from the disc itself. A disc that does not open gives a plan without writes and
// an unreadable sector is skipped, so main prints the real number of writes.
ModResolution plan_with_writes() {
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, '0');
    plan.plugins = {{"bench", "hooks", "bench.hooks"}};
    auto reader = std::make_unique<PS1::ISOReader>();
    if (!reader->Open(QUENVAR_DEMO_CUE)) return plan;
    // Sectors 16 to 215 give one write each; a shorter disc gives fewer.
    const uint32_t sectors = std::min<uint32_t>(reader->GetSectorCount(), 16 + 200);
    uint8_t user[2048];
    for (uint32_t lba = 16; lba < sectors; ++lba) {
        if (!reader->ReadSector(lba, user)) continue;
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        // The address counts user data only, 2048 bytes a sector: sector 16 gives 16 * 2048 + 64 =
        // 32832. The guard is the four bytes found there.
        w.address = uint64_t(lba) * 2048 + 64;
        w.expected.assign(user + 64, user + 68);
        w.replace = w.expected;
        plan.writes.push_back(w);
    }
    return plan;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 900;
    if (frames <= 0) return 2;
    // The id has to match the one in the plan's plugin entry. The ten addresses run from
    // 0x80180000 to 0x80180240 in steps of 0x40.
    for (uint32_t i = 0; i < 10; ++i) mod_register_function_entry_plugin("bench.hooks", 0x80180000u + i * 0x40, count_entry);
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "quenvar-bench-mods";
    std::string error;
    if (!mod_runtime_initialize(root, "QNVR-00001", 0, "", &error)) {
        std::fprintf(stderr, "bench_demo_mods: %s\n", error.c_str());
        return 1;
    }
    const ModResolution plan = plan_with_writes();
    // The lambda holds plan by reference and hands out a copy at each call, so plan must outlive
    // every commit below.
    mod_runtime_set_resolver_for_tests([&](const ModPackageManager&, const std::string&, const std::string&,
                                           const std::string&, bool) { return plan; });
    // Alternate the two, best of three each, so that neither gains from running second.
    double plain_best = 1e9, modded_best = 1e9;
    bool same = true;
    uint32_t hooks = 0;
    for (int round = 0; round < 3; ++round) {
        // From the second round on, the plan committed in the round before is still in place, and
        // the plain run has to start without it.
        mod_runtime_clear_for_netplay(nullptr);
        const demo_session::Outcome plain = run(frames);
        if (!mod_runtime_commit(QUENVAR_DEMO_CUE, &error, false)) {
            std::fprintf(stderr, "bench_demo_mods: %s\n", error.c_str());
            return 1;
        }
        // Plugins and disc patches are switched on after the commit and before the run, so that
        // the second session is the one that carries their cost.
        mod_runtime_activate_plugins();
        mod_runtime_enable_disc_patches();
        hooks = g_psx_mod_function_entry_hooks;
        const demo_session::Outcome modded = run(frames);
        if (!plain.ran || !modded.ran) {
            std::fprintf(stderr, "bench_demo_mods: the game did not run to frame %d\n", frames);
            return 1;
        }
        // The smallest time is the one least disturbed by other load, and each side keeps its own,
        // so the two may come from different rounds.
        plain_best = std::min(plain_best, plain.cpu_seconds);
        modded_best = std::min(modded_best, modded.cpu_seconds);
        // One differing round is enough to clear this for good, and the exit code follows it; the
        // time ratio is only printed.
        same = same && plain.hash[0] == modded.hash[0];
    }
    std::filesystem::remove_all(root);
    std::printf("demo game, %d frames, best of 3: without mods %.3f s, with %zu disc writes and %u hooks %.3f s "
                "(thread CPU)\n",
                frames, plain_best, plan.writes.size(), hooks, modded_best);
    // For example, 3.00 s without mods and 3.03 s with them print 1.010, within the target.
    std::printf("with mods / without: %.3f (target below 1.020)\n", modded_best / plain_best);
    std::printf("last picture %s\n", same ? "the same with and without" : "DIFFERS with mods");
    return same ? 0 : 1;
}
