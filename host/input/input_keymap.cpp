// The host key map: its reader, defaults, matching and short labels.
#include "host/input/input_keymap.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps the host's shortcut table, matches it against key events or a keyboard snapshot, and
// builds a short label for display. host_keymap_load rebuilds the whole table: lines from the file
// go in first, then apply_defaults fills the actions the file left alone. Until it has run, no
// action has a binding and nothing matches. Each mask here joins the left and right bit of one
// modifier, and matching goes through mod_class so that the side does not matter.
constexpr uint32_t kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;

struct Binding {
    int32_t key, scancode;
    uint32_t modifiers;
};

struct Action {
    Binding bindings[HOST_KEYMAP_BINDINGS];
    int32_t count;
    // Tells two empty cases apart: with count 0, a clear flag lets the defaults in and a set flag
    // keeps them out.
    int32_t unbound;  // the file left it without bindings on purpose
};

Action s_actions[HOST_KEYMAP_ACTIONS];

// Order follows HostKeymapAction, since the loader uses the position as the action number.
const char* const kNames[HOST_KEYMAP_ACTIONS] = {"Fullscreen", "Turbo",     "VolumeUp",      "VolumeDown", "DisplayPerf",
                                                 "Rewind",     "SaveStateMenu", "Scanlines", "TurboToggle", "CaptureMark"};

bool ieq(const char* text, const char* name) { return name && text && SDL_strcasecmp(text, name) == 0; }

