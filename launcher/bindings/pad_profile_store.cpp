/*
 * Keeps gamepad mappings in memory, one store for each PadBindsSpec, and mirrors each store to an
 * INI file. The public calls go through ensure_init, which finds the store by the spec's address
 * and reads the file when it is not loaded or the path differs. Calls that change a profile then
 * have write_ini regenerate the mapping and name sections while it carries over the other lines.
 * The stores are static and have no lock, so calls must not overlap between threads.
 */
#include "launcher/bindings/pad_profile_store.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/safe_file.h"
#include "launcher/bindings/ini_files.h"

namespace {

// Size of every sources array; buttons() caps a spec's count to it, so loops over buttons() stay
// inside them.
constexpr int kMaxButtons = 24;
constexpr int kMaxMaps = 16;
constexpr int kMaxStores = 4;

// One pad's profile. All zero bytes is the free state, which is what load and tui_pad_binds_delete
// leave behind.
struct PadMap {
    char guid[40];
    char name[64];
    // Set when the player chose the name; tui_pad_binds_remember then keeps it instead of the name
    // it is given.
    int name_custom;
    int deadzone;
    // Each entry is an SDL button name, or an axis name with its sign such as "leftx+". Empty
    // means no source and is written as "none".
    char sources[kMaxButtons][48];
    int in_use;
};

// The spec is held by pointer and serves as the store's identity, so it must outlive the store,
// and equal contents at another address count as another spec.
struct PadBindsStore {
    const PadBindsSpec* pad_spec;
    char global_sources[kMaxButtons][48];
    PadMap maps[kMaxMaps];
    char path[1024];
    int loaded;
};

// Static storage starts as zero, so a null pad_spec marks a store nobody has taken yet.
PadBindsStore s_stores[kMaxStores];

int buttons(const PadBindsSpec* pad_spec) { return std::min(pad_spec->count, kMaxButtons); }

// Cuts text that is too long and still ends it with a NUL.
void copy(char* out, size_t cap, const std::string& text) { std::snprintf(out, cap, "%s", text.c_str()); }




// A missing table and a null entry both give "", so callers can compare and copy without a null
// check.
const char* default_of(const PadBindsSpec* pad_spec, int i) {
    return pad_spec->defaults && pad_spec->defaults[i] ? pad_spec->defaults[i] : "";
}

// The match is case-sensitive and load lowers the GUIDs it reads, so a caller has to pass lower
// case to find a loaded profile.
PadMap* find_map(PadBindsStore& st, const char* guid) {
    if (!guid || !*guid) return nullptr;
    for (PadMap& m : st.maps)
        if (m.in_use && std::strcmp(m.guid, guid) == 0) return &m;
    return nullptr;
}

// Returns the pad's existing profile untouched, or sets up a free slot. Null means an empty GUID
// or a full table, and callers have to check for it.
PadMap* alloc_map(PadBindsStore& st, const char* guid) {
    if (!guid || !*guid) return nullptr;
    if (PadMap* m = find_map(st, guid)) return m;
    for (PadMap& m : st.maps) {
        if (m.in_use) continue;
        std::memset(&m, 0, sizeof m);
        m.in_use = 1;
        m.deadzone = st.pad_spec->default_deadzone;
        copy(m.guid, sizeof m.guid, guid);
        for (int i = 0; i < buttons(st.pad_spec); ++i) {
            copy(m.sources[i], sizeof m.sources[i], default_of(st.pad_spec, i));
            // A new pad starts from the shared [mapping] as it stands at this moment; later
            // changes to that section do not reach the profile.
            if (st.global_sources[i][0]) copy(m.sources[i], sizeof m.sources[i], st.global_sources[i]);
        }
        return &m;
    }
    return nullptr;
}

// Undoes a direction captured onto another direction's default while that direction still holds it.
bool heal_cardinals(const PadBindsSpec* pad_spec, char (*sources)[48]) {
    const int b = std::max(pad_spec->cardinal_first, 0);
    // The range is cut to both the spec's count and the array size, so a spec with a large
    // cardinal_count cannot run past `sources`.
    const int e = std::min({pad_spec->count, b + pad_spec->cardinal_count, kMaxButtons});
    bool changed = false;
    for (int j = b; j < e; ++j) {
        if (!sources[j][0] || std::strcmp(sources[j], default_of(pad_spec, j)) == 0) continue;
        for (int k = b; k < e; ++k) {
            if (k == j) continue;
            // With defaults "dpup" and "dpdown", up holding "dpdown" goes back to "dpup" while
            // down still holds "dpdown". If the two were swapped, down no longer holds its default
            // and the swap stays.
            if (std::strcmp(default_of(pad_spec, k), sources[j]) == 0 && std::strcmp(sources[k], default_of(pad_spec, k)) == 0) {
                copy(sources[j], sizeof sources[j], default_of(pad_spec, j));
                changed = true;
                break;
            }
        }
    }
    return changed;
}

void mapping_line(const PadBindsSpec* pad_spec, char (*sources)[48], const std::string& raw_key, const std::string& raw) {
    const std::string key = ini_lower(raw_key.substr(0, 31));
    int slot = -1;
    // The key is already lowered and the spec's names are compared as they stand, so those names
    // must be lower case to match.
    for (int i = 0; i < buttons(pad_spec) && slot < 0; ++i)
        if (key == pad_spec->key_names[i]) slot = i;
    if (slot < 0) return;
    std::string v = raw.substr(0, 47);
    // Only the part before the first comma counts: "DPUp, x" is stored as "dpup".
    v = ini_lower(ini_trim(v.substr(0, v.find(','))));
    if (v == "none" || v == "disabled") v.clear();
    copy(sources[slot], sizeof sources[slot], v);
}

// Names the sections write_ini drops and generates again; anything else is carried over. The name
// must already be lowered, as section_of returns it.
bool managed_section(const std::string& name) {
    return name == "mapping" || name.rfind("mapping.", 0) == 0 || name == "gamepads";
}

std::string section_of(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '[') return std::string();
    const size_t close = line.find(']', i + 1);
    return ini_lower(line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1));
}

