// Launcher verification callbacks: disc, memory card and BIOS checks without message boxes.
#include "host/session/launcher/verify.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

#include "cdrom/disc/disc_identity.h"
#include "common/checksum.h"
#include "core/bios/backend.h"
#include "core/bios/modules.h"
#include "host/session/media/bios_resolve.h"
#include "host/session/media/disc_resolve.h"
#include "host/session/startup/runtime_dir.h"
#include "sio/memcard.h"

namespace fs = std::filesystem;

namespace QuenvarV4 {

namespace {

// 512 KiB, the one image size ae_bios_verify accepts.
constexpr uint64_t kBiosBytes = 524288;

// Overwritten by each disc check that gets a usable path and read through launcher_disc_path().
std::string s_launcher_disc;
std::string s_session_disc_fp;
bool s_session_disc_netplay_ok = false;

}  // namespace

// One instance for the whole process, built on the first call. The stage writes it and the C
// callbacks read it, as they have no parameter to carry it.
LauncherVerifyContext& launcher_verify_context() {
    static LauncherVerifyContext ctx;
    return ctx;
}

// Empty until the first disc check. The reference follows the live string, so a caller that needs
// the path past the next check must copy it.
const std::string& launcher_disc_path() { return s_launcher_disc; }

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

const char* psx_expected_bios_label(void) {
    // Static, so the returned pointer stays valid after the call.
    static const std::string label = "SCPH1001.BIN";
    return label.c_str();
}

int ae_disc_verify(const char* path, TessorLauncherCDiscVerify* result) {
    // Returns before touching the record, so the caller's old contents remain when 0 comes back.
    if (!path || !path[0] || !result) return 0;
    // Stored before the disc is examined, so a disc that fails the check is remembered too.
    s_launcher_disc = path;
    *result = TessorLauncherCDiscVerify{};
    const LauncherVerifyContext& ctx = launcher_verify_context();
    const std::string expected = expected_serial_for_disc(path, ctx.expected_serial);
    const DiscIdentity id = identify_disc(path, expected, ctx.expected_crc, ctx.has_crc, ctx.has_crc, nullptr);
    // Without a serial read from the disc the expected one is shown, so this text alone does not
    // prove a match; the verdict does that.
    std::snprintf(result->serial, sizeof result->serial, "%s", !id.serial.empty() ? id.serial.c_str() : expected.c_str());
    // A disc that carries the game's serial but no region of its own is the game's: its region is
    // the one the game description gives.
    const bool the_games = !expected.empty() && id.serial_match;
    // For example, a disc with a matching serial and no region shows the region from the context,
    // while an unknown disc without a region shows an empty one.
    const std::string& region = id.region.empty() && the_games ? ctx.expected_region : id.region;
    std::snprintf(result->region, sizeof result->region, "%s", region.c_str());
    result->identified = id.iso9660 ? 1 : 0;
    // Says the record was filled, not that the disc was accepted.
    result->valid = 1;
    s_session_disc_fp.clear();
    s_session_disc_netplay_ok = false;
    // The order ranks the findings: an unreadable disc or a wrong serial fails outright, and only
    // then does the CRC count. A matching serial with a different CRC gives a warning, not a
    // failure. If no CRC is expected or none was computed, that step is passed over.
    if (!id.opened || !id.iso9660)
        result->verdict = LAUNCHER_DISC_FAILED;
    else if (!expected.empty() && !id.serial_match)
        result->verdict = LAUNCHER_DISC_FAILED;
    else if (ctx.has_crc && id.crc_computed && id.crc32 != ctx.expected_crc)
        result->verdict = LAUNCHER_DISC_VERIFIED_WARNINGS;
    else
        result->verdict = LAUNCHER_DISC_VERIFIED;
    return 1;
}

int ae_memcard_inspect(const char* path, TessorLauncherCMemcard* result) {
    if (!path || !path[0] || !result) return 0;
    MemcardSummary summary{};
    // A card that cannot be summarised returns 0 and leaves the caller's record as it was.
    if (memcard_summary_path(path, &summary) != 0) return 0;
    *result = TessorLauncherCMemcard{};
    result->valid = summary.valid;
    result->used_blocks = summary.blocks_used;
    // The copy below takes its length from the destination, so both arrays must have the same
    // number of entries; a mismatch stops the build.
    static_assert(LAUNCHER_MEMCARD_BLOCKS == MEMCARD_DIR_ENTRIES);
    std::memcpy(result->block_used, summary.entry_in_use, sizeof result->block_used);
    return 1;
}

int ae_bios_verify(const char* path, TessorLauncherCBiosVerify* result) {
    // This is the only case that returns 0. Every later path returns 1, even for a rejected BIOS:
    // ok, needs_build, crc_differs and the message carry the outcome, and ok stays 0 unless a
    // branch sets it.
    if (!result) return 0;
    *result = TessorLauncherCBiosVerify{};
    char* msg = result->message;
    const size_t cap = sizeof result->message;
    const LauncherVerifyContext& ctx = launcher_verify_context();
    // The launcher calls this through a C interface, so exceptions from path handling or
    // allocation are turned into a message here.
    try {
        if (!path || !path[0]) {
            // An empty field is accepted when the bundled BIOS is allowed and either present or
            // still to be generated, which an empty registry indicates.
            if (ctx.openbios_allowed && psx_bios_bundled()) {
                result->ok = 1;
                std::snprintf(msg, cap, "Using bundled Quenvar BIOS.");
            } else if (ctx.openbios_allowed && psx_bios_registry_seeded_count() == 0) {
                result->ok = 1;
                std::snprintf(msg, cap,
                              "Quenvar BIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses build-release/ "
                              "after rebuild.",
                              psx_expected_bios_label());
            } else {
                std::snprintf(msg, cap, "PlayStation BIOS required (%s).", psx_expected_bios_label());
            }
            return 1;
        }
        const fs::path runtime = exe_dir_from_argv(ctx.argv0.c_str());
        const std::string runtime_s = runtime.string();
        const bool modules = psx_bios_module_supported(runtime_s.c_str()) != 0;
        // No file could be accepted in this combination, so the answer is given before the path is
        // looked at.
        if (!modules && psx_bios_registry_seeded_count() > 0 && !psx_bios_has_selectable()) {
            std::snprintf(msg, cap,
                          "This build runs its bundled Quenvar BIOS only; a retail BIOS cannot be selected. Clear the BIOS "
                          "field to play.");
            return 1;
        }
        std::string resolved = resolve_bios_path(path, runtime).string();
        // Falls back to the path as typed, so the file test below still has something to check.
        if (resolved.empty()) resolved = path;
        std::error_code ec;
        std::ifstream f;
        // The error code overload reports a bad path without throwing. Opening at the end lets
        // tellg() give the file size.
        if (fs::is_regular_file(resolved, ec)) f.open(resolved, std::ios::binary | std::ios::ate);
        if (!f.is_open() || !f) {
            std::snprintf(msg, cap, "BIOS file not found.");
            return 1;
        }
        const long long size = static_cast<long long>(f.tellg());
        // A failed tellg() gives -1, which becomes a huge unsigned number and is refused here as
        // well.
        if (uint64_t(size) != kBiosBytes) {
            std::snprintf(msg, cap, "BIOS must be exactly %lld bytes (got %lld). Use %s.", static_cast<long long>(kBiosBytes),
                          size, psx_expected_bios_label());
            return 1;
        }
        std::vector<char> bytes(kBiosBytes);
        // The stream still stands at the end from the size query, so reading has to start over
        // from 0.
        f.seekg(0);
        if (!f.read(bytes.data(), std::streamsize(bytes.size()))) {
            std::snprintf(msg, cap, "Failed to read BIOS file.");
            return 1;
        }
        const uint32_t crc = crc32_compute(bytes.data(), bytes.size());
        // The CRC is compared with the first known image only. A difference is noted but does not
        // reject the file; the steps below decide that.
        const uint32_t expected = psx_known_bios_images[0].crc32;
        if (crc == expected) {
            std::snprintf(msg, cap, "%s (CRC OK).", psx_expected_bios_label());
        } else {
            result->crc_differs = 1;
            std::snprintf(msg, cap, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001", expected);
        }
        // With an empty registry any image of the right size passes; otherwise a backend must
        // exist for the file. ok and crc_differs can both be 1 here, and the message about the CRC
        // stays.
        if (psx_bios_registry_seeded_count() == 0 || bios_backend_for_file(resolved.c_str(), nullptr, nullptr)) {
            result->ok = 1;
            return 1;
        }
        // Looked up only when this build supports modules; null leads to the refusal below.
        const char* model = modules ? psx_bios_module_known_id(crc, uint32_t(kBiosBytes)) : nullptr;
        if (model) {
            // The image is a recognised one after all, so the difference noted earlier is
            // withdrawn and its message replaced.
            result->crc_differs = 0;
            // A cached module can be used at once; otherwise ok stays 0 and needs_build asks for
            // the preparation step.
            if (psx_bios_module_is_cached(resolved.c_str(), runtime_s.c_str())) {
                result->ok = 1;
                std::snprintf(msg, cap, "%s (CRC OK, ready).", model);
            } else {
                result->needs_build = 1;
                std::snprintf(msg, cap, "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                              model);
            }
        } else {
            std::snprintf(msg, cap,
                          "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or "
                          "clear the field for Quenvar BIOS.");
        }
    } catch (const std::exception& e) {
        // An exception may carry an empty text, which would leave the message ending in a bare
        // colon.
        if (e.what() && e.what()[0])
            std::snprintf(msg, cap, "BIOS check failed: %s", e.what());
        else
            std::snprintf(msg, cap, "BIOS check failed.");
    }
    return 1;
}

}  // extern "C"
