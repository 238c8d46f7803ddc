// Building a resident pack from the disc (or its cache file), and the queries callers serve reads with.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "common/checksum.h"
#include "core/bus/memory.h"
#include "mod_system/resident/resident_internal.h"
#include "mod_system/runtime/mod_runtime.h"
#include "mod_system/services/guest_memory.h"

namespace QuenvarV4::resident {

// Prepares packs of disc files held in memory and answers lookups into them. A prepare call
// validates the spec, tries the cache file, and otherwise reads the files in spec order, letting
// an optional callback emit derived blobs through the sink. The result lives in the process-wide
// list returned here, one record per title and format, which the status report also reads. Query
// functions return pointers into the pack's data, so these end when the same title and format are
// prepared again.
std::vector<Record>& records() {
    static std::vector<Record> all;
    return all;
}

Digest sha256_of(const uint8_t* data, size_t size) {
    Digest d{};
    psx_sha256_compute(data, size, d.data());
    return d;
}

// The digits are lowercase, and digests are compared as text, so an expected digest must be
// lowercase to match.
std::string hex_of(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// The order holds file indexes, leaving files in spec order: LBAs 300, 100, 200 give 1, 2, 0. A
// file without an expected digest has stock 0 and so counts as modified.
void index_lba(PSXResidentPack& pack) {
    pack.lba_order.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.lba_order.size(); ++i) pack.lba_order[i] = i;
    std::sort(pack.lba_order.begin(), pack.lba_order.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = uint32_t(std::count_if(pack.files.begin(), pack.files.end(), [](const auto& f) { return f.stock == 0; }));
}

namespace {

uint32_t add_blob(PSXResidentSink& sink, const uint8_t* bytes, uint32_t size) {
    const Digest d = sha256_of(bytes, size);
    // Equal content is stored once; later files or derived entries share the first blob's index.
    if (auto it = sink.blob_index.find(d); it != sink.blob_index.end()) return it->second;
    std::vector<uint8_t>& data = sink.pack->data;
    // Rounds up to a multiple of 16: after 2049 bytes the next blob starts at 2064. Blobs keep
    // offsets, not pointers, because the growing vector moves its bytes.
    const uint64_t start = (uint64_t(data.size()) + 15) & ~uint64_t(15);
    if (start + size > kPackSizeLimit) throw std::runtime_error("pack size limit");
    data.resize(start);
    data.insert(data.end(), bytes, bytes + size);
    PSXResidentPack::Blob blob{start, size, {}};
    std::memcpy(blob.sha256, d.data(), 32);
    sink.pack->blobs.push_back(blob);
    const uint32_t index = uint32_t(sink.pack->blobs.size() - 1);
    sink.blob_index[d] = index;
    return index;
}

bool spec_valid(const PSXResidentSpec* desc) {
    // The size is tested before the other fields are read, so a caller with a shorter struct is
    // turned away.
    if (!desc || desc->struct_size < 72) return false;
    if (!desc->title || !*desc->title || !desc->format || !*desc->format) return false;
    if (!desc->files || desc->file_count < 1 || desc->strict > 1) return false;
    // The format becomes part of the cache file name, hence the narrow character set.
    for (const char* c = desc->format; *c; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        const bool alnum = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        if (!alnum && b != '-' && b != '.' && b != '_') return false;
    }
    // The title becomes one folder name in the cache path, so separators and dots are refused.
    if (std::strpbrk(desc->title, "./:\\")) return false;
    for (uint32_t i = 0; i < desc->file_count; ++i) {
        const PSXResidentFileSpec& f = desc->files[i];
        if (!f.path || !*f.path) return false;
        if (f.sha256 && std::strlen(f.sha256) != 64) return false;
    }
    return true;
}

// Reads and hashes every file; returns false with the record's error set on a stop.
bool build(const PSXResidentSpec& desc, Record& record, PSXResidentPack& pack) {
    PSXResidentSink sink{&pack, {}, desc.file_count, {}};
    const uint32_t limit = desc.max_file_bytes ? desc.max_file_bytes : kDefaultMaxFileBytes;
    std::vector<uint8_t> bytes;
    // Files are appended in spec order, so index i means the same file in the spec, the pack and
    // the derived entries.
    for (uint32_t i = 0; i < desc.file_count; ++i) {
        const PSXResidentFileSpec& f = desc.files[i];
        uint32_t lba = 0, size = 0;
        if (!mod_runtime_read_disc_file_sectors(f.path, limit, bytes, lba, size, &record.error)) return false;
        const uint32_t stored = uint32_t(bytes.size());
        uint32_t stock = 0;
        // The digest covers the sector data as read, not just the file's size: a 5000-byte file in
        // three sectors is hashed over 6144 bytes. An expected size of 0 skips the size test.
        if (f.sha256 && (f.expected_size == 0 || f.expected_size == size))
            stock = hex_of(sha256_of(bytes.data(), stored).data(), 32) == f.sha256;
        // Strict mode stops only on files that carry an expected digest; the others are accepted
        // with stock 0.
        if (!stock && desc.strict == 1 && f.sha256) {
            record.error = std::string(f.path) + ": differs from the original disc";
            return false;
        }
        const uint32_t blob = add_blob(sink, bytes.data(), stored);
        pack.files.push_back({lba, size, stored, stock, blob});
        if (desc.derive) {
            const size_t before = pack.derived.size();
            if (!desc.derive(&sink, i, bytes.data(), stored, stock, desc.user)) {
                record.error = !sink.error.empty() ? sink.error : std::string(f.path) + ": derive failed";
                return false;
            }
            // Checks just the entries this call added. The emit function accepts any index within
            // the spec, so a wrong but valid one is caught here.
            for (size_t d = before; d < pack.derived.size(); ++d)
                if (pack.derived[d].file != i) {
                    record.error = std::string(f.path) + ": derived blob names another file";
                    return false;
                }
        }
    }
    index_lba(pack);
    return true;
}

}  // namespace
}  // namespace QuenvarV4::resident

using namespace QuenvarV4;
using namespace QuenvarV4::resident;

extern "C" {

int psx_resident_emit(PSXResidentSink* sink, uint32_t file_index, uint32_t kind, const void* key, const uint8_t* data,
                      uint32_t size) {
    // Null data is accepted with size 0, which yields an empty blob.
    if (!sink || file_index >= sink->file_count || (!data && size)) return 0;
    static const uint8_t empty = 0;
    uint32_t blob = 0;
    // The size limit is reported by an exception, which must not pass through the C callback that
    // called this. The text waits in the sink, where build picks it up if the callback returns 0.
    try {
        blob = add_blob(*sink, data ? data : &empty, size);
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    }
    // Without a key the 16 bytes stay zero; with one, the caller must supply 16 readable bytes.
    PSXResidentPack::DerivedRec rec{file_index, kind, {}, blob};
    if (key) std::memcpy(rec.key, key, 16);
    sink->pack->derived.push_back(rec);
    return 1;
}

const PSXResidentPack* psx_resident_prepare(const PSXResidentSpec* desc) {
    if (!spec_valid(desc)) {
        psx_mod_counter_add("resident.invalid_spec", 1);
        return nullptr;
    }
    std::vector<Record>& all = records();
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const Record& r) { return r.title == desc->title && r.format == desc->format; });
    if (found == all.end()) {
        // Growing the list may move the records, but their packs stay in place on the heap, so
        // pointers handed out for other titles or formats remain valid.
        all.emplace_back();
        all.back().title = desc->title;
        all.back().format = desc->format;
        found = all.end() - 1;
    }
    Record& record = *found;
    // The old pack is freed before the new one is built, even if this attempt then fails, so
    // callers must drop the earlier pointer first.
    record.pack.reset();
    record.error.clear();
    record.path.clear();
    const auto started = std::chrono::steady_clock::now();
    std::unique_ptr<PSXResidentPack> pack;
    try {
        const std::string& fingerprint = mod_runtime_fingerprint();
        const Digest key = pack_key(*desc, fingerprint);
        // An empty fingerprint means there is no plan to tie a cache file to, so the pack is
        // neither loaded nor stored.
        bool cacheable = !fingerprint.empty();
        std::string note;
        std::filesystem::path path;
        if (cacheable) {
            // Cache trouble must not fail the prepare: the note records it, and the pack is then
            // built in memory.
            try {
                path = cache_path(*desc, key);
                record.path = path.string();
                pack = load_cached(path, *desc, key);
            } catch (const std::exception& e) {
                note = e.what();
                cacheable = false;
            }
        }
        if (pack) {
            record.state = "verified";
            accept_cached(path, desc->format, desc->keep);
            psx_mod_counter_add("resident.verified", 1);
        } else {
            pack = std::make_unique<PSXResidentPack>();
            if (!build(*desc, record, *pack)) {
                pack.reset();
                throw std::runtime_error(record.error);
            }
            if (cacheable) {
                try {
                    // The finished pack is kept when storing throws; only the note changes the
                    // reported state.
                    store_cached(path, *pack, key, desc->format, desc->keep);
                } catch (const std::exception& e) {
                    note = e.what();
                }
            }
            if (!note.empty()) {
                record.state = "prepared (memory only: " + note + ")";
                psx_mod_counter_add("resident.cache_write_failed", 1);
            } else {
                record.state = cacheable ? "prepared" : "prepared (uncached: no mod plan)";
            }
            psx_mod_counter_add("resident.prepared", 1);
        }
    } catch (const std::exception& e) {
        pack.reset();
        record.state = "failed";
        // An error set by build names the file and is kept; other exceptions supply their own
        // text.
        if (record.error.empty()) record.error = e.what();
        psx_mod_counter_add("resident.prepare_failed", 1);
    }
    // After a failure this stores null, which is also what the caller receives.
    record.pack = std::move(pack);
    record.ms = double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count()) /
                1000000.0;
    return record.pack.get();
}

