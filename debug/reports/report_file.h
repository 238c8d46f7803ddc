// Files the diagnostics write so that a crash never leaves half of one behind: the text goes to a
// temporary beside the final name, is flushed to disk, then renamed over it.
#pragma once

#include <cstddef>
#include <cstdio>

namespace debug_report {

struct PendingFile {
    FILE* file = nullptr;
    char temp[600] = {};
    char path[512] = {};
};

// Opens the temporary for `path`; false when the name is too long or the folder cannot be written.
bool open(PendingFile& p, const char* path);
// Flushes, closes and renames; on any write error removes the temporary and returns false. Without
// `to_disk` the text is not waited onto the disk first (a process ending within a deadline).
bool commit(PendingFile& p, bool to_disk = true);
void discard(PendingFile& p);
// One buffer written whole.
bool write_whole(const char* path, const void* data, size_t len, bool to_disk = true);

}  // namespace debug_report