void write_ini(PadBindsStore& st, const char* path) {
    const PadBindsSpec* pad_spec = st.pad_spec;
    int width = pad_spec->key_width;
    if (width <= 0) {
        // 11 is the length of "name_custom", the longest of the fixed keys, so the '=' signs line
        // up even when all button names are shorter.
        width = 11;
        for (int i = 0; i < buttons(pad_spec); ++i) width = std::max(width, int(std::strlen(pad_spec->key_names[i])));
    }
    size_t size = 0;
    char* old = read_whole(path, &size);
    if (!old) {
        std::error_code ec;
        // read_whole gives null for a missing file and for an unreadable one. Only the missing one
        // may be written, or the player's other sections would be lost.
        if (std::filesystem::exists(path, ec)) {
            std::fprintf(stderr, "quenvar: %s not changed: it cannot be read\n", path);
            return;
        }
    }
    std::string kept;
    bool in_managed = false;
    if (old) {
        const std::string text(old, size);
        std::free(old);
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            // Empty lines are not carried over; the ones in the result come from the seed and from
            // the sections generated below.
            if (line.empty()) continue;
            const size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line[first] == '[') {
                // The flag holds until the next header, so all lines of a managed section go with
                // it, comments included.
                in_managed = managed_section(section_of(line));
                if (in_managed) continue;
            }
            if (!in_managed) kept += line + "\n";
        }
    }
    // The seed is used only when nothing was kept, as with a new file or one that held just
    // managed sections.
    std::string out = kept.empty() && pad_spec->seed ? std::string(pad_spec->seed) : kept;
    char line[256];
    auto put_sources = [&](char (*sources)[48]) {
        for (int i = 0; i < buttons(pad_spec); ++i) {
            std::snprintf(line, sizeof line, "%-*s = %s\n", width, pad_spec->key_names[i], sources[i][0] ? sources[i] : "none");
            out += line;
        }
    };
    bool any_name = false;
    for (const PadMap& m : st.maps) any_name |= m.in_use && m.name[0];
    // Without any named pad the [gamepads] header is left out altogether.
    if (any_name) {
        out += "[gamepads]\n";
        for (const PadMap& m : st.maps)
            if (m.in_use && m.name[0]) out += std::string(m.guid) + " = " + m.name + "\n";
        out += "\n";
    }
    // The shared mapping is written even when no pad has a profile.
    out += "[mapping]\n";
    put_sources(st.global_sources);
    out += "\n";
    for (PadMap& m : st.maps) {
        if (!m.in_use) continue;
        out += "[mapping." + std::string(m.guid) + "]\n";
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "deadzone", std::clamp(m.deadzone, 0, 100));
        out += line;
        std::snprintf(line, sizeof line, "%-*s = %d\n", width, "name_custom", m.name_custom ? 1 : 0);
        out += line;
        put_sources(m.sources);
        out += "\n";
    }
    // Through a temporary and a rename: a crash mid-write keeps the player's old file.
    QuenvarV4::write_file_replacing(path, out);
}

