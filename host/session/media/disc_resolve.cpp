// Disc resolution and validation before the session mounts an image.
#include "host/session/media/disc_resolve.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cdrom/disc/cue_sheet.h"
#include "cdrom/disc/disc_check.h"
#include "cdrom/disc/disc_identity.h"
#include "host/host_message.h"

namespace fs = std::filesystem;

namespace QuenvarV4 {

// Both maps are looked up by disc_key, so whoever fills them must use that upper-cased stem as the
// key.
std::unordered_map<std::string, std::string> g_disc_serials;
std::unordered_map<std::string, std::string> g_disc_netplay_fps;
NetplayDiscExpect g_netplay_disc_expect;

namespace {
std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const char* kind_of(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}
}  // namespace

// "Game (Disc 1).cue" gives "GAME (DISC 1)". The folder and the extension play no part, so a sheet
// and its .bin of the same stem share a key, as do equally named files in different folders.
std::string disc_key(const fs::path& path) { return upper(path.filename().stem().string()); }

std::string normalize_disc_path_for_launch(const std::string& path) {
    if (path.empty()) return path;
    const DiscPathResolution r = resolve_disc_path(path);
    // An empty mount path means that the resolution named no other file, and the chosen one is
    // kept.
    const std::string& mount = r.mount_path.empty() ? path : r.mount_path;
    std::error_code ec;
    fs::path a = fs::absolute(mount, ec);
    // The normalisation works on the text alone: "a/../b" becomes "b" without a look at the disk,
    // and links stay unresolved.
    return ec ? mount : a.lexically_normal().string();
}

// Answers the first entry with the same key, so of two entries with equal stems the later one is
// never found; -1 for an empty path or no match.
int roster_index_for_disc(const std::vector<fs::path>& roster, const std::string& path) {
    if (path.empty()) return -1;
    const std::string key = disc_key(path);
    for (size_t i = 0; i < roster.size(); ++i)
        if (disc_key(roster[i]) == key) return int(i);
    return -1;
}

// Without a table the game's serial holds for any disc. With one, a disc that is not listed gets
// an empty serial, which check_disc_for_launch takes as nothing to compare.
std::string expected_serial_for_disc(const std::string& path, const std::string& game_serial) {
    if (g_disc_serials.empty()) return game_serial;
    const auto it = g_disc_serials.find(disc_key(path));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

// Works on a copy: a per-disc entry replaces only the fingerprint, and the other demands stay as
// the session set them.
NetplayDiscExpect netplay_expect_for_disc(const std::string& path) {
    NetplayDiscExpect e = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        const auto it = g_disc_netplay_fps.find(disc_key(path));
        if (it != g_disc_netplay_fps.end()) e.required_disc_fp = it->second;
    }
    return e;
}

std::string disc_unusable_reason(const std::string& path) {
    // The type first: a FIFO or a device is never opened (a read would block or never end).
    struct stat st;
    // stat follows links, so a link to a FIFO or device is judged by its target.
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return std::string("it is ") + kind_of(st.st_mode) + ", not a regular file";
    const DiscFileProblem problem = check_disc_files(path);
    if (!problem.usable) {
        // For a .chd this wording replaces the checker's own text.
        if (path_has_extension_ci(path, ".chd")) return "it is not a CHD image (it does not begin with a CHD header)";
        return problem.text;
    }
    // A sheet whose files are not there names them; the bytes of the sheet itself are no disc.
    const DiscPathResolution r = resolve_disc_path(path);
    // A sheet passes if it was mounted or if the resolution fell back to another file; only when
    // neither happened is it refused.
    if (path_has_extension_ci(path, ".cue") && !r.cue_mounted && !r.fell_back)
        return r.notice.empty() ? "the cue sheet cannot be mounted" : r.notice;
    return {};
}

// An unusable file ends the check before the disc is identified. With unusable given, only the
// not_found outcomes are stored there; the wrong-game warning still opens a box.
DiscVerdict check_disc_for_launch(const std::string& path, const std::string& game_serial, std::string* unusable) {
    if (std::string reason = disc_unusable_reason(path); !reason.empty()) {
        if (unusable) *unusable = reason;
        else host_message(HostMessageKind::warning, "Disc Image Not Found", reason + "\n\nSelected path:\n" + path);
        return DiscVerdict::not_found;
    }
    // The file is known to be usable here, so text left in the result is only a remark for the
    // log.
    const DiscFileProblem problem = check_disc_files(path);
    if (!problem.text.empty()) std::fprintf(stderr, "quenvar: %s\n", problem.text.c_str());
    const std::string expected = expected_serial_for_disc(path, game_serial);
    const DiscIdentity id = identify_disc(path, expected, 0, false, false, nullptr);
    // No expected serial means that any disc matches.
    const bool matched = expected.empty() || id.serial_match;
    std::string message = id.error;
    // An error already reported by the identification is kept; this text only fills an empty one.
    if (id.opened && id.iso9660 && !matched && message.empty())
        message = "The disc header is readable, but it does not contain the expected game ID " + upper(expected) +
                  " in the early disc metadata.";
    if (!id.opened) {
        if (unusable) *unusable = message.empty() ? "it cannot be opened" : message;
        else host_message(HostMessageKind::warning, "Disc Image Not Found", message + "\n\nSelected path:\n" + path);
        return DiscVerdict::not_found;
    }
    // A disc that opened is not turned away for a missing ISO 9660 volume or another serial, so
    // unusual discs still start.
    if (!id.iso9660 || !matched) {
        host_message(HostMessageKind::warning, "Disc Image Warning",
                     message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.");
        return DiscVerdict::warned;
    }
    return DiscVerdict::ok;
}

// A warned disc counts as valid; callers that must tell a warning from a clean result need
// check_disc_for_launch.
bool validate_disc_for_launch(const std::string& path, const std::string& game_serial) {
    return check_disc_for_launch(path, game_serial) != DiscVerdict::not_found;
}

}  // namespace QuenvarV4
