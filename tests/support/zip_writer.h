// A ZIP archive in memory from (name, bytes) entries, stored or deflated by zlib: for benchmarks and
// fuzz seeds that need archives of a given size or content (tests that check the reader use Python's
// zipfile instead).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zip_writer {

struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
    // False stores the bytes as they are, under method 0 instead of 8.
    bool deflate = true;
};

// The negative window bits (-15) make zlib leave out its own header and trailer, since a ZIP entry
// holds bare deflate data.
inline std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& in, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst case for these settings, so one Z_FINISH call has room to
    // complete; total_out then cuts off the unused tail.
    std::vector<uint8_t> out(deflateBound(&z, uLong(in.size())));
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// One pass fills the local part and the central directory side by side, because each central
// record repeats its entry's sizes and CRC and needs the offset of its local header.
inline std::string archive(const std::vector<Entry>& entries) {
    std::string local, central;
    // Low byte first: 0x04034b50 goes out as 50 4B 03 04, the "PK" signature.
    auto u16 = [](std::string& s, uint32_t v) { s.push_back(char(v)), s.push_back(char(v >> 8)); };
    auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    for (const Entry& e : entries) {
        const std::vector<uint8_t> data = e.deflate ? deflate_raw(e.bytes) : e.bytes;
        // The CRC is taken over the bytes before compression, for deflated entries too.
        const uint32_t crc = uint32_t(crc32(0, e.bytes.data(), uInt(e.bytes.size())));
        const uint16_t method = e.deflate ? 8 : 0;
        // Taken before the header is appended, so it points at the header's first byte.
        const uint32_t offset = uint32_t(local.size());
        u32(local, 0x04034b50), u16(local, 20), u16(local, 0), u16(local, method), u32(local, 0), u32(local, crc);
        u32(local, uint32_t(data.size())), u32(local, uint32_t(e.bytes.size())), u16(local, uint16_t(e.name.size()));
        u16(local, 0);
        local += e.name;
        local.append(reinterpret_cast<const char*>(data.data()), data.size());
        u32(central, 0x02014b50), u16(central, 20), u16(central, 20), u16(central, 0), u16(central, method);
        u32(central, 0), u32(central, crc), u32(central, uint32_t(data.size())), u32(central, uint32_t(e.bytes.size()));
        u16(central, uint16_t(e.name.size())), u16(central, 0), u16(central, 0), u16(central, 0), u16(central, 0);
        u32(central, 0), u32(central, offset);
        central += e.name;
    }
    std::string end;
    u32(end, 0x06054b50), u16(end, 0), u16(end, 0), u16(end, uint16_t(entries.size())), u16(end, uint16_t(entries.size()));
    // The central directory follows the local part directly, so its offset is the local part's
    // length.
    u32(end, uint32_t(central.size())), u32(end, uint32_t(local.size())), u16(end, 0);
    return local + central + end;
}

}  // namespace zip_writer
