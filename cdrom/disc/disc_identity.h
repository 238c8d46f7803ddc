// What is known of a chosen disc image before it boots: boot serial and region, volume id, an
// optional image CRC-32, the TOC fingerprint netplay peers compare, and the netplay verdict.
#pragma once
#include <cstdint>
#include <string>
#include <cstddef>

namespace PS1 {
class ISOReader;
}

namespace QuenvarV4 {

// What a netplay session demands of the disc each player mounts; the host fills it from the game
// description.
struct NetplayDiscExpect {
    bool require_cue = false;           // the full multi-track cue sheet, not a bare track file
    int32_t required_tracks = 0;        // below 1: any
    bool has_required_leadout = false;  // whether required_leadout_lba is checked
    uint32_t required_leadout_lba = 0;
    std::string required_disc_fp;       // required TOC fingerprint; empty: any
};

struct DiscIdentity {
    bool opened = false;
    bool iso9660 = false;
    std::string volume_id;
    std::string serial;
    std::string region;
    bool serial_expected = false;
    bool serial_match = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool crc_expected = false;
    bool crc_match = false;
    bool cue_mounted = false;
    bool fell_back = false;
    bool owning_cue_found = false;
    bool toc_opened = false;
    int32_t tracks = 0;
    uint32_t leadout = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;
};

DiscIdentity identify_disc(const std::string& image_path, const std::string& expected_serial, uint32_t expected_crc32,
                           bool crc_expected, bool compute_crc, const NetplayDiscExpect* netplay);
void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expectation);

// The exact text whose SHA-256 is the TOC fingerprint.
std::string toc_fingerprint_text(const PS1::ISOReader& reader);

std::string region_from_serial(const std::string& serial);
std::string scan_boot_serial(const uint8_t* bytes, size_t size);

}  // namespace QuenvarV4
