/*
 * Turns a cue sheet, a single image file or a CHD into one run of disc LBAs and serves sector
 * reads from it. Open builds a track table and a list of spans, each mapping a stretch of LBAs to
 * sectors of a file, to CHD frames or to silence; a read finds the span holding its LBA and
 * computes the place in storage. When chd is set, its own spans and hunk cache are used, and the
 * file segments and spans stay empty. Either path sets is_open before it looks for the ISO9660
 * volume descriptor, because that lookup goes through ReadSector.
 */
#include "cdrom/disc/iso_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cdrom/disc/cd_sector.h"
#include "cdrom/disc/chd_codecs.h"
#include "cdrom/disc/chd_file.h"
#include "cdrom/disc/cue_sheet.h"

namespace fs = std::filesystem;

namespace PS1 {

namespace {

constexpr uint32_t kCookedBytes = 2048;
constexpr int kMaxChdTracks = 99;
constexpr size_t kChdTrackMetaBytes = 256;  // track metadata is read as text of at most 255 bytes

// Reads bytes at offset of an image file; false on a failed seek or a short read. The stream's
// error state is cleared either way, so the next read of the shared stream starts clean.
bool read_at(std::ifstream& s, uint64_t offset, uint8_t* out, size_t bytes) {
    // A stream left in a failed state refuses to seek, so the state is cleared before the seek as
    // well.
    s.clear();
    s.seekg(std::streamoff(offset));
    if (!s) {
        s.clear();
        return false;
    }
    s.read(reinterpret_cast<char*>(out), std::streamsize(bytes));
    // A read that runs into the end of the file still leaves the bytes it got in out, so the
    // buffer holds good data only when this is true.
    const bool ok = s.gcount() == std::streamsize(bytes);
    s.clear();
    return ok;
}

// Decides whether an image file stores 2352-byte sectors; false refuses the file.
bool stored_file_is_raw(std::ifstream& stream, uint64_t size, int64_t declared, bool* raw) {
    // Sectors of 2336 bytes and files whose tracks disagree on the size are refused, since a
    // segment has just one raw flag for the whole file.
    if (declared == 2336 || declared == -1) return false;
    if (declared == 0) {
        uint8_t head[12];
        stream.clear();
        stream.seekg(0);
        stream.read(reinterpret_cast<char*>(head), 12);
        const std::streamsize got = stream.gcount();
        stream.clear();
        *raw = got == 12 ? std::memcmp(head, kCdSync, 12) == 0 : size % kRawSectorBytes == 0;
        return true;
    }
    *raw = declared == 2352;
    return true;
}

// The common non-zero declared sector size of the cue entries of one file; -1 on conflict.
int64_t declared_size_for(const QuenvarV4::CueSheet& sheet, size_t file_index) {
    int64_t size = 0;
    for (const auto& t : sheet.tracks) {
        // Entries that declare no size take no part, so sizes 0, 2352, 2352 give 2352, while 2048
        // and 2352 in one file give -1. With no declared size at all the result is 0, which makes
        // stored_file_is_raw look at the content.
        if (t.file_index != file_index || t.sector_size == 0) continue;
        if (size == 0) size = t.sector_size;
        else if (size != int64_t(t.sector_size)) return -1;
    }
    return size;
}

bool mode_from_type(const char* type, CHDTrackMode* mode) {
    // The position in this table is cast to CHDTrackMode, so the order must match the enum:
    // "AUDIO" at 7 becomes CHD_AUDIO. The match is exact, and an unknown type makes OpenChd fail.
    static const char* const kNames[] = {"MODE1",      "MODE1_RAW",     "MODE2",    "MODE2_FORM1",
                                         "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
    for (int i = 0; i < 8; ++i)
        if (std::strcmp(type, kNames[i]) == 0) {
            *mode = CHDTrackMode(i);
            return true;
        }
    return false;
}

// Where the 2048 user-data bytes stand in a CHD frame. Raw tracks hold whole sectors (sync and header
// first); cooked tracks hold only what their type names, from the start of the frame, so a 2048-byte
// track has its user data at 0 and a 2336-byte Mode 2 track after the 8-byte subheader.
uint32_t chd_user_data_offset(CHDTrackMode mode) {
    switch (mode) {
        case CHD_MODE1:
        case CHD_MODE2_FORM1:
        case CHD_MODE2_FORM2: return 0;
        case CHD_MODE2:
        case CHD_MODE2_FORM_MIX: return 8;
        case CHD_MODE1_RAW: return 16;
        default: return 24;
    }
}

bool chd_track_is_cooked(CHDTrackMode mode) {
    return mode != CHD_MODE1_RAW && mode != CHD_MODE2_RAW && mode != CHD_AUDIO;
}

// Assembles the value from single bytes, so neither alignment nor the byte order of the host
// matters.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

CHDState::CHDState() = default;
CHDState::~CHDState() = default;

// Works bit by bit without a table. Ten zero bytes leave crc at 0, so the inverted result is
// 0xFFFF.
uint16_t subq_crc(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int k = 0; k < 8; ++k) crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return uint16_t(~crc);
}

ISOReader::ISOReader() = default;

ISOReader::~ISOReader() { Close(); }

// Returns the reader to its unopened state and can be called at any time. Open runs it first, so a
// failed open leaves no trace of the previous disc.
void ISOReader::Close() {
    chd.reset();
    for (BinSegment& s : segments) s.stream.reset();
    segments.clear();
    tracks.clear();
    spans.clear();
    total_sectors = 0;
    volume_id.clear();
    image_path.clear();
    root_lba = root_size = 0;
    is_open = false;
}

uint32_t ISOReader::GetSectorCount() const {
    if (!is_open) return 0;
    // OpenChd leaves total_sectors at 0, so the length of a CHD has to come from its own state.
    return chd ? chd->total_frames : total_sectors;
}

// Searches by track number, not by position, and returns the first match or null. The pointer
// leads into tracks and is good only until the next Open or Close.
const CDTrack* ISOReader::FirstTrack(int n) const {
    for (const CDTrack& t : tracks)
        if (t.number == n) return &t;
    return nullptr;
}

uint32_t ISOReader::TrackStartLBA(int n) const {
    const CDTrack* t = FirstTrack(n);
    // An unknown track gives 0, which a caller can't tell from a track that starts at LBA 0.
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(int n) const {
    const CDTrack* t = FirstTrack(n);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(int n) const {
    const CDTrack* t = FirstTrack(n);
    return t && t->audio;
}

const BinSpan* ISOReader::SpanForLBA(uint32_t lba) const {
    for (const BinSpan& s : spans)
        if (lba >= s.disc_lba && lba - s.disc_lba < s.count) return &s;
    return nullptr;
}

bool ISOReader::Open(const std::string& path) {
    Close();
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec) || ec) return false;
    if (QuenvarV4::path_has_extension_ci(path, ".chd")) return OpenChd(path);

    QuenvarV4::CueSheet sheet;
    std::vector<std::string> files;
    const bool is_cue = QuenvarV4::path_has_extension_ci(path, ".cue");
    if (is_cue) {
        sheet = QuenvarV4::parse_cue_sheet(path);
        if (!sheet.ok || sheet.files.empty() || sheet.has_non_binary_file()) return false;
        for (const auto& f : sheet.files) files.push_back(f.path);
    } else {
        files.push_back(path);
    }

    for (size_t i = 0; i < files.size(); ++i) {
        BinSegment seg;
        seg.path = files[i];
        seg.stream = std::make_unique<std::ifstream>(files[i], std::ios::binary);
        // On some systems a directory opens as a stream, so it is ruled out separately.
        if (!*seg.stream || fs::is_directory(files[i], ec)) {
            Close();
            return false;
        }
        seg.stream->seekg(0, std::ios::end);
        const std::streamoff end = seg.stream->tellg();
        // Covers both an empty file and a failed tellg, which returns -1.
        if (end < 1) {
            Close();
            return false;
        }
        const int64_t declared = is_cue ? declared_size_for(sheet, i) : 0;
        if (!stored_file_is_raw(*seg.stream, uint64_t(end), declared, &seg.raw)) {
            Close();
            return false;
        }
        // The division drops a partial sector at the end: 4705 bytes of raw data count as 2
        // sectors.
        seg.sector_count = uint32_t(uint64_t(end) / (seg.raw ? kRawSectorBytes : kCookedBytes));
        segments.push_back(std::move(seg));
    }

    // Lay the files out on the disc; pregaps and postgaps that no file holds become silence.
    uint32_t c = 0;
    auto start_of = [](const QuenvarV4::CueTrackRef& t) { return t.has_index0 ? t.index0 : t.index1; };
    for (size_t g = 0; g < segments.size(); ++g) {
        BinSegment& seg = segments[g];
        seg.first_lba = c;
        uint32_t h = 0;
        std::vector<const QuenvarV4::CueTrackRef*> entries;
        for (const auto& t : sheet.tracks)
            if (t.file_index == g) entries.push_back(&t);
        for (size_t k = 0; k < entries.size(); ++k) {
            const QuenvarV4::CueTrackRef& t = *entries[k];
            // Taking the maximum with h keeps an entry from going back over sectors already
            // placed, and the minimum below keeps it inside the file.
            const uint32_t s = std::max(start_of(t), h);
            const uint32_t j = std::min(s, seg.sector_count);
            // The sectors before this entry belong to the track before it and must be placed
            // before the new track takes its LBA.
            if (j > h) {
                spans.push_back({c, j - h, int32_t(g), h});
                c += j - h;
            }
            CDTrack track;
            track.number = t.number;
            track.audio = t.audio;
            track.pregap_lba = c;
            // A PREGAP has no sectors in the file, so it moves c but not h. With PREGAP 150 and
            // INDEX 01 at file sector 500, reached at LBA 500, silence fills LBAs 500 to 649 and
            // the track starts at 650.
            if (t.pregap > 0) {
                spans.push_back({c, t.pregap, -1, 0});
                c += t.pregap;
            }
            track.start_lba = t.index1 >= j ? c + (t.index1 - j) : c;
            tracks.push_back(track);
            if (t.postgap == 0) {
                // Without a postgap the track's own sectors stay pending; the next entry or the
                // tail of the file places them.
                h = j;
            } else {
                // A postgap follows the track's data, so that data has to be placed now, up to the
                // next entry or the end of the file, before the silence is added.
                uint32_t next = seg.sector_count;
                if (k + 1 < entries.size())
                    next = std::min(std::max(start_of(*entries[k + 1]), j), seg.sector_count);
                if (next > s) {
                    spans.push_back({c, next - j, int32_t(g), j});
                    c += next - j;
                }
                spans.push_back({c, t.postgap, -1, 0});
                c += t.postgap;
                h = next;
            }
        }
        if (seg.sector_count > h) {
            spans.push_back({c, seg.sector_count - h, int32_t(g), h});
            c += seg.sector_count - h;
        }
    }
    total_sectors = c;
    // An image without a cue sheet has no entries: the tail step has made one span of the whole
    // file, and it becomes data track 1.
    if (tracks.empty()) tracks.push_back({1, false, 0, 0});
    image_path = segments.front().path;
    is_open = true;
    // A disc without a volume descriptor, such as an audio disc, still opens; it just has no
    // volume name or root directory.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = root_size = 0;
    }
    return true;
}

bool ISOReader::OpenChd(const std::string& path) {
    // Everything is gathered in locals and moved into the members at the end, so each early return
    // leaves the reader closed.
    auto state = std::make_unique<CHDState>();
    ChdStatus status;
    state->chd = ChdFile::open(path, &status);
    if (!state->chd) return false;
    const ChdHeader& h = state->chd->header();
    // Hunks must hold whole frames, because ReadChdRaw finds a frame by dividing by
    // frames_per_hunk; a size of 0 would make that a division by zero.
    if (h.hunk_bytes == 0 || h.hunk_bytes % kChdFrameBytes != 0) return false;
    state->hunk_bytes = h.hunk_bytes;
    state->frames_per_hunk = h.hunk_bytes / kChdFrameBytes;
    state->hunk_buffer.resize(h.hunk_bytes);

    // c counts disc LBAs and f counts frames in the CHD. They part ways at unstored pregaps, which
    // move only c, and at padding, which moves only f.
    uint64_t c = 0, f = 0;
    std::vector<CDTrack> found;
    for (int i = 0; i < kMaxChdTracks; ++i) {
        std::vector<uint8_t> meta;
        bool v2 = true;
        ChdStatus st = state->chd->get_metadata(kChdMetaCdTrack2, uint32_t(i), &meta);
        if (st != ChdStatus::ok) {
            v2 = false;
            st = state->chd->get_metadata(kChdMetaCdTrack, uint32_t(i), &meta);
            // Neither kind of entry exists at this index, so the track list ends here; other
            // errors fail the open.
            if (st == ChdStatus::metadata_not_found) break;
            if (st != ChdStatus::ok) return false;
        }
        char text[kChdTrackMetaBytes] = {};
        // At most 255 bytes go into a zeroed buffer of 256, so the text always ends in a zero for
        // sscanf.
        if (!meta.empty()) std::memcpy(text, meta.data(), std::min(meta.size(), kChdTrackMetaBytes - 1));
        int number = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        if (v2) {
            if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &number, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return false;
        } else if (std::sscanf(text, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &number, type, subtype, &frames) != 4) {
            return false;
        }
        CHDTrackMode mode;
        // Tracks must be numbered 1, 2, 3 in the order of their metadata.
        if (number != i + 1 || frames < 1 || !mode_from_type(type, &mode)) return false;
        // A pregap type starting with V means that the pregap is among the stored frames. With
        // PREGAP:150 the start then moves 150 frames into the track's span. For other types 150
        // silent sectors go in front and the stored frames begin at the start LBA. Both leave
        // pregap_lba 150 below start_lba, unless FRAMES is smaller than a stored pregap.
        const uint32_t stored_pregap_frames =
            pregap < 1 ? 0
            : (v2 && (pgtype[0] == 'V' || pgtype[0] == 'v')) ? uint32_t(std::min(pregap, frames))
                                                              : 0;
        CDTrack t;
        t.number = number;
        t.audio = mode == CHD_AUDIO;
        t.pregap_lba = uint32_t(c);
        if (pregap >= 1 && stored_pregap_frames == 0) {
            state->spans.push_back({uint32_t(c), uint32_t(pregap), 0, mode, false});
            c += uint32_t(pregap);
        }
        state->spans.push_back({uint32_t(c), uint32_t(frames), f, mode, true});
        t.start_lba = uint32_t(c + stored_pregap_frames);
        found.push_back(t);
        c += uint32_t(frames);
        // Tracks in a CHD are padded to a multiple of four frames: after 1001 frames the next
        // track begins at frame 1004. The padding has no LBA.
        f = (f + uint64_t(frames) + 3) & ~uint64_t(3);
        // The 64-bit sum shows an overflow that the casts above would hide; spans built from
        // cut-off values are dropped with state.
        if (c > 0xFFFFFFFFull) return false;
    }
    if (found.empty()) return false;
    state->total_frames = uint32_t(c);
    tracks = std::move(found);
    image_path = path;
    chd = std::move(state);
    is_open = true;
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_lba = root_size = 0;
    }
    return true;
}

