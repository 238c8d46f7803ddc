/*
 * Parses cue sheets into file and track lists, and works out which path to mount for the disc path
 * that was chosen. resolve_disc_path drives the rest: a chosen cue is parsed and mounted if its
 * files are all usable, otherwise a plain image is looked for. A chosen image goes the other way,
 * by searching its folder for a cue that lists it. Nothing is cached between calls, so a sheet may
 * be parsed more than once and results follow the current state of the disk.
 */
#include "cdrom/disc/cue_sheet.h"

#include "cdrom/disc/ascii_compare.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace QuenvarV4 {

namespace {

// Works byte by byte, so positions found in the result are valid in the original string too;
// parse_cue_sheet depends on this. The cast keeps negative char values out of toupper, where they
// would be undefined.
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Regular files only (links followed): a FIFO or device named like a track or sheet would block the
// search or the read for ever.
bool is_existing_file(const fs::path& p) {
    // The error_code overload reports a failed lookup as "not a file" instead of throwing.
    std::error_code ec;
    auto st = fs::status(p, ec);
    return !ec && fs::is_regular_file(st);
}

bool is_existing_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && !ec;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Next whitespace-separated word of `s` at or after `pos`; pos moves past it.
std::string next_word(const std::string& s, size_t& pos) {
    while (pos < s.size() && is_space(s[pos])) ++pos;
    size_t start = pos;
    while (pos < s.size() && !is_space(s[pos])) ++pos;
    // Empty when only whitespace was left.
    return s.substr(start, pos - start);
}

// A cue time is mm:ss:ff with 75 frames a second; fields outside their ranges are refused.
bool msf_valid(int m, int s, int f) { return m >= 0 && m <= 99 && s >= 0 && s <= 59 && f >= 0 && f <= 74; }
// 4500 is 60 seconds of 75 frames: 00:02:00 gives 150, and the largest valid time, 99:59:74, gives
// 449999.
uint32_t msf_sectors(int m, int s, int f) { return uint32_t(m * 4500 + s * 75 + f); }

// Sector size from the part after the slash: "MODE2/2352" gives 2352. A missing slash or a size
// outside the three accepted ones gives 0, meaning not known. Audio has no slash and is fixed at
// 2352.
uint32_t declared_size(const std::string& mode_upper, bool audio) {
    if (audio) return 2352;
    size_t slash = mode_upper.find('/');
    if (slash == std::string::npos) return 0;
    unsigned long v = std::strtoul(mode_upper.c_str() + slash + 1, nullptr, 10);
    return (v == 2048 || v == 2336 || v == 2352) ? uint32_t(v) : 0;
}

// A cue counts as owner only if it is usable as a whole, so one that lists this file but lacks
// another is passed over.
bool owns(const fs::path& cue, const fs::path& track_file) {
    CueSheet sheet = parse_cue_sheet(cue.string());
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.path, track_file)) return true;
    return false;
}

bool has_image_extension(const fs::path& p) {
    return path_has_extension_ci(p, ".bin") || path_has_extension_ci(p, ".img") ||
           path_has_extension_ci(p, ".iso") || path_has_extension_ci(p, ".car");
}

// Tries the cue of the same name first, then the others in the folder. Directory order is
// unspecified, so if several other cues list the file, which one wins is not fixed.
std::string find_owning_cue(const fs::path& track_file) {
    fs::path sibling = track_file;
    sibling.replace_extension(".cue");
    if (is_existing_file(sibling) && owns(sibling, track_file)) return sibling.string();
    std::error_code ec;
    fs::directory_iterator it(track_file.parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        // The same-named cue has already been tried above.
        if (!path_has_extension_ci(p, ".cue") || same_file_path(p, sibling)) continue;
        if (is_existing_file(p) && owns(p, track_file)) return p.string();
    }
    return {};
}

