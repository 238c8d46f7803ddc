// A small CHD version 5 writer for CD images: CD track metadata, hunks compressed with up to four
// codecs (the smallest result wins, else stored), repeated hunks stored once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace PS1 {

class ISOReader;

struct ChdTrackData {
    int number = 1;
    std::string type = "MODE2_RAW";  // MODE1, MODE1_RAW, MODE2_RAW, AUDIO, ...
    uint32_t frames = 0;             // sectors stored, a stored pregap included
    uint32_t pregap = 0;
    std::string pgtype = "MODE2_RAW";  // a leading 'V' means the pregap is stored in `frames`
    // 2352-byte sectors of this track; audio as little-endian samples (the writer stores them big-endian).
    std::vector<uint8_t> sectors;
};

struct ChdWriteOptions {
    uint32_t codecs[4] = {};  // 0 entries unused; the first codec must be set for a compressed map
    uint32_t frames_per_hunk = 8;
    bool old_track_metadata = false;  // write CHTR entries (no pregap fields) instead of CHT2
};

bool chd_write_cd(const std::string& path, const std::vector<ChdTrackData>& tracks, const ChdWriteOptions& options,
                  std::string* error);

// Converts an open raw image (cue or single file) into a CHD with the same sectors and track table.
bool chd_write_from_reader(ISOReader& reader, const std::string& path, const ChdWriteOptions& options,
                           std::string* error);

}  // namespace PS1