// Copies one 2352-byte sector to out and reports the track's mode, also for silence, so that the
// caller can find the user data. Needs chd to be set.
bool ISOReader::ReadChdRaw(uint32_t lba, uint8_t* out, CHDTrackMode* mode) {
    CHDState& st = *chd;
    const CHDSpan* span = nullptr;
    for (const CHDSpan& s : st.spans)
        if (lba >= s.lba && lba - s.lba < s.count) {
            span = &s;
            break;
        }
    if (!span) return false;
    *mode = span->mode;
    if (!span->present) {
        std::memset(out, 0, kRawSectorBytes);
        return true;
    }
    const uint64_t frame = span->chd_frame + (lba - span->lba);
    const uint64_t hunk = frame / st.frames_per_hunk;
    // With 8 frames per hunk, frame 21 lies in hunk 2, five frames in.
    const size_t offset = size_t(frame % st.frames_per_hunk) * kChdFrameBytes;
    if (hunk > 0xFFFFFFFFull || st.hunk_buffer.size() < offset + kRawSectorBytes) return false;
    if (int64_t(hunk) != st.cached_hunk) {
        if (hunk > 0x7FFFFFFF || st.chd->read_hunk(uint32_t(hunk), st.hunk_buffer.data()) != ChdStatus::ok) {
            // A failed read may have overwritten part of the buffer, so the hunk it held before
            // can no longer be used.
            st.cached_hunk = -1;
            return false;
        }
        st.cached_hunk = int32_t(hunk);
    }
    const uint8_t* src = st.hunk_buffer.data() + offset;
    if (span->mode == CHD_AUDIO) {
        // A CHD stores audio samples high byte first while callers expect the order of a raw
        // image, so the bytes of each 16-bit sample are swapped.
        for (uint32_t i = 0; i < kRawSectorBytes; i += 2) {
            out[i] = src[i + 1];
            out[i + 1] = src[i];
        }
    } else {
        std::memcpy(out, src, kRawSectorBytes);
    }
    return true;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t* out) {
    if (!out || !is_open) return false;
    if (chd) {
        uint8_t raw[kRawSectorBytes];
        CHDTrackMode mode;
        if (!ReadChdRaw(lba, raw, &mode)) return false;
        std::memcpy(out, raw + chd_user_data_offset(mode), kCookedBytes);
        return true;
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(out, 0, kCookedBytes);
        return true;
    }
    BinSegment& seg = segments[size_t(span->segment)];
    // The index is 64 bits wide so that the byte offset made from it can pass 4 GiB.
    const uint64_t n = uint64_t(lba - span->disc_lba) + span->file_sector;
    return read_at(*seg.stream, seg.raw ? n * kRawSectorBytes + 24 : n * kCookedBytes, out, kCookedBytes);
}