uint32_t psx_resident_file_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->files.size()) : 0; }

// Size is the file's length, while stored_size includes the rest of its last sector. The outputs
// are left untouched when null is returned.
const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* stored_size) {
    if (!pack || index >= pack->files.size()) return nullptr;
    const auto& f = pack->files[index];
    if (size) *size = f.size;
    if (stored_size) *stored_size = f.stored_size;
    return pack->data.data() + pack->blobs[f.blob].offset;
}

uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].lba : 0;
}

// A 0 means either a file not confirmed as stock or an index out of range.
uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? pack->files[index].stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) { return pack ? pack->modified : 0; }

const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t length, uint32_t* file_index) {
    if (!pack || pack->lba_order.empty()) return nullptr;
    // Finds the first file starting after the LBA; the one before it is the only candidate, and
    // its start is not above the LBA, so the subtraction below cannot wrap.
    const auto after = std::upper_bound(pack->lba_order.begin(), pack->lba_order.end(), lba,
                                        [&](uint32_t value, uint32_t i) { return value < pack->files[i].lba; });
    if (after == pack->lba_order.begin()) return nullptr;
    const uint32_t index = *(after - 1);
    const auto& f = pack->files[index];
    const uint64_t offset = uint64_t(lba - f.lba) * 2048;
    // The whole read must lie in one file. For a file at LBA 100 with 6144 stored bytes, LBA 102
    // and length 2048 fit exactly, while LBA 103 leaves 0 bytes and gives null.
    if (offset > f.stored_size || f.stored_size - offset < length) return nullptr;
    if (file_index) *file_index = index;
    return pack->data.data() + pack->blobs[f.blob].offset + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->derived.size()) : 0; }

