// Text helpers of the command replies: a reply composed piece by piece, and client-visible text
// (paths, names) escaped for a JSON string.
#pragma once

#include <cstddef>
#include <string>

namespace debug_server {

// Appends `text` to `out` as the inside of a JSON string: a quote or backslash gets a backslash
// before it, a character below 0x20 becomes \u00XX; stops before the first character whose escaped
// form would make the escaped text longer than `max_chars`. A null text counts as empty.
void json_escape_append(std::string& out, const char* text, size_t max_chars);
// The whole of `text` so escaped: client-named text (a path, a key) echoed back, never cut.
std::string json_escaped(const char* text);

// Formatted appends to one reply text.
struct ReplyBuilder {
    std::string text;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Hands the text over as one reply line.
    void send_line() const;
};

}  // namespace debug_server
