#include "cdrom/disc/disc_check.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cdrom/disc/cue_sheet.h"

namespace QuenvarV4 {

namespace {

constexpr uint32_t kRawSector = 2352;

// Not a regular file: the kind it is, or null. A FIFO or a device would block or never end a read.
const char* odd_kind(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return nullptr;
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a file";
}

bool not_regular(const std::string& path, DiscFileProblem& p) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (const char* kind = odd_kind(st)) {
        p = {"disc image " + path + " is " + kind + ", not a regular file; it is not used", false};
        return true;
    }
    return false;
}

bool has_chd_header(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return true;  // unreadable: the reader says so
    char magic[8] = {};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    return n == sizeof magic && std::memcmp(magic, "MComprHD", 8) == 0;
}

}  // namespace

DiscFileProblem check_disc_files(const std::string& path) {
    DiscFileProblem p;
    if (path.empty() || not_regular(path, p)) return p;
    if (path_has_extension_ci(path, ".chd")) {
        if (!has_chd_header(path)) p = {"disc image " + path + " is not a CHD image (it does not begin with a CHD header)", false};
        return p;
    }
    if (!path_has_extension_ci(path, ".cue")) return p;
    const CueSheet sheet = parse_cue_sheet(path);
    if (!sheet.ok) return p;  // the sheet's own error is reported where it is mounted
    for (size_t i = 0; i < sheet.files.size(); ++i) {
        const CueFileRef& f = sheet.files[i];
        if (not_regular(f.path, p)) return p;  // the sheet counts only regular files as there
        struct stat st;
        if (::stat(f.path.c_str(), &st) != 0) continue;
        // Every track the sheet places in this file must start inside it, and the file holds whole
        // sectors of the size its tracks name.
        for (const CueTrackRef& t : sheet.tracks) {
            if (t.file_index != i) continue;
            const uint32_t size = t.sector_size ? t.sector_size : kRawSector;
            const uint64_t sectors = uint64_t(st.st_size) / size;
            if (uint64_t(st.st_size) % size != 0) {
                char line[160];
                std::snprintf(line, sizeof line,
                              " is shorter than its cue sheet says: it ends %llu bytes into sector %llu (of %u)",
                              (unsigned long long)(uint64_t(st.st_size) % size), (unsigned long long)sectors, size);
                p = {"disc image file " + f.path + line + " (" + path + ")", true};
                return p;
            }
            if (t.index1 >= sectors) {
                char line[160];
                std::snprintf(line, sizeof line, " is shorter than its cue sheet says: %llu sectors, but track %d starts at sector %u",
                              (unsigned long long)sectors, t.number, t.index1);
                p = {"disc image file " + f.path + line + " (" + path + ")", true};
                return p;
            }
        }
    }
    return p;
}

}  // namespace QuenvarV4
