#include "config/toml_reader.h"

#include <fmt/format.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace QuenvarV4 {

void check_toml_limits(const std::string& text) {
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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("toml::parse: file open error -> " + path.string());
    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::exception&) {
        throw std::runtime_error("cannot read " + path.string());
    }
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    check_toml_limits(text);
    std::istringstream stream(text);
    return toml::parse(stream, path.string());
}

}  // namespace QuenvarV4
