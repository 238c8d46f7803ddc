/*
 * Keeps one in-memory table of key bindings and mirrors it to lines of a text file that may hold
 * other settings. The first access through a getter or setter loads defaults, lays the file's
 * values over them and removes duplicate keys. A setter takes the key away from any other binding,
 * stores it and rewrites the file at once.
 */
#include "launcher/bindings/consoles/gb_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/safe_file.h"
#include "launcher/bindings/ini_files.h"

namespace {

const char* const kGbActionName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow kGbActionName and columns are the two slots; 0 means the slot has no key.
constexpr uint32_t kGbDefaults[8][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

uint32_t s_gb_binds[8][2];
bool s_gb_binds_init = false;

// Action 4 with slot 1 gives "keyboard.a.1".
std::string key_of(int action, int slot) { return "keyboard." + std::string(kGbActionName[action]) + "." + std::to_string(slot); }


// Each key stays on one binding: the binding whose default it is, else the first that holds it.
void make_unique() {
    // The index i flattens the table as action * 2 + slot. If the file binds up.0 to 4 while
    // left.0 still has its default 4, the first search keeps i = 4 (left.0) and up.0 becomes 0.
    for (int a = 0; a < 8; ++a)
        for (int s = 0; s < 2; ++s) {
            const uint32_t k = s_gb_binds[a][s];
            if (!k) continue;
            int keep = -1;
            for (int i = 0; i < 16 && keep < 0; ++i)
                if (kGbDefaults[i / 2][i % 2] == k && s_gb_binds[i / 2][i % 2] == k) keep = i;
            for (int i = 0; i < 16 && keep < 0; ++i)
                if (s_gb_binds[i / 2][i % 2] == k) keep = i;
            for (int i = 0; i < 16; ++i)
                if (i != keep && s_gb_binds[i / 2][i % 2] == k) s_gb_binds[i / 2][i % 2] = 0;
        }
}

void write(const char* path) {
    // With a null path the bindings live in memory only.
    if (!path) return;
    std::vector<std::string> lines;
    size_t size = 0;
    if (char* text = read_whole(path, &size)) {
        size_t start = 0;
        for (size_t i = 0; i < size; ++i)
            if (text[i] == '\n') {
                size_t end = i;
                // Drops the carriage return, so lines compare cleanly and the file is written back
                // with plain newlines.
                if (end > start && text[end - 1] == '\r') --end;
                lines.emplace_back(text + start, end - start);
                start = i + 1;
            }
        // Keeps a last line that has no newline at its end.
        if (start < size) lines.emplace_back(text + start, size - start);
        std::free(text);
    }
    for (int a = 0; a < 8; ++a)
        for (int s = 0; s < 2; ++s) {
            const std::string key = key_of(a, s);
            // An empty slot is written out as "none" because loading starts from the defaults:
            // without the line, the default key would come back.
            const std::string line = s_gb_binds[a][s] ? key + "=key:" + std::to_string(s_gb_binds[a][s]) : key + "=none";
            bool replaced = false;
            for (std::string& l : lines) {
                const size_t b = l.find_first_not_of(" \t");
                if (b == std::string::npos || l.compare(b, key.size(), key) != 0) continue;
                // Requiring '=' after the key stops "keyboard.a.1" from matching a longer name
                // such as "keyboard.a.10".
                const size_t e = l.find_first_not_of(" \t", b + key.size());
                if (e == std::string::npos || l[e] != '=') continue;
                l = line;
                replaced = true;
                break;
            }
            if (!replaced) lines.push_back(line);
        }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    QuenvarV4::write_file_replacing(path, out);
}

void ensure(const char* path) {
    if (!s_gb_binds_init) tui_gb_binds_init(path);
}

}  // namespace

void gb_binds_reset_for_test() { s_gb_binds_init = false; }

// Changes memory only; the caller does the writing. Scancode 0 returns early because many slots
// may be empty at once.
void gb_take_key(uint32_t scancode, uint32_t action, uint32_t slot) {
    if (!scancode) return;
    for (uint32_t a = 0; a < 8; ++a)
        for (uint32_t s = 0; s < 2; ++s)
            if ((a != action || s != slot) && s_gb_binds[a][s] == scancode) s_gb_binds[a][s] = 0;
}

void tui_gb_binds_init(const char* path) {
    // Defaults go in first, so an unreadable file or a missing line leaves them standing.
    std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (f) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            const std::string t = ini_trim(buf);
            if (t.empty() || t[0] == '#' || t[0] == ';') continue;
            const size_t eq = t.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = ini_trim(t.substr(0, eq)), value = ini_trim(t.substr(eq + 1));
            for (int a = 0; a < 8; ++a)
                for (int s = 0; s < 2; ++s) {
                    if (key != key_of(a, s)) continue;
                    // "key:82" stores 82; text with no leading number after the colon becomes 0,
                    // an empty slot.
                    if (value.rfind("key:", 0) == 0) s_gb_binds[a][s] = uint32_t(std::strtoul(value.c_str() + 4, nullptr, 10));
                    else if (value == "none") s_gb_binds[a][s] = 0;
                }
        }
        std::fclose(f);
    }
    // A file edited by hand can repeat a key, so uniqueness is restored before the table counts as
    // loaded.
    make_unique();
    s_gb_binds_init = true;
}

uint32_t tui_gb_binds_get_slot(const char* path, uint32_t action, uint32_t slot) {
    if (action > 7 || slot > 1) return 0;
    ensure(path);
    return s_gb_binds[action][slot];
}

uint32_t tui_gb_binds_get(const char* path, uint32_t action) { return tui_gb_binds_get_slot(path, action, 0); }

void tui_gb_binds_set_slot(const char* path, uint32_t action, uint32_t slot, uint32_t scancode) {
    if (action > 7 || slot > 1 || scancode > 511) return;
    // Loading must come before the change, or a later first access would put defaults and file
    // values over it.
    ensure(path);
    gb_take_key(scancode, action, slot);
    s_gb_binds[action][slot] = scancode;
    write(path);
}

void tui_gb_binds_set(const char* path, uint32_t action, uint32_t scancode) { tui_gb_binds_set_slot(path, action, 0, scancode); }

void tui_gb_binds_reset(const char* path) {
    ensure(path);
    std::memcpy(s_gb_binds, kGbDefaults, sizeof kGbDefaults);
    write(path);
}
