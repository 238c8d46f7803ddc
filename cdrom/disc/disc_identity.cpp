/*
 * Describes a disc image in two passes over the paths that resolve_disc_path picks. The first
 * mounts the image through ISOReader for its track layout, the fingerprint of that layout and the
 * serial in SYSTEM.CNF. The second checks the ISO9660 header, scans the start of the image for
 * serials and can compute a CRC, going through the reader again for a CHD and reading the data
 * file's bytes directly otherwise. Results gather in one DiscIdentity, where a serial from the
 * first pass is kept by the second.
 */
#include "cdrom/disc/disc_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/iso_reader.h"
#include "common/checksum.h"

namespace QuenvarV4 {

namespace {

constexpr uint32_t kSystemCnfMax = 4096;
// 8192 sectors of 2048 bytes are 16 MiB, the same amount that kFileScanBytes allows for a plain
// file.
constexpr uint32_t kChdScanSectors = 8192;
constexpr uint64_t kFileScanBytes = 16ull << 20;
constexpr size_t kCrcChunk = 1u << 20;

// A primary volume descriptor has type 1, the mark "CD001" and version 1; `s` must have at least 7
// readable bytes.
bool is_pvd_v1(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

// The volume identifier is a fixed field of 32 characters at offset 40, padded with spaces, so the
// padding is cut from its end.
std::string volume_id_of(const uint8_t* pvd) {
    std::string v(reinterpret_cast<const char*>(pvd + 40), 32);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
    return v;
}

std::string to_upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool contains(const uint8_t* hay, size_t size, const std::string& needle) {
    // std::search reports an empty needle as found at the start, so it is turned away here.
    if (needle.empty() || needle.size() > size) return false;
    return std::search(hay, hay + size, needle.begin(), needle.end()) != hay + size;
}

// Fills the serial only if SYSTEM.CNF gave none, then looks for the expected one. A match is
// either its text anywhere in the scanned bytes or equality with the serial found. The byte search
// is case-sensitive on the upper-case form, while the found serial is already in upper case.
void serial_and_match(DiscIdentity& id, const std::string& expected, const uint8_t* buf, size_t size) {
    if (id.serial.empty()) id.serial = scan_boot_serial(buf, size);
    if (!id.serial_expected) return;
    const std::string e = to_upper(expected);
    std::string a = e;
    // Discs name the boot file in another form than the printed serial: "SLUS-00001" becomes
    // "SLUS_000.01", and both are searched for.
    if (e.size() == 10 && e[4] == '-') a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    id.serial_match = contains(buf, size, e) || contains(buf, size, a) || (!id.serial.empty() && id.serial == e);
}

std::string hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[d[i] >> 4]);
        s.push_back(digits[d[i] & 15]);
    }
    return s;
}

}  // namespace

// Only the first four characters count, so "SLUS-00001" and "slus_000.01" both give NTSC-U; a
// short or unlisted prefix gives an empty region.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return {};
    const std::string p = to_upper(serial.substr(0, 4));
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return {};
}

// Walks the bytes for "cdrom:" in either case and returns the first name after it that has the
// shape of a serial. A hit that fails the test does not end the search, so other "cdrom:" paths in
// a large scan are passed over.
std::string scan_boot_serial(const uint8_t* bytes, size_t size) {
    if (!bytes || size < 7) return {};
    for (size_t i = 0; i + 6 < size; ++i) {
        static const char kTag[] = "cdrom:";
        bool hit = true;
        for (int k = 0; k < 6 && hit; ++k) hit = std::tolower(bytes[i + size_t(k)]) == kTag[k];
        if (!hit) continue;
        size_t p = i + 6;
        while (p < size && (bytes[p] == '\\' || bytes[p] == '/')) ++p;
        std::string token;
        // The length limit stops a hit in binary data from collecting bytes without end.
        while (p < size && token.size() <= 32) {
            const uint8_t c = bytes[p];
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            token.push_back(char(c));
            ++p;
        }
        const size_t slash = token.find_last_of("\\/");
        if (slash != std::string::npos) token = token.substr(slash + 1);
        std::string clean;
        for (char c : token)
            if (std::isalnum(static_cast<unsigned char>(c))) clean.push_back(char(std::toupper(static_cast<unsigned char>(c))));
        // Four letters and five digits are needed once punctuation is gone: "SLUS_000.01" cleans
        // to "SLUS00001" and returns as "SLUS-00001". Characters after the ninth are ignored.
        if (clean.size() > 8) {
            bool ok = true;
            for (int k = 0; k < 4; ++k) ok = ok && std::isalpha(static_cast<unsigned char>(clean[size_t(k)]));
            for (int k = 4; k < 9; ++k) ok = ok && std::isdigit(static_cast<unsigned char>(clean[size_t(k)]));
            if (ok) return clean.substr(0, 4) + "-" + clean.substr(4, 5);
        }
    }
    return {};
}

