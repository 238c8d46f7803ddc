/*
 * Stores a keyboard code and a gamepad binding for twelve buttons of each of four players, one ini
 * section per player. The first access loads the whole file over built-in defaults, and later
 * reads come from memory. Each change updates memory and then merges that player's section into a
 * fresh copy of the file, so other sections and unrelated lines survive.
 */
#include "launcher/bindings/consoles/genesis_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/safe_file.h"
#include "launcher/bindings/ini_files.h"

// The order gives the button indices of all tables here, and the names form the file's keys,
// matched with exact letter case.
const char* const kGenKeyName[12] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};

namespace {

constexpr int kGenDefaultKeyP1[12] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int kGenDefaultKeyP2[12] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
constexpr int kGenDefaultPadButton[12] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Kind 1 is a button and kind 2 an axis, while 0 means unbound. Direction is -1 or 1 for an axis
// and 0 otherwise.
struct PadBinding {
    int kind, index, direction;
};

int s_key[4][12];
PadBinding s_pad[4][12];
bool s_init = false;

// A null or empty path means "settings.ini" in the working directory, for reading and writing
// alike.
const char* file(const char* path) { return path && *path ? path : "settings.ini"; }

// The third and fourth players start without keys, but all four get the same gamepad buttons.
void defaults(uint32_t p) {
    for (int b = 0; b < 12; ++b) {
        s_key[p][b] = p == 0 ? kGenDefaultKeyP1[b] : p == 1 ? kGenDefaultKeyP2[b] : 0;
        s_pad[p][b] = PadBinding{1, kGenDefaultPadButton[b], 0};
    }
}


// A file that cannot be opened gives an empty list, which the loader treats as no overrides and
// the writer as a file to build from nothing.
std::vector<std::string> read_lines(const char* path) {
    std::vector<std::string> lines;
    FILE* f = std::fopen(path, "rb");
    if (!f) return lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string l = buf;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        lines.push_back(l);
    }
    std::fclose(f);
    return lines;
}

// Produces the same forms the loader parses: "button:3", "axis:2:-" or "none".
std::string pad_text(const PadBinding& b) {
    char t[32];
    if (b.kind == 1) std::snprintf(t, sizeof t, "button:%d", b.index);
    else if (b.kind == 2) std::snprintf(t, sizeof t, "axis:%d:%c", b.index, b.direction < 0 ? '-' : '+');
    else std::snprintf(t, sizeof t, "none");
    return t;
}

bool starts_key(const std::string& line, const std::string& key) {
    const size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos || line.compare(a, key.size(), key) != 0) return false;
    const size_t b = line.find_first_not_of(" \t", a + key.size());
    return b != std::string::npos && line[b] == '=';
}

void rewrite_section(const char* path, uint32_t p) {
    // Reads the file again on each write, so lines changed since loading are carried over instead
    // of being lost.
    std::vector<std::string> lines = read_lines(file(path));
    std::vector<std::pair<std::string, std::string>> wanted;
    for (int b = 0; b < 12; ++b) wanted.emplace_back(std::string("key.") + kGenKeyName[b], std::to_string(s_key[p][b]));
    for (int b = 0; b < 12; ++b) wanted.emplace_back(std::string("pad.") + kGenKeyName[b], pad_text(s_pad[p][b]));
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    // The line count serves as "not found" until the header turns up.
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size() && start == lines.size(); ++i) {
        const size_t a = lines[i].find_first_not_of(" \t");
        // The header includes its closing bracket, so "[input.p1]" does not match "[input.p10]".
        if (a != std::string::npos && lines[i].compare(a, header.size(), header) == 0) start = i;
    }
    if (start == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const auto& [k, v] : wanted) lines.push_back(k + " = " + v);
    } else {
        for (const auto& [k, v] : wanted) {
            // The section's end is searched anew for each key because an earlier insertion may
            // have moved it.
            size_t end = start + 1;
            while (end < lines.size()) {
                const size_t a = lines[end].find_first_not_of(" \t");
                if (a != std::string::npos && lines[end][a] == '[') break;
                ++end;
            }
            size_t found = end, last = start;
            // Remembers the last line with text, so a new key lands before the blank lines that
            // separate sections. With the header at 4, keys at 5 and 6, a blank at 7 and the next
            // header at 8, the insertion goes to 7.
            for (size_t i = start + 1; i < end; ++i) {
                if (found == end && starts_key(lines[i], k)) found = i;
                if (lines[i].find_first_not_of(" \t") != std::string::npos) last = i;
            }
            // The whole line is replaced in place, including any remark after the value.
            if (found < end) lines[found] = k + " = " + v;
            else lines.insert(lines.begin() + long(last + 1), k + " = " + v);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    QuenvarV4::write_file_replacing(file(path), out);
}

void ensure(const char* path) {
    if (!s_init) tui_genesis_binds_init(path);
}

}  // namespace

