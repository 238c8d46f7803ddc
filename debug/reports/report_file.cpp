#include "debug/reports/report_file.h"

#include <unistd.h>

#include <cstring>

namespace debug_report {

bool open(PendingFile& p, const char* path) {
    p.file = nullptr;
    if (!path || !*path || std::strlen(path) >= sizeof p.path) return false;
    std::snprintf(p.path, sizeof p.path, "%s", path);
    int n = std::snprintf(p.temp, sizeof p.temp, "%s.tmp%ld", path, static_cast<long>(getpid()));
    if (n < 0 || static_cast<size_t>(n) >= sizeof p.temp) return false;
    p.file = std::fopen(p.temp, "wb");
    return p.file != nullptr;
}

bool commit(PendingFile& p, bool to_disk) {
    if (!p.file) return false;
    bool ok = std::fflush(p.file) == 0 && !std::ferror(p.file);
    if (ok && to_disk) fsync(fileno(p.file));
    ok = (std::fclose(p.file) == 0) && ok;
    p.file = nullptr;
    if (ok) ok = std::rename(p.temp, p.path) == 0;
    if (!ok) std::remove(p.temp);
    return ok;
}

void discard(PendingFile& p) {
    if (p.file) std::fclose(p.file);
    p.file = nullptr;
    std::remove(p.temp);
}

bool write_whole(const char* path, const void* data, size_t len, bool to_disk) {
    PendingFile p;
    if (!open(p, path)) return false;
    if (len && std::fwrite(data, 1, len, p.file) != len) {
        discard(p);
        return false;
    }
    return commit(p, to_disk);
}

}  // namespace debug_report