bool ISOReader::ReadRawSector(uint32_t lba, uint8_t* out) {
    if (!out || !is_open) return false;
    if (chd) {
        // A track stored cooked has no raw sectors, as a cooked image file has none: callers fall back
        // to the user data.
        CHDTrackMode mode;
        // For a cooked track out has already been filled when this returns false.
        return ReadChdRaw(lba, out, &mode) && !chd_track_is_cooked(mode);
    }
    const BinSpan* span = SpanForLBA(lba);
    if (!span) return false;
    if (span->segment < 0) {
        std::memset(out, 0, kRawSectorBytes);
        return true;
    }
    BinSegment& seg = segments[size_t(span->segment)];
    if (!seg.raw) return false;
    const uint64_t n = uint64_t(lba - span->disc_lba) + span->file_sector;
    return read_at(*seg.stream, n * kRawSectorBytes, out, kRawSectorBytes);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* valid) const {
    if (!out || !valid || !is_open) return false;
    int number = 1;
    // The last track starting at or before lba wins, which relies on tracks being in disc order.
    // An LBA before the first start counts as track 1, and the relative time stays at zero until
    // the track's start.
    if (!tracks.empty() && lba >= tracks.front().start_lba)
        for (const CDTrack& t : tracks)
            if (t.start_lba <= lba) number = t.number;
    const CDTrack* t = FirstTrack(number);
    const uint32_t start = t ? t->start_lba : 0;
    // The high half holds the control bits, 4 for data and 0 for audio; the low half is ADR 1, a
    // position record.
    out[0] = (t && t->audio) ? 0x01 : 0x41;
    out[1] = to_bcd(uint32_t(number) % 100);
    out[2] = 0x01;
    cd_msf_bcd(lba >= start ? lba - start : 0, out + 3);
    cd_msf_bcd(lba + kLeadInSectors, out + 6);
    out[9] = 0;
    const uint16_t crc = subq_crc(out, 10);
    out[10] = uint8_t(crc);
    out[11] = uint8_t(crc >> 8);
    *valid = true;
    return true;
}

