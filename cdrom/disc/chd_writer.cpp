/*
 * Builds a version 5 CHD from in-memory CD tracks, or from an open disc image whose tracks are
 * first read into memory. The track data is laid out as one long run of frames, cut into hunks,
 * and written in file order: header space, metadata, hunks, map. The map and digests depend on
 * everything before them, so the real header goes in last, over the zeros that reserved its place.
 * Output goes to a ".tmp" file beside the target and is renamed once complete, so a failed write
 * leaves an existing target alone.
 */
#include "cdrom/disc/chd_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>

#include "cdrom/disc/cd_sector.h"
#include "cdrom/disc/chd_bits.h"
#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_file.h"
#include "cdrom/disc/iso_reader.h"
#include "cdrom/disc/sha1.h"

namespace PS1 {

namespace {

// Smallest width that can hold max_value, capped at 48. For example 255 gives 8, 256 gives 9, and
// 0 gives 0 bits.
int bits_for(uint64_t max_value) {
    int b = 0;
    while (b < 48 && (uint64_t(1) << b) <= max_value) ++b;
    return b;
}

// One hunk's place in the file. Types below kChdMapNone are codec slots, so the type also says
// which encoder produced the bytes.
struct MapEntry {
    uint8_t type = kChdMapNone;
    uint32_t length = 0;
    uint64_t offset = 0;  // file offset, or the repeated hunk for kChdMapSelf
    uint16_t crc = 0;
};

// The overall digest: SHA-1 of the data digest followed by (tag, SHA-1) of every checksummed
// metadata entry, those 24-byte records sorted bytewise.
void overall_sha1(const uint8_t raw_sha1[kSha1Bytes], uint32_t tag, const std::vector<std::string>& metadata,
                  uint8_t out[kSha1Bytes]) {
    std::vector<std::vector<uint8_t>> records;
    for (const std::string& m : metadata) {
        std::vector<uint8_t> r(4 + kSha1Bytes);
        put_be(r.data(), tag, 4);
        sha1_compute(m.c_str(), m.size() + 1, r.data() + 4);  // the stored text ends in its NUL
        records.push_back(std::move(r));
    }
    // Sorting makes the digest independent of the order in which the tracks were listed.
    std::sort(records.begin(), records.end());
    std::vector<uint8_t> all(raw_sha1, raw_sha1 + kSha1Bytes);
    for (const auto& r : records) all.insert(all.end(), r.begin(), r.end());
    sha1_compute(all.data(), all.size(), out);
}

}  // namespace

bool chd_write_cd(const std::string& path, const std::vector<ChdTrackData>& tracks, const ChdWriteOptions& options,
                  std::string* error) {
    std::string tmp = path + ".tmp";
    // Set once the temporary file is open, so that a failure before then removes nothing.
    bool created = false;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        if (created) {
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
        }
        return false;
    };
    if (tracks.empty()) return fail("no tracks");
    // hunk_bytes is a divisor further down, so zero has to be refused here.
    if (options.frames_per_hunk == 0) return fail("zero frames per hunk");
    const uint32_t hunk_bytes = options.frames_per_hunk * kChdFrameBytes;

