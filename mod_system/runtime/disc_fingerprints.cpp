// Fingerprints of local files for plan matching: whole images (CHD sector by sector), stock byte
// ranges addressed in raw or user-data geometry, and the raw file behind a cue sheet.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>

#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/iso_reader.h"
#include "common/checksum.h"
#include "launcher/setup/codegen_host.h"
#include "mod_system/runtime/runtime_state.h"

namespace QuenvarV4 {

namespace {

// Computes SHA-256 digests, as lower-case hex, of whole disc images and of byte ranges within
// them. Both public hash functions split on the container: a CHD is decoded through ISOReader,
// other images are read as plain files. Whole-image hashing finds its file with resolve_disc_path,
// while range hashing uses raw_image_path to follow a cue sheet. sha256_file reports through the
// caller's error pointer, but stock_range_fingerprint writes to the shared state().error.
std::string digest_hex(const uint8_t digest[32]) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

bool is_chd(const std::filesystem::path& path) { return path_has_extension_ci(path, ".chd"); }

// Returns false so that a caller can record the message and leave in one statement; a null error
// drops the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

bool sha256_file(const std::filesystem::path& path, std::string& out, std::string* error) {
    // Cleared first, so a failure leaves out empty. An empty path is a success with an empty
    // fingerprint, and callers must tell that apart from a real hash.
    out.clear();
    if (path.empty()) return true;
    const DiscPathResolution resolved = resolve_disc_path(path.string());
    const std::string mount = resolved.mount_path.empty() ? path.string() : resolved.mount_path;
    // Falls back in steps: the resolved data file, else the mount path, else the path as given.
    const std::string data = resolved.data_file.empty() ? mount : resolved.data_file;
    uint8_t digest[32];
    if (is_chd(mount)) {
        auto reader = std::make_unique<PS1::ISOReader>();
        if (!reader->Open(mount)) return fail(error, "cannot decode image fingerprint: " + mount);
        PsxSha256Context ctx;
        psx_sha256_init(&ctx);
        uint8_t sector[kRawSectorSize];
        const uint32_t count = reader->GetSectorCount();
        // The digest covers the decoded raw sectors, not the bytes of the CHD file, so it does not
        // depend on how the container was compressed.
        for (uint32_t lba = 0; lba < count; ++lba) {
            if (!reader->ReadRawSector(lba, sector)) return fail(error, "cannot finish decoding image fingerprint: " + mount);
            psx_sha256_update(&ctx, sector, sizeof sector);
        }
        psx_sha256_final(&ctx, digest);
    } else {
        const int status = psx_sha256_file(data.c_str(), digest);
        if (status == 1) return fail(error, "cannot fingerprint image: " + data);
        if (status != 0) return fail(error, "cannot finish fingerprinting image: " + data);
    }
    out = digest_hex(digest);
    return true;
}

std::filesystem::path raw_image_path(const std::filesystem::path& disc_path, std::string& error) {
    // Any other extension is taken to be the image itself and returned without checking that it
    // exists.
    if (!path_has_extension_ci(disc_path, ".cue")) return disc_path;
    std::ifstream cue(disc_path);
    if (!cue) {
        error = "cannot open disc CUE: " + disc_path.string();
        return {};
    }
    std::string line;
    while (std::getline(cue, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i < 4) continue;
        std::string word = line.substr(i, 4);
        // The keyword is matched without regard to case. The cast matters because toupper is
        // undefined for negative char values.
        for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
        if (word != "FILE") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            // A name without its closing quote is skipped and the search goes on with later lines.
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            const size_t end = line.find_first_of(" \t", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
            // A sheet with CRLF line ends leaves '\r' on an unquoted name that ends the line; a
            // quoted name stops before it.
            if (!name.empty() && name.back() == '\r') name.pop_back();
        }
        // The first usable FILE line wins, taken relative to the sheet: /d/game.cue naming "t.bin"
        // gives /d/t.bin. An absolute name replaces the folder.
        return (disc_path.parent_path() / name).lexically_normal();
    }
    error = "disc CUE has no source file: " + disc_path.string();
    return {};
}

bool stock_range_fingerprint(const std::filesystem::path& disc_path, ModPatchTarget target, uint64_t offset,
                             uint64_t length, std::string& out) {
    std::string& error = state().error;
    // Offsets count in the target's own geometry, so the same offset means different bytes for
    // disc_raw and disc_user.
    const uint64_t size_of_sector = target == ModPatchTarget::disc_raw ? kRawSectorSize : kUserSectorSize;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    if (is_chd(disc_path)) {
        auto reader = std::make_unique<PS1::ISOReader>();
        if (!reader->Open(disc_path.string())) return fail(&error, "cannot open stock CHD range: " + disc_path.string());
        uint8_t sector[kRawSectorSize];
        uint64_t position = offset, remaining = length;
        while (remaining > 0) {
            const uint64_t lba = position / size_of_sector, within = position % size_of_sector;
            // Compared as 64-bit before the casts to uint32_t below, so a huge offset is refused
            // and not cut down to a valid sector.
            if (lba >= reader->GetSectorCount()) return fail(&error, "overlay expected range exceeds stock CHD");
            const bool ok = target == ModPatchTarget::disc_raw ? reader->ReadRawSector(uint32_t(lba), sector)
                                                               : reader->ReadSector(uint32_t(lba), sector);
            if (!ok) return fail(&error, "cannot decode stock CHD overlay range");
            // Stops at the sector's end: starting 10 bytes before it with 30 left takes 10, then
            // 20 from the start of the next sector.
            const uint64_t n = std::min(size_of_sector - within, remaining);
            psx_sha256_update(&ctx, sector + within, size_t(n));
            position += n;
            remaining -= n;
        }
    } else {
        const std::filesystem::path raw = raw_image_path(disc_path, error);
        if (raw.empty()) return false;
        std::ifstream file(raw, std::ios::binary);
        if (!file) return fail(&error, "cannot open stock image range: " + raw.string());
        std::error_code ec;
        const uint64_t size = std::filesystem::file_size(raw, ec);
        if (ec) return fail(&error, "cannot size stock image: " + raw.string());
        // Only user-data offsets into a file of raw sectors need translating. For disc_raw, or a
        // file that is not raw, the offset is used as the file position directly.
        bool raw_sectors = false;
        if (target == ModPatchTarget::disc_user && !PS1::ISOReader::FirstFileIsRaw(disc_path.string(), &raw_sectors))
            return fail(&error, "cannot determine stock image sector geometry: " + disc_path.string());
        std::vector<uint8_t> chunk_bytes(kUserSectorSize);
        uint64_t position = offset, remaining = length;
        while (remaining > 0) {
            uint64_t file_position = position, chunk = remaining;
            if (target == ModPatchTarget::disc_user && raw_sectors) {
                // User position kUserSectorSize + 10 lies in sector 1, so it maps to
                // kRawSectorSize + 24 + 10. The chunk then ends with that sector's user data,
                // because the next user byte is not adjacent in the file.
                file_position = (position / kUserSectorSize) * kRawSectorSize + 24 + position % kUserSectorSize;
                chunk = std::min<uint64_t>(kUserSectorSize - position % kUserSectorSize, remaining);
            }
            // Keeps untranslated reads within chunk_bytes, which holds kUserSectorSize bytes.
            chunk = std::min<uint64_t>(chunk, kUserSectorSize);
            // The first test keeps the subtraction from wrapping below zero, and comparing with
            // the space left avoids a sum that could overflow.
            if (file_position > size || chunk > size - file_position)
                return fail(&error, "overlay expected range exceeds stock image");
            file.clear();
            file.seekg(std::streamoff(file_position));
            file.read(reinterpret_cast<char*>(chunk_bytes.data()), std::streamsize(chunk));
            if (!file || uint64_t(file.gcount()) != chunk) return fail(&error, "cannot read stock image overlay range");
            psx_sha256_update(&ctx, chunk_bytes.data(), size_t(chunk));
            position += chunk;
            remaining -= chunk;
        }
    }
    // A zero length skips both loops and gives the digest of no data, though the image must still
    // open. out is written only here, so a failure leaves the caller's value alone.
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    out = digest_hex(digest);
    return true;
}

}  // namespace QuenvarV4
