/*
 * Escapes text for JSON strings and joins printf-style pieces into one reply text, which goes out
 * through debug_server_send_line.
 */
#include "debug/server/json_text.h"

#include <cstdarg>
#include <cstdio>

#include "debug/server/debug_server.h"

namespace debug_server {

void json_escape_append(std::string& out, const char* text, size_t max_chars) {
    size_t used = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters where char is
        // signed; they pass unchanged.
        const unsigned char c = static_cast<unsigned char>(*p);
        char piece[8];
        size_t len = 0;
        if (c == '"' || c == '\\') {
            piece[0] = '\\';
            piece[1] = static_cast<char>(c);
            len = 2;
        } else if (c < 0x20) {
            len = static_cast<size_t>(std::snprintf(piece, sizeof piece, "\\u00%02X", c));
        } else {
            piece[0] = static_cast<char>(c);
            len = 1;
        }
        // A piece goes in whole or not at all, so the cut never splits an escape.
        if (used + len > max_chars) break;
        out.append(piece, len);
        used += len;
    }
}

std::string json_escaped(const char* text) {
    std::string out;
    json_escape_append(out, text, static_cast<size_t>(-1));
    return out;
}

void ReplyBuilder::add(const char* fmt, ...) {
    char one[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(one, sizeof one, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof one) {
        text.append(one, static_cast<size_t>(n));
        return;
    }
    const size_t at = text.size();
    // Room for the terminating null vsnprintf writes; the last resize drops it again.
    text.resize(at + static_cast<size_t>(n) + 1);
    // The first pass used up the arguments, so the list is started anew.
    va_start(ap, fmt);
    std::vsnprintf(&text[at], static_cast<size_t>(n) + 1, fmt, ap);
    va_end(ap);
    text.resize(at + static_cast<size_t>(n));
}

void ReplyBuilder::send_line() const { debug_server_send_line(text.c_str()); }

}  // namespace debug_server