void load(PadBindsStore& st, const char* path) {
    const PadBindsSpec* pad_spec = st.pad_spec;
    copy(st.path, sizeof st.path, path);
    // Entries past the spec's count are emptied too, so nothing from an earlier load remains in
    // them.
    for (int i = 0; i < kMaxButtons; ++i)
        copy(st.global_sources[i], sizeof st.global_sources[i], i < buttons(pad_spec) ? default_of(pad_spec, i) : "");
    std::memset(st.maps, 0, sizeof st.maps);
    FILE* f = std::fopen(path, "rb");
    // With a probe list, the file counts as current only once a line begins with one of its
    // entries; without a list it is current from the start. Blank and comment lines are skipped
    // before the test.
    bool current = !(pad_spec->legacy_probe && pad_spec->legacy_probe[0]);
    std::string section;
    PadMap* map = nullptr;
    if (f) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            const std::string t = ini_trim(buf);
            if (t.empty() || t[0] == '#' || t[0] == ';') continue;
            if (!current)
                for (const char* const* p = pad_spec->legacy_probe; *p; ++p)
                    if (t.rfind(*p, 0) == 0) current = true;
            if (t[0] == '[') {
                const size_t close = t.find(']');
                // The text starts at 1, past the bracket, so its length is close - 1: in
                // "[Mapping.ab]" the ']' is at 11 and ten characters remain, "mapping.ab" once
                // lowered.
                section = ini_lower(t.substr(1, close == std::string::npos ? std::string::npos : close - 1).substr(0, 95));
                // 8 is the length of "mapping.". With no GUID after it, or a full table, map stays
                // null and the section's lines are skipped.
                map = section.rfind("mapping.", 0) == 0 && section.size() > 8 ? alloc_map(st, section.c_str() + 8) : nullptr;
                continue;
            }
            const size_t eq = t.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = ini_trim(t.substr(0, eq));
            const std::string value = ini_trim(t.substr(eq + 1));
            if (section == "mapping") {
                mapping_line(pad_spec, st.global_sources, key, value);
            } else if (section.rfind("mapping.", 0) == 0 && map) {
                const std::string k = ini_lower(key.substr(0, 31));
                if (k == "deadzone") map->deadzone = std::clamp(std::atoi(value.c_str()), 0, 100);
                else if (k == "name_custom") map->name_custom = std::atoi(value.c_str()) != 0;
                else if (k == "name") {
                    // A name inside the pad's section only fills a gap, while [gamepads] below
                    // overwrites, so [gamepads] wins in either order.
                    if (!map->name[0]) copy(map->name, sizeof map->name, value);
                } else {
                    mapping_line(pad_spec, map->sources, key, value);
                }
            } else if (section == "gamepads") {
                // 39 characters plus the NUL fill PadMap::guid. A pad listed here gets a profile
                // even without a mapping section of its own.
                if (PadMap* m = alloc_map(st, ini_lower(key.substr(0, 39)).c_str())) copy(m->name, sizeof m->name, value);
            }
        }
        std::fclose(f);
    }
    bool healed = heal_cardinals(pad_spec, st.global_sources);
    for (PadMap& m : st.maps)
        if (m.in_use) healed |= heal_cardinals(pad_spec, m.sources);
    // An ordinary load writes nothing; the file is written when it could not be opened, a
    // direction was put back, or no probe matched. If it exists but cannot be read, write_ini
    // leaves it alone.
    if (!f || healed || !current) write_ini(st, path);
    st.loaded = 1;
}

