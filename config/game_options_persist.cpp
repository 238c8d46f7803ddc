/*
 * Keeps a table of game options in file-level arrays and moves their values between guest RAM and
 * a name=value text file. Configuring fills the table and loads the file at once; after that, a
 * store to a registered address can be answered with the loaded value, and saving reads RAM again
 * and rewrites the file. Configure has to run first, since the other calls do nothing useful with
 * an empty table. The state is shared without any locking here.
 */
#include "config/game_options_persist.h"

#include "config/safe_file.h"
#include "core/bus/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Parallel arrays: index i is the same option in each, and entries from g_count up are stale.
char g_name[GAME_OPTIONS_MAX][GAME_OPTIONS_NAME_BYTES];
uint32_t g_addr[GAME_OPTIONS_MAX];
uint8_t g_size[GAME_OPTIONS_MAX];
int32_t g_vmin[GAME_OPTIONS_MAX];
int32_t g_vmax[GAME_OPTIONS_MAX];
uint32_t g_loaded[GAME_OPTIONS_MAX];
// Set per option when the file gave an in-range value; g_loaded[i] means nothing without it,
// because 0 is a legal saved value.
uint8_t g_loaded_valid[GAME_OPTIONS_MAX];
int g_count = 0;
char g_path[GAME_OPTIONS_PATH_BYTES];
// 1 only after a file was read to its end with at least one accepted value. It gates the
// substitution in psx_game_option_store.
uint8_t g_have_file = 0;
uint8_t g_dbg_fopen = 0;
uint32_t g_dbg_matched = 0;
uint32_t g_dbg_rejected = 0;
uint8_t g_dbg_ver_bad = 0;

// The leading '#' makes load_file skip this line.
const char* const kHeaderLine = "# Persistent game options (issue #5). Written by the runtime on exit.\n";

// Resets the load results first, so a second configure cannot keep values from an earlier file.
void load_file() {
    g_have_file = 0;
    g_dbg_fopen = 0;
    g_dbg_matched = 0;
    g_dbg_rejected = 0;
    g_dbg_ver_bad = 0;
    std::memset(g_loaded_valid, 0, sizeof g_loaded_valid);
    if (!g_path[0]) return;
    FILE* f = std::fopen(g_path, "r");
    if (!f) return;
    g_dbg_fopen = 1;
    // A line this module writes is at most 31 name bytes, '=', 10 digits and a newline, far below
    // this size.
    char line[256];
    uint32_t matched = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\r') continue;
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        // Base 0 accepts decimal and 0x forms, so "16" and "0x10" both give 16.
        long long value = std::strtoll(eq + 1, nullptr, 0);
        if (std::strcmp(line, "format_version") == 0) {
            // A newer format is refused whole. Values accepted above this line stay in g_loaded,
            // but g_have_file is still 0, so they are not used.
            if (value >= 2) {
                std::fclose(f);
                g_dbg_ver_bad = 1;
                return;
            }
            continue;
        }
        for (int i = 0; i < g_count; ++i) {
            if (std::strcmp(line, g_name[i]) != 0) continue;
            // The range test runs on the 64-bit value, before the cast below could wrap a large
            // number into range.
            if (value < g_vmin[i] || value > g_vmax[i]) {
                ++g_dbg_rejected;
            } else {
                g_loaded[i] = uint32_t(uint64_t(value));
                g_loaded_valid[i] = 1;
                ++matched;
            }
            break;
        }
    }
    std::fclose(f);
    g_dbg_matched = matched;
    g_have_file = matched > 0 ? 1 : 0;
}

// Assembles the value byte by byte, low byte first: bytes 0x34, 0x12 with size 2 give 0x1234.
uint32_t current_value(int i) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < g_size[i]; ++b) v |= (psx_read_byte(g_addr[i] + b) & 0xFFu) << (8 * b);
    return v;
}

void json_text(std::string& out, const char* text, bool slashes) {
    for (const char* p = text; *p; ++p) {
        char c = *p;
        // Turning the backslash into '/' must come before the escape test, or paths would come out
        // with doubled backslashes.
        if (slashes && c == '\\') c = '/';
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
}

}  // namespace

