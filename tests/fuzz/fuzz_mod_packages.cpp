// A package's manifest.toml and the selection state file: bad input must end in one error text, never
// in an escaping exception, a crash or a hang; a manifest that reads resolves into a whole plan; a state
// file that loads must save and load back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mod_system/packages/mod_package.h"

namespace {

// A manifest that reads must resolve into a whole plan or a failed one, for its own game, live or not.
void resolve_read_package(const QuenvarV4::ModPackage& p) {
    QuenvarV4::ModPackageManager m(std::filesystem::path{});
    m.catalog[p.id][p.version] = p;
    m.selections[p.id].enabled = true;
    const std::string game = p.targets.empty() ? std::string() : p.targets[0].game_id;
    const std::string exe = p.targets.empty() ? std::string() : p.targets[0].exe_sha256;
    const std::string disc = p.targets.empty() ? std::string() : p.targets[0].disc_sha256;
    for (const bool live : {false, true}) {
        const QuenvarV4::ModResolution plan = m.resolve(game, exe, disc, live);
        if (plan.ok != plan.errors.empty()) fuzz_support::fail("mod_packages", "a plan's ok and errors disagree");
        if (plan.ok ? plan.fingerprint.size() != 64 || plan.derived_discs.size() > 1
                    : !plan.fingerprint.empty() || !plan.writes.empty() || !plan.overlays.empty() ||
                          !plan.plugins.empty() || !plan.resources.empty() || !plan.packages.empty())
            fuzz_support::fail("mod_packages", "a resolved plan is not whole");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const fs::path package = fuzz_support::scratch() / "installed/pkg/1.0.0";
    fs::create_directories(package);
    std::ofstream(package / "manifest.toml", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    QuenvarV4::ModPackage p;
    std::string error;
    if (!QuenvarV4::ModPackageManager::read_manifest(package / "manifest.toml", p, &error) && error.empty())
        fuzz_support::fail("mod_packages", "a refused manifest without a message");
    if (error.empty()) resolve_read_package(p);

    const fs::path root = fuzz_support::scratch() / "root";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    std::ofstream(root / "state.toml", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    QuenvarV4::ModPackageManager m(root);
    if (!m.load_state(&error)) return 0;
    if (!m.save_state(&error)) fuzz_support::fail("mod_packages", "a loaded state did not save");
    QuenvarV4::ModPackageManager back(root);
    if (!back.load_state(&error)) fuzz_support::fail("mod_packages", "a saved state did not load");
    if (back.shared_sources != m.shared_sources || back.selections.size() != m.selections.size())
        fuzz_support::fail("mod_packages", "a saved state loaded differently");
    for (const auto& [id, sel] : m.selections) {
        const QuenvarV4::ModSelection& b = back.selections[id];
        if (b.enabled != sel.enabled || b.version != sel.version || b.values != sel.values ||
            b.features.size() != sel.features.size())
            fuzz_support::fail("mod_packages", "a saved package selection loaded differently");
        for (const auto& [fid, fsel] : sel.features) {
            const QuenvarV4::ModFeatureSelection& bf = b.features.at(fid);
            if (bf.enabled != fsel.enabled || bf.values != fsel.values || bf.resources != fsel.resources)
                fuzz_support::fail("mod_packages", "a saved feature selection loaded differently");
        }
    }
    return 0;
}
