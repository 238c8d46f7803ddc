// BIOS discovery, resolution, identification and validation.
#include "host/session/media/bios_resolve.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/checksum.h"
#include "core/bios/backend.h"
#include "core/bios/modules.h"
#include "host/host_message.h"
#include "host/session/startup/runtime_dir.h"

namespace fs = std::filesystem;

namespace QuenvarV4 {
bool bios_name_matches(const fs::path& file, const std::string& token);
}

namespace {

// Tried in this order at each folder level by discover_retail_bios_near. The first accepted file
// ends that search, so moving an entry changes which of two images wins.
const char* const kSubdirs[] = {"bios", "", "system", "firmware", "quenvar/bios", "quenvar-v4/bios"};
// Candidates are opened by exact name, so a case-sensitive file system needs both spellings.
const char* const kRetailNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};

// The error_code overload turns a failed query, such as a folder without access, into false
// instead of an exception.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool path_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

fs::path absolute_or_self(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// An empty folder counts as no module support, which leaves only the registered backends.
bool modules_supported(const fs::path& folder) {
    return !folder.empty() && psx_bios_module_supported(folder.string().c_str());
}

// The lookup takes a 32-bit size. Without the range check the cast would wrap: 0x100080000 bytes
// would be looked up as 0x80000.
const char* known_module_id(uint32_t crc, uint64_t size) {
    if (size > 0xFFFFFFFFull) return nullptr;
    return psx_bios_module_known_id(crc, uint32_t(size));
}

// The cast matters: std::tolower is undefined for a negative char, which bytes above 0x7F become
// where char is signed.
std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A same-model image in folder, in listing order.
fs::path find_matching_in(const fs::path& folder, const std::string& token) {
    // A folder that is missing or cannot be listed gives an empty path, the same answer as no
    // match. Listing order is up to the file system, so which of two matching files is returned is
    // not fixed.
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (const fs::directory_entry& e : it) {
        std::error_code fec;
        if (e.is_regular_file(fec) && QuenvarV4::bios_name_matches(e.path(), token)) return e.path();
    }
    return {};
}

// Whether any image the program can use (a registered backend or a known image built on first use)
// has this size. Everything else is refused from its size, before a byte of it is read.
bool known_bios_size(uint64_t size) {
    const int count = psx_bios_registry_seeded_count();
    for (int i = 0; i < count; ++i) {
        // Registry slots may be null or carry no image, so both are tested before the size is
        // read.
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->size == size) return true;
    }
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.size == size) return true;
    return false;
}

}  // namespace

