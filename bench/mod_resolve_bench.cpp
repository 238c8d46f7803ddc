// Resolving a selection of 40 feature-style packages with 2,000 guarded writes and 200 file overlays
// of 2 KiB (with their reads and SHA-256 checks) and a plugin each, as the launcher does after every
// change. Prints ms per resolve and its ratio to the 20 ms target (at most 1 meets it).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "mod_system/packages/mod_package.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/plugins/mod_plugin_registry.h"

namespace fs = std::filesystem;
using namespace QuenvarV4;

namespace {

constexpr int kPackages = 40, kWritesEach = 50, kOverlaysEach = 5, kRuns = 50;
constexpr double kTargetMs = 20.0;
// A made-up disc digest with the 64 digits of a SHA-256. The manifests and the resolve calls share
// it so that the packages' target matches the disc.
const std::string kDisc(64, 'd');

// An empty function to register: the benchmark needs the plugin ids to be known, not any work done
// by them.
void bench_plugin() {}

std::string hex8(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Lays the packages out directly as installed/<id>/1.0.0 under root, without going through an
// install; scan in main then has to find all of them. The fixed seed makes the payloads the same
// on every run.
void write_catalogue(const fs::path& root) {
    std::mt19937 rng(66);
    for (int p = 0; p < kPackages; ++p) {
        const std::string id = "bench" + std::to_string(p);
        const fs::path dir = root / "installed" / id / "1.0.0";
        fs::create_directories(dir);
        std::string m = "format_version = 10\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"B\"\n"
                        "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n"
                        "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n"
                        "[[plugin]]\nfeature = \"f\"\nid = \"bench.plugin" + std::to_string(p) + "\"\n";
        for (int w = 0; w < kWritesEach; ++w) {
            // Every write gets its own 8-byte slot across all packages, matching the 8 bytes of
            // expected and replace, so no two overlap. Package 1, write 2 is slot 52: 0x80010000 +
            // 416 = 0x800101A0.
            const uint32_t address = 0x80010000u + uint32_t(p * kWritesEach + w) * 8;
            m += "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + hex8(address) +
                 "\nexpected = \"0011223344556677\"\nreplace = \"00112233445566" + (w % 2 ? "88" : "99") + "\"\n";
        }
        for (int o = 0; o < kOverlaysEach; ++o) {
            std::string payload(2048, '\0');
            for (char& c : payload) c = char(rng());
            const std::string name = "o" + std::to_string(o) + ".bin";
            std::ofstream(dir / name, std::ios::binary) << payload;
            // Offsets step by 4096 for 2048-byte payloads, so overlays never touch each other. The
            // digest is taken from the same string that was written to the file, and has to change
            // with it.
            m += "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = " +
                 std::to_string((p * kOverlaysEach + o) * 4096) + "\nfile = \"" + name + "\"\nsha256 = \"" +
                 fingerprint_text(payload) + "\"\n";
        }
        std::ofstream(dir / "manifest.toml") << m;
    }
}

}  // namespace

int main() {
    // The ids must equal those written into the manifests, bench.plugin0 to bench.plugin39.
    for (int p = 0; p < kPackages; ++p) mod_register_activation_plugin("bench.plugin" + std::to_string(p), bench_plugin);
    const fs::path root = fs::temp_directory_path() / ("quenvar-bench-resolve-" + std::to_string(getpid()));
    write_catalogue(root);
    ModPackageManager manager(root);
    std::string error;
    if (!manager.scan(&error) || !manager.scan_problems.empty()) {
        std::fprintf(stderr, "scan failed: %s\n", manager.scan_problems.empty() ? error.c_str() : manager.scan_problems[0].c_str());
        return 1;
    }
    ModResolution plan = manager.resolve("BENCH", "", kDisc, true);  // warm the page cache
    // Requires the full 2,000 writes and 200 overlays before timing, since a plan that dropped
    // packages would resolve faster and give a meaningless figure.
    if (!plan.ok || plan.writes.size() != size_t(kPackages * kWritesEach) ||
        plan.overlays.size() != size_t(kPackages * kOverlaysEach)) {
        std::fprintf(stderr, "unexpected plan: %s\n", plan.errors.empty() ? "wrong sizes" : plan.errors[0].c_str());
        return 1;
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Each run assigns over the previous plan, so releasing the old one is part of the measured
    // time.
    for (int i = 0; i < kRuns; ++i) plan = manager.resolve("BENCH", "", kDisc, true);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kRuns;
    std::printf("mod resolve: %d packages, %zu writes, %zu overlays: %.2f ms per resolve\n", kPackages,
                plan.writes.size(), plan.overlays.size(), ms);
    // Lower is better here: 10 ms per resolve gives 0.50. The exit code stays 0 even when the
    // target is missed.
    std::printf("ratio to the %.0f ms target: %.2f (at most 1 meets it)\n", kTargetMs, ms / kTargetMs);
    fs::remove_all(root);
    return 0;
}