// Entries are in emit order, grouped by file. A non-null key must point to room for 16 bytes.
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    void* key, uint32_t* size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const auto& d = pack->derived[index];
    const auto& blob = pack->blobs[d.blob];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    if (key) std::memcpy(key, d.key, 16);
    if (size) *size = blob.size;
    return pack->data.data() + blob.offset;
}

int psx_resident_guest_ranges_match(const PSXResidentRange* ranges, uint32_t count, const char* sha256) {
    if (!ranges || !sha256 || count == 0) return 0;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    uint8_t chunk[256];
    for (uint32_t r = 0; r < count; ++r) {
        // The end is exclusive. An end below the beginning would send the loop around the whole
        // 32-bit address space, while equal bounds simply add nothing.
        if (ranges[r].end < ranges[r].begin) return 0;
        size_t filled = 0;
        for (uint32_t a = ranges[r].begin; a != ranges[r].end; ++a) {
            // Through the plugin read: a bus read, or a side-effect-free peek in a host-output scope.
            chunk[filled++] = uint8_t(psx_mod_read_byte(a));
            if (filled == sizeof chunk) {
                psx_sha256_update(&ctx, chunk, filled);
                filled = 0;
            }
        }
        // Hashes what is left of the range: 600 bytes go in as 256, 256 and 88. The ranges form
        // one continuous stream, so their order affects the digest but their boundaries do not.
        psx_sha256_update(&ctx, chunk, filled);
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    return hex_of(digest, 32) == sha256 ? 1 : 0;
}

}  // extern "C"