    // Frames of all tracks, each track padded to a multiple of four frames.
    std::vector<uint8_t> frames;
    std::vector<std::string> metadata;
    for (const ChdTrackData& t : tracks) {
        // The copy loop below indexes t.sectors by frame number and relies on this exact size.
        if (t.sectors.size() != size_t(t.frames) * kRawSectorBytes) return fail("track sector data size mismatch");
        const bool audio = t.type == "AUDIO";
        // Rounds up to a multiple of four: 5 frames become 8, while 8 stay 8.
        const uint32_t padded = (t.frames + 3) & ~3u;
        for (uint32_t f = 0; f < padded; ++f) {
            size_t at = frames.size();
            frames.resize(at + kChdFrameBytes, 0);
            // Padding frames keep the zeros that resize gave them.
            if (f >= t.frames) continue;
            const uint8_t* s = &t.sectors[size_t(f) * kRawSectorBytes];
            // Taken after the resize, which may have moved the buffer.
            uint8_t* d = &frames[at];
            if (audio) {
                // Swaps the two bytes of each 16-bit sample, turning little-endian input into the
                // big-endian form that is stored.
                for (uint32_t i = 0; i < kRawSectorBytes; i += 2) {
                    d[i] = s[i + 1];
                    d[i + 1] = s[i];
                }
            } else {
                std::memcpy(d, s, kRawSectorBytes);
            }
        }
        // FRAMES carries the unpadded count, so whoever locates the next track has to apply the
        // same rounding to four.
        char meta[256];
        if (options.old_track_metadata)
            std::snprintf(meta, sizeof meta, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u", t.number, t.type.c_str(),
                          t.frames);
        else
            std::snprintf(meta, sizeof meta,
                          "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE POSTGAP:0", t.number,
                          t.type.c_str(), t.frames, t.pregap, t.pgtype.c_str());
        metadata.emplace_back(meta);
    }
    // Taken before the last hunk is filled up. With 8 frames per hunk and 12 frames of data,
    // logical covers 12 frames, hunks is 2, and the final 4 frames are zero filler that the header
    // size and data digest leave out.
    const uint64_t logical = frames.size();
    const uint32_t hunks = uint32_t((logical + hunk_bytes - 1) / hunk_bytes);
    frames.resize(size_t(hunks) * hunk_bytes, 0);

    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail("cannot create " + tmp);
    created = true;

    // Header placeholder, then the metadata chain.
    std::vector<uint8_t> header(kChdHeaderBytes, 0);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    const uint64_t meta_offset = kChdHeaderBytes;
    uint64_t pos = meta_offset;
    for (size_t i = 0; i < metadata.size(); ++i) {
        // Counts the terminating NUL, which is written and hashed as part of the entry.
        const uint32_t len = uint32_t(metadata[i].size() + 1);
        uint8_t mh[16];
        put_be(mh, options.old_track_metadata ? kChdMetaCdTrack : kChdMetaCdTrack2, 4);
        // The flag sits in the top byte and the length in the low 24 bits: a 60-byte entry gives
        // 0x0100003C.
        put_be(mh + 4, (uint32_t(1) << 24) | len, 4);  // flags: checksummed
        // Absolute file offset of the following entry; 0 ends the chain.
        const uint64_t next = (i + 1 < metadata.size()) ? pos + 16 + len : 0;
        put_be(mh + 8, next, 8);
        out.write(reinterpret_cast<const char*>(mh), 16);
        out.write(metadata[i].c_str(), std::streamsize(len));
        pos += 16 + len;
    }

