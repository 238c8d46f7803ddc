// Random-access view of a disc image (cue sheet, single file or CHD): track table, 2048-byte user
// data and 2352-byte raw sector reads, the Q subchannel record and ISO9660 lookup.
#pragma once
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace PS1 {

class ChdFile;

// Both LBAs are disc positions after layout, not the index values of the cue sheet.
struct CDTrack {
    int32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;   // INDEX 01
    uint32_t pregap_lba = 0;  // first LBA of the track, pregap included
};

// One image file, its stream kept open until Close. Spans refer to it by its position in segments,
// so that order must not change once they are built.
struct BinSegment {
    std::string path;
    std::unique_ptr<std::ifstream> stream;
    uint32_t first_lba = 0;
    uint32_t sector_count = 0;
    bool raw = false;
};

// Maps count sectors from disc_lba on to consecutive sectors of one file. The layout makes spans
// follow each other without gaps or overlap.
struct BinSpan {
    uint32_t disc_lba = 0;
    uint32_t count = 0;
    int32_t segment = -1;  // -1: silence
    uint32_t file_sector = 0;
};

// The values are positions in the type name table of mode_from_type; change both together.
enum CHDTrackMode : int32_t {
    CHD_MODE1 = 0,
    CHD_MODE1_RAW = 1,
    CHD_MODE2 = 2,
    CHD_MODE2_FORM1 = 3,
    CHD_MODE2_FORM2 = 4,
    CHD_MODE2_FORM_MIX = 5,
    CHD_MODE2_RAW = 6,
    CHD_AUDIO = 7,
};

struct CHDSpan {
    uint32_t lba = 0;
    uint32_t count = 0;
    // Position in the CHD counted with its padding frames, so it can differ from lba; it has no
    // meaning when present is false.
    uint64_t chd_frame = 0;
    CHDTrackMode mode = CHD_MODE1;
    bool present = false;
};

// Holds one unpacked hunk at a time, so consecutive sectors from the same hunk need a single
// read_hunk call.
struct CHDState {
    std::unique_ptr<ChdFile> chd;
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    // -1 matches no hunk: nothing has been read yet, or the last read failed.
    int32_t cached_hunk = -1;
    uint32_t total_frames = 0;
    std::vector<uint8_t> hunk_buffer;
    std::vector<CHDSpan> spans;
    // Defined in the source file because ChdFile is only declared here, and destroying a
    // unique_ptr needs the complete type.
    CHDState();
    ~CHDState();
};

struct ISOFileEntry {
    std::string name;
    uint32_t lba = 0;
    uint32_t size = 0;
    bool is_dir = false;
};

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader&) = delete;
    ISOReader& operator=(const ISOReader&) = delete;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return is_open; }

    std::string GetVolumeID() const { return volume_id; }
    std::string GetBinPath() const { return image_path; }
    uint32_t GetSectorCount() const;
    size_t TrackCount() const { return tracks.size(); }
    uint32_t TrackStartLBA(int n) const;
    uint32_t TrackPregapLBA(int n) const;
    bool TrackIsAudio(int n) const;
    const BinSpan* SpanForLBA(uint32_t lba) const;

    // Writes 2048 bytes to out. Reads move a shared stream or replace the cached hunk, so two
    // threads must not use one reader at the same time.
    bool ReadSector(uint32_t lba, uint8_t* out);
    bool ReadRawSector(uint32_t lba, uint8_t* out);
    bool ReadSubChannelQ(uint32_t lba, uint8_t* out, bool* valid) const;

    static bool FirstFileIsRaw(const std::string& path, bool* raw);

    bool ParseVolumeDescriptor();
    // The LBA is in the low half and the size in the high half: LBA 22 with 2048 bytes gives
    // 0x0000080000000016. It is 0 when no volume descriptor was found.
    uint64_t GetRootDirectory() const { return uint64_t(root_lba) | (uint64_t(root_size) << 32); }

    // ISO9660, one directory level deep.
    static uint32_t Read733(const uint8_t* bytes);
    static bool ParseDirectoryRecord(const uint8_t* record, ISOFileEntry* entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string& directory);
    bool FindFile(const std::string& path, ISOFileEntry* entry);
    size_t ReadFile(const std::string& path, uint8_t* buffer, size_t max_bytes);
    uint32_t GetFileSize(const std::string& path);

private:
    bool OpenChd(const std::string& path);
    bool ReadChdRaw(uint32_t lba, uint8_t* out, CHDTrackMode* mode);
    const CDTrack* FirstTrack(int n) const;

    bool is_open = false;
    std::string volume_id;
    std::string image_path;
    uint32_t root_lba = 0;
    uint32_t root_size = 0;
    std::vector<CDTrack> tracks;
    std::vector<BinSegment> segments;
    std::vector<BinSpan> spans;
    uint32_t total_sectors = 0;
    // Set only for a CHD; whether it is null selects the read path.
    std::unique_ptr<CHDState> chd;
};

// CRC-16 of the Q record (polynomial 0x1021, initial 0, MSB first), inverted.
uint16_t subq_crc(const uint8_t* data, size_t length);

}  // namespace PS1