void genesis_binds_reset_for_test() { s_init = false; }

// Returns -1 for a null or unknown name, which lets the loader skip keys it does not know.
int gen_button_by_name(const char* name) {
    if (!name) return -1;
    for (int b = 0; b < 12; ++b)
        if (std::strcmp(name, kGenKeyName[b]) == 0) return b;
    return -1;
}

void tui_genesis_binds_init(const char* path) {
    for (uint32_t p = 0; p < 4; ++p) defaults(p);
    // Set even when there is no file, so a later access does not load again over changes made in
    // memory.
    s_init = true;
    int player = -1;
    for (const std::string& raw : read_lines(file(path))) {
        const std::string t = ini_trim(raw);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            const std::string name = t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1);
            // An unknown section clears the player, so its lines cannot fall into the section
            // before it.
            player = -1;
            for (int p = 0; p < 4; ++p)
                if (name == "input.p" + std::to_string(p + 1)) player = p;
            continue;
        }
        const size_t eq = t.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string key = ini_trim(t.substr(0, eq)), value = ini_trim(t.substr(eq + 1));
        if (key.rfind("key.", 0) == 0) {
            const int b = gen_button_by_name(key.c_str() + 4);
            if (b >= 0) s_key[player][b] = std::atoi(value.c_str());
        } else if (key.rfind("pad.", 0) == 0) {
            const int b = gen_button_by_name(key.c_str() + 4);
            if (b < 0) continue;
            PadBinding& pb = s_pad[player][b];
            // A pad line starts from unbound, so "none" or an unknown form removes the default;
            // only a missing line keeps it.
            pb = PadBinding{0, 0, 0};
            if (value.rfind("button:", 0) == 0) {
                pb = PadBinding{1, std::atoi(value.c_str() + 7), 0};
            } else if (value.rfind("axis:", 0) == 0) {
                const size_t colon = value.rfind(':');
                // For "axis:2:-" the last colon is at 6 and the character after it is '-', giving
                // index 2 and direction -1. Anything else after the last colon counts as positive,
                // so "axis:2" gives 1.
                pb = PadBinding{2, std::atoi(value.c_str() + 5), colon + 1 < value.size() && value[colon + 1] == '-' ? -1 : 1};
            }
        }
    }
}

// A result of 0 stands for an out-of-range player or button as well as for a button with no key.
uint32_t tui_genesis_binds_get_key(const char* path, uint32_t player, uint32_t button) {
    ensure(path);
    return player < 4 && button < 12 ? uint32_t(s_key[player][button]) : 0;
}

// Each output pointer may be null. The returned direction is 0 for buttons and unbound entries
// alike, so `kind` is needed to tell them apart.
int tui_genesis_binds_get_pad(const char* path, uint32_t player, uint32_t button, int* kind, int* index, int* direction) {
    ensure(path);
    const PadBinding b = player < 4 && button < 12 ? s_pad[player][button] : PadBinding{0, 0, 0};
    if (kind) *kind = b.kind;
    if (index) *index = b.index;
    if (direction) *direction = b.direction;
    return b.direction;
}

void tui_genesis_binds_set_key(const char* path, uint32_t player, uint32_t button, int scancode) {
    if (player >= 4 || button >= 12) return;
    // Loads first, because the rewrite puts out all 24 of the player's lines and would otherwise
    // replace saved bindings with unloaded values.
    ensure(path);
    s_key[player][button] = scancode;
    rewrite_section(path, player);
}

void tui_genesis_binds_set_pad(const char* path, uint32_t player, uint32_t button, int kind, int index, int direction) {
    if (player >= 4 || button >= 12) return;
    ensure(path);
    // Reduces the direction to a sign for an axis, so -5 becomes -1 and 0 becomes 1; other kinds
    // store 0.
    s_pad[player][button] = PadBinding{kind, index, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    rewrite_section(path, player);
}

void tui_genesis_binds_reset(const char* path, uint32_t player) {
    if (player >= 4) return;
    ensure(path);
    // Only this player's keys and pad bindings return to defaults, and only that section is
    // rewritten.
    defaults(player);
    rewrite_section(path, player);
}
