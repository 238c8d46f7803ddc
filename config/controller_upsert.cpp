/*
 * Edits one boolean in a TOML file as text, so that comments and the order of entries survive. The
 * file is split into lines, a small header scanner finds the [controller] table, and the key's
 * line is replaced or inserted there; without such a table a new one is appended. The scanner
 * knows little TOML, so the real parser judges the finished text before write_file_replacing is
 * called. A false from any step before that call leaves the file untouched.
 */
#include "config/controller_upsert.h"

#include "config/safe_file.h"
#include "config/toml_reader.h"

#include <toml.hpp>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace QuenvarV4 {
namespace {

size_t first_non_blank(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i;
}

bool is_header(const std::string& line) {
    size_t i = first_non_blank(line);
    return i < line.size() && line[i] == '[';
}

enum class Header { other, table, array };

// What a header line names, as TOML reads it: "[controller]", "[ controller ]", "[\"controller\"]" and
// "['controller'] # note" are the table; "[[controller]]" (with any blanks) is an array of tables.
Header controller_header(const std::string& line) {
    if (!is_header(line)) return Header::other;
    size_t i = first_non_blank(line) + 1;
    const bool array = i < line.size() && line[i] == '[';
    if (array) ++i;
    auto blanks = [&] {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    };
    blanks();
    const char quote = i < line.size() && (line[i] == '"' || line[i] == '\'') ? line[i] : 0;
    if (quote) ++i;
    // i is at most line.size(), which compare accepts, and a short line simply compares unequal.
    // [controllers] and [controller.pad] pass this test and are turned away at the closing
    // bracket.
    if (line.compare(i, 10, "controller") != 0) return Header::other;
    i += 10;
    if (quote) {
        if (i >= line.size() || line[i] != quote) return Header::other;
        ++i;
    }
    blanks();
    for (int k = 0; k < (array ? 2 : 1); ++k) {
        if (i >= line.size() || line[i] != ']') return Header::other;
        ++i;
    }
    blanks();
    if (i < line.size() && line[i] != '#') return Header::other;
    return array ? Header::array : Header::table;
}

// The result is written only when it parses and holds the flag; a file whose controller entry is
// not a table (an array of tables, a dotted key at the top) cannot take it without breaking.
bool holds_flag(const std::string& text, const std::string& key, bool value) {
    try {
        check_toml_limits(text);
        std::istringstream in(text);
        const toml::value doc = toml::parse(in, "game.toml");
        if (!doc.is_table() || !doc.contains("controller")) return false;
        const toml::value& t = doc.at("controller");
        return t.is_table() && t.contains(key) && t.at(key).is_boolean() && t.at(key).as_boolean() == value;
    } catch (const std::exception&) {
        return false;
    }
}

// Wants the bare key, then optional blanks, then an equals sign. For key rumble, "rumble = true"
// matches, while "rumble_gain = 1" stops at the underscore.
bool holds_key(const std::string& line, const std::string& key) {
    size_t i = first_non_blank(line);
    if (line.compare(i, key.size(), key) != 0) return false;
    i += key.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == '=';
}

}  // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key_text, bool value) {
    if (!key_text || !*key_text) return false;
    const std::string key = key_text;
    std::string text;
    std::error_code ec;
    // A missing file is no failure: text stays empty and the result holds just the new table. An
    // error while asking returns false, so an unreachable file is not taken for an empty one.
    if (std::filesystem::exists(path, ec)) {
        try {
            std::ifstream in(path, std::ios::binary);
            if (!in) return false;
            text.assign(std::istreambuf_iterator<char>(in), {});
            if (in.bad()) return false;
        } catch (const std::exception&) {
            return false;  // a folder or an unreadable entry: leave it alone
        }
    } else if (ec) {
        return false;
    }
    const std::string new_line = key + " = " + (value ? "true" : "false");

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // controller_header accepts only blanks or a # note after the closing bracket, so a CR
        // left here would hide the header of a CRLF file.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    // The split gives the same lines with or without a last newline, so the difference is
    // remembered here.
    const bool final_newline = !text.empty() && text.back() == '\n';

    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        const Header h = controller_header(lines[i]);
        if (h == Header::array) return false;
        if (h == Header::table) {
            header = i;
            break;
        }
    }
    std::string result;
    // This branch extends the original text rather than the split lines. A missing last newline is
    // added first, so that the new header does not join the last line.
    if (header == lines.size()) {
        result = text;
        if (!result.empty() && result.back() != '\n') result += '\n';
        result += "\n[controller]\n" + new_line + "\n";
    } else {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end])) ++end;
        bool replaced = false;
        // An absent key goes after the last non-blank line of the table, which may be a comment.
        // With the header at index 3, keys at 4 and 5, a blank at 6 and the next header at 7,
        // last_filled ends at 5 and the key is inserted at 6, before the blank.
        size_t last_filled = header;
        for (size_t i = header + 1; i < end; ++i) {
            size_t nb = first_non_blank(lines[i]);
            if (nb < lines[i].size()) last_filled = i;
            if (nb < lines[i].size() && lines[i][nb] == '#') continue;
            if (holds_key(lines[i], key)) {
                lines[i] = new_line;
                replaced = true;
                break;
            }
        }
        if (!replaced) lines.insert(lines.begin() + std::ptrdiff_t(last_filled + 1), new_line);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) result += '\n';
            result += lines[i];
        }
        if (final_newline) result += '\n';
    }
    // The line edit cannot see the wider TOML context, so the whole result is parsed and the key
    // looked up before anything reaches the disk.
    if (!holds_flag(result, key, value)) return false;
    return write_file_replacing(path, result);
}

}  // namespace QuenvarV4
