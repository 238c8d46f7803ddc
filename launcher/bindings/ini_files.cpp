/*
 * Reads a whole file into memory, splits it into lines, changes or adds the one line that carries
 * a key, and hands the joined text to write_file_replacing. The small predicates in the anonymous
 * namespace decide what counts as a header or a key line, and launcher_ini_kv_write runs them over
 * the split text. No state is kept between calls, so each write reads the file afresh.
 */
#include "launcher/bindings/ini_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/safe_file.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Returns s.size() when only blanks remain, so callers compare the result with the size before
// they read s[i].
size_t skip_blanks(const std::string& s, size_t i = 0) {
    while (i < s.size() && blank(s[i])) ++i;
    return i;
}

// Compares n bytes without looking for a terminator, so callers check the lengths first. The casts
// matter: tolower is undefined for a negative char.
bool same_ignoring_case(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

bool is_header(const std::string& line) {
    const size_t i = skip_blanks(line);
    return i < line.size() && line[i] == '[';
}

// Call it only on a line is_header accepts, since it steps over one character as the bracket. "
// [KeyMap] x" gives "KeyMap"; without a ']' the rest of the line is the name.
std::string header_name(const std::string& line) {
    const size_t open = skip_blanks(line) + 1;
    const size_t close = line.find(']', open);
    return line.substr(open, close == std::string::npos ? std::string::npos : close - open);
}

// The key's line: the key (ignoring case), blanks, then '='; with `commented`, after a '#' and blanks.
bool is_key_line(const std::string& line, const char* key, bool commented) {
    size_t i = skip_blanks(line);
    if (i < line.size() && line[i] == '#') {
        if (!commented) return false;
        i = skip_blanks(line, i + 1);
    } else if (commented) {
        return false;
    }
    const size_t n = std::strlen(key);
    // i is at most line.size() here, so the subtraction cannot wrap.
    if (line.size() - i < n || !same_ignoring_case(line.data() + i, key, n)) return false;
    i = skip_blanks(line, i + n);
    // Asking for '=' keeps longer keys apart: for key "A" the line "Ab = 1" stops at 'b'.
    return i < line.size() && line[i] == '=';
}

bool has_content(const std::string& line) { return skip_blanks(line) < line.size(); }

}  // namespace

char* read_whole(const char* path, size_t* out_size) {
    if (out_size) *out_size = 0;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    std::string data;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return nullptr;
    // The extra byte gives even an empty file a buffer, so null still means that the read failed.
    char* out = static_cast<char*>(std::malloc(data.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, data.data(), data.size());
    out[data.size()] = '\0';
    if (out_size) *out_size = data.size();
    return out;
}

bool token_eq(const char* a, const char* b) {
    if (!a || !b) return false;
    const size_t n = std::strlen(a);
    return std::strlen(b) == n && same_ignoring_case(a, b, n);
}

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key) return;
    std::vector<std::string> lines;
    size_t size = 0;
    char* text = read_whole(path, &size);
    if (!text) {
        std::error_code ec;
        // A missing file goes on with no lines and is created by the write at the end.
        if (std::filesystem::exists(path, ec)) {
            // Never replace a player's file we could not read with one that holds only our key.
            std::fprintf(stderr, "quenvar: %s not changed: it cannot be read (%s)\n", path, std::strerror(errno));
            return;
        }
    } else {
        size_t start = 0;
        // i runs one step past the last byte, so a final line without a line feed is taken too,
        // while a file that ends in one gains no empty line.
        for (size_t i = 0; i <= size; ++i) {
            if (i == size || text[i] == '\n') {
                if (i == size && start == size) break;
                size_t end = i;
                if (i < size && end > start && text[end - 1] == '\r') --end;
                lines.emplace_back(text + start, end - start);
                start = i + 1;
            }
        }
        std::free(text);
    }
    std::string new_line = std::string(key) + " = " + (value ? value : "");
    if (new_line.size() > 767) new_line.resize(767);

    const size_t section_length = std::strlen(section);
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!is_header(lines[i])) continue;
        const std::string name = header_name(lines[i]);
        if (name.size() == section_length && same_ignoring_case(name.data(), section, section_length)) {
            header = i;
            break;
        }
    }
    if (header < lines.size()) {
        size_t end = header + 1;
        while (end < lines.size() && !is_header(lines[end])) ++end;
        size_t found = end;
        // Pass 0 looks for a live line and pass 1 for a commented one, so a live line wins even
        // below a commented one. found == end means neither was seen.
        for (int commented = 0; commented < 2 && found == end; ++commented)
            for (size_t i = header + 1; i < end; ++i)
                if (is_key_line(lines[i], key, commented != 0)) {
                    found = i;
                    break;
                }
        if (found < end) {
            lines[found] = new_line;
        } else {
            // The new line goes after the section's last line with content, so blank lines before
            // the next header stay below it. With keys at 4 and 5 and a blank at 6, it is inserted
            // at 6.
            size_t after = header;
            for (size_t i = header + 1; i < end; ++i)
                if (has_content(lines[i])) after = i;
            lines.insert(lines.begin() + long(after + 1), new_line);
        }
    } else {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section).substr(0, 93) + "]");
        lines.push_back(new_line);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    QuenvarV4::write_file_replacing(path, out);
}

std::string ini_trim(const std::string& s) {
    const char* const kSpace = " \t\r\n\v\f";
    const size_t a = s.find_first_not_of(kSpace);
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(kSpace) + 1 - a);
}

std::string ini_lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