// Picks an image to mount without its cue, from best to weakest match: the data track's file, any
// existing BINARY file in the sheet, a file named like the cue, then a folder scan. Empty if none
// exists.
std::string fallback_candidate(const CueSheet& sheet, const fs::path& cue) {
    size_t di = sheet.data_file_index();
    // The index is 0 for an empty file list, hence the bounds test.
    if (di < sheet.files.size() && sheet.files[di].binary && sheet.files[di].exists) return sheet.files[di].path;
    for (const CueFileRef& f : sheet.files)
        if (f.binary && f.exists) return f.path;
    for (const char* ext : {".bin", ".img", ".iso", ".car"}) {
        fs::path p = cue;
        p.replace_extension(ext);
        if (is_existing_file(p)) return p.string();
    }
    std::error_code ec;
    // The scan compares extensions without regard to case, so "Game.cue" can find "Game.BIN" on a
    // case-sensitive file system, where the loop above misses it.
    const std::string stem = cue.stem().string();
    fs::directory_iterator it(cue.parent_path(), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.stem().string() == stem && has_image_extension(p) && is_existing_file(p)) return p.string();
    }
    return {};
}

}  // namespace

// One missing or non-BINARY file makes the whole sheet unusable.
bool CueSheet::usable() const {
    if (!ok || files.empty()) return false;
    for (const CueFileRef& f : files)
        if (!f.binary || !f.exists) return false;
    return true;
}

bool CueSheet::has_non_binary_file() const {
    for (const CueFileRef& f : files)
        if (!f.binary) return true;
    return false;
}

// File holding the first data track. Falls back to 0 for an audio-only disc and also when there
// are no files, so callers check it against files.size().
size_t CueSheet::data_file_index() const {
    for (const CueTrackRef& t : tracks)
        if (!t.audio && t.file_index < files.size()) return t.file_index;
    return 0;
}

// The extension is passed with its leading dot, as path::extension() returns it.
bool path_has_extension_ci(const fs::path& path, const char* extension) {
    return ascii_iequals(path.extension().string(), extension);
}

