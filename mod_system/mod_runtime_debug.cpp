#include "mod_system/mod_runtime_debug.h"

#include <cstdio>

#include "mod_system/runtime/mod_counters.h"

namespace {

// A fixed text that must fit whole; 0 otherwise, as the getters' callers expect.
int write_whole(char* buffer, int size, const char* text) {
    if (!buffer || size <= 0) return 0;
    const int n = std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
    return n >= 0 && n < size ? n : 0;
}

}  // namespace

extern "C" {

int psx_mod_counters_snapshot(const char** names, uint64_t* counts, uint64_t* last_frames, int max, uint64_t* overflow) {
    return QuenvarV4::mod_counters_snapshot(names, counts, last_frames, max, overflow);
}

int psx_resident_status_json(char* buffer, int size) { return write_whole(buffer, size, "[]"); }

int psx_resident_events_json(char* buffer, int size, uint32_t, int, uint32_t) {
    return write_whole(buffer, size, "{\"total\":0,\"events\":[]}");
}

int text_xlate_debug_json(const char*, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    return std::snprintf(buffer, size, "{\"active\":false,\"tables\":0,\"lookups\":0,\"hits\":0}");
}

}  // extern "C"
