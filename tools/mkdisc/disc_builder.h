// Builds PlayStation disc images: an ISO9660 file system (root and one directory level) in raw
// Mode 2 Form 1 sectors with EDC/ECC, optional CD-DA tracks, and the cue sheet that lists them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace QuenvarV4::mkdisc {

struct DiscFile {
    std::string directory;  // empty for the root, else one directory below it
    std::string name;       // stored upper-cased, with the ";1" version suffix
    std::vector<uint8_t> data;
    // Form 2 (XA) file: `data` is a run of 2328-byte units, each a 4-byte subheader (file, channel,
    // submode, coding) and 2324 payload bytes, one unit per sector.
    bool form2 = false;
};

constexpr size_t kForm2UnitBytes = 2328;

struct AudioTrack {
    std::vector<uint8_t> pcm;  // 16-bit little-endian stereo at 44,100 Hz; padded to whole sectors
    uint32_t pregap_sectors = 150;  // silence stored before INDEX 01
};

struct DiscLayout {
    std::string volume_id = "QUENVAR";
    std::vector<DiscFile> files;
    std::vector<AudioTrack> audio;
    uint32_t min_sectors = 0;  // pads the data track with empty sectors up to this length
};

// The SYSTEM.CNF text that boots `exe_name` from the root.
std::string system_cnf_for(const std::string& exe_name);

// Raw 2352-byte sectors of the data track.
bool build_data_track(const DiscLayout& layout, std::vector<uint8_t>* raw, std::string* error);

// Writes <stem>.bin (data track), <stem>_NN.bin for every audio track and <stem>.cue into
// `folder`. Every file is written to a temporary first and renamed into place.
bool write_disc(const DiscLayout& layout, const std::string& folder, const std::string& stem, std::string* error);

// Reads a host folder (files of the root and of its direct subdirectories) into a layout.
bool layout_from_folder(const std::string& folder, DiscLayout* layout, std::string* error);

}  // namespace QuenvarV4::mkdisc
