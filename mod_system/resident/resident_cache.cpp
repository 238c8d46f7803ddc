// The cache file of a resident pack: named by a digest of every input, guarded by SHA-256 digests,
// checked against the disc layout before use, written through a temporary and a rename.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/checksum.h"
#include "mod_system/resident/resident_internal.h"
#include "mod_system/runtime/mod_runtime.h"

namespace fs = std::filesystem;

namespace QuenvarV4::resident {
namespace {

// Turns a prepared pack into one binary file and back, and limits how many such files stay in the
// folder. A caller derives a key from the spec and fingerprint, then a path from the key;
// load_cached gives a fully checked pack or null, and after null a newly built pack goes to
// store_cached. The file holds a header, a table of fixed-size records, a digest of both, then the
// data area. Writer and reader spell out this layout separately, so they must change together.
constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
// Magic at 0, version at 8, the three counts at 12, 16 and 20, the key at 24 and the data size at
// 56, ending at 64.
constexpr size_t kHeaderBytes = 64;

// The lowest byte goes first whatever the host's byte order, so 2048 is stored as 00 08 00 00,
// which get32 reverses.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t get64(const uint8_t* p) { return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32; }

// Record sizes of files, derived entries and blobs: two files, one derived entry and three blobs
// take 40 + 28 + 144 = 212 bytes. The 64-bit parameters keep products of 32-bit counts from
// wrapping.
uint64_t table_bytes(uint64_t f, uint64_t d, uint64_t b) { return 20 * f + 28 * d + 48 * b; }

bool read_exact(std::ifstream& in, uint8_t* out, uint64_t size) {
    in.read(reinterpret_cast<char*>(out), std::streamsize(size));
    return in && uint64_t(in.gcount()) == size;
}

// Every check of the file; none on any mismatch.
std::unique_ptr<PSXResidentPack> read_verified(const fs::path& path, const PSXResidentSpec& desc, const Digest& key) {
    std::error_code ec;
    const uint64_t file_size = fs::file_size(path, ec);
    if (ec || file_size < kHeaderBytes) return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(kHeaderBytes);
    if (!in || !read_exact(in, head.data(), kHeaderBytes)) return nullptr;
    const uint32_t F = get32(&head[12]), D = get32(&head[16]), B = get32(&head[20]);
    const uint64_t S = get64(&head[56]);
    if (std::memcmp(head.data(), kMagic, 8) != 0 || get32(&head[8]) != 1 || F != desc.file_count ||
        std::memcmp(&head[24], key.data(), 32) != 0)
        return nullptr;
    // A store never writes a data area beyond the pack limit, and every size it can write loads.
    const uint64_t T = table_bytes(F, D, B);
    // The 96 is the header plus the table digest: with T = 212 and S = 4096 the file must be
    // exactly 4404 bytes. Testing S first keeps the sum from wrapping, and bounding T by the real
    // size stops a corrupt count from causing a huge allocation below.
    if (S > kPackSizeLimit || 96 + T > file_size || 96 + T + S != file_size) return nullptr;
    head.resize(kHeaderBytes + T + 32);
    if (!read_exact(in, head.data() + kHeaderBytes, T + 32)) return nullptr;
    // Header and table are proved intact before a record is parsed.
    if (sha256_of(head.data(), kHeaderBytes + T) != *reinterpret_cast<const Digest*>(&head[kHeaderBytes + T]))
        return nullptr;

    auto pack = std::make_unique<PSXResidentPack>();
    const uint8_t* p = &head[kHeaderBytes];
    for (uint32_t i = 0; i < F; ++i, p += 20)
        pack->files.push_back({get32(p), get32(p + 4), get32(p + 8), get32(p + 12), get32(p + 16)});
    for (uint32_t i = 0; i < D; ++i, p += 28) {
        PSXResidentPack::DerivedRec d{get32(p), get32(p + 4), {}, get32(p + 24)};
        std::memcpy(d.key, p + 8, 16);
        pack->derived.push_back(d);
    }
    for (uint32_t i = 0; i < B; ++i, p += 48) {
        PSXResidentPack::Blob b{get64(p), get32(p + 8), {}};
        std::memcpy(b.sha256, p + 16, 32);
        // The offset is tested first so that S - b.offset cannot wrap.
        if (b.offset > S || b.size > S - b.offset) return nullptr;
        pack->blobs.push_back(b);
    }
    // The stored size must be the file size rounded up to whole 2048-byte sectors: 5000 bytes need
    // 6144. The blob index is tested before it is used to look up the blob.
    for (const auto& f : pack->files)
        if (f.blob >= B || pack->blobs[f.blob].size != f.stored_size || f.stored_size % 2048 != 0 ||
            f.size > f.stored_size || f.stored_size - f.size >= 2048)
            return nullptr;
    for (const auto& d : pack->derived)
        if (d.blob >= B || d.file >= F) return nullptr;
    pack->data.resize(size_t(S));
    if (!read_exact(in, pack->data.data(), S)) return nullptr;
    // The table digest does not cover the data area, so the blob digests, themselves covered by
    // it, check the bytes here.
    for (const auto& b : pack->blobs)
        if (std::memcmp(sha256_of(pack->data.data() + b.offset, b.size).data(), b.sha256, 32) != 0) return nullptr;
    // The LBA order and the modified count are not in the file and must be rebuilt before queries.
    index_lba(*pack);
    // Intact bytes are not enough: a file that now sits at another LBA or has another size on the
    // disc makes the pack stale.
    for (uint32_t j = 0; j < F; ++j) {
        uint32_t lba = 0, size = 0;
        if (psx_mod_disc_file_extent(desc.files[j].path, &lba, &size) != 1 || lba != pack->files[j].lba ||
            size != pack->files[j].size)
            return nullptr;
    }
    return pack;
}

// "<format>-<32 lowercase hex>.pack": the only names a store writes for the format.
bool is_pack_name(const std::string& name, const std::string& format) {
    const std::string prefix = format + "-";
    // The exact length keeps formats apart: for format "a", a name starting "a-b-" is too long,
    // although it shares the prefix "a-".
    if (name.size() != prefix.size() + 32 + 5 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 5, 5, ".pack") != 0)
        return false;
    return std::all_of(name.begin() + long(prefix.size()), name.end() - 5,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The zero byte after each field keeps neighbours apart, so "ab", "c" and "a", "bc" give different
// keys. The derive callback is not part of the key: if it starts to emit different blobs under the
// same inputs, the format name must change or old packs will still load.
Digest pack_key(const PSXResidentSpec& desc, const std::string& fingerprint) {
    std::string bytes("PSXRES01", 8);
    auto field = [&](const std::string& text) {
        bytes += text;
        bytes += '\0';
    };
    bytes += '\0';
    field(fingerprint);
    field(desc.title);
    field(desc.format);
    field(std::to_string(desc.strict) + "/" + std::to_string(desc.max_file_bytes));
    for (uint32_t i = 0; i < desc.file_count; ++i) {
        const PSXResidentFileSpec& f = desc.files[i];
        field(f.path);
        field(std::to_string(f.expected_size));
        field(f.sha256 ? f.sha256 : "");
    }
    return sha256_of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

fs::path cache_path(const PSXResidentSpec& desc, const Digest& key) {
    fs::path dir;
    const char* own = std::getenv("PSX_RESIDENT_CACHE");
    if (own && *own) {
        dir = fs::path(own) / desc.title;
    } else {
        std::string base;
        if (const char* xdg = std::getenv("XDG_CACHE_HOME"))
            base = xdg;
        else if (const char* home = std::getenv("HOME"))
            base = (fs::path(home) / ".cache").string();
        if (base.empty()) throw std::runtime_error("no cache directory");
        dir = fs::path(base) / desc.title / "seamless";
    }
    // The name carries 16 of the key's 32 bytes; the header holds the full key, which the load
    // compares.
    return dir / (std::string(desc.format) + "-" + hex_of(key.data(), 16) + ".pack");
}

std::unique_ptr<PSXResidentPack> load_cached(const fs::path& path, const PSXResidentSpec& desc, const Digest& key) {
    auto pack = read_verified(path, desc, key);
    std::error_code ec;
    // A plain miss is not counted, only a path that exists but failed a check. symlink_status also
    // sees a link whose target is gone.
    if (!pack && fs::exists(fs::symlink_status(path, ec))) psx_mod_counter_add("resident.cache_rejected", 1);
    return pack;
}

void accept_cached(const fs::path& path, const std::string& format, uint32_t keep) {
    std::error_code ec;
    // A fresh time marks the pack as recently used, since prune removes by age. Failure to set it
    // is ignored.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    prune(path, format, keep);
}

void store_cached(const fs::path& path, const PSXResidentPack& pack, const Digest& key, const std::string& format,
                  uint32_t keep) {
    fs::create_directories(path.parent_path());  // throws with the file system's text
    // The process id keeps two processes from writing the same temporary, and the .tmp ending
    // keeps prune from taking it for a pack.
    const fs::path temporary = path.string() + "." + std::to_string(getpid()) + ".tmp";
    std::vector<uint8_t> head(kMagic, kMagic + 8);
    put32(head, 1);
    put32(head, uint32_t(pack.files.size()));
    put32(head, uint32_t(pack.derived.size()));
    put32(head, uint32_t(pack.blobs.size()));
    head.insert(head.end(), key.begin(), key.end());
    put64(head, pack.data.size());
    for (const auto& f : pack.files)
        for (uint32_t v : {f.lba, f.size, f.stored_size, f.stock, f.blob}) put32(head, v);
    for (const auto& d : pack.derived) {
        put32(head, d.file);
        put32(head, d.kind);
        head.insert(head.end(), d.key, d.key + 16);
        put32(head, d.blob);
    }
    for (const auto& b : pack.blobs) {
        put64(head, b.offset);
        put32(head, b.size);
        // Padding that fills the blob record to its 48 bytes and puts the digest at offset 16,
        // where the reader expects it.
        put32(head, 0);
        head.insert(head.end(), b.sha256, b.sha256 + 32);
    }
    const Digest table = sha256_of(head.data(), head.size());
    head.insert(head.end(), table.begin(), table.end());
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
            out.write(reinterpret_cast<const char*>(pack.data.data()), std::streamsize(pack.data.size()));
            // Closing before the test makes errors from the final flush count as a failed write.
            out.close();
            written = !out.fail();
        }
    }
    if (!written) {
        std::error_code ec;
        fs::remove(temporary, ec);
        throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);  // throws with the file system's text; the temporary stays
    prune(path, format, keep);
}

void prune(const fs::path& path, const std::string& format, uint32_t keep) {
    if (keep == 0) keep = 3;
    std::error_code ec;
    fs::directory_iterator it(path.parent_path(), ec);
    if (ec) return;
    struct Candidate {
        fs::path path;
        fs::file_time_type time;
    };
    std::vector<Candidate> candidates;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) throw fs::filesystem_error("cannot list the cache folder", path.parent_path(), ec);
        const fs::path entry = it->path();
        // The current pack is left out of the candidates, so up to keep + 1 packs of this format
        // remain.
        if (entry == path || !is_pack_name(entry.filename().string(), format)) continue;
        std::error_code time_ec;
        fs::file_time_type time = fs::last_write_time(entry, time_ec);
        // An unreadable time counts as oldest, so that entry goes first.
        if (time_ec) time = fs::file_time_type::min();
        candidates.push_back({entry, time});
    }
    // A failed increment turns the iterator into the end iterator and leaves the loop, so the
    // error has to be tested again here.
    if (ec) throw fs::filesystem_error("cannot list the cache folder", path.parent_path(), ec);
    if (candidates.size() <= keep) return;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.time > b.time; });
    // Sorted newest first: with keep = 3 and five candidates, the entries at 3 and 4 are removed.
    for (size_t i = keep; i < candidates.size(); ++i) fs::remove(candidates[i].path, ec);
}

}  // namespace QuenvarV4::resident
