// A CHD assembled byte by byte, with hunk map forms our writer never emits (run-length coded code
// lengths and hunk types, implicit repeats), checked through the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "cdrom/disc/chd_bits.h"
#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_file.h"
#include "cdrom/disc/iso_reader.h"
#include "temp_dir.h"

namespace {

using namespace PS1;

constexpr uint32_t kFrames = 4;
constexpr uint32_t kHunkBytes = kFrames * kChdFrameBytes;
constexpr uint32_t kHunks = 31;

std::vector<uint8_t> hunk_data(int seed) {
    std::vector<uint8_t> h(kHunkBytes);
    for (size_t i = 0; i < h.size(); ++i) h[i] = uint8_t(i * (seed + 3) + seed);
    return h;
}

struct Built {
    std::vector<uint8_t> file;
    std::vector<int> source;  // which data seed each hunk must read back as
};

Built build(bool break_map_crc) {
    // Hunks: 0 A, 1 B stored; 2 repeats 0 explicitly; 3 repeats last+1 (= 1); 4 repeats last (1);
    // 5-9 stored (one coded type plus a short run); 10-30 repeat 1 (one coded type plus a long run).
    Built b;
    std::vector<uint8_t> types(kHunks);
    b.source.resize(kHunks);
    std::vector<std::vector<uint8_t>> stored;
    for (uint32_t h = 0; h < kHunks; ++h) {
        if (h < 2 || (h >= 5 && h <= 9)) {
            types[h] = kChdMapNone;
            b.source[h] = int(h);
        } else {
            types[h] = kChdMapSelf;
            b.source[h] = h == 2 ? 0 : 1;
        }
    }

    // Header, then one metadata entry, then the stored hunks, then the map.
    std::vector<uint8_t>& f = b.file;
    f.assign(kChdHeaderBytes, 0);
    const std::string meta = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:124 PREGAP:0 PGTYPE:MODE2_RAW PGSUB:NONE POSTGAP:0";
    uint8_t mh[16] = {};
    put_be(mh, kChdMetaCdTrack2, 4);
    put_be(mh + 4, (1u << 24) | uint32_t(meta.size() + 1), 4);
    f.insert(f.end(), mh, mh + 16);
    f.insert(f.end(), meta.begin(), meta.end());
    f.push_back(0);
    const uint64_t first = f.size();
    std::vector<uint64_t> offset(kHunks, 0);
    for (uint32_t h = 0; h < kHunks; ++h)
        if (types[h] == kChdMapNone) {
            offset[h] = f.size();
            auto d = hunk_data(int(h));
            f.insert(f.end(), d.begin(), d.end());
        }

    // The map as the reader rebuilds it, for its CRC.
    std::vector<uint8_t> raw(kHunks * 12, 0);
    for (uint32_t h = 0; h < kHunks; ++h) {
        uint8_t* e = &raw[h * 12];
        e[0] = types[h];
        if (types[h] == kChdMapNone) {
            put_be(e + 1, kHunkBytes, 3);
            put_be(e + 4, offset[h], 6);
            auto d = hunk_data(int(h));
            put_be(e + 10, chd_crc16(d.data(), d.size()), 2);
        } else {
            put_be(e + 4, uint64_t(b.source[h]), 6);
        }
    }

    ChdBitWriter w;
    w.write(1, 4);   // escape ...
    w.write(4, 4);   // ... length 4 ...
    w.write(13, 4);  // ... for 13 + 3 = 16 codes
    ChdHuffman huff(16, 8);
    huff.set_lengths(std::vector<uint8_t>(16, 4));
    const uint8_t coded[] = {kChdMapNone, kChdMapNone, kChdMapSelf, kChdMapSelf1, kChdMapSelf0,
                             // A run symbol repeats the last type for its own hunk and 2 + n more.
                             kChdMapNone, kChdMapRleSmall, 1,         // hunk 6, then 3 more: 7-9
                             kChdMapSelf0, kChdMapRleLarge, 0, 1};    // hunk 11, then 2 + 16 + 0 * 16 + 1: 12-30
    for (uint8_t c : coded) huff.encode(w, c);
    const int self_bits = 1;
    for (uint32_t h = 0; h < kHunks; ++h) {
        if (types[h] == kChdMapNone) w.write(uint32_t(raw[h * 12 + 10]) << 8 | raw[h * 12 + 11], 16);
        if (h == 2) w.write(0, self_bits);
    }
    const uint64_t map_offset = f.size();
    uint8_t maph[16] = {};
    put_be(maph, w.bytes().size(), 4);
    put_be(maph + 4, first, 6);
    put_be(maph + 10, uint16_t(chd_crc16(raw.data(), raw.size()) ^ (break_map_crc ? 1 : 0)), 2);
    maph[12] = 0;
    maph[13] = uint8_t(self_bits);
    f.insert(f.end(), maph, maph + 16);
    f.insert(f.end(), w.bytes().begin(), w.bytes().end());

    std::memcpy(f.data(), "MComprHD", 8);
    put_be(&f[8], kChdHeaderBytes, 4);
    put_be(&f[12], 5, 4);
    put_be(&f[16], kChdCodecCdZlib, 4);
    put_be(&f[32], uint64_t(kHunks) * kHunkBytes, 8);
    put_be(&f[40], map_offset, 8);
    put_be(&f[48], kChdHeaderBytes, 8);
    put_be(&f[56], kHunkBytes, 4);
    put_be(&f[60], kChdFrameBytes, 4);
    return b;
}

TEST(ChdMap, RunLengthsAndImplicitRepeatsDecode) {
    cdrom_test::TempDir dir;
    Built b = build(false);
    const std::string path = dir.write("hand.chd", b.file);
    ChdStatus status;
    auto chd = ChdFile::open(path, &status);
    ASSERT_TRUE(chd) << chd_status_text(status);
    std::vector<uint8_t> out(kHunkBytes);
    for (uint32_t h = 0; h < kHunks; ++h) {
        ASSERT_EQ(chd->read_hunk(h, out.data()), ChdStatus::ok) << h;
        EXPECT_EQ(out, hunk_data(b.source[h])) << "hunk " << h;
    }
    EXPECT_EQ(chd->read_hunk(kHunks, out.data()), ChdStatus::hunk_out_of_range);
    std::vector<uint8_t> meta;
    EXPECT_EQ(chd->get_metadata(kChdMetaCdTrack2, 0, &meta), ChdStatus::ok);
    EXPECT_EQ(chd->get_metadata(kChdMetaCdTrack2, 1, &meta), ChdStatus::metadata_not_found);

    ISOReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_EQ(r.GetSectorCount(), 124u);
    uint8_t sector[2352];
    ASSERT_TRUE(r.ReadRawSector(30 * kFrames + 2, sector));  // hunk 30, frame 2: a copy of hunk 1
    EXPECT_EQ(0, std::memcmp(sector, &hunk_data(1)[2 * kChdFrameBytes], 2352));
}

TEST(ChdMap, MapChecksumMismatchRefusesTheImage) {
    cdrom_test::TempDir dir;
    const std::string path = dir.write("bad.chd", build(true).file);
    ChdStatus status;
    EXPECT_FALSE(ChdFile::open(path, &status));
    EXPECT_EQ(status, ChdStatus::invalid_map);
}

}  // namespace
