// The tracking blob "HDT1": a pack's uploads and fragments as little-endian bytes, checked whole
// before anything of it is applied.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_set>

#include "hd_textures/beetle_pack/internal.h"

using namespace beetle_pack;

namespace {

// Written lowest byte first, so the blob starts with the characters in reading order.
constexpr uint32_t kMagic = 0x31544448u;  // "HDT1"
constexpr uint32_t kVersion = 1;
// Header: magic 4, version 4, next id 8, upload count 4, a zero field 4. Upload: id 8, checksum 4,
// width 2, height 2, fragment count 4. Fragment: six 16-bit fields. Save and parse both depend on
// these sums.
constexpr size_t kHeaderBytes = 24, kUploadBytes = 20, kFragmentBytes = 12;
// With both counts at their limit a blob takes 24 + 8192 * 20 + 262144 * 12 = 3,309,592 bytes, so
// the counts bind before the byte limit does.
constexpr size_t kMaxUploads = 8192, kMaxFragments = 262144, kMaxBlobBytes = 8u << 20;

// Shifting instead of copying memory gives the same byte order on any host.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// Keeps the low 16 bits, so values have to be range-checked before they get here.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// Starts at the last byte, which makes the first one the lowest: 34 12 reads as 0x1234. The caller
// checks that enough bytes remain.
uint64_t get(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Each start is bounded before it is subtracted from the limit, so no difference runs below zero.
// At x 1000 a width of 24 passes and 25 fails. The same holds for the source position inside the
// upload.
bool valid_fragment(uint32_t width, uint32_t height, const Fragment& f) {
    return f.w != 0 && f.h != 0 && f.x <= 1023 && f.w <= 1024 - f.x && f.y <= 511 && f.h <= 512 - f.y &&
           f.src_x < width && f.w <= width - f.src_x && f.src_y < height && f.h <= height - f.src_y;
}

bool overlap(const Fragment& a, const Fragment& b) { return overlaps(a, Rect{b.x, b.y, b.w, b.h}); }

// Holds a parse until it has passed whole, so that a refused blob leaves the pack as it was.
struct ParsedState {
    uint64_t next_id = 0;
    std::vector<Upload> uploads;
};

bool parse_tracking_state(const void* data, size_t size, ParsedState& out) {
    if (!data || size < kHeaderBytes || size > kMaxBlobBytes) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint64_t next_id = get(p + 8, 8);
    const uint32_t count = uint32_t(get(p + 16, 4));
    if (get(p, 4) != kMagic || get(p + 4, 4) != kVersion || next_id == 0 || get(p + 20, 4) != 0 || count > kMaxUploads)
        return false;
    size_t at = kHeaderBytes, fragment_total = 0;
    uint64_t largest_id = 0;
    std::unordered_set<uint64_t> ids;
    std::vector<Upload> uploads;
    // The count was capped at 8192 above, so a forged or damaged header cannot ask for a huge
    // reservation.
    uploads.reserve(count);
    for (uint32_t u = 0; u < count; ++u) {
        // The subtraction cannot wrap: the offset moves on only after a check that the bytes are
        // there, so it stays at or below size.
        if (size - at < kUploadBytes) return false;
        Upload up;
        up.id = get(p + at, 8);
        up.crc = uint32_t(get(p + at + 8, 4));
        const uint32_t width = uint32_t(get(p + at + 12, 2)), height = uint32_t(get(p + at + 14, 2));
        const uint32_t fragments = uint32_t(get(p + at + 16, 4));
        at += kUploadBytes;
        if (up.id == 0 || width < 1 || width > 1024 || height < 1 || height > 512 || fragments == 0) return false;
        fragment_total += fragments;
        if (fragment_total > kMaxFragments) return false;
        up.width = uint16_t(width), up.height = uint16_t(height);
        for (uint32_t i = 0; i < fragments; ++i) {
            if (size - at < kFragmentBytes) return false;
            const Fragment f{uint32_t(get(p + at, 2)),     uint32_t(get(p + at + 2, 2)), uint32_t(get(p + at + 4, 2)),
                             uint32_t(get(p + at + 6, 2)), uint32_t(get(p + at + 8, 2)), uint32_t(get(p + at + 10, 2))};
            at += kFragmentBytes;
            if (!valid_fragment(width, height, f)) return false;
            // Fragments of one upload may not share a VRAM word, otherwise one word would have two
            // source positions. Uploads are not compared with each other here.
            for (const Fragment& earlier : up.fragments)
                if (overlap(f, earlier)) return false;
            up.fragments.push_back(f);
        }
        // Bounds are not stored in the blob; they are derived from the fragments, and the cell
        // lists follow in upload_index_rebuild.
        up.bounds = fragment_bounds(up.fragments);
        if (!ids.insert(up.id).second) return false;
        largest_id = std::max(largest_id, up.id);
        uploads.push_back(std::move(up));
    }
    // Trailing bytes are refused. The next id has to lie above the loaded ones, or a later upload
    // would reuse an id and take over its place in upload_by_id: ids 3 and 7 need at least 8.
    if (at != size || largest_id >= next_id) return false;
    out.next_id = next_id;
    out.uploads = std::move(uploads);
    return true;
}

}  // namespace

extern "C" {

// A null pack saves as an empty state, a 24-byte header with next id 1. On any failure past the
// pointer check the outputs stay null and 0.
int hd_texture_pack_tracking_state_save(const HdTexturePack* pack, void** out_data, size_t* out_size) {
    if (!out_data || !out_size) return 0;
    *out_data = nullptr;
    *out_size = 0;
    try {
        const uint64_t next_id = pack ? pack->next_upload_id : 1;
        static const std::vector<Upload> kNone;
        const std::vector<Upload>& uploads = pack ? pack->uploads : kNone;
        if (next_id == 0 || uploads.size() > kMaxUploads) return 0;
        size_t fragment_total = 0;
        for (const Upload& up : uploads) {
            // Applies the range rules of the parser before writing, which also keeps the 16-bit
            // fields from being cut.
            if (up.id == 0 || up.id >= next_id || up.width < 1 || up.width > 1024 || up.height < 1 || up.height > 512 ||
                up.fragments.empty())
                return 0;
            fragment_total += up.fragments.size();
            if (fragment_total > kMaxFragments) return 0;
            for (const Fragment& f : up.fragments)
                if (!valid_fragment(up.width, up.height, f)) return 0;
        }
        const size_t size = kHeaderBytes + kUploadBytes * uploads.size() + kFragmentBytes * fragment_total;
        if (size > kMaxBlobBytes) return 0;
        std::vector<uint8_t> blob;
        blob.reserve(size);
        put32(blob, kMagic);
        put32(blob, kVersion);
        put64(blob, next_id);
        put32(blob, uint32_t(uploads.size()));
        put32(blob, 0);
        for (const Upload& up : uploads) {
            put64(blob, up.id);
            put32(blob, up.crc);
            put16(blob, up.width);
            put16(blob, up.height);
            put32(blob, uint32_t(up.fragments.size()));
            for (const Fragment& f : up.fragments) {
                put16(blob, f.x), put16(blob, f.y), put16(blob, f.w), put16(blob, f.h);
                put16(blob, f.src_x), put16(blob, f.src_y);
            }
        }
        // The buffer comes from malloc and passes to the caller, who releases it with free.
        void* buffer = std::malloc(blob.size());
        if (!buffer) return 0;
        std::memcpy(buffer, blob.data(), blob.size());
        *out_data = buffer;
        *out_size = blob.size();
        return 1;
    } catch (const std::exception&) {
        // A failed allocation becomes a plain 0 here, so it does not cross the C interface.
        return 0;
    }
}

int hd_texture_pack_tracking_state_check(const void* data, size_t size) {
    try {
        ParsedState parsed;
        return parse_tracking_state(data, size, parsed) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

int hd_texture_pack_tracking_state_load(HdTexturePack* pack, const void* data, size_t size) {
    try {
        ParsedState parsed;
        if (!parse_tracking_state(data, size, parsed)) return 0;
        // Valid data with no pack to apply it to counts as success.
        if (!pack) return 1;
        pack->next_upload_id = parsed.next_id;
        pack->uploads = std::move(parsed.uploads);
        // Replaces the tracked uploads, it does not merge. The index still points at the old
        // elements until this call.
        upload_index_rebuild(*pack);
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

}  // extern "C"