    // The first slot alone decides the map format. With it empty, the other slots are not tried
    // and every hunk is stored as is.
    const bool compressed_map = options.codecs[0] != kChdCodecNone;
    std::vector<MapEntry> map(hunks);
    // Earlier hunks by (CRC-16, sparse sample sum); candidates are compared in full before reuse.
    std::map<std::pair<uint16_t, uint32_t>, std::vector<uint32_t>> seen;
    const uint64_t first_offset = pos;
    std::vector<uint8_t> best, trial;
    for (uint32_t h = 0; h < hunks; ++h) {
        const uint8_t* data = &frames[size_t(h) * hunk_bytes];
        MapEntry& e = map[h];
        // Computed over the uncompressed hunk, whichever way it ends up stored.
        e.crc = chd_crc16(data, hunk_bytes);
        if (compressed_map) {
            uint32_t sum = 0;
            // Sampling every 61st byte is enough to split up hunks that share a CRC; it only
            // narrows the candidates, and the memcmp below decides.
            for (uint32_t i = 0; i < hunk_bytes; i += 61) sum = sum * 31 + data[i];
            auto& list = seen[{e.crc, sum}];
            bool repeated = false;
            for (uint32_t prev : list)
                if (std::memcmp(&frames[size_t(prev) * hunk_bytes], data, hunk_bytes) == 0) {
                    // For a repeat, offset holds a hunk number. Length and CRC are zeroed because
                    // the compressed map carries neither for this type, and the map checksum has
                    // to match what a reader rebuilds.
                    e.type = kChdMapSelf;
                    e.offset = prev;
                    e.length = 0;
                    e.crc = 0;
                    repeated = true;
                    break;
                }
            if (repeated) continue;
            // Repeats never enter the list, so a repeat entry points straight at an earlier hunk
            // that has its own data, not at another repeat.
            list.push_back(h);
        }
        best.clear();
        int best_codec = -1;
        for (int c = 0; c < 4 && compressed_map; ++c) {
            if (options.codecs[c] == kChdCodecNone) continue;
            if (!chd_encode_hunk(options.codecs[c], data, hunk_bytes, &trial)) continue;
            // A codec must beat the raw size, and a tie keeps the lower slot. Sizes 9000, 8500,
            // 8500 for a 10000-byte hunk select slot 1.
            if (trial.size() < hunk_bytes && (best_codec < 0 || trial.size() < best.size())) {
                best.swap(trial);
                best_codec = c;
            }
        }
        if (!compressed_map) {
            // A plain map addresses hunks in whole hunk units; unit 0 means a hunk of zeros.
            const uint64_t aligned = (pos + hunk_bytes - 1) / hunk_bytes * hunk_bytes;
            // With 1000-byte hunks, pos 2300 moves to 3000 after 700 bytes of padding. pos starts
            // beyond the header, so no written hunk can land on unit 0.
            const std::vector<char> pad(size_t(aligned - pos), 0);
            out.write(pad.data(), std::streamsize(pad.size()));
            pos = aligned;
        }
        e.offset = pos;
        if (best_codec >= 0) {
            e.type = uint8_t(best_codec);
            e.length = uint32_t(best.size());
            out.write(reinterpret_cast<const char*>(best.data()), std::streamsize(best.size()));
        } else {
            e.type = kChdMapNone;
            e.length = hunk_bytes;
            out.write(reinterpret_cast<const char*>(data), hunk_bytes);
        }
        pos += e.length;
    }

    const uint64_t map_offset = pos;
    if (compressed_map) {
        // Raw map (as the reader rebuilds it) for the CRC.
        std::vector<uint8_t> raw(size_t(hunks) * 12, 0);
        // The largest values set the field widths, which are shared by the whole map.
        uint64_t max_len = 0, max_self = 0;
        for (uint32_t h = 0; h < hunks; ++h) {
            uint8_t* r = &raw[size_t(h) * 12];
            r[0] = map[h].type;
            put_be(r + 1, map[h].length, 3);
            put_be(r + 4, map[h].offset, 6);
            put_be(r + 10, map[h].crc, 2);
            // Stored hunks are left out because their length is implied by the hunk size.
            if (map[h].type < kChdMapNone) max_len = std::max<uint64_t>(max_len, map[h].length);
            if (map[h].type == kChdMapSelf) max_self = std::max<uint64_t>(max_self, map[h].offset);
        }
        const int length_bits = bits_for(max_len), self_bits = bits_for(max_self);
        ChdHuffman huff(16, 8);
        huff.set_lengths(std::vector<uint8_t>(16, 4));  // a flat code: every type costs 4 bits
        ChdBitWriter w;
        huff.export_tree_plain(w);
        // All types come before any other field, since a reader needs a hunk's type to know which
        // fields follow for it.
        for (uint32_t h = 0; h < hunks; ++h) huff.encode(w, map[h].type);
        for (uint32_t h = 0; h < hunks; ++h) {
            const MapEntry& e = map[h];
            // Offsets are not written for hunks with data: they lie back to back from
            // first_offset, so adding up the lengths recovers them.
            if (e.type < kChdMapNone) {
                w.write(e.length, length_bits);
                w.write(e.crc, 16);
            } else if (e.type == kChdMapNone) {
                w.write(e.crc, 16);
            } else if (e.type == kChdMapSelf) {
                w.write(uint32_t(e.offset), self_bits);
            }
        }
        uint8_t mh[16] = {};
        put_be(mh, w.bytes().size(), 4);
        put_be(mh + 4, first_offset, 6);
        // This CRC covers the expanded 12-byte records, not the packed bits that follow.
        put_be(mh + 10, chd_crc16(raw.data(), raw.size()), 2);
        mh[12] = uint8_t(length_bits);
        mh[13] = uint8_t(self_bits);
        mh[14] = 0;
        out.write(reinterpret_cast<const char*>(mh), 16);
        out.write(reinterpret_cast<const char*>(w.bytes().data()), std::streamsize(w.bytes().size()));
    } else {
        for (uint32_t h = 0; h < hunks; ++h) {
            uint8_t e[4];
            // Exact division, thanks to the padding above: offset 3000 with 1000-byte hunks is
            // stored as 3.
            put_be(e, map[h].offset / hunk_bytes, 4);
            out.write(reinterpret_cast<const char*>(e), 4);
        }
    }

