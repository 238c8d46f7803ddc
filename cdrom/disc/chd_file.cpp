/*
 * Opens a version 5 CHD image for reading and serves its hunks and metadata. Opening checks the
 * header, expands the hunk map into 12-byte entries in memory and then creates the decoder; an
 * object is handed out only if all of this succeeds. Reading a hunk looks up its entry and, by
 * type, decompresses, copies, zero-fills or follows a reference to an earlier hunk. File access
 * goes through one bounds-checked read function. Hunk reads share a decoder and a buffer for
 * compressed data, so they must not overlap on one object.
 */
#include "cdrom/disc/chd_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "cdrom/disc/chd_bits.h"
#include "cdrom/disc/chd_codecs.h"

namespace PS1 {

namespace {

// Reads up to eight big-endian bytes; the 64-bit result lets callers multiply it without overflow
// at 32 bits.
uint64_t be(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

const char* chd_status_text(ChdStatus status) {
    switch (status) {
        case ChdStatus::ok: return "no error";
        case ChdStatus::file_not_found: return "file not found";
        case ChdStatus::not_a_chd: return "not a CHD image";
        case ChdStatus::unsupported_version: return "unsupported CHD version";
        case ChdStatus::invalid_header: return "invalid CHD header";
        case ChdStatus::invalid_map: return "invalid hunk map";
        case ChdStatus::unsupported_codec: return "unsupported compression codec";
        case ChdStatus::metadata_not_found: return "metadata not found";
        case ChdStatus::read_error: return "read error";
        case ChdStatus::decompression_error: return "decompression error";
        case ChdStatus::hunk_out_of_range: return "hunk out of range";
        case ChdStatus::needs_parent: return "image needs a parent";
    }
    return "unknown error";
}

// CRC-16 with polynomial 0x1021, start value 0xFFFF, top bit first and no final inversion. The
// text 123456789 gives 0x29B1, and empty input gives 0xFFFF.
uint16_t chd_crc16(const uint8_t* data, size_t length) {
    // Slicing by eight: table k advances a byte through k further zero bytes.
    static const auto tables = [] {
        std::vector<std::array<uint16_t, 256>> t(8);
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = uint16_t(i << 8);
            for (int k = 0; k < 8; ++k) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[0][i] = c;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[size_t(k)][i] = uint16_t((t[size_t(k) - 1][i] << 8) ^ t[0][t[size_t(k) - 1][i] >> 8]);
        return t;
    }();
    const auto& t = tables;
    uint16_t crc = 0xFFFF;
    while (length >= 8) {
        // The two CRC bytes fold into the first two data bytes. Of the eight, data[0] has seven
        // bytes after it and so uses table 7, down to table 0 for the last.
        crc = uint16_t(t[7][(crc >> 8) ^ data[0]] ^ t[6][(crc & 0xFF) ^ data[1]] ^ t[5][data[2]] ^ t[4][data[3]] ^
                       t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
        data += 8;
        length -= 8;
    }
    while (length--) crc = uint16_t((crc << 8) ^ t[0][((crc >> 8) ^ *data++) & 0xFF]);
    return crc;
}

ChdFile::ChdFile() = default;

ChdFile::~ChdFile() {
    // The early returns in open pass through here too, which closes a descriptor whose file failed
    // a check.
    if (fd_ >= 0) ::close(fd_);
}

bool ChdFile::read_at(uint64_t offset, void* dst, size_t len) const {
    // Compares without adding offset and len, whose sum could wrap. In a 1000-byte file, 200 bytes
    // at 900 are refused because 100 remain.
    if (offset > file_size_ || len > file_size_ - offset) return false;
    uint8_t* p = static_cast<uint8_t*>(dst);
    while (len) {
        // pread may deliver less than asked, hence the loop. Zero means the file has become
        // shorter since it was opened.
        ssize_t n = ::pread(fd_, p, len, off_t(offset));
        if (n <= 0) return false;
        p += n;
        offset += uint64_t(n);
        len -= size_t(n);
    }
    return true;
}

std::unique_ptr<ChdFile> ChdFile::open(const std::string& path, ChdStatus* status) {
    ChdStatus dummy;
    // Callers may pass null when they do not want the reason; the code below can then write
    // through status freely.
    if (!status) status = &dummy;
    std::unique_ptr<ChdFile> f(new ChdFile());
    f->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Directories and devices are refused as well, since the bounds checks rely on st_size.
    if (f->fd_ < 0 || ::fstat(f->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *status = ChdStatus::file_not_found;
        return nullptr;
    }
    f->file_size_ = uint64_t(st.st_size);

    uint8_t h[kChdHeaderBytes];
    // The first 16 bytes cover signature, header length and version. Reading just these first lets
    // an image with a shorter header of another version be reported as such.
    if (!f->read_at(0, h, 16) || std::memcmp(h, "MComprHD", 8) != 0) {
        *status = ChdStatus::not_a_chd;
        return nullptr;
    }
    ChdHeader& hd = f->header_;
    hd.version = uint32_t(be(h + 12, 4));
    if (hd.version != 5) {
        *status = ChdStatus::unsupported_version;
        return nullptr;
    }
    if (be(h + 8, 4) != kChdHeaderBytes || !f->read_at(0, h, kChdHeaderBytes)) {
        *status = ChdStatus::invalid_header;
        return nullptr;
    }
    // Map entry types 0 to 3 are indexes into this array.
    for (int i = 0; i < 4; ++i) hd.compressors[i] = uint32_t(be(h + 16 + 4 * i, 4));
    hd.logical_bytes = be(h + 32, 8);
    hd.map_offset = be(h + 40, 8);
    hd.meta_offset = be(h + 48, 8);
    hd.hunk_bytes = uint32_t(be(h + 56, 4));
    hd.unit_bytes = uint32_t(be(h + 60, 4));
    static const uint8_t zero_sha[20] = {};
    // The 20 bytes at 104 hold the parent's hash; a value other than zero marks an image that
    // depends on a parent.
    const bool has_parent = std::memcmp(h + 104, zero_sha, 20) != 0;
    // Hunks are decoded into one buffer each; 16 MiB keeps a broken header from asking for gigabytes.
    if (hd.hunk_bytes == 0 || hd.hunk_bytes > (16u << 20) || hd.unit_bytes == 0 || hd.logical_bytes == 0 ||
        hd.map_offset < kChdHeaderBytes || hd.map_offset >= f->file_size_) {
        *status = ChdStatus::invalid_header;
        return nullptr;
    }
    // Rounds up so that a partly filled last hunk counts: 50000 bytes in hunks of 19584 make 3.
    const uint64_t hunks = (hd.logical_bytes + hd.hunk_bytes - 1) / hd.hunk_bytes;
    // A CD holds well under a million frames; the cap keeps a forged size from sizing the map in gigabytes.
    if (hunks > kChdMaxHunks) {
        *status = ChdStatus::invalid_header;
        return nullptr;
    }
    hd.hunk_count = uint32_t(hunks);
    // An unknown codec is refused on opening, even if no hunk turns out to use it.
    for (uint32_t c : hd.compressors)
        if (c != kChdCodecNone && !chd_codec_known(c)) {
            *status = ChdStatus::unsupported_codec;
            return nullptr;
        }
    if (has_parent) {
        *status = ChdStatus::needs_parent;
        return nullptr;
    }
    *status = f->load_map();
    // load_map depends on the header fields and hunk_count set above, so it cannot run earlier.
    if (*status != ChdStatus::ok) return nullptr;
    f->decoder_ = std::make_unique<ChdDecoder>(hd.hunk_bytes);
    f->compressed_.reserve(hd.hunk_bytes);
    return f;
}

ChdStatus ChdFile::load_map() {
    const ChdHeader& hd = header_;
    const uint32_t hunks = hd.hunk_count;
    // An entry is type (1 byte), length (3), offset (6) and CRC (2), all big-endian. The stored
    // map CRC is computed over this very layout, so it cannot be changed freely.
    map_.assign(size_t(hunks) * 12, 0);

    if (hd.compressors[0] == kChdCodecNone) {
        // Plain map: one 32-bit big-endian hunk index per hunk, 0 for a hunk of zeros.
        if (uint64_t(hunks) * 4 > file_size_ - hd.map_offset) return ChdStatus::invalid_map;
        std::vector<uint8_t> raw(size_t(hunks) * 4);
        if (!read_at(hd.map_offset, raw.data(), raw.size())) return ChdStatus::read_error;
        for (uint32_t i = 0; i < hunks; ++i) {
            uint8_t* e = &map_[size_t(i) * 12];
            // The index counts hunks from the start of the file: index 3 with 19584-byte hunks is
            // offset 58752.
            const uint64_t off = be(&raw[size_t(i) * 4], 4) * hd.hunk_bytes;
            e[0] = off ? kChdMapNone : kChdMapZero;
            put_be(e + 1, hd.hunk_bytes, 3);
            put_be(e + 4, off, 6);
        }
        return ChdStatus::ok;
    }

    // The map header holds packed size (4 bytes), offset of the first hunk (6), CRC of the
    // expanded map (2) and three field widths in bits.
    uint8_t mh[16];
    if (!read_at(hd.map_offset, mh, 16)) return ChdStatus::invalid_map;
    const uint32_t map_bytes = uint32_t(be(mh, 4));
    const uint64_t first_offset = be(mh + 4, 6);
    const uint16_t map_crc = uint16_t(be(mh + 10, 2));
    const int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
    // Widths stop at 32, the most that ChdBitReader::read can return. The subtraction cannot wrap,
    // because the 16-byte read just before succeeded.
    if (length_bits > 32 || self_bits > 32 || parent_bits > 32 || map_bytes > file_size_ - hd.map_offset - 16)
        return ChdStatus::invalid_map;
    std::vector<uint8_t> packed(map_bytes);
    if (!read_at(hd.map_offset + 16, packed.data(), packed.size())) return ChdStatus::read_error;

    ChdBitReader bits(packed.data(), packed.size());
    // Sixteen symbols, one per possible entry type, with codes of up to 8 bits.
    ChdHuffman huff(16, 8);
    if (!huff.import_tree_rle(bits)) return ChdStatus::invalid_map;

    // The types of all hunks come first in the bit stream and their fields follow, so this loop
    // has to finish before the next one starts reading.
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t i = 0; i < hunks; ++i) {
        uint8_t* e = &map_[size_t(i) * 12];
        if (repeat > 0) {
            e[0] = last;
            --repeat;
            continue;
        }
        const uint32_t v = huff.decode_one(bits);
        if (v == kChdMapRleSmall) {
            e[0] = last;
            // The hunk at hand takes the last type as well, so a count symbol of 3 covers 1 + 5 =
            // 6 hunks.
            repeat = 2 + huff.decode_one(bits);
        } else if (v == kChdMapRleLarge) {
            e[0] = last;
            // The high four bits come first: symbols 1 and 2 give 18 + 16 + 2 = 36 further hunks.
            repeat = 2 + 16 + (huff.decode_one(bits) << 4);
            repeat += huff.decode_one(bits);
        } else {
            e[0] = last = uint8_t(v);
        }
    }

    // Stored hunks lie back to back in hunk order, so offsets are summed up from lengths. Starting
    // at 124, a 9000-byte hunk puts the next one at 9124.
    uint64_t cur = first_offset, last_self = 0, last_parent = 0;
    for (uint32_t i = 0; i < hunks; ++i) {
        uint8_t* e = &map_[size_t(i) * 12];
        uint64_t offset = cur, length = 0, crc = 0;
        switch (e[0]) {
            case 0: case 1: case 2: case 3:
                length = bits.read(length_bits);
                cur += length;
                crc = bits.read(16);
                break;
            case kChdMapNone:
                // The length is implied by the type; the bit stream supplies just the CRC.
                length = hd.hunk_bytes;
                cur += length;
                crc = bits.read(16);
                break;
            case kChdMapSelf:
                last_self = offset = bits.read(self_bits);
                break;
            case kChdMapParent:
                offset = bits.read(parent_bits);
                last_parent = offset;
                break;
            case kChdMapSelf1:
                // Refers to the hunk after the last one referred to: following a reference to 10,
                // this type gives 11, and kChdMapSelf0 then gives 11 again.
                ++last_self;
                [[fallthrough]];
            case kChdMapSelf0:
                e[0] = kChdMapSelf;
                offset = last_self;
                break;
            case kChdMapParentSelf:
                e[0] = kChdMapParent;
                // Parent offsets count units, not bytes. Hunk 3 of 19584 bytes with 2448-byte
                // units is unit 24.
                last_parent = offset = uint64_t(i) * hd.hunk_bytes / hd.unit_bytes;
                break;
            case kChdMapParent1:
                last_parent += hd.hunk_bytes / hd.unit_bytes;
                [[fallthrough]];
            case kChdMapParent0:
                e[0] = kChdMapParent;
                offset = last_parent;
                break;
            // Symbols 14 and 15 have no meaning and end here.
            default:
                return ChdStatus::invalid_map;
        }
        // The entry is written after the short forms have become kChdMapSelf or kChdMapParent, the
        // form that the CRC covers and read_hunk_depth expects.
        put_be(e + 1, length, 3);
        put_be(e + 4, offset, 6);
        put_be(e + 10, crc, 2);
    }
    // The reader supplies zeros past the end, so a cut-off map decodes without complaint until
    // this test.
    if (bits.overrun() || chd_crc16(map_.data(), map_.size()) != map_crc) return ChdStatus::invalid_map;
    return ChdStatus::ok;
}

// out must have room for hunk_bytes, whatever the type of the hunk.
ChdStatus ChdFile::read_hunk(uint32_t hunk, uint8_t* out) { return read_hunk_depth(hunk, out, 0); }

ChdStatus ChdFile::read_hunk_depth(uint32_t hunk, uint8_t* out, int depth) {
    if (hunk >= header_.hunk_count) return ChdStatus::hunk_out_of_range;
    const uint8_t* e = &map_[size_t(hunk) * 12];
    const uint32_t length = uint32_t(be(e + 1, 3));
    const uint64_t offset = be(e + 4, 6);
    const uint16_t crc = uint16_t(be(e + 10, 2));
    const uint32_t hunk_bytes = header_.hunk_bytes;
    switch (e[0]) {
        case 0: case 1: case 2: case 3: {
            const uint32_t codec = header_.compressors[e[0]];
            // An entry may name one of the four slots that the header leaves empty.
            if (codec == kChdCodecNone) return ChdStatus::invalid_map;
            compressed_.resize(length);
            if (!read_at(offset, compressed_.data(), length)) return ChdStatus::read_error;
            if (!decoder_->decode(codec, compressed_.data(), length, out)) return ChdStatus::decompression_error;
            // The CRC covers the expanded hunk, so it also catches a stream that decodes to the
            // right length but the wrong bytes.
            if (chd_crc16(out, hunk_bytes) != crc) return ChdStatus::decompression_error;
            return ChdStatus::ok;
        }
        case kChdMapNone:
            if (!read_at(offset, out, hunk_bytes)) return ChdStatus::read_error;
            // Plain maps carry no CRC.
            if (header_.compressors[0] != kChdCodecNone && chd_crc16(out, hunk_bytes) != crc)
                return ChdStatus::decompression_error;
            return ChdStatus::ok;
        case kChdMapZero:
            std::memset(out, 0, hunk_bytes);
            return ChdStatus::ok;
        case kChdMapSelf:
            // A hunk may only repeat an earlier one; anything else is a loop.
            if (offset >= hunk || depth > 16) return ChdStatus::invalid_map;
            // Depths 0 to 16 may each follow one reference, so a chain of 17 links still resolves.
            // The hunk at its end is checked against its own CRC.
            return read_hunk_depth(uint32_t(offset), out, depth + 1);
        case kChdMapParent:
            // A map can contain such entries even when the header names no parent, so the case is
            // handled per hunk too.
            return ChdStatus::needs_parent;
        default:
            return ChdStatus::invalid_map;
    }
}

// Walks the linked list of entries and counts those with a matching tag, so index 1 is the second
// entry of that tag. An image without metadata has offset 0 and gives metadata_not_found.
ChdStatus ChdFile::get_metadata(uint32_t tag, uint32_t index, std::vector<uint8_t>* data) const {
    uint64_t offset = header_.meta_offset;
    uint32_t seen = 0;
    // Each entry is visited at most once; a chain that loops ends at the step limit.
    for (int steps = 0; offset != 0 && steps < 100000; ++steps) {
        // An entry starts with tag (4 bytes), one byte that is skipped here, length (3) and the
        // offset of the next entry (8); the data follows directly.
        uint8_t h[16];
        if (!read_at(offset, h, 16)) return ChdStatus::read_error;
        const uint32_t entry_tag = uint32_t(be(h, 4));
        const uint32_t length = uint32_t(be(h + 5, 3));
        if (entry_tag == tag) {
            if (seen == index) {
                // The length has 24 bits, which limits this allocation to just under 16 MiB.
                data->resize(length);
                if (!read_at(offset + 16, data->data(), length)) return ChdStatus::read_error;
                return ChdStatus::ok;
            }
            ++seen;
        }
        offset = be(h + 8, 8);
    }
    return ChdStatus::metadata_not_found;
}

}  // namespace PS1