// Netplay peers compare the hash of this text, so a change to its wording, order or line ends
// changes the fingerprint of every disc and breaks matches with required values. Tracks are
// numbered from 1.
std::string toc_fingerprint_text(const PS1::ISOReader& reader) {
    const int tracks = std::max(1, int(reader.TrackCount()));
    std::string text = "quenvar-toc-v1\ntracks=" + std::to_string(tracks) +
                       "\nleadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= tracks; ++i)
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    return text;
}

// Resets the verdict and tests the demands in turn; the first one that fails supplies the message.
// It reads fields that the TOC pass fills, so it must run after that pass.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& x) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char buf[160];
    // This test comes first because the track count, lead-out and fingerprint still have their
    // defaults when the TOC did not open.
    if (!id.toc_opened) {
        id.netplay_message = "Disc TOC could not be opened for netplay.";
    } else if (x.require_cue && (id.fell_back || !id.cue_mounted)) {
        id.netplay_message = "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
    } else if (x.required_tracks >= 1 && x.required_tracks != id.tracks) {
        std::snprintf(buf, sizeof buf, "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      id.tracks, x.required_tracks);
        id.netplay_message = buf;
    } else if (x.has_required_leadout && id.leadout != x.required_leadout_lba) {
        std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.", id.leadout, x.required_leadout_lba);
        id.netplay_message = buf;
    } else if (!x.required_disc_fp.empty() && x.required_disc_fp != id.toc_fingerprint) {
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    } else {
        // Only the case with no failed demand leaves here, with netplay_ok still true; the others
        // fall through to the line that clears it.
        return;
    }
    id.netplay_ok = false;
}

