// What a netplay session demands of the disc each player mounts (filled by the host from the
// game description).
#pragma once
#include <cstdint>
#include <string>

namespace QuenvarV4 {

struct NetplayDiscExpect {
    bool require_cue = false;           // the full multi-track cue sheet, not a bare track file
    int32_t required_tracks = 0;        // below 1: any
    bool has_required_leadout = false;  // whether required_leadout_lba is checked
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;       // required TOC fingerprint; empty: any
};

}  // namespace QuenvarV4