extern "C" {

void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes, const char* const* names,
                            const int32_t* mins, const int32_t* maxs, int count) {
    // Clearing first means that a null path or a zero count also drops an earlier registration.
    g_count = 0;
    g_path[0] = '\0';
    if (!path || count <= 0) return;
    size_t path_len = std::strlen(path);
    // A path that does not fit is not cut to a different file: it leaves the options without a file.
    if (path_len < sizeof g_path) std::memcpy(g_path, path, path_len + 1);
    int n = count < GAME_OPTIONS_MAX ? count : GAME_OPTIONS_MAX;
    for (int i = 0; i < n; ++i) {
        const char* name = (names && names[i]) ? names[i] : "";
        size_t len = std::strlen(name);
        // A long name is cut to at most 31 bytes. The cut name is both written and compared, so it
        // still matches on the next load.
        size_t keep = QuenvarV4::utf8_cut_length(name, len, GAME_OPTIONS_NAME_BYTES - 1);
        std::memcpy(g_name[i], name, keep);
        g_name[i][keep] = '\0';
        g_addr[i] = addrs ? addrs[i] : 0;
        g_size[i] = (sizes && sizes[i] == 2) ? 2 : 1;
        g_vmin[i] = mins ? mins[i] : INT32_MIN;
        g_vmax[i] = maxs ? maxs[i] : INT32_MAX;
        g_loaded[i] = 0;
    }
    // load_file matches names against g_count entries, so the count must be set before the call.
    g_count = n;
    load_file();
}

uint32_t psx_game_option_store(uint32_t addr, uint32_t value) {
    if (!g_have_file) return value;
    for (int i = 0; i < g_count; ++i) {
        // Masking makes the segment views equal: 0x80012340 and 0x00012340 match the same option.
        if ((g_addr[i] & 0x1FFFFFFFu) == (addr & 0x1FFFFFFFu)) return g_loaded_valid[i] ? g_loaded[i] : value;
    }
    return value;
}

void game_options_save_now(void) {
    if (g_count == 0 || !g_path[0]) return;
    uint32_t values[GAME_OPTIONS_MAX];
    bool all_zero = true;
    for (int i = 0; i < g_count; ++i) {
        values[i] = current_value(i);
        all_zero = all_zero && values[i] == 0;
    }
    if (all_zero && !g_have_file) return;  // a fresh game that never changed an option leaves no file
    std::string text = kHeaderLine;
    text += "format_version=" + std::to_string(GAME_OPTIONS_FORMAT_VERSION) + "\n";
    for (int i = 0; i < g_count; ++i) text += std::string(g_name[i]) + "=" + std::to_string(values[i]) + "\n";
    QuenvarV4::write_file_replacing(g_path, text);
}

int game_options_debug_json(char* buf, size_t capacity) {
    std::string out;
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"count\":%d,\"have_file\":%d,\"fopen\":%d,\"matched\":%d,\"rejected\":%d,\"version_rejected\":%d,"
                  "\"format_version\":%d,\"path\":\"",
                  g_count, g_have_file, g_dbg_fopen, int(g_dbg_matched), int(g_dbg_rejected), g_dbg_ver_bad,
                  GAME_OPTIONS_FORMAT_VERSION);
    out += head;
    json_text(out, g_path, true);
    out += "\",\"fields\":[";
    for (int i = 0; i < g_count; ++i) {
        out += i ? ",{\"name\":\"" : "{\"name\":\"";
        json_text(out, g_name[i], false);
        char field[256];
        std::snprintf(field, sizeof field, "\",\"addr\":\"0x%08X\",\"size\":%d,\"min\":%d,\"max\":%d,\"loaded\":%u,\"valid\":%d,\"cur\":%u}",
                      g_addr[i], g_size[i], g_vmin[i], g_vmax[i], g_loaded[i], g_loaded_valid[i], current_value(i));
        out += field;
    }
    out += "]}";
    if (buf && capacity > 0) {
        // The copy is cut to leave room for the terminator, while the return value stays the full
        // length so a caller can retry with a larger buffer.
        size_t n = out.size() < capacity - 1 ? out.size() : capacity - 1;
        std::memcpy(buf, out.data(), n);
        buf[n] = '\0';
    }
    return int(out.size());
}

}  // extern "C"