fs::path resolve_cue_relative_file(const fs::path& cue_folder, const std::string& name) {
    std::string n = name;
    // Sheets may use backslashes as separators, which are ordinary name characters on POSIX
    // systems.
    for (char& c : n)
        if (c == '\\') c = '/';
    fs::path wanted(n);
    fs::path full = wanted.has_root_directory() ? wanted : cue_folder / wanted;
    std::error_code ec;
    // An exact match wins over one that differs in case.
    if (fs::exists(full, ec) && !ec) return full;
    fs::path parent = full.parent_path();
    if (is_existing_dir(parent)) {
        // Only the last component is matched without regard to case; the folders before it must
        // exist as written.
        const std::string file_name = full.filename().string();
        fs::directory_iterator it(parent, ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (ascii_iequals(it->path().filename().string(), file_name)) return it->path();
    }
    // Nothing matched: the path is returned anyway, and the caller tests whether it exists.
    return full;
}

// ok becomes true once the file opens and false again on an out-of-range time, which stops the
// parse and leaves the entries read so far in place. Lines that are not recognised are skipped.
CueSheet parse_cue_sheet(const std::string& cue_path) {
    CueSheet sheet;
    if (!is_existing_file(cue_path)) return sheet;
    std::ifstream in(cue_path, std::ios::binary);
    if (!in) return sheet;
    sheet.ok = true;
    const fs::path folder = fs::path(cue_path).parent_path();

    // pending is the track still waiting for its INDEX 01, completed the one just added, to which
    // a POSTGAP may still apply; -1 means none.
    int pending = -1, completed = -1;
    bool audio = false;
    uint32_t size = 0;
    bool has_index0 = false;
    uint32_t index0 = 0, pregap = 0;

    std::string line;
    int line_number = 0;
    // Returns true for a bad time, after recording the error with its line number.
    auto bad_time = [&](int m, int s, int f) {
        if (msf_valid(m, s, f)) return false;
        sheet.ok = false;
        sheet.error = "line " + std::to_string(line_number) + ": time " + std::to_string(m) + ":" +
                      std::to_string(s) + ":" + std::to_string(f) +
                      " is out of range (minutes 0-99, seconds 0-59, frames 0-74)";
        return true;
    };
    while (std::getline(in, line)) {
        ++line_number;
        // The stream is binary, so CRLF files keep their carriage return after getline.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string up = upper(line);
        int a = 0, b = 0, c = 0, d = 0;
        // Room for the 31 characters that the TRACK pattern reads, plus the NUL.
        char mode[32] = {};
        size_t file_at = up.find("FILE");
        if (file_at != std::string::npos) {
            pending = completed = -1;
            has_index0 = false;
            index0 = pregap = 0;
            size_t pos = file_at + 4;
            std::string name;
            // Searches the original line, not the upper-cased copy, so that the name keeps its
            // case.
            size_t q = line.find('"', pos);
            if (q != std::string::npos) {
                size_t q2 = line.find('"', q + 1);
                // A name with no closing quote is ignored along with its line.
                if (q2 == std::string::npos) continue;
                name = line.substr(q + 1, q2 - q - 1);
                pos = q2 + 1;
            } else {
                name = next_word(line, pos);
            }
            if (name.empty()) continue;
            std::string type = next_word(line, pos);
            CueFileRef f;
            f.name = name;
            f.binary = ascii_iequals(type, "BINARY");
            f.path = resolve_cue_relative_file(folder, name).string();
            f.exists = is_existing_file(f.path);
            sheet.files.push_back(std::move(f));
        } else if (std::sscanf(up.c_str(), " TRACK %d %31s", &a, mode) == 2) {
            pending = a;
            const std::string m(mode);
            audio = m.find("AUDIO") != std::string::npos;
            size = declared_size(m, audio);
            has_index0 = false;
            index0 = pregap = 0;
            completed = -1;
        } else if (std::sscanf(up.c_str(), " PREGAP %d:%d:%d", &a, &b, &c) == 3) {
            if (bad_time(a, b, c)) return sheet;
            if (pending >= 0) pregap = msf_sectors(a, b, c);
        } else if (std::sscanf(up.c_str(), " POSTGAP %d:%d:%d", &a, &b, &c) == 3) {
            if (bad_time(a, b, c)) return sheet;
            // POSTGAP follows INDEX 01, when the track is already in the list, so it is patched in
            // there.
            if (completed >= 0 && !sheet.tracks.empty() && sheet.tracks.back().number == completed)
                sheet.tracks.back().postgap = msf_sectors(a, b, c);
        } else if (std::sscanf(up.c_str(), " INDEX %d %d:%d:%d", &a, &b, &c, &d) == 4) {
            if (bad_time(b, c, d)) return sheet;
            // pending is cleared after INDEX 01, so INDEX 02 and higher are ignored as well.
            if (pending < 0 || sheet.files.empty()) continue;
            const uint32_t at = msf_sectors(b, c, d);
            if (a == 0) {
                // An INDEX 00 at 00:00:00 also gives index0 = 0; this flag is what tells it from a
                // missing one.
                has_index0 = true;
                index0 = at;
            } else if (a == 1) {
                // INDEX 01 completes the track. INDEX 00 at 00:00:00 and INDEX 01 at 00:02:00 give
                // index0 0 and index1 150, attached to the latest FILE.
                CueTrackRef t;
                t.number = pending;
                t.audio = audio;
                t.file_index = sheet.files.size() - 1;
                t.index1 = at;
                t.index0 = index0;
                t.has_index0 = has_index0;
                t.pregap = pregap;
                t.sector_size = size;
                sheet.tracks.push_back(t);
                completed = pending;
                pending = -1;
            }
        }
    }
    return sheet;
}

// If the absolute path cannot be formed, the input comes back unchanged.
fs::path absolute_or_self(const fs::path& path) {
    if (path.has_root_directory()) return path;
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return ec ? path : abs;
}

// When both paths exist the file system decides, so links to the same file count as equal.
// Otherwise the normalised text is compared, and "a/./b" equals "a/b".
bool same_file_path(const fs::path& a, const fs::path& b) {
    std::error_code ec1, ec2, ec3;
    if (fs::exists(a, ec1) && fs::exists(b, ec2)) {
        bool eq = fs::equivalent(a, b, ec3);
        if (!ec3) return eq;
    }
    return a.lexically_normal() == b.lexically_normal();
}

DiscPathResolution resolve_disc_path(const std::string& chosen) {
    DiscPathResolution r;
    r.requested = absolute_or_self(chosen).string();
    // The request itself is the default answer; the returns below that find nothing better leave
    // it in place and at most add a notice.
    r.mount_path = r.data_file = r.requested;
    const fs::path req(r.requested);
    if (chosen.empty() || path_has_extension_ci(req, ".chd")) return r;

    if (path_has_extension_ci(req, ".cue")) {
        CueSheet sheet = parse_cue_sheet(r.requested);
        const std::string cue_name = req.filename().string();
        if (sheet.usable()) {
            r.cue_mounted = true;
            size_t di = sheet.data_file_index();
            r.data_file = di < sheet.files.size() ? sheet.files[di].path : r.requested;
            return r;
        }
        std::string candidate = fallback_candidate(sheet, req);
        if (!candidate.empty()) {
            // The image is mounted in place of the cue, so cue_mounted is not set on this path.
            r.mount_path = r.data_file = absolute_or_self(candidate).string();
            r.fell_back = true;
            r.notice = "The cue sheet \"" + cue_name + "\" does not resolve to a usable BINARY payload" +
                       (sheet.error.empty() ? std::string() : " (" + sheet.error + ")") + "; falling back to \"" +
                       fs::path(candidate).filename().string() +
                       "\". CD audio tracks described by the cue will not be available.";
            return r;
        }
        // The order matters: by the time missing files are listed, the sheet is known to be
        // readable and all BINARY, so at least one file must be absent and the list cannot be
        // empty.
        if (!sheet.ok) {
            r.notice = "The cue sheet \"" + cue_name + "\" could not be read" +
                       (sheet.error.empty() ? std::string(".") : ": " + sheet.error + ".");
        } else if (sheet.has_non_binary_file()) {
            r.notice = "The cue sheet \"" + cue_name +
                       "\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
                       "cannot be mounted.";
        } else if (!sheet.files.empty()) {
            std::string missing;
            for (const CueFileRef& f : sheet.files) {
                if (f.exists) continue;
                if (!missing.empty()) missing += ", ";
                missing += "\"" + f.name + "\"";
            }
            r.notice = "The cue sheet \"" + cue_name + "\" references files that are not next to it: " + missing + ".";
        } else {
            r.notice = "The cue sheet \"" + cue_name + "\" names no FILE.";
        }
        return r;
    }

    if (has_image_extension(req)) {
        std::string cue = find_owning_cue(req);
        // With no owning cue the image is mounted by itself.
        if (cue.empty()) return r;
        CueSheet sheet = parse_cue_sheet(cue);
        r.mount_path = absolute_or_self(cue).string();
        size_t di = sheet.data_file_index();
        // This can differ from the chosen file: picking the audio file of track 2 still reports
        // the file that holds the data track.
        r.data_file = di < sheet.files.size() ? sheet.files[di].path : r.requested;
        r.cue_mounted = r.owning_cue_found = true;
        // With a single track the switch to the cue adds no further tracks, so it goes unreported.
        if (sheet.tracks.size() > 1)
            r.notice = "Mounting \"" + fs::path(cue).filename().string() + "\" instead of \"" + req.filename().string() +
                       "\" so the disc's " + std::to_string(sheet.tracks.size()) +
                       " tracks (including CD audio) are available.";
    }
    return r;
}

}  // namespace QuenvarV4
