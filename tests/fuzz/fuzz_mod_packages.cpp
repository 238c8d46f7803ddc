// A package's manifest.toml and the selection state file: bad input must end in one error text, never
// in an escaping exception, a crash or a hang; a state file that loads must save and load back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mod_system/packages/mod_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    const fs::path package = fuzz_support::scratch() / "installed/pkg/1.0.0";
    fs::create_directories(package);
    std::ofstream(package / "manifest.toml", std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    QuenvarV4::ModPackage p;
    std::string error;
    if (!QuenvarV4::ModPackageManager::read_manifest(package / "manifest.toml", p, &error) && error.empty())
        fuzz_support::fail("mod_packages", "a refused manifest without a message");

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
