// Request parsing of the debug command server: the key reader, numbers, trace ranges, word arrays.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debug/server/debug_server.h"

extern "C" {

const char* json_value_after_key(const char* line, const char* key) {
    if (!line || !key) return nullptr;
    char quoted[128];
    int n = std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    if (n < 0 || static_cast<size_t>(n) >= sizeof quoted) return nullptr;
    const char* p = std::strstr(line, quoted);
    if (!p) return nullptr;
    p += n;
    while (*p == ' ' || *p == ':') ++p;
    return p;
}

char* json_get_str(const char* line, const char* key, char* out, unsigned out_size) {
    if (!out || out_size == 0) return nullptr;
    const char* p = json_value_after_key(line, key);
    if (!p) return nullptr;
    unsigned len = 0;
    if (*p == '"') {
        ++p;
        while (p[len] && p[len] != '"' && len + 1 < out_size) {
            out[len] = p[len];
            ++len;
        }
        out[len] = '\0';
        return out;
    }
    bool digits_only = true;
    while (p[len] && p[len] != ' ' && p[len] != ',' && p[len] != '}' && len + 1 < out_size) {
        if (!std::isdigit(static_cast<unsigned char>(p[len]))) digits_only = false;
        out[len] = p[len];
        ++len;
    }
    out[len] = '\0';
    // A bare decimal number reaches the handlers in hexadecimal form: they read addresses in base 16.
    if (len > 0 && digits_only) {
        errno = 0;
        unsigned long long v = std::strtoull(out, nullptr, 10);
        if (errno == ERANGE) v = ~0ull;  // clamps, so a huge number stays out of range for the handler
        std::snprintf(out, out_size, "0x%llX", v);
    }
    return out;
}

int parse_u32(const char** cursor, uint32_t* out) {
    if (!cursor || !*cursor || !out) return 0;
    const char* p = *cursor;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0' || *p == '-') return 0;
    errno = 0;
    char* end = nullptr;
    unsigned long v = std::strtoul(p, &end, 0);
    if (end == p || errno == ERANGE || v > 0xFFFFFFFFul) return 0;
    *out = static_cast<uint32_t>(v);
    *cursor = end;
    return 1;
}

int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int max) {
    if (!text || !out || max < 0) return -1;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return 0;
    int count = 0;
    for (;;) {
        uint32_t lo = 0, hi = 0;
        if (!parse_u32(&p, &lo)) return -1;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p != ',') return -1;
        ++p;
        if (!parse_u32(&p, &hi)) return -1;
        lo &= 0x1FFFFFFFu;
        hi &= 0x1FFFFFFFu;
        if (hi <= lo) return -1;
        if (count >= max) return -2;
        out[count++] = {lo, hi};
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0') return count;
        if (*p != ';') return -1;
        ++p;
        while (std::isspace(static_cast<unsigned char>(*p))) ++p;
        if (*p == '\0') return -1;
    }
}

void append_word_array(char* buf, size_t cap, size_t* pos, const uint32_t* words, unsigned count) {
    if (!buf || !pos || cap < 17 || *pos >= cap - 16) return;
    auto put = [&](const char* fmt, uint32_t v) {
        if (*pos >= cap) return;
        int n = std::snprintf(buf + *pos, cap - *pos, fmt, v);
        if (n > 0) *pos += std::min(static_cast<size_t>(n), cap - 1 - *pos);
    };
    put("[", 0);
    for (unsigned i = 0; i < count && words && *pos < cap - 16; ++i) put(i ? ",\"0x%08X\"" : "\"0x%08X\"", words[i]);
    put("]", 0);
}

}  // extern "C"
