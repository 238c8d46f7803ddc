/*
 * Reads and writes small launcher files and splits paths, keeping no state between calls. A
 * sidecar lookup tries the name as given, then the executable's folder, and accepts a copy only if
 * the path in its first line opens for reading. A sidecar is written through the atomic writer, or
 * deleted when its value is empty. Failures come back as an empty string or false, and nothing
 * here throws on purpose.
 */
#include "launcher/model/launcher_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>


namespace fs = std::filesystem;

namespace QuenvarV4 {

std::string launcher_exe_dir() {
    char buf[4096];
    // readlink adds no terminating NUL, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return fs::path(buf).parent_path().string();
}

bool launcher_file_readable(const char* path) {
    if (!path || !path[0]) return false;
    std::error_code ec;
    // On Linux, fopen with "rb" can succeed on a folder, so folders are ruled out first.
    if (fs::is_directory(path, ec)) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

std::string launcher_sidecar_first_line(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string line;
    std::getline(in, line);
    // The cut to 1099 bytes comes before the trim, so blanks left at the cut go too.
    if (line.size() > 1099) line.resize(1099);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

std::string launcher_sidecar_read(const char* name) {
    if (!name || !name[0]) return {};
    for (const std::string& dir : {std::string(), launcher_exe_dir()}) {
        const std::string p = dir.empty() ? std::string(name) : (fs::path(dir) / name).string();
        const std::string value = launcher_sidecar_first_line(p);
        // A copy naming a file that does not open is passed over, which gives the next folder its
        // turn.
        if (!value.empty() && launcher_file_readable(value.c_str())) return value;
    }
    return {};
}

void launcher_sidecar_write(const std::string& dir, const char* name, const std::string& value) {
    const std::string p = dir.empty() ? std::string(name) : (fs::path(dir) / name).string();
    if (value.empty()) {
        std::remove(p.c_str());
        return;
    }
    launcher_write_file_atomic(p, value + "\n");
}

bool launcher_write_file_atomic(const std::string& path, const std::string& text) {
    // A unique temporary beside the target, so that a crash leaves the old file whole.
    std::string tmp = path + ".XXXXXX";
    // mkstemp writes the chosen name into tmp, and the later rename and remove depend on that.
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    size_t put = 0;
    while (put < text.size()) {
        // write may take only part of the text; an early stop leaves put short, which makes ok
        // false.
        const ssize_t n = ::write(fd, text.data() + put, text.size() - put);
        if (n <= 0) break;
        put += size_t(n);
    }
    const bool ok = put == text.size() && ::fsync(fd) == 0;
    // close comes first in the condition so the descriptor is released on every path; rename runs
    // only after a complete, flushed write.
    if (::close(fd) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool launcher_read_line(FILE* f, std::string& line, size_t max, bool* too_long) {
    line.clear();
    *too_long = false;
    int ch;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') {
        // Bytes beyond max are still consumed, so the next call starts on the next line.
        if (line.size() < max) line += char(ch);
        else *too_long = true;
    }
    return !(ch == EOF && line.empty() && !*too_long);
}

const char* launcher_base_name(const char* path) {
    if (!path) return "";
    const char* b = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

bool launcher_is_file(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool launcher_is_dir(const std::string& p) {
    struct stat st;
    return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string launcher_path_join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    const char last = dir.back();
    return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

// Trailing separators go first, then the last name, then the separators before it: "/a/b/" gives
// "/a", and "/a" keeps its root as "/".
std::string launcher_path_parent(std::string p) {
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    while (!p.empty() && p.back() != '/' && p.back() != '\\') p.pop_back();
    while (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p.empty() ? "." : p;
}

}  // namespace QuenvarV4