DiscIdentity identify_disc(const std::string& image_path, const std::string& expected_serial, uint32_t expected_crc32,
                           bool crc_expected, bool compute_crc, const NetplayDiscExpect* netplay) {
    DiscIdentity id;
    id.serial_expected = !expected_serial.empty();
    id.crc_expected = crc_expected;
    const DiscPathResolution res = resolve_disc_path(image_path);
    id.cue_mounted = res.cue_mounted;
    id.fell_back = res.fell_back;
    id.owning_cue_found = res.owning_cue_found;

    // TOC phase.
    {
        PS1::ISOReader reader;
        if (reader.Open(res.mount_path)) {
            id.toc_opened = true;
            uint8_t pvd[2048];
            // Sector 16 is where ISO9660 puts its first volume descriptor. Without a valid one,
            // SYSTEM.CNF is not looked up and the serial is left to the later scan.
            if (reader.ReadSector(16, pvd) && is_pvd_v1(pvd)) {
                std::vector<uint8_t> cnf(kSystemCnfMax);
                const size_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
                id.serial = scan_boot_serial(cnf.data(), n);
            }
            id.tracks = std::max(1, int(reader.TrackCount()));
            id.leadout = reader.GetSectorCount();
            const std::string text = toc_fingerprint_text(reader);
            uint8_t digest[32];
            psx_sha256_compute(text.data(), text.size(), digest);
            id.toc_fingerprint = hex(digest, 32);
        } else {
            id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        }
    }

    // The extension is taken from the mounted path, not the chosen one, since resolving may have
    // picked another file.
    std::string ext = std::filesystem::path(res.mount_path).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));

    if (ext == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(res.mount_path)) {
            id.error = "Could not open or decode the CHD disc image.";
            return id;
        }
        id.opened = true;
        uint8_t pvd[2048];
        id.iso9660 = reader.ReadSector(16, pvd) && is_pvd_v1(pvd);
        if (!id.iso9660) {
            id.error = "No ISO9660 CD001 header was found in the CHD data track.";
            id.region = region_from_serial(expected_serial);
            return id;
        }
        id.volume_id = volume_id_of(pvd);
        // A disc smaller than the scan limit is read to its end only.
        const uint32_t scan = std::min(reader.GetSectorCount(), kChdScanSectors);
        std::vector<uint8_t> buf(size_t(scan) * 2048);
        bool scanned = true;
        for (uint32_t i = 0; i < scan && scanned; ++i) scanned = reader.ReadSector(i, &buf[size_t(i) * 2048]);
        if (scanned) serial_and_match(id, expected_serial, buf.data(), buf.size());
        else id.error = "The CHD header is present, but its data track could not be scanned.";
        // The disc's own serial decides the region; the expected one merely stands in when none
        // was found.
        id.region = region_from_serial(!id.serial.empty() ? id.serial : expected_serial);
        if (compute_crc) {
            uint32_t crc = 0xFFFFFFFFu;
            uint8_t raw[2352];
            bool ok = true;
            // The CRC covers all 2352 bytes of each sector over the whole disc, unlike the scan
            // above, which takes 2048 bytes from a limited range. One failed sector voids it.
            for (uint32_t i = 0; i < reader.GetSectorCount() && ok; ++i) {
                ok = reader.ReadRawSector(i, raw);
                if (ok) crc = crc32_update(crc, raw, sizeof raw);
            }
            if (!ok) {
                id.crc_computed = false;
                id.error = "The CHD opened, but a raw sector could not be decoded.";
            } else {
                id.crc32 = ~crc;
                id.crc_computed = true;
                if (id.crc_expected) id.crc_match = id.crc32 == expected_crc32;
            }
        }
        return id;
    }

    auto finish = [&]() {
        if (netplay) apply_netplay_disc_expect(id, *netplay);
        return id;
    };
    // Opening at the end lets tellg give the file size. This is the data file itself, not the cue
    // sheet that may have been mounted.
    std::ifstream in(res.data_file, std::ios::binary | std::ios::ate);
    if (!in) {
        id.error = !res.notice.empty() ? res.notice : "Could not open the disc image or its CUE-referenced BIN file.";
        if (netplay) apply_netplay_disc_expect(id, *netplay);
        else if (!id.toc_opened) id.netplay_ok = false;
        return id;
    }
    id.opened = true;
    const uint64_t size = uint64_t(std::streamoff(in.tellg()));
    uint8_t pvd[2048];
    auto probe = [&](uint64_t offset) {
        // A short read leaves the stream in a failed state, in which seekg would do nothing, so
        // the state is cleared first.
        in.clear();
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char*>(pvd), sizeof pvd);
        return in.gcount() == std::streamsize(sizeof pvd) && is_pvd_v1(pvd);
    };
    // Raw sectors are tried first: 16 * 2352 + 24 = 37656 skips the sync and headers of sector 16,
    // and 2048 more bytes give the minimum size of 39704.
    if (size >= 39704) id.iso9660 = probe(37656);
    // With plain 2048-byte sectors the descriptor lies at 16 * 2048 = 32768 and ends at 34816.
    if (!id.iso9660 && size >= 34816) id.iso9660 = probe(32768);
    if (!id.iso9660) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        return finish();
    }
    // `pvd` still holds the sector of the probe that succeeded, as no probe runs after a success.
    id.volume_id = volume_id_of(pvd);
    {
        const size_t n = size_t(std::min(size, kFileScanBytes));
        std::vector<uint8_t> buf(n);
        in.clear();
        in.seekg(0);
        bool ok = bool(in);
        if (ok) {
            in.read(reinterpret_cast<char*>(buf.data()), std::streamsize(n));
            ok = in.gcount() == std::streamsize(n);
        }
        if (ok) serial_and_match(id, expected_serial, buf.data(), buf.size());
        else id.error = "The ISO header is present, but the image could not be scanned.";
    }
    id.region = region_from_serial(!id.serial.empty() ? id.serial : expected_serial);
    if (compute_crc) {
        std::vector<uint8_t> chunk(kCrcChunk);
        uint32_t crc = 0xFFFFFFFFu;
        in.clear();
        in.seekg(0);
        // The last block is usually short and sets the fail state, but its bytes are still counted
        // before the loop ends. For a sheet with several files this CRC covers the data file
        // alone.
        while (in) {
            in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()));
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            crc = crc32_update(crc, chunk.data(), size_t(got));
        }
        id.crc32 = ~crc;
        id.crc_computed = true;
        if (id.crc_expected) id.crc_match = id.crc32 == expected_crc32;
    }
    return finish();
}

}  // namespace QuenvarV4
