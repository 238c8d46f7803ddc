// The disc's fingerprint kept between starts: hashing a whole image costs seconds for a full disc,
// and most starts use the disc the last one did. An entry holds only while the hashed file keeps
// its identity (device, inode, size, modification and change times); anything else hashes again.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "cdrom/disc/cue_sheet.h"
#include "config/safe_file.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/runtime/runtime_state.h"

namespace QuenvarV4 {

namespace {

constexpr const char* kHeader = "quenvar disc hashes 1";
constexpr size_t kMaxEntries = 16;

struct Entry {
    std::string identity;  // "dev ino size mtime_ns ctime_ns"
    std::string hash;
    std::string path;
};

// The file sha256_file reads for this disc (a cue sheet's data file; the CHD itself).
std::string hashed_file(const std::filesystem::path& disc) {
    const DiscPathResolution resolved = resolve_disc_path(disc.string());
    const std::string mount = resolved.mount_path.empty() ? disc.string() : resolved.mount_path;
    if (path_has_extension_ci(mount, ".chd")) return mount;
    return resolved.data_file.empty() ? mount : resolved.data_file;
}

bool file_identity(const std::string& path, std::string& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto ns = [](const struct timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    };
    out = std::to_string(static_cast<unsigned long long>(st.st_dev)) + " " +
          std::to_string(static_cast<unsigned long long>(st.st_ino)) + " " +
          std::to_string(static_cast<long long>(st.st_size)) + " " + std::to_string(ns(st.st_mtim)) + " " +
          std::to_string(ns(st.st_ctim));
    return true;
}

// Entries of a readable cache; a damaged file or line is simply not used.
std::vector<Entry> read_entries(const std::filesystem::path& file) {
    std::vector<Entry> entries;
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line != kHeader) return entries;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string dev, ino, size, mtime, ctime;
        Entry e;
        if (!(fields >> dev >> ino >> size >> mtime >> ctime >> e.hash)) continue;
        if (!valid_sha256_text(e.hash)) continue;
        if (fields.get() != ' ') continue;
        std::getline(fields, e.path);
        if (e.path.empty()) continue;
        e.identity = dev + " " + ino + " " + size + " " + mtime + " " + ctime;
        entries.push_back(std::move(e));
    }
    return entries;
}

// Written whole beside the cache, then renamed over it: a reader never sees half a file.
void write_entries(const std::filesystem::path& file, const std::vector<Entry>& entries) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string text = std::string(kHeader) + "\n";
    for (const Entry& e : entries) text += e.identity + " " + e.hash + " " + e.path + "\n";
    write_file_replacing(file, text);
}

}  // namespace

bool cached_disc_sha256(const std::filesystem::path& folder, const std::filesystem::path& disc, std::string& out,
                        std::string* error) {
    out.clear();
    if (disc.empty()) return true;
    const std::string path = hashed_file(disc);
    std::string identity;
    // No identity (a missing file, no folder to keep it in, a path a line cannot hold): hash as ever.
    if (folder.empty() || path.find('\n') != std::string::npos || !file_identity(path, identity))
        return sha256_file(disc, out, error);
    const std::filesystem::path file = folder / kDiscHashCacheName;
    std::vector<Entry> entries = read_entries(file);
    for (const Entry& e : entries)
        if (e.path == path && e.identity == identity) {
            out = e.hash;
            return true;
        }
    if (!sha256_file(disc, out, error)) return false;
    // The file may have changed while it was read: keep the hash only for an identity that held.
    std::string after;
    if (!file_identity(path, after) || after != identity) return true;
    std::vector<Entry> kept{{identity, out, path}};
    for (Entry& e : entries)
        if (e.path != path && kept.size() < kMaxEntries) kept.push_back(std::move(e));
    write_entries(file, kept);
    return true;
}

}  // namespace QuenvarV4
