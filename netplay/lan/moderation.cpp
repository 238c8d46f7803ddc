/*
 * Keeps a table of muted and blocked players in memory and mirrors it to moderation.ini. Loading
 * fixes the file path and replaces the table; each effective change through the setter then
 * rewrites the whole file. Lookups go by account id, with level 1 for ignored, 2 for blocked and 0
 * for not listed. The state is global and has no lock, so callers must not use it from several
 * threads at once.
 */
#include "netplay/lan/moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "config/safe_file.h"

namespace {

constexpr int kMaxEntries = 512;

// Only the first g_count entries are live; they are packed without gaps, in no fixed order.
ModerationEntry g_entries[kMaxEntries];
int g_count = 0;
char g_path[1024] = "";
// Keeps a save from replacing the player's file with a table that was never read from it.
bool g_loaded = false;

constexpr const char* kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Copies `text` into `out` (capacity `cap`), leaving out control characters: a line feed in a name
// would otherwise split the entry when the file is read back.
void copy_clean(char* out, size_t cap, const char* text) {
    size_t n = 0;
    for (const char* c = text ? text : ""; *c && n + 1 < cap; ++c) {
        // Unsigned, because bytes of UTF-8 names from 0x80 up would be negative in a signed char
        // and be dropped as control characters.
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b == 0x7F) continue;
        out[n++] = *c;
    }
    out[n] = '\0';
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == '\t' || s[b - 1] == '\n' || s[b - 1] == '\r' || s[b - 1] == ' ')) --b;
    return s.substr(a, b - a);
}

// Exact, case-sensitive match; a null or empty id is never found.
int find(const char* id) {
    if (!id || !*id) return -1;
    for (int i = 0; i < g_count; ++i)
        if (std::strcmp(g_entries[i].id, id) == 0) return i;
    return -1;
}

void copy_out(char* out, size_t cap, const char* text) {
    if (out && cap > 0) std::snprintf(out, cap, "%s", text);
}

}  // namespace

void moderation_reset_for_test() {
    g_count = 0;
    g_loaded = false;
    g_path[0] = '\0';
}

extern "C" {

void tessor_moderation_load(const char* dir) {
    g_count = 0;
    // Set before the file is opened, so a first run without a file can still save.
    g_loaded = true;
    std::snprintf(g_path, sizeof g_path, "%s/moderation.ini", dir && *dir ? dir : ".");
    FILE* f = std::fopen(g_path, "rb");
    if (!f) return;
    char line[512];
    int level = 0;
    while (std::fgets(line, sizeof line, f)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            // An unknown heading sets level 0, and its entries are skipped until a known heading
            // follows.
            level = t == "[ignored]" ? 1 : t == "[blocked]" ? 2 : 0;
            continue;
        }
        if (level == 0) continue;
        if (g_count >= kMaxEntries) break;
        const size_t eq = t.find('=');
        // Without an '=', `eq` is npos and substr takes the whole line, so a bare id is a valid
        // entry with no name.
        const std::string id = trim(t.substr(0, eq));
        const std::string name = eq == std::string::npos ? std::string() : trim(t.substr(eq + 1));
        // 39 characters plus the NUL fill the 40 bytes the setter uses for an id. A longer one is
        // skipped, because a cut id could match someone else.
        if (id.empty() || id.size() > 39) continue;
        ModerationEntry& e = g_entries[g_count++];
        std::memset(&e, 0, sizeof e);
        std::snprintf(e.id, sizeof e.id, "%s", id.c_str());
        std::snprintf(e.name, sizeof e.name, "%s", name.c_str());
        e.level = level;
    }
    std::fclose(f);
}

int tessor_moderation_save(void) {
    if (!g_loaded) return -1;
    std::string text = kHeader;
    // Two passes group the entries by level, so the order after a reload can differ from the order
    // in memory. An empty table writes just the header.
    for (int level = 1; level <= 2 && g_count > 0; ++level) {
        bool heading = false;
        for (int i = 0; i < g_count; ++i) {
            if (g_entries[i].level != level) continue;
            if (!heading) text += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
            heading = true;
            text += std::string(g_entries[i].id) + " = " + g_entries[i].name + "\n";
        }
    }
    // Through a temporary and a rename: a crash mid-write keeps the old list.
    return QuenvarV4::write_file_replacing(g_path, text) ? 0 : -1;
}

int tessor_moderation_level(const char* id) {
    const int i = find(id);
    return i < 0 ? 0 : g_entries[i].level;
}

// Blocked includes ignored: level 2 answers 1 here and in the blocked query.
int tessor_moderation_is_ignored(const char* id) { return tessor_moderation_level(id) != 0 ? 1 : 0; }

int tessor_moderation_is_blocked(const char* id) { return tessor_moderation_level(id) == 2 ? 1 : 0; }

// Level 0 removes the entry; other levels add or update it. Before a load the change stays in
// memory, since the save refuses.
void tessor_moderation_set(const char* raw_id, const char* name, int level) {
    char id[40];
    copy_clean(id, sizeof id, raw_id);
    if (!id[0]) return;
    int i = find(id);
    if (level == 0) {
        if (i < 0) return;
        // The last entry fills the hole: removing index 1 of 4 moves index 3 there. Indexes used
        // with the getter are therefore stale after a removal.
        g_entries[i] = g_entries[--g_count];
        tessor_moderation_save();
        return;
    }
    if (i < 0) {
        if (g_count >= kMaxEntries) return;
        i = g_count++;
        std::memset(&g_entries[i], 0, sizeof g_entries[i]);
        std::memcpy(g_entries[i].id, id, sizeof id);
    }
    // An empty name keeps the old label, so a level can change without knowing the name.
    if (name && *name) copy_clean(g_entries[i].name, sizeof g_entries[i].name, name);
    g_entries[i].level = level;
    tessor_moderation_save();
}

int tessor_moderation_count(void) { return g_count; }

int tessor_moderation_get(int index, char* id_out, size_t id_cap, char* name_out, size_t name_cap, int* level_out) {
    if (index < 0 || index >= g_count) return 0;
    copy_out(id_out, id_cap, g_entries[index].id);
    copy_out(name_out, name_cap, g_entries[index].name);
    if (level_out) *level_out = g_entries[index].level;
    return 1;
}

// Joins the blocked ids with ';' and returns the full length without the NUL, even if `out` is
// null or too small. With "ab" and "cde" the result is 6, so 7 bytes are needed; a `cap` of 5
// receives just "ab".
size_t tessor_moderation_blocked_list(char* out, size_t cap) {
    if (out && cap > 0) out[0] = '\0';
    size_t length = 0;
    bool copying = out && cap > 0;
    for (int i = 0; i < g_count; ++i) {
        if (g_entries[i].level != 2) continue;
        const size_t id_len = std::strlen(g_entries[i].id);
        const size_t sep = length > 0 ? 1 : 0;
        if (copying && length + sep + id_len + 1 <= cap) {
            if (sep) out[length] = ';';
            std::memcpy(out + length + sep, g_entries[i].id, id_len + 1);
        } else {
            // Stays off from here on: a shorter id that still fitted would land beyond the NUL,
            // leaving a gap in the list.
            copying = false;
        }
        length += sep + id_len;
    }
    return length;
}

}  // extern "C"