    std::memcpy(header.data(), "MComprHD", 8);
    put_be(&header[8], kChdHeaderBytes, 4);
    put_be(&header[12], 5, 4);
    for (int i = 0; i < 4; ++i) put_be(&header[16 + 4 * i], options.codecs[i], 4);
    put_be(&header[32], logical, 8);
    put_be(&header[40], map_offset, 8);
    put_be(&header[48], meta_offset, 8);
    put_be(&header[56], hunk_bytes, 4);
    put_be(&header[60], kChdFrameBytes, 4);
    // Digests of the data (as stored, `logical` bytes) and of data plus metadata; no parent.
    const uint32_t meta_tag = options.old_track_metadata ? kChdMetaCdTrack : kChdMetaCdTrack2;
    // Has to run before overall_sha1, which takes this digest from the header as its first input.
    sha1_compute(frames.data(), size_t(logical), &header[64]);
    overall_sha1(&header[64], meta_tag, metadata, &header[84]);
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.flush();
    // Stream errors stick, so this one check after the flush covers all the earlier writes as
    // well.
    if (!out) return fail("write failed: " + tmp);
    out.close();
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    // Cleared only on success, so a failed rename still lets fail() delete the temporary file.
    if (!ec) created = false;
    if (ec) return fail("cannot rename " + tmp + ": " + ec.message());
    return true;
}

// Reads all tracks into memory, then hands them to chd_write_cd. A failure while reading returns
// before any output file is created.
bool chd_write_from_reader(ISOReader& reader, const std::string& path, const ChdWriteOptions& options,
                           std::string* error) {
    if (!reader.IsOpen()) {
        if (error) *error = "image not open";
        return false;
    }
    const uint32_t total = reader.GetSectorCount();
    std::vector<ChdTrackData> track_data;
    const int count = int(reader.TrackCount());
    for (int n = 1; n <= count; ++n) {
        ChdTrackData s;
        s.number = n;
        const uint32_t begin = reader.TrackPregapLBA(n);
        const uint32_t start = reader.TrackStartLBA(n);
        // A track runs up to the next track's pregap, and the last one to the end of the image.
        const uint32_t end = n < count ? reader.TrackPregapLBA(n + 1) : total;
        // Also keeps the unsigned subtractions below from wrapping.
        if (end <= begin || start < begin) {
            if (error) *error = "track " + std::to_string(n) + " has no sectors";
            return false;
        }
        // With begin 1000, start 1150 and end 5000, this gives 4000 frames, 150 of them pregap.
        s.frames = end - begin;
        s.pregap = start - begin;
        s.sectors.resize(size_t(s.frames) * kRawSectorBytes);
        for (uint32_t i = 0; i < s.frames; ++i)
            if (!reader.ReadRawSector(begin + i, &s.sectors[size_t(i) * kRawSectorBytes])) {
                if (error) *error = "raw read failed at LBA " + std::to_string(begin + i);
                return false;
            }
        if (reader.TrackIsAudio(n)) {
            s.type = "AUDIO";
        } else {
            // Byte 15 of a raw sector is its mode, after 12 sync and 3 address bytes. It is read
            // from the first sector past the pregap; if the track has none, mode 2 is assumed.
            const uint8_t mode = s.sectors.size() > s.pregap * kRawSectorBytes + 15
                                     ? s.sectors[size_t(s.pregap) * kRawSectorBytes + 15]
                                     : 2;
            s.type = mode == 1 ? "MODE1_RAW" : "MODE2_RAW";
        }
        s.pgtype = "V" + s.type;  // the pregap sectors are stored with the track
        track_data.push_back(std::move(s));
    }
    return chd_write_cd(path, track_data, options, error);
}

}  // namespace PS1
