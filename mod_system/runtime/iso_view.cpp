// Whole files of the effective disc as the game will see them: the ISO9660 tree walked sector by
// sector through the committed disc patches. Each call opens its own reader; nothing is cached.
#include <cctype>
#include <cstring>
#include <memory>

#include "cdrom/disc/iso_reader.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/runtime/runtime_state.h"

namespace QuenvarV4 {

namespace {

// Finds a file by path on the disc and reads its content with the committed patches applied.
// read_effective_user_sector supplies each sector, find_effective_file walks the directories with
// it, and the public functions then read the file or report its extent. Because directory sectors
// pass through the same patches as file data, a mod that moves or resizes a file is followed. A
// failed disc guard makes the reads fail.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

std::string upper(std::string text) {
    // The cast matters because toupper is undefined for negative values, which a plain char above
    // 0x7F can have.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool read_effective_user_sector(PS1::ISOReader& reader, uint32_t lba, uint8_t* out) {
    uint8_t raw[kRawSectorSize];
    if (reader.ReadRawSector(lba, raw)) {
        // Byte 15 holds the sector mode, and bit 0x20 of byte 18 marks Form 2. In mode 2, a byte
        // 18 of 0x08 is accepted and 0x28 refused, since Form 2 sectors do not have the 2048-byte
        // layout used here.
        const bool mode1 = raw[15] == 1, form1 = raw[15] == 2 && (raw[18] & 0x20) == 0;
        if (!mode1 && !form1) return false;
        // Raw patches go in before the user data is cut out, at byte 16 for mode 1 or 24 for mode
        // 2, so the copy includes them.
        patch_committed_disc_sector(lba, 1, raw, sizeof raw);
        std::memcpy(out, raw + (mode1 ? 16 : 24), kUserSectorSize);
        if (mode1) patch_committed_disc_sector(lba, 0, out, kUserSectorSize);
    } else {
        if (!reader.ReadSector(lba, out)) return false;
        patch_committed_disc_sector(lba, 0, out, kUserSectorSize);
    }
    // Tested after patching, so a guard that fails on this very sector counts as well.
    return !state().disc_guard_failed;
}

// The out parameters double as the current position of the walk, starting at the root directory.
// After a false result they may hold a directory passed on the way and must not be used.
bool find_effective_file(PS1::ISOReader& reader, const std::string& path, uint32_t& lba, uint32_t& size, bool& is_directory) {
    uint8_t sector[kUserSectorSize];
    if (!read_effective_user_sector(reader, 16, sector) || sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0)
        return false;
    // The root's directory record starts at byte 156 of the volume descriptor, with its sector 2
    // bytes in and its size 10 bytes in.
    lba = le32(sector + 158);
    size = le32(sector + 166);
    is_directory = true;
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t end = path.find_first_of("/\\", pos);
        const std::string component = path.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // Past the last component pos goes beyond the end, which stops the loop. Empty parts are
        // skipped, so /DATA//A.BIN is read as DATA, then A.BIN.
        pos = end == std::string::npos ? path.size() + 1 : end + 1;
        if (component.empty()) continue;
        const std::string wanted = upper(component);
        if (!is_directory || size == 0) return false;
        const uint32_t sectors = (size + kUserSectorSize - 1) / kUserSectorSize;
        bool found = false;
        for (uint32_t s = 0; s < sectors && !found; ++s) {
            if (!read_effective_user_sector(reader, lba + s, sector)) return false;
            for (uint32_t at = 0; at < kUserSectorSize;) {
                const uint8_t length = sector[at];
                // Directory records do not cross sectors; a zero length means the rest of this one
                // is unused and the search goes on in the next.
                if (length == 0) break;
                // A record has 33 fixed bytes plus its name. With length 34 a one-byte name fits
                // and a two-byte name is refused. This keeps reads inside the sector and ensures
                // that the loop advances.
                if (length < 34 || at + length > kUserSectorSize || uint32_t(sector[at + 32]) + 33 > length) return false;
                const uint8_t name_length = sector[at + 32];
                std::string name(reinterpret_cast<const char*>(sector + at + 33), name_length);
                const bool self_or_parent = name_length == 1 && (name[0] == 0 || name[0] == 1);
                // The version suffix is cut off, so MAIN.EXE;1 on the disc is found as main.exe.
                // Paths must be given without it.
                if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
                if (!self_or_parent && upper(name) == wanted) {
                    lba = le32(sector + at + 2);
                    size = le32(sector + at + 10);
                    is_directory = (sector[at + 25] & 0x02) != 0;
                    found = true;
                    break;
                }
                at += length;
            }
        }
        if (!found) return false;
    }
    return true;
}

bool open_effective(PS1::ISOReader& reader) {
    const std::filesystem::path image = effective_disc_image();
    return !image.empty() && reader.Open(image.string());
}

}  // namespace