// Answers from the first file alone, through a stream of its own, so no reader has to be open.
// False means no answer; the answer itself is in raw.
bool ISOReader::FirstFileIsRaw(const std::string& path, bool* raw) {
    if (!raw) return false;
    std::string file = path;
    int64_t declared = 0;
    if (QuenvarV4::path_has_extension_ci(path, ".cue")) {
        QuenvarV4::CueSheet sheet = QuenvarV4::parse_cue_sheet(path);
        if (!sheet.ok || sheet.files.empty()) return false;
        file = sheet.files[0].path;
        declared = declared_size_for(sheet, 0);
    }
    std::ifstream s(file, std::ios::binary);
    if (!s) return false;
    s.seekg(0, std::ios::end);
    const std::streamoff size = s.tellg();
    if (size < 1) return false;
    return stored_file_is_raw(s, uint64_t(size), declared, raw);
}

bool ISOReader::ParseVolumeDescriptor() {
    uint8_t pvd[kCookedBytes];
    // ISO9660 puts the primary descriptor at sector 16, with type 1 and the identifier CD001.
    if (!ReadSector(16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    // Drops each space and zero byte, not just the padding at the end: "MY DISC" becomes "MYDISC".
    for (int i = 0; i < 32; ++i)
        if (pvd[40 + i] != 0x00 && pvd[40 + i] != 0x20) volume_id.push_back(char(pvd[40 + i]));
    // The root directory record starts at byte 156, with its extent at +2 and its size at +10.
    // Both are stored in two byte orders, little-endian first, so le32 reads the first copy.
    root_lba = le32(pvd + 158);
    root_size = le32(pvd + 166);
    return true;
}

}  // namespace PS1
