#include "debug/commands/command_args.h"

#include "common/paths.h"

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "debug/server/debug_server.h"

namespace fs = std::filesystem;

namespace debug_server {

// Past the quoted key, spaces, colons and one opening quote; null when the key is absent.
const char* value_start(const char* line, const char* key) {
    const char* p = json_value_after_key(line, key);
    if (p && *p == '"') ++p;
    return p;
}

long arg_long(const char* line, const char* key, long fallback) {
    const char* p = value_start(line, key);
    if (!p || (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-')) return fallback;
    return std::strtol(p, nullptr, 0);
}

bool arg_int(const char* line, const char* key, long* out) {
    const char* p = value_start(line, key);
    if (!p || (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-')) return false;
    errno = 0;
    long v = std::strtol(p, nullptr, 0);
    if (errno == ERANGE) return false;
    if (out) *out = v;
    return true;
}

int int_arg(const char* line, const char* key, int fallback) {
    const long v = arg_long(line, key, fallback);
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

bool frame_in(uint32_t frame, long lo, long hi) {
    return (lo < 0 || frame >= static_cast<uint64_t>(lo)) && (hi < 0 || frame <= static_cast<uint64_t>(hi));
}

bool has_key(const char* line, const char* key) { return value_start(line, key) != nullptr; }

namespace {

// The length of the value as json_get_str delimits it (the inside of the quotes, or up to a space,
// comma or closing brace).
size_t raw_length(const char* line, const char* key) {
    const char* p = json_value_after_key(line, key);
    if (!p) return 0;
    const bool quoted = *p == '"';
    if (quoted) ++p;
    size_t n = 0;
    while (p[n] && (quoted ? p[n] != '"' : p[n] != ' ' && p[n] != ',' && p[n] != '}')) ++n;
    return n;
}

}  // namespace

AddrArg hex_arg(const char* line, const char* key, uint32_t* out) {
    char text[64];
    if (!json_get_str(line, key, text, sizeof text)) return AddrArg::kMissing;
    // A value cut at the buffer's end would name another address.
    if (raw_length(line, key) >= sizeof text) return AddrArg::kBad;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    if (*p == '\0' || *p == '-' || *p == '+' || *p == ' ') return AddrArg::kBad;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 16);
    if (*end != '\0' || errno == ERANGE || v > 0xFFFFFFFFull) return AddrArg::kBad;
    *out = static_cast<uint32_t>(v);
    return AddrArg::kOk;
}

bool path_is_confined(const char* path) {
    if (!QuenvarV4::path_is_confined(path)) return false;
    // The words alone are not enough: a symbolic link inside the working folder may lead out of it.
    // What the file would be written through (its existing folders, and the file itself when it is
    // a link) must lie inside the working folder once resolved.
    std::error_code ec;
    const fs::path cwd = fs::canonical(fs::current_path(ec), ec);
    if (ec) return false;
    fs::path target = cwd / path;
    const fs::file_status leaf = fs::symlink_status(target, ec);
    if (!ec && fs::is_symlink(leaf)) {
        const fs::path link = fs::read_symlink(target, ec);
        if (ec) return false;
        target = link.is_absolute() ? link : target.parent_path() / link;
        // A link to a link is followed once only: refuse the rest rather than chase a chain.
        if (fs::is_symlink(fs::symlink_status(target, ec))) return false;
    }
    const fs::path resolved = fs::weakly_canonical(target, ec);
    if (ec) return false;
    const fs::path rel = resolved.lexically_relative(cwd);
    return !rel.empty() && *rel.begin() != ".." && !rel.has_root_directory();
}

bool client_path(int id, const char* line, const char* key, const char* fallback, char* out, size_t cap) {
    if (!has_key(line, key)) {
        if (!fallback) return false;
        std::snprintf(out, cap, "%s", fallback);
        return true;
    }
    // Read the whole value: a path cut at the buffer's end would name another file.
    char text[1024];
    if (!json_get_str(line, key, text, sizeof text)) text[0] = '\0';
    if (std::strlen(text) >= cap) {
        send_error(id, "path too long");
        return false;
    }
    if (text[0] && !path_is_confined(text)) {
        send_error(id, "path must be relative to the working directory (no '..', no absolute path)");
        return false;
    }
    std::snprintf(out, cap, "%s", text);
    return true;
}

const char* bool_text(bool v) { return v ? "true" : "false"; }

uint32_t addr_arg(const char* line, const char* key, uint32_t fallback, bool* present) {
    uint32_t v = 0;
    AddrArg a = hex_arg(line, key, &v);
    if (present) *present = a == AddrArg::kOk;
    return a == AddrArg::kOk ? v : fallback;
}

bool seq_arg(const char* line, const char* key, uint64_t* out) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *out = std::strtoull(text, nullptr, 0);
    return true;
}

}  // namespace debug_server
