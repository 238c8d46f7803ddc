// CHD version 5 container: header, hunk map (plain or Huffman-compressed), metadata chain and
// hunk reads with CRC-16 checks. Read-only, no parent images.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

enum class ChdStatus {
    ok = 0,
    file_not_found,
    not_a_chd,
    unsupported_version,
    invalid_header,
    invalid_map,
    unsupported_codec,
    metadata_not_found,
    read_error,
    decompression_error,
    hunk_out_of_range,
    needs_parent,
};

const char* chd_status_text(ChdStatus status);

constexpr uint32_t kChdMetaCdTrack2 = 0x43485432;  // 'CHT2'
constexpr uint32_t kChdMetaCdTrack = 0x43485452;   // 'CHTR'
constexpr uint32_t kChdHeaderBytes = 124;
constexpr uint32_t kChdMaxHunks = 1u << 22;

struct ChdHeader {
    uint32_t version = 0;
    uint32_t compressors[4] = {};
    uint64_t logical_bytes = 0;
    uint64_t map_offset = 0;
    uint64_t meta_offset = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint32_t hunk_count = 0;
};

class ChdDecoder;

class ChdFile {
public:
    ~ChdFile();
    ChdFile(const ChdFile&) = delete;
    ChdFile& operator=(const ChdFile&) = delete;

    static std::unique_ptr<ChdFile> open(const std::string& path, ChdStatus* status);
    const ChdHeader& header() const { return header_; }
    // The index-th metadata entry carrying `tag` (index counts only entries of that tag).
    ChdStatus get_metadata(uint32_t tag, uint32_t index, std::vector<uint8_t>* data) const;
    // One decompressed hunk of header().hunk_bytes bytes.
    ChdStatus read_hunk(uint32_t hunk, uint8_t* out);
    // Map entry type of a hunk: 0-3 codec slot, 4 stored, 5 repeat of an earlier hunk, 6 parent.
    uint8_t hunk_kind(uint32_t hunk) const { return hunk < header_.hunk_count ? map_[size_t(hunk) * 12] : 0xFF; }

private:
    ChdFile();
    ChdStatus load_map();
    ChdStatus read_hunk_depth(uint32_t hunk, uint8_t* out, int depth);
    bool read_at(uint64_t offset, void* dst, size_t len) const;

    int fd_ = -1;
    uint64_t file_size_ = 0;
    ChdHeader header_;
    std::vector<uint8_t> map_;  // 12 bytes per hunk: type, length(24), offset(48), crc16
    std::vector<uint8_t> compressed_;
    std::unique_ptr<ChdDecoder> decoder_;
};

// CRC-16/CCITT (polynomial 0x1021, initial 0xFFFF) used for hunks and the map.
uint16_t chd_crc16(const uint8_t* data, size_t length);

}  // namespace PS1
