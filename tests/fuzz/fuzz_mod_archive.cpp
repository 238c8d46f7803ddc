// A ZIP archive handed to the installer, and the same bytes as a raw deflate stream: bad input must end
// in one error text, never a crash, a hang, a file outside the mods root or a staging folder left behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "mod_system/archive/deflate_inflate.h"
#include "mod_system/packages/mod_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace fs = std::filesystem;
    std::vector<uint8_t> out;
    if (QuenvarV4::inflate_raw(data, size, 1 << 20, out) && out.size() > (1u << 20))
        fuzz_support::fail("mod_archive", "inflated past the declared size");

    const fs::path work = fuzz_support::scratch() / "work";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work / "mods");
    const fs::path zip = work / "mod.zip";
    std::ofstream(zip, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    QuenvarV4::ModPackageManager m(work / "mods");
    std::string id, version, error;
    const bool ok = m.install_archive(zip, &id, &version, &error);
    if (!ok && error.empty()) fuzz_support::fail("mod_archive", "a refused archive without a message");
    if (ok && (!m.catalog.count(id) || !m.catalog[id].count(version)))
        fuzz_support::fail("mod_archive", "an installed package missing from the catalogue");
    if (fs::exists(work / "mods/.staging") && !fs::is_empty(work / "mods/.staging"))
        fuzz_support::fail("mod_archive", "a staging folder left behind");
    for (const auto& e : fs::directory_iterator(work))
        if (e.path().filename() != "mods" && e.path().filename() != "mod.zip")
            fuzz_support::fail("mod_archive", "a file written outside the mods root");
    return 0;
}