// Returns the store for the spec, loaded from `path`, or null for a null spec or when all four
// stores are taken.
PadBindsStore* ensure_init(const PadBindsSpec* pad_spec, const char* path_in) {
    if (!pad_spec) return nullptr;
    const char* path = path_in ? path_in : "input.ini";
    PadBindsStore* st = nullptr;
    for (PadBindsStore& s : s_stores)
        if (s.pad_spec == pad_spec) st = &s;
    if (!st) {
        for (PadBindsStore& s : s_stores)
            if (!s.pad_spec && !st) {
                std::memset(&s, 0, sizeof s);
                s.pad_spec = pad_spec;
                st = &s;
            }
    }
    if (!st) {
        std::fprintf(stderr, "[pad_binds] no free store for pad_spec %p \xE2\x80\x94 raise TUI_PAD_MAX_STORES\n",
                     static_cast<const void*>(pad_spec));
        return nullptr;
    }
    // Only an explicit path equal to the loaded one uses the memory copy. A null path reads
    // "input.ini" again on each call, and another path replaces the profiles held in memory.
    if (st->loaded && path_in && std::strcmp(st->path, path) == 0) return st;
    load(*st, path);
    return st;
}

void save(PadBindsStore& st, const char* path) { write_ini(st, path ? path : "input.ini"); }

}  // namespace

void pad_binds_reset_for_test() { std::memset(s_stores, 0, sizeof s_stores); }

// Clearing `loaded` makes ensure_init read the file again even at the same path, which picks up
// changes made on disk since the last load.
void tui_pad_binds_init(const PadBindsSpec* pad_spec, const char* path) {
    for (PadBindsStore& s : s_stores)
        if (s.pad_spec == pad_spec) s.loaded = 0;
    ensure_init(pad_spec, path);
}

void tui_pad_binds_remember(const PadBindsSpec* pad_spec, const char* path, const char* guid, const char* name, int deadzone) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st || !guid || !*guid) return;
    PadMap* m = alloc_map(*st, guid);
    if (!m) return;
    // "Gamepad" is a placeholder and is not stored. A custom name stays, unless the profile has
    // none yet.
    if (name && *name && std::strcmp(name, "Gamepad") != 0 && (!m->name_custom || !m->name[0]))
        copy(m->name, sizeof m->name, name);
    // A negative value such as -1 leaves the deadzone as it was; 130 becomes 100.
    if (deadzone >= 0) m->deadzone = std::min(deadzone, 100);
    save(*st, path);
}

void tui_pad_binds_save_profile(const PadBindsSpec* pad_spec, const char* path, const char* guid, const char* name,
                                int name_custom, int deadzone) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st || !guid || !*guid) return;
    PadMap* m = alloc_map(*st, guid);
    if (!m) return;
    // Unlike tui_pad_binds_remember this replaces a custom name too, while an empty name keeps the
    // old one.
    if (name && *name) copy(m->name, sizeof m->name, name);
    m->name_custom = name_custom ? 1 : 0;
    // A negative deadzone means the spec's default here, not "leave it".
    m->deadzone = std::clamp(deadzone < 0 ? pad_spec->default_deadzone : deadzone, 0, 100);
    save(*st, path);
}

void tui_pad_binds_rename(const PadBindsSpec* pad_spec, const char* path, const char* guid, const char* name) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st || !guid || !*guid || !name || !*name) return;
    PadMap* m = alloc_map(*st, guid);
    if (!m) return;
    copy(m->name, sizeof m->name, name);
    // Marks the name as chosen, so a later tui_pad_binds_remember does not put the device's name
    // back.
    m->name_custom = 1;
    save(*st, path);
}

void tui_pad_binds_delete(const PadBindsSpec* pad_spec, const char* path, const char* guid) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st) return;
    // Looks up without allocating, so deleting an unknown pad neither takes a slot nor writes the
    // file.
    PadMap* m = find_map(*st, guid);
    if (!m) return;
    // Zeroing frees the slot for alloc_map, and the save that follows then omits the pad's section
    // and name.
    std::memset(m, 0, sizeof *m);
    save(*st, path);
}

void tui_pad_binds_set(const PadBindsSpec* pad_spec, const char* path, const char* guid, int button, int kind, int index,
                       int direction) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st || !guid || !*guid || button < 0 || button >= buttons(pad_spec)) return;
    // The first binding set for a new pad creates its whole profile, with the other buttons taken
    // from the shared mapping or the defaults.
    PadMap* m = alloc_map(*st, guid);
    if (!m) return;
    std::string source;
    if (kind == 2) {
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
        // The sign is part of the source text: direction -1 on "lefty" gives "lefty-", and 0
        // counts as positive. Any kind but 1 and 2 leaves the source empty.
        source = std::string(axis ? axis : "axis") + (direction < 0 ? "-" : "+");
    } else if (kind == 1) {
        const char* b = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
        source = b ? b : "";
    }
    copy(m->sources[button], sizeof m->sources[button], source);
    save(*st, path);
}