bool istarts(const std::string& s, const char* prefix) {
    return SDL_strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

std::string strip(const std::string& s) {
    const char* ws = " \t\r\n";
    const size_t a = s.find_first_not_of(ws);
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// Widens a modifier to both its sides and drops other bits such as Num Lock: 0x0001 and 0x0002
// both become 0x0003.
uint32_t mod_class(uint32_t m) {
    return ((m & kCtrl) ? kCtrl : 0) | ((m & kAlt) ? kAlt : 0) | ((m & kShift) ? kShift : 0);
}

// Bindings past the fourth are dropped without a message.
void add(Action& a, Binding b) {
    if (a.count < HOST_KEYMAP_BINDINGS) a.bindings[a.count++] = b;
}

void apply_defaults() {
    struct Default {
        int action;
        Binding b;
    };
    // Each binding is key code, scancode, modifiers. SDL builds the key code of a key without a
    // character as its scancode plus 0x40000000, so 87 (0x57) gives 0x40000057.
    static const Default defaults[] = {
        {0, {13, 40, kAlt}},         {0, {102, 9, kCtrl}},        {1, {9, 43, 0}},
        {2, {0x40000057, 87, 0}},    {3, {0x40000056, 86, 0}},    {4, {102, 9, 0}},
        {5, {0x40000041, 65, 0}},    {6, {0x40000040, 64, 0}},    {7, {0x4000003F, 63, 0}},
        {8, {0x40000042, 66, 0}},    {9, {109, 16, kCtrl}},
    };
    bool fill[HOST_KEYMAP_ACTIONS];
    // Settled for all actions before anything is added. Action 0 has two defaults, and testing
    // count inside the next loop would refuse the second.
    for (int i = 0; i < HOST_KEYMAP_ACTIONS; ++i) fill[i] = s_actions[i].count == 0 && !s_actions[i].unbound;
    for (const Default& d : defaults)
        if (fill[d.action]) add(s_actions[d.action], d.b);
}

// Starts from nothing, so a later line for the same action replaces an earlier one.
void read_value(Action& a, const std::string& value) {
    a.count = 0;
    a.unbound = 0;
    size_t start = 0;
    // For "a,b" start runs 0, 2, 4 and stops above size 3. The equal case lets an empty value pass
    // once and end as unbound.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string piece = strip(value.substr(start, comma - start));
        start = comma + 1;
        if (ieq(piece.c_str(), "(unbound)") || ieq(piece.c_str(), "None")) continue;
        uint32_t mods = 0;
        // Prefixes may come in any order: "Ctrl+Shift+F5" collects both masks and leaves "F5".
        for (;;) {
            if (istarts(piece, "Shift+")) mods |= kShift, piece.erase(0, 6);
            else if (istarts(piece, "Ctrl+")) mods |= kCtrl, piece.erase(0, 5);
            else if (istarts(piece, "Alt+")) mods |= kAlt, piece.erase(0, 4);
            else break;
        }
        piece = strip(piece);
        if (piece.empty()) continue;
        const SDL_Keycode key = SDL_GetKeyFromName(piece.c_str());
        if (key == SDLK_UNKNOWN) {
            std::fprintf(stderr, "host_keymap: unknown key '%s'\n", piece.c_str());
            continue;
        }
        add(a, {key, (int32_t)SDL_GetScancodeFromName(piece.c_str()), mods});
    }
    // A value with no usable key counts as unbound, even if its names were merely unknown, so the
    // default does not come back.
    if (a.count == 0) a.unbound = 1;
}

const char* one_char_name(char c) {
    switch (c) {
        case '\'': case '"': return "APOS";
        case '+': return "PLUS";
        case ',': case '<': return "COMMA";
        case '-': case '_': return "MINUS";
        case '.': case '>': return "DOT";
        case '/': case '?': return "SLASH";
        case ':': case ';': return "SEMI";
        case '=': return "EQUAL";
        case '[': case '{': return "LBRK";
        case '\\': case '|': return "BSLH";
        case ']': case '}': return "RBRK";
        case '`': case '~': return "GRAVE";
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Returns 1 even without a file, in which case only the defaults apply.
int host_keymap_load(const char* path) {
    std::memset(s_actions, 0, sizeof s_actions);
    FILE* f = (path && path[0]) ? std::fopen(path, "r") : nullptr;
    if (f) {
        char line[512];
        bool inside = false;
        while (std::fgets(line, sizeof line, f)) {
            const char* p = line;
            while (*p == ' ' || *p == '\t') ++p;
            if (!*p || *p == '\n' || *p == '\r' || *p == '#' || *p == ';') continue;
            std::string text = p;
            if (text[0] == '[') {
                const size_t close = text.find(']');
                // For "[KeyMap]" the bracket is at 7, so 6 characters are compared, ignoring case.
                inside = ieq(text.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(), "KeyMap");
                continue;
            }
            if (!inside) continue;
            const size_t eq = text.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = strip(text.substr(0, eq));
            const std::string value = strip(text.substr(eq + 1)).substr(0, 255);
            for (int i = 0; i < HOST_KEYMAP_ACTIONS; ++i)
                if (ieq(key.c_str(), kNames[i])) read_value(s_actions[i], value);
        }
        std::fclose(f);
    }
    apply_defaults();
    return 1;
}

int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint32_t modifiers) {
    if (action < 0 || action >= HOST_KEYMAP_ACTIONS) return 0;
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const Binding& b = a.bindings[i];
        // A scancode below 1 means the caller has none, so only the key code decides; otherwise a
        // 0 could match a binding whose scancode was not found.
        const bool same = scancode < 1 ? b.key == key : (b.key == key || b.scancode == scancode);
        // Modifiers must match exactly, which keeps plain 102 (action 4) apart from Ctrl with 102
        // (action 0).
        if (same && mod_class(b.modifiers) == mod_class(modifiers)) return 1;
    }
    return 0;
}

int host_keymap_match(int action, int32_t key, uint32_t modifiers) { return host_keymap_match_event(action, key, 0, modifiers); }

// Needs a 512-entry state. It looks at scancodes only, so a binding without one cannot be seen
// here.
int host_keymap_down(int action, const uint8_t* state, uint32_t modifiers) {
    if (action < 0 || action >= HOST_KEYMAP_ACTIONS || !state) return 0;
    const Action& a = s_actions[action];
    for (int i = 0; i < a.count; ++i) {
        const Binding& b = a.bindings[i];
        if (b.scancode >= 1 && b.scancode <= 511 && state[b.scancode] && mod_class(b.modifiers) == mod_class(modifiers))
            return 1;
    }
    return 0;
}

const char* host_keymap_label(int action, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    buffer[0] = 0;
    if (action < 0 || action >= HOST_KEYMAP_ACTIONS) return buffer;
    const Action& a = s_actions[action];
    std::string label;
    if (a.count == 0) {
        // Serves labels asked for before the first load; afterwards each action has a binding or
        // is marked unbound.
        if (!a.unbound) label = action == HOST_KEY_SAVE_STATE_MENU ? "F7" : action == HOST_KEY_REWIND ? "F8" : "";
    } else {
        const Binding& b = a.bindings[0];
        if (b.modifiers & kCtrl) label += "Ctrl+";
        if (b.modifiers & kAlt) label += "Alt+";
        if (b.modifiers & kShift) label += "Shift+";
        const char* name = SDL_GetKeyName(b.key);
        std::string n = (name && name[0]) ? name : "?";
        // Punctuation is spelled out before the loop below, which would turn characters above 'Z',
        // such as '[', into '?'.
        if (n.size() == 1)
            if (const char* word = one_char_name(n[0])) n = word;
        // Works byte by byte, so a non-ASCII letter of several bytes yields several question
        // marks.
        for (char c : n) {
            c = (char)std::toupper((unsigned char)c);
            label += (c >= ' ' && c <= 'Z') ? c : '?';
        }
    }
    std::snprintf(buffer, size, "%s", label.c_str());
    return buffer;
}

}  // extern "C"
