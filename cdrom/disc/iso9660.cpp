// ISO9660 lookup of the disc image reader: the root directory and one level below it.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "cdrom/disc/ascii_compare.h"
#include "cdrom/disc/iso_reader.h"

namespace PS1 {

namespace {

constexpr uint32_t kSectorBytes = 2048;

}  // namespace

// ISO9660 stores these numbers twice, little-endian and then big-endian; only the first four of
// the eight bytes are read.
uint32_t ISOReader::Read733(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

// Reads one record whose bytes the caller has already bounded. A length of 32 or less is refused
// because the identifier's length sits at offset 32.
bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry) {
    if (record[0] <= 32) return false;
    entry->lba = Read733(record + 2);
    entry->size = Read733(record + 10);
    entry->is_dir = (record[25] & 0x02) != 0;
    const uint8_t id_len = record[32];
    if (id_len == 0) return false;
    const uint8_t* id = record + 33;
    // The one-byte identifiers 0 and 1 stand for the directory itself and its parent, and get
    // names the listing can filter out.
    if (id_len == 1 && (id[0] == 0x00 || id[0] == 0x01)) {
        entry->name = id[0] == 0x00 ? "." : "..";
        return true;
    }
    entry->name.clear();
    // Stopping at ';' drops the version, so "GAME.EXE;1" is stored as "GAME.EXE".
    for (uint8_t i = 0; i < id_len && id[i] != ';'; ++i) entry->name.push_back(char(id[i]));
    return true;
}

// Loads the whole extent, then steps through its records by their length byte. One unreadable
// sector gives an empty list, not a partial one.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> result;
    if (size == 0 || lba == 0 || !is_open) return result;
    const uint32_t sectors = uint32_t((uint64_t(size) + kSectorBytes - 1) / kSectorBytes);
    // An extent that runs off the disc cannot be read whole; refuse it before sizing the buffer.
    if (uint64_t(lba) + sectors > GetSectorCount()) return result;
    std::vector<uint8_t> buf(size_t(sectors) * kSectorBytes);
    for (uint32_t i = 0; i < sectors; ++i)
        if (!ReadSector(lba + i, &buf[size_t(i) * kSectorBytes])) return {};
    size_t d = 0;
    while (d < size) {
        const uint8_t len = buf[d];
        // Records do not cross sectors, so a zero length means padding: at offset 2010 the walk
        // resumes at 2048. A zero at a sector's start ends the directory.
        if (len == 0) {
            if (d % kSectorBytes == 0) break;
            d = (d / kSectorBytes + 1) * kSectorBytes;
            continue;
        }
        const size_t at = d;
        d += len;
        if (d > buf.size()) break;
        ISOFileEntry e;
        // The identifier must lie inside the record as well.
        if (len <= 32 || size_t(33) + buf[at + 32] > len) continue;
        if (!ParseDirectoryRecord(&buf[at], &e) || e.name == "." || e.name == "..") continue;
        result.push_back(std::move(e));
    }
    return result;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!is_open) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba, root_size);
    if (directory.empty()) return root;
    for (const ISOFileEntry& e : root)
        if (e.is_dir && QuenvarV4::ascii_iequals(e.name, directory)) return ListFilesByLBA(e.lba, e.size ? e.size : kSectorBytes);
    return {};
}

// Splits at the first separator only, so "DIR\FILE.EXE" is found but a deeper path is not. A
// leading separator leaves an empty directory, which means the root.
bool ISOReader::FindFile(const std::string& path, ISOFileEntry* entry) {
    if (!is_open || !entry) return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos) sep = path.find('\\');
    std::string dir, name = path;
    if (sep != std::string::npos) {
        dir = path.substr(0, sep);
        name = path.substr(sep + 1);
    }
    for (const ISOFileEntry& e : ListFiles(dir))
        if (QuenvarV4::ascii_iequals(e.name, name)) {
            *entry = e;
            return true;
        }
    return false;
}

// Copies up to `max_bytes` from consecutive sectors. The result is less than asked for when the
// file is shorter or a sector fails, so callers must compare the count.
size_t ISOReader::ReadFile(const std::string& path, uint8_t* buffer, size_t max_bytes) {
    ISOFileEntry e;
    if (!buffer || !FindFile(path, &e)) return 0;
    const size_t n = std::min<size_t>(max_bytes, e.size);
    size_t copied = 0;
    uint8_t sector[kSectorBytes];
    for (uint32_t lba = e.lba; copied < n; ++lba) {
        if (!ReadSector(lba, sector)) break;
        const size_t take = std::min<size_t>(kSectorBytes, n - copied);
        std::memcpy(buffer + copied, sector, take);
        copied += take;
    }
    return copied;
}

// Zero means either an empty file or no such file.
uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, &e) ? e.size : 0;
}

}  // namespace PS1