// Fills out with whole sectors, while out_size gives the file's length in bytes: 5000 bytes give
// three sectors, 6144 bytes. A max_size of 0 sets no limit beyond the general one. On failure out
// is empty and both numbers are 0.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& out,
                                        uint32_t& out_lba, uint32_t& out_size, std::string* error) {
    out.clear();
    out_lba = out_size = 0;
    auto fail = [&](const std::string& reason) {
        out.clear();
        if (error) *error = path + ": " + reason;
        return false;
    };
    try {
        if (effective_disc_image().empty()) return fail("no disc mounted");
        auto reader = std::make_unique<PS1::ISOReader>();
        if (!open_effective(*reader)) return fail("cannot open disc");
        uint32_t lba = 0, size = 0;
        bool directory = false;
        if (!find_effective_file(*reader, path, lba, size, directory) || directory) return fail("not found on the disc");
        // The size comes from the disc, so it is limited before memory is reserved for it.
        if (size == 0 || size > kModMaxDiscFileSize || (max_size != 0 && max_size < size))
            return fail("unsupported size " + std::to_string(size));
        const uint32_t sectors = (size + kUserSectorSize - 1) / kUserSectorSize;
        out.resize(size_t(sectors) * kUserSectorSize);
        for (uint32_t s = 0; s < sectors; ++s)
            if (!read_effective_user_sector(*reader, lba + s, out.data() + size_t(s) * kUserSectorSize))
                return fail("unreadable sector " + std::to_string(lba + s));
        out_lba = lba;
        out_size = size;
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

// Both results are zeroed first, so a failed call leaves no old values in them. Directories and
// empty files count as not found.
int psx_mod_disc_file_extent(const char* path, uint32_t* out_lba, uint32_t* out_size) {
    if (out_lba) *out_lba = 0;
    if (out_size) *out_size = 0;
    if (!path || !out_lba || !out_size) return 0;
    auto reader = std::make_unique<PS1::ISOReader>();
    uint32_t lba = 0, size = 0;
    bool directory = false;
    if (!open_effective(*reader) || !find_effective_file(*reader, path, lba, size, directory) || directory ||
        size == 0 || size > kModMaxDiscFileSize)
        return 0;
    *out_lba = lba;
    *out_size = size;
    return 1;
}

int psx_mod_read_disc_file(const char* path, void* buffer, uint32_t capacity, uint32_t* out_size) {
    if (out_size) *out_size = 0;
    if (!path || !*path || !out_size || (!buffer && capacity != 0)) return 0;
    auto reader = std::make_unique<PS1::ISOReader>();
    uint32_t lba = 0, size = 0;
    bool directory = false;
    if (!open_effective(*reader) || !find_effective_file(*reader, path, lba, size, directory) || directory ||
        size == 0 || size > kModMaxDiscFileSize)
        return 0;
    // A null buffer with capacity 0 asks for the size, so a caller can reserve memory and call
    // again.
    if (!buffer) {
        *out_size = size;
        return 1;
    }
    // A buffer that is too small gets nothing, and out_size stays 0.
    if (capacity < size) return 0;
    uint8_t sector[kUserSectorSize];
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    for (uint32_t done = 0, s = 0; done < size; ++s) {
        if (!read_effective_user_sector(*reader, lba + s, sector)) return 0;
        // The last sector may be used in part: 5000 bytes are copied as 2048, 2048 and 904. Going
        // through a local sector keeps the rest from running past the buffer.
        const uint32_t n = std::min<uint32_t>(kUserSectorSize, size - done);
        std::memcpy(dst + done, sector, n);
        done += n;
    }
    *out_size = size;
    return 1;
}

}  // extern "C"