void tui_pad_binds_reset(const PadBindsSpec* pad_spec, const char* path, const char* guid) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st || !guid || !*guid) return;
    PadMap* m = alloc_map(*st, guid);
    if (!m) return;
    // Goes back to the spec's defaults, not to the shared [mapping]; the pad's name and deadzone
    // stay.
    for (int i = 0; i < buttons(pad_spec); ++i) copy(m->sources[i], sizeof m->sources[i], default_of(pad_spec, i));
    save(*st, path);
}

void tui_pad_binds_label(const PadBindsSpec* pad_spec, const char* path, const char* guid, int button, char* out,
                         int out_size) {
    if (!out || out_size <= 0) return;
    PadBindsStore* st = ensure_init(pad_spec, path);
    const char* text = "(unbound)";
    if (st && button >= 0 && button < buttons(pad_spec)) {
        const PadMap* m = find_map(*st, guid);
        // Takes the first non-empty text of the pad's profile, the shared mapping and the spec's
        // default. An unknown GUID starts at the shared mapping.
        if (m && m->sources[button][0]) text = m->sources[button];
        else if (st->global_sources[button][0]) text = st->global_sources[button];
        else if (default_of(pad_spec, button)[0]) text = default_of(pad_spec, button);
    }
    std::snprintf(out, size_t(out_size), "%s", text);
}

int tui_pad_binds_known_count(const PadBindsSpec* pad_spec, const char* path) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st) return 0;
    int n = 0;
    for (const PadMap& m : st->maps) n += m.in_use ? 1 : 0;
    return n;
}

int tui_pad_binds_known_at(const PadBindsSpec* pad_spec, const char* path, int i, char* guid_out, int guid_size,
                           char* name_out, int name_size) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st || i < 0) return 0;
    for (const PadMap& m : st->maps) {
        // i counts used slots only, since deletions leave gaps. With slots 0 and 2 in use and i =
        // 1, slot 0 lowers i to 0, slot 1 is skipped and slot 2 is returned.
        if (!m.in_use || i-- > 0) continue;
        if (guid_out && guid_size > 0) std::snprintf(guid_out, size_t(guid_size), "%s", m.guid);
        if (name_out && name_size > 0) {
            const size_t n = std::strlen(m.guid);
            if (m.name[0] && std::strcmp(m.name, "Gamepad") != 0)
                std::snprintf(name_out, size_t(name_size), "%s", m.name);
            else if (n > 7)
                std::snprintf(name_out, size_t(name_size), "Controller \xE2\x80\xA6%s", m.guid + n - 8);
            else
                std::snprintf(name_out, size_t(name_size), "Controller");
        }
        return 1;
    }
    return 0;
}

void tui_pad_binds_name(const PadBindsSpec* pad_spec, const char* path, const char* guid, char* out, int size) {
    if (!out || size <= 0) return;
    PadBindsStore* st = ensure_init(pad_spec, path);
    const PadMap* m = st ? find_map(*st, guid) : nullptr;
    // An unknown pad gives an empty string, the same as a profile without a name.
    std::snprintf(out, size_t(size), "%s", m ? m->name : "");
}

int tui_pad_binds_name_is_custom(const PadBindsSpec* pad_spec, const char* path, const char* guid) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    const PadMap* m = st ? find_map(*st, guid) : nullptr;
    return m && m->name_custom ? 1 : 0;
}

int tui_pad_binds_deadzone(const PadBindsSpec* pad_spec, const char* path, const char* guid) {
    PadBindsStore* st = ensure_init(pad_spec, path);
    if (!st) return 0;
    const PadMap* m = find_map(*st, guid);
    // A pad without a profile gets the spec's default, and asking does not create one.
    return m ? std::clamp(m->deadzone, 0, 100) : pad_spec->default_deadzone;
}

void tui_pad_binds_sibling_path(const char* path, const char* name, char* out, size_t size) {
    if (!out || size == 0) return;
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    // The + 1 keeps the slash, so the name can follow directly; a path without '/' gives the name
    // alone.
    const std::string dir = slash ? std::string(path, size_t(slash - path + 1)) : std::string();
    std::snprintf(out, size, "%s%s", dir.c_str(), name ? name : "");
}