// The out-values are written in stages: neither for a file that is not regular or does not open,
// the size once the length is known, the CRC only after a complete read. Callers therefore set
// both to 0 first. A null answer with a CRC set means that the file was read but no registered
// backend has it, and the callers below build on that.
extern "C" const PsxBiosBackend* bios_backend_for_file(const char* path, uint32_t* crc_out, uint64_t* size_out) {
    // A folder opens for reading too, with a length that is no length; only regular files are images.
    if (!path || !is_regular(path)) return nullptr;
    // Opened at its end so that tellg gives the length; the seekg below goes back to the start
    // before the read.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) return nullptr;
    const std::streamoff len = f.tellg();
    if (size_out) *size_out = len > 0 ? uint64_t(len) : 0;
    if (len <= 0 || !known_bios_size(uint64_t(len))) return nullptr;  // no image of that size: not read
    std::vector<char> bytes(static_cast<size_t>(len));
    f.seekg(0);
    if (!f.read(bytes.data(), len)) return nullptr;
    const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
    if (crc_out) *crc_out = crc;
    const int count = psx_bios_registry_seeded_count();
    for (int i = 0; i < count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b && b->image && b->image->size == uint64_t(len) && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

namespace QuenvarV4 {

const char* const kBundledBiosRelativePath = "QuenvarBIOS.rom";

// The token is what follows the last dash of the stem, upper-cased: "SCPH-1001.BIN" gives "1001",
// while "scph1001.bin" has no dash and gives "SCPH1001". These two do not match each other. A stem
// that ends in a dash gives an empty token.
std::string bios_model_token(const fs::path& path) {
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    for (char& c : stem) c = char(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

// The token is compared as it stands, so it must already be upper-cased, as bios_model_token
// answers it. An empty token is refused, otherwise it would match any image whose stem ends in a
// dash.
bool bios_name_matches(const fs::path& file, const std::string& token) {
    if (token.empty()) return false;
    const std::string ext = lower(file.extension().string());
    if (ext != ".bin" && ext != ".rom") return false;
    return bios_model_token(file) == token;
}

// Answers the input unchanged both when it names an existing file and when nothing matches, so a
// result that differs from the input means a same-model file was found. A folder at that path does
// not count as a hit and leads on to the search.
fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    std::error_code ec;
    if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return path;
    const std::string token = bios_model_token(path);
    fs::path folder = path.parent_path();
    // A bare file name has an empty parent, which cannot be listed; "." searches the current
    // directory.
    if (folder.empty()) folder = ".";
    for (const fs::path& dir : {folder, folder / "bios"}) {
        fs::path hit = find_matching_in(dir, token);
        if (!hit.empty()) return hit;
    }
    return path;
}

// Goes from the most literal reading to the loosest: the path itself, a same-model file beside it,
// the path under runtime_dir or a folder above, a same-model file on that same walk, then the path
// below a quenvar-v4 folder. When all fail the input comes back, so the caller must still check
// that the result exists.
fs::path resolve_bios_path(const fs::path& path, const fs::path& runtime_dir) {
    if (path.empty()) return {};
    if (path_exists(path)) return absolute_or_self(path);
    fs::path rom = resolve_bios_rom(path);
    if (rom != path) return absolute_or_self(rom);
    // A rooted path cannot be moved under another folder: joining it to a base would drop the
    // base's own folders, and each step of the walk would test the same place.
    if (path.has_root_directory()) return path;
    if (fs::path up = find_upward(runtime_dir, path); !up.empty()) return up / path;
    fs::path base = absolute_or_self(runtime_dir);
    while (!base.empty()) {
        const fs::path candidate = base / path;
        fs::path found = resolve_bios_rom(candidate);
        if (found != candidate && path_exists(found)) return found;
        // The root is its own parent, so without this test the walk would never end.
        if (!base.has_parent_path() || base.parent_path() == base) break;
        base = base.parent_path();
    }
    if (fs::path up = find_upward(runtime_dir, fs::path("quenvar-v4") / path); !up.empty())
        return up / "quenvar-v4" / path;
    return path;
}

// Walks from runtime_dir up to the root and answers the first accepted image, or an empty path. A
// matching name is not enough: size and CRC decide.
fs::path discover_retail_bios_near(const fs::path& runtime_dir) {
    if (runtime_dir.empty()) return {};
    const PsxKnownBiosImage& reference = psx_known_bios_images[0];
    fs::path base = absolute_or_self(runtime_dir);
    for (;;) {
        for (const char* sub : kSubdirs) {
            const fs::path folder = sub[0] ? base / sub : base;
            for (const char* name : kRetailNames) {
                const fs::path candidate = folder / name;
                if (!is_regular(candidate)) continue;
                bool accepted = false;
                // With no registered backend the lookup can only answer null, so its result is
                // ignored and the CRC it stores is compared with the first known image. The CRC
                // stays 0 if the file could not be read.
                if (psx_bios_registry_seeded_count() == 0) {
                    std::error_code ec;
                    if (fs::file_size(candidate, ec) == reference.size && !ec) {
                        uint32_t crc = 0;
                        bios_backend_for_file(candidate.string().c_str(), &crc, nullptr);
                        accepted = crc == reference.crc32;
                    }
                } else {
                    uint32_t crc = 0;
                    uint64_t size = 0;
                    const PsxBiosBackend* b = bios_backend_for_file(candidate.string().c_str(), &crc, &size);
                    if (b) {
                        // The build's own image stored under a retail name has a backend too, but
                        // is no retail image.
                        accepted = !b->image->bundled;
                    } else {
                        // Module support is asked of runtime_dir, not of the folder that holds the
                        // candidate.
                        accepted = modules_supported(runtime_dir) && known_module_id(crc, size) != nullptr;
                    }
                }
                if (accepted) {
                    std::error_code ec;
                    // Resolves links and dot segments; if that fails, the plain absolute path is
                    // used.
                    fs::path canonical = fs::weakly_canonical(candidate, ec);
                    return ec ? absolute_or_self(candidate) : canonical;
                }
            }
        }
        if (!base.has_parent_path() || base.parent_path() == base) break;
        base = base.parent_path();
    }
    return {};
}

// Lists the registered images except bundled ones, then the known images that can be built when
// module_dir supports it. Sizes are in units of 1024 bytes, so 524288 bytes shows as 512 KB.
std::string bios_accepted_images(const fs::path& module_dir) {
    std::string list;
    auto add = [&](const std::string& entry) {
        if (!list.empty()) list += ", ";
        list += entry;
    };
    const int count = psx_bios_registry_seeded_count();
    for (int i = 0; i < count; ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (!b || !b->image || b->image->bundled) continue;
        add(fmt::format("{} ({} KB)", b->image->image_id ? b->image->image_id : "?", b->image->size / 1024));
    }
    if (modules_supported(module_dir)) {
        // A model id that already occurs in the list text is not added again, so an image compiled
        // in is not also offered as built on first use.
        for (const PsxKnownBiosImage& k : psx_known_bios_images)
            if (list.find(k.model_id) == std::string::npos) add(fmt::format("{} ({} KB, built on first use)", k.model_id, k.size / 1024));
    }
    return list.empty() ? "(this build ships its own BIOS)" : list;
}

std::string bios_refusal_text(uint64_t size, uint32_t crc, const fs::path& module_dir, const char* own_only_id) {
    // A file of no image's size was not read, so it has no CRC to show.
    const bool sized = known_bios_size(size);
    const std::string what = sized ? fmt::format("{} bytes, CRC32 {:08X}", size, crc) : fmt::format("{} bytes", size);
    if (own_only_id) return fmt::format("this build runs only its own BIOS ({}), and this file ({}) is not it", own_only_id, what);
    if (!sized)
        return fmt::format("no BIOS image this build runs has its size ({}); this build accepts: {}", what,
                           bios_accepted_images(module_dir));
    return fmt::format("it is not an image this build was compiled from ({}); this build accepts: {}", what,
                       bios_accepted_images(module_dir));
}

// Tries a registered backend, then a module for a known image, then refuses. The size and CRC
// stored by the failed first lookup feed both later steps. Finding a backend is not enough: true
// is answered only after psx_bios_activate succeeds.
bool validate_bios_for_launch(const fs::path& path, const fs::path& module_dir, std::string* refused) {
    uint32_t crc = 0;
    uint64_t size = 0;
    const std::string p = path.string();
    if (const PsxBiosBackend* b = bios_backend_for_file(p.c_str(), &crc, &size)) {
        if (psx_bios_activate(b)) return true;
        if (refused) *refused = "its backend could not be activated";
        return false;
    }
    if (modules_supported(module_dir)) {
        if (const char* model = known_module_id(crc, size)) {
            const std::string folder = module_dir.string();
            // Shown only when a build lies ahead, so later launches with a cached module go
            // straight on. This notice also appears when refused is given.
            if (!psx_bios_module_is_cached(p.c_str(), folder.c_str()))
                host_message(HostMessageKind::information, "Preparing your BIOS",
                             std::string(model) +
                                 " is not part of this build, so it will be compiled from your own image now. This happens "
                                 "once and can take a minute; the game starts when it finishes.");
            // Zeroed so that it reads as an empty string if the call leaves no message.
            char error[256] = {0};
            const PsxBiosBackend* b = psx_bios_module_acquire(p.c_str(), folder.c_str(), 1, error, sizeof error);
            if (b) {
                if (psx_bios_activate(b)) return true;
                if (refused) *refused = "its backend could not be activated";
                return false;
            }
            if (refused) {
                *refused = std::string("no backend could be built for it: ") + error;
                return false;
            }
            host_message(HostMessageKind::warning, "BIOS Not Prepared",
                         std::string("Could not build a backend for this BIOS: ") + error +
                             "\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled Quenvar BIOS.");
            return false;
        }
    }
    if (refused) {
        *refused = bios_refusal_text(size, crc, module_dir);
        return false;
    }
    // snprintf cuts a long list of images to fit and still terminates the text.
    char text[512];
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build accepts: "
                  "%s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc, bios_accepted_images(module_dir).c_str());
    host_message(HostMessageKind::warning, "BIOS Mismatch", text);
    return false;
}

}  // namespace QuenvarV4
