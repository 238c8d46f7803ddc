#include "config/toml_reader.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace QuenvarV4 {

namespace {

// Offset of the first byte that does not start a valid UTF-8 sequence (no overlong forms, no
// surrogates, nothing past U+10FFFF), or text.size(); *line is its line number.
size_t first_invalid_utf8(std::string_view text, int* line) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    *line = 1;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c == '\n') ++*line;
            ++i;
            continue;
        }
        // Lead byte: length and the smallest code point it may encode.
        size_t len = 0;
        uint32_t cp = 0, min = 0;
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1Fu, min = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0Fu, min = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07u, min = 0x10000;
        bool ok = len != 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (p[i + k] & 0xC0u) == 0x80u;
            cp = cp << 6 | (p[i + k] & 0x3Fu);
        }
        ok = ok && cp >= min && cp <= 0x10FFFFu && !(cp >= 0xD800u && cp <= 0xDFFFu);
        if (!ok) return i;
        i += len;
    }
    return n;
}

}  // namespace

bool toml_text_is_utf8(std::string_view text) {
    int line;
    return first_invalid_utf8(text, &line) == text.size();
}

void check_toml_utf8(const std::string& text) {
    int line;
    const size_t at = first_invalid_utf8(text, &line);
    if (at != text.size())
        throw TomlLimitError(fmt::format("line {}: invalid UTF-8 (byte 0x{:02X})", line, unsigned(uint8_t(text[at]))));
}

void check_toml_limits(const std::string& text) {
    check_toml_utf8(text);
    // A light scanner: strings and comments are skipped; brackets are counted; dots are counted while a
    // key is being read (line start, after '{' or ',' in an inline table, inside a table header).
    std::vector<char> open;  // '[' array, '{' inline table, 'h' table header
    bool key_context = true;
    int key_parts = 1;
    int line = 1;
    auto fail = [&](const char* what) {
        throw TomlLimitError(fmt::format("line {}: {} (at most {})", line, what,
                                         what[0] == 'n' ? kTomlMaxNesting : kTomlMaxKeyParts));
    };
    auto enter_key = [&] {
        key_context = true;
        key_parts = 1;
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            if (open.empty() || open.back() == 'h') {
                open.clear();
                enter_key();
            }
            continue;
        }
        if (c == '#') {
            while (i + 1 < n && text[i + 1] != '\n') ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            bool multi = i + 2 < n && text[i + 1] == c && text[i + 2] == c;
            size_t j = i + (multi ? 3 : 1);
            for (; j < n; ++j) {
                if (text[j] == '\n') ++line;
                if (c == '"' && text[j] == '\\') {
                    ++j;
                    continue;
                }
                if (text[j] == c && (!multi || (j + 2 < n && text[j + 1] == c && text[j + 2] == c))) break;
                if (!multi && text[j] == '\n') break;
            }
            i = multi ? j + 2 : j;
            continue;
        }
        if (key_context) {
            if (c == '.' && ++key_parts > kTomlMaxKeyParts) fail("key has too many dotted parts");
            if (c == '=') key_context = false;
            if (c == '[' && (open.empty() || open.back() == 'h')) {
                if (open.size() >= 2) fail("nesting is too deep");
                open.push_back('h');
            } else if (c == ']' && !open.empty() && open.back() == 'h') {
                open.pop_back();
            }
            continue;
        }
        if (c == '[' || c == '{') {
            if (int(open.size()) >= kTomlMaxNesting) fail("nesting is too deep");
            open.push_back(c);
            if (c == '{') enter_key();
        } else if (c == ']' || c == '}') {
            if (!open.empty()) open.pop_back();
        } else if (c == ',' && !open.empty() && open.back() == '{') {
            enter_key();
        }
    }
}

toml::value parse_toml_file(const std::filesystem::path& path) {
    // Only regular files: a FIFO or device under a settings name would block or never end.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        throw std::runtime_error(path.string() + " is not a regular file");
    if (!ec && std::filesystem::exists(status)) {
        const std::uintmax_t bytes = std::filesystem::file_size(path, ec);
        if (!ec && bytes > kTomlMaxFileBytes)
            throw TomlLimitError(fmt::format("{}: file is {} bytes (at most {})", path.string(), bytes,
                                             kTomlMaxFileBytes));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("toml::parse: file open error -> " + path.string());
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        throw std::runtime_error("cannot read " + path.string());
    }
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    if (text.size() > kTomlMaxFileBytes)
        throw TomlLimitError(fmt::format("{}: file is over {} bytes", path.string(), kTomlMaxFileBytes));
    check_toml_limits(text);
    std::istringstream stream(text);
    return toml::parse(stream, path.string());
}

}  // namespace QuenvarV4
