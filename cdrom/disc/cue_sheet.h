// Cue sheets (BINARY track files) and the choice of which file to mount for a chosen disc path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuenvarV4 {

struct CueFileRef {
    std::string name;  // as written in the sheet
    std::string path;  // resolved against the sheet's folder
    bool binary = false;
    bool exists = false;
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;
    uint32_t index1 = 0;
    uint32_t index0 = 0;
    bool has_index0 = false;
    uint32_t pregap = 0;
    uint32_t postgap = 0;
    uint32_t sector_size = 0;  // 0 when the mode does not say
};

struct CueSheet {
    bool ok = false;
    std::string error;  // why ok is false for a sheet that was read, naming its line
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    size_t data_file_index() const;
};

struct DiscPathResolution {
    std::string requested;
    std::string mount_path;
    std::string data_file;
    bool cue_mounted = false;
    bool owning_cue_found = false;
    bool fell_back = false;
    std::string notice;
};

// Reads a cue sheet; only a regular file is opened. A time field that is negative or out of range
// (minutes 0-99, seconds 0-59, frames 0-74) refuses the whole sheet with its line in `error`.
CueSheet parse_cue_sheet(const std::string& cue_path);
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& cue_folder, const std::string& name);
bool path_has_extension_ci(const std::filesystem::path& path, const char* extension);
DiscPathResolution resolve_disc_path(const std::string& chosen);

std::filesystem::path absolute_or_self(const std::filesystem::path& path);
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace QuenvarV4
