// Keyboard bindings of the emulated pad and their file "keybinds.ini".
#include "host/input/input_keybinds.h"

#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/safe_file.h"
#include "host/session/startup/runtime_dir.h"

namespace {

// Holds each player's primary and secondary codes and turns a keyboard snapshot, plus SDL's mouse
// state, into the pad's button word and stick bytes. psx_keybinds_init picks the file path and
// then loads the file or creates it; the setters change memory only, and psx_keybinds_save writes
// the tables out. Sampling runs through held and code_holds, which also clear suppression flags,
// so reading the pad has a side effect. The public functions count players from 1, the tables from
// 0.
struct ButtonRow {
    const char* name;
    const char* label;
    uint16_t mask;  // bit in the active-low pad word; stick rows have none
};

// The row index ties this table to both bind tables and to the defaults. Rows 0-3 must stay the
// D-pad, rows below 16 the buttons and 16-23 the sticks. Names must be lower case, because
// read_ini lowers a key before it compares.
constexpr ButtonRow s_buttons[PSX_KEYBINDS_BUTTONS] = {
    {"up", "Up", 0x0010},          {"down", "Down", 0x0040},          {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},    {"cross", "Cross (X)", 0x4000},    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},  {"triangle", "Triangle", 0x1000},  {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},          {"l2", "L2", 0x0100},              {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},  {"r3", "R3 (stick)", 0x0004},      {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},  {"ls_up", "L-Stick Up", 0},        {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0}, {"ls_right", "L-Stick Right", 0}, {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0}, {"rs_left", "R-Stick Left", 0},   {"rs_right", "R-Stick Right", 0},
};
// First row of each stick group. Within a group the order is up, down, left, right, which
// psx_keybinds_sticks relies on; kRowLsUp also ends the button loop of psx_keybinds_pad_word.
constexpr int kRowLsUp = 16, kRowRsUp = 20;

// One code per row of s_buttons. The D-pad and the left stick share 82, 81, 80 and 79, so one key
// drives both by default; the right stick starts unbound.
constexpr int32_t s_default_binds[PSX_KEYBINDS_BUTTONS] = {82, 81, 80, 79, 27, 22, 29, 4,  20, 26, 8, 21,
                                                           23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

// An array cannot initialise another array, so the defaults are spelled again here. They must
// match s_default_binds, or a reset would give other binds than a fresh start.
#define QV_DEFAULT_ROW {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0}
int32_t s_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS] = {QV_DEFAULT_ROW, QV_DEFAULT_ROW, QV_DEFAULT_ROW,
                                                               QV_DEFAULT_ROW, QV_DEFAULT_ROW};
#undef QV_DEFAULT_ROW
// Zero means the row has no second code, and write_ini then leaves out the comma.
int32_t s_alt_binds[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_BUTTONS] = {};
// Indexed by the code itself, mouse codes included, so check a code with valid_code before using
// it here.
uint8_t s_suppressed[PSX_KEYBINDS_PLAYERS][PSX_KEYBINDS_CODES];
// Empty until psx_keybinds_init or psx_keybinds_save fills it.
char s_ini_path[PSX_KEYBINDS_PATH_MAX];

bool valid_player(int player) { return player >= 1 && player <= PSX_KEYBINDS_PLAYERS; }
bool valid_code(int32_t code) { return code >= 1 && code < PSX_KEYBINDS_CODES; }
// 512 itself is neither a key nor a mouse button, and code_down reports it as up.
bool is_mouse_code(int32_t code) { return code > PSX_KEYBINDS_MOUSE_BASE && code < PSX_KEYBINDS_CODES; }

bool code_down(const uint8_t* state, int32_t code) {
    // Mouse buttons come from SDL and not from the caller's snapshot. Code 514 gives button 2,
    // whose SDL mask is 1 << 1.
    if (is_mouse_code(code)) return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON(code - PSX_KEYBINDS_MOUSE_BASE)) != 0;
    return code >= 1 && code < PSX_KEYBINDS_KEYS && state[code] != 0;
}

// One code of a row: a suppressed code never holds and loses its suppression once seen up.
bool code_holds(const uint8_t* state, int player, int32_t code) {
    if (code == 0) return false;
    const bool down = code_down(state, code);
    // The sample that first sees the control up clears the flag but still returns false, so only
    // the next press counts. The range check comes first because the setters store codes
    // unchecked.
    if (valid_code(code) && s_suppressed[player - 1][code]) {
        if (!down) s_suppressed[player - 1][code] = 0;
        return false;
    }
    return down;
}

bool held(const uint8_t* state, int player, int row) {
    // Both codes are sampled before the OR. With a short circuit, a held primary would keep the
    // secondary from being seen up, and its suppression would stay.
    const bool primary = code_holds(state, player, s_binds[player - 1][row]);
    const bool secondary = code_holds(state, player, s_alt_binds[player - 1][row]);
    return primary || secondary;
}

// The inverse of name_to_scancode for the file: unbound becomes "None", which that function maps
// back to 0, and 515 becomes "Mouse3".
std::string code_name(int32_t code) {
    if (code == 0) return "None";
    if (is_mouse_code(code)) return "Mouse" + std::to_string(code - PSX_KEYBINDS_MOUSE_BASE);
    const char* n = (code > 0 && code < SDL_NUM_SCANCODES) ? SDL_GetScancodeName((SDL_Scancode)code) : "";
    return (n && n[0]) ? n : "None";
}

// The whole file is written under a temporary name and renamed over the old one, so a kill or a
// full disk mid-write leaves the player's binds as they were.
void write_ini() {
    // Each line starts with '#', which read_ini skips. The file is rebuilt from the tables on
    // every write, so comments a player added are not kept.
    static const char* const header[] = {
        "# Quenvar Keyboard Keybinds (keyboard -> DualShock).",
        "# Edit values and restart, or rebind live in the launcher's Controls page.",
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
        "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
        "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
        "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
        "# Each input accepts an optional SECOND binding after a comma - both",
        "# assert the input:  cross = X, Mouse1",
        "#",
        "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
        "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
        "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
        "#",
        "# Every player slot defaults to the same keyboard map. Rebind per slot",
        "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    };
    std::string text;
    for (const char* line : header) text += std::string(line) + "\n";
    text += '\n';
    char row[160];
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) {
        text += "[player" + std::to_string(p + 1) + "]\n";
        for (int r = 0; r < PSX_KEYBINDS_BUTTONS; ++r) {
            // With an empty primary and a bound secondary the line reads "None, Mouse1", which
            // keeps the code in second place when it is read back.
            if (s_alt_binds[p][r])
                std::snprintf(row, sizeof row, "%-9s = %s, %s\n", s_buttons[r].name, code_name(s_binds[p][r]).c_str(),
                              code_name(s_alt_binds[p][r]).c_str());
            else
                std::snprintf(row, sizeof row, "%-9s = %s\n", s_buttons[r].name, code_name(s_binds[p][r]).c_str());
            text += row;
        }
        text += '\n';
    }
    // A failed write is only printed; the binds in memory stay in force and the caller gets no
    // result.
    if (!QuenvarV4::write_file_replacing(s_ini_path, text)) {
        std::printf("[Keybinds] Cannot write %s; the file is left as it was\n", s_ini_path);
        return;
    }
    std::printf("[Keybinds] Wrote %s\n", s_ini_path);
}

// No path means the working directory, a path ending in a separator is taken as a directory, and
// anything else goes through exe_dir_from_argv. "/games/" gives "/games/keybinds.ini".
void set_path(const char* path) {
    std::string chosen;
    if (!path || !path[0]) {
        chosen = "keybinds.ini";
    } else {
        const size_t n = std::strlen(path);
        if (path[n - 1] == '/' || path[n - 1] == '\\') chosen = std::string(path) + "keybinds.ini";
        else chosen = (QuenvarV4::exe_dir_from_argv(path) / "keybinds.ini").string();
    }
    std::snprintf(s_ini_path, sizeof s_ini_path, "%s", chosen.c_str());
}

int find_row(const char* key) {
    for (int r = 0; r < PSX_KEYBINDS_BUTTONS; ++r)
        if (std::strcmp(key, s_buttons[r].name) == 0) return r;
    return -1;
}

// The cast matters: tolower is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
void lower(char* s) {
    for (; *s; ++s) *s = (char)std::tolower((unsigned char)*s);
}

// Changes only the rows the file names, so the others keep what the tables held before. Unlike the
// setters it lets one code sit on several rows, which the default D-pad and left stick need.
void read_ini(FILE* f) {
    char line[256];
    int player = 0;  // 0: no player section selected
    while (std::fgets(line, sizeof line, f)) {
        QuenvarV4::trim(line);
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (char* close = std::strchr(line, ']')) *close = 0;
            int n = 0;
            // An unknown or out-of-range section such as "[player9]" selects 0, so its rows are
            // skipped until the next valid header. The match is case-sensitive.
            player = (std::sscanf(line, "[player%d", &n) == 1 && valid_player(n)) ? n : 0;
            continue;
        }
        char* eq = std::strchr(line, '=');
        if (!player || !eq) continue;
        *eq = 0;
        char* key = line;
        char* value = eq + 1;
        QuenvarV4::trim(key);
        QuenvarV4::trim(value);
        lower(key);
        const int row = find_row(key);
        if (row < 0) continue;
        char* comma = std::strchr(value, ',');
        // Stays 0 without a comma, so a line with a single name also clears an older secondary.
        int32_t secondary = 0;
        if (comma) {
            *comma = 0;
            char* second = comma + 1;
            QuenvarV4::trim(second);
            secondary = QuenvarV4::name_to_scancode(second);
        }
        // Cutting at the comma can expose a trailing blank: "X , Mouse1" leaves "X ", which the
        // earlier trim could not reach.
        QuenvarV4::trim(value);
        s_binds[player - 1][row] = QuenvarV4::name_to_scancode(value);
        s_alt_binds[player - 1][row] = secondary;
    }
}

}  // namespace

namespace QuenvarV4 {

void trim(char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && std::isspace((unsigned char)text[n - 1])) text[--n] = 0;
    size_t lead = 0;
    while (text[lead] && std::isspace((unsigned char)text[lead])) ++lead;
    // The ranges overlap, hence memmove, and the extra 1 carries the terminator: for "  ab", n is
    // 4 and lead 2, so 3 bytes move.
    if (lead) std::memmove(text, text + lead, n - lead + 1);
}

// SDL's own names are tried first, then the aliases in lower case, then "mouse1" to "mouse5". An
// unknown name gives 0, so a misspelt bind in the file reads as unbound.
int32_t name_to_scancode(const char* name) {
    if (!name || !name[0]) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc != SDL_SCANCODE_UNKNOWN) return (int32_t)sc;
    char low[32];
    std::snprintf(low, sizeof low, "%s", name);
    lower(low);
    struct Alias {
        const char* name;
        int32_t code;
    };
    static const Alias aliases[] = {
        {"enter", 40},  {"return", 40},     {"tab", 43},      {"space", 44},      {"lshift", 225},
        {"rshift", 229}, {"lctrl", 224},    {"rctrl", 228},   {"lalt", 226},      {"ralt", 230},
        {"backslash", 49}, {"esc", 41},     {"escape", 41},   {"backspace", 42},  {"none", 0},
        {"lmb", 513},   {"mouse left", 513}, {"mmb", 514},    {"mouse middle", 514}, {"rmb", 515},
        {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
    };
    for (const Alias& a : aliases)
        if (std::strcmp(low, a.name) == 0) return a.code;
    // "mouse3" gives 512 + 3 = 515. The check on low[6] turns away longer names such as "mouse12".
    if (std::strncmp(low, "mouse", 5) == 0 && low[5] >= '1' && low[5] <= '5' && low[6] == 0)
        return PSX_KEYBINDS_MOUSE_BASE + (low[5] - '0');
    return 0;
}

}  // namespace QuenvarV4

extern "C" {

// A missing file is created from the current tables, an unreadable one is left alone, and a
// readable one is laid over the tables.
void psx_keybinds_init(const char* path) {
    set_path(path);
    // Cleared so that the message below reports this open's failure and not an older error.
    errno = 0;
    FILE* f = std::fopen(s_ini_path, "r");
    struct stat opened{};
    // On some platforms fopen succeeds on a directory, so the opened handle itself must prove to
    // be a regular file.
    if (f && (::fstat(fileno(f), &opened) != 0 || !S_ISREG(opened.st_mode))) {
        std::fclose(f);
        f = nullptr;
        errno = EISDIR;
    }
    if (!f) {
        // A file that is there but unreadable holds the player's binds: never write over it.
        struct stat st{};
        if (::stat(s_ini_path, &st) == 0) {
            std::printf("[Keybinds] Cannot read %s (%s); left untouched, using the default bindings\n", s_ini_path,
                        std::strerror(errno ? errno : EACCES));
            return;
        }
        write_ini();
        return;
    }
    read_ini(f);
    std::fclose(f);
    // A player whose 24 primaries are all unbound gets the default primaries back; secondaries
    // neither count here nor change.
    for (int p = 0; p < PSX_KEYBINDS_PLAYERS; ++p) {
        bool any = false;
        for (int r = 0; r < PSX_KEYBINDS_BUTTONS; ++r) any = any || s_binds[p][r] != 0;
        if (!any) std::memcpy(s_binds[p], s_default_binds, sizeof s_binds[p]);
    }
    std::printf("[Keybinds] Loaded %s\n", s_ini_path);
}

void psx_keybinds_save(void) {
    if (!s_ini_path[0]) std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    write_ini();
}

// Points at the live table, so later edits show through it.
const int32_t (*psx_keybinds_get(void))[PSX_KEYBINDS_BUTTONS] { return s_binds; }

int psx_keybinds_button_count(void) { return PSX_KEYBINDS_BUTTONS; }

const char* psx_keybinds_button_name(int row) {
    return (row >= 0 && row < PSX_KEYBINDS_BUTTONS) ? s_buttons[row].name : "?";
}

const char* psx_keybinds_button_label(int row) {
    return (row >= 0 && row < PSX_KEYBINDS_BUTTONS) ? s_buttons[row].label : "?";
}

int32_t psx_keybinds_get_button(int player, int row) {
    if (!valid_player(player) || row < 0 || row >= PSX_KEYBINDS_BUTTONS) return 0;
    return s_binds[player - 1][row];
}

// Moves a code and does not copy it: the player's other rows lose it, and so do all secondaries,
// this row's included. With the defaults, giving 82 to cross clears both "up" and "ls_up". Other
// players are untouched.
void psx_keybinds_set_button(int player, int row, int32_t code) {
    if (!valid_player(player) || row < 0 || row >= PSX_KEYBINDS_BUTTONS) return;
    const int p = player - 1;
    // Unbinding skips the sweep, since 0 may sit on any number of rows.
    if (code != 0) {
        for (int r = 0; r < PSX_KEYBINDS_BUTTONS; ++r) {
            if (r != row && s_binds[p][r] == code) s_binds[p][r] = 0;
            if (s_alt_binds[p][r] == code) s_alt_binds[p][r] = 0;
        }
    }
    s_binds[p][row] = code;
}

int32_t psx_keybinds_get_button_alt(int player, int row) {
    if (row < 0 || row >= PSX_KEYBINDS_BUTTONS) return 0;
    return s_alt_binds[valid_player(player) ? player - 1 : 0][row];
}

void psx_keybinds_set_button_alt(int player, int row, int32_t code) {
    if (row < 0 || row >= PSX_KEYBINDS_BUTTONS) return;
    if (valid_player(player) && code != 0) {
        const int p = player - 1;
        for (int r = 0; r < PSX_KEYBINDS_BUTTONS; ++r) {
            // No exception for this row: a code moved from primary to secondary leaves the primary
            // unbound.
            if (s_binds[p][r] == code) s_binds[p][r] = 0;
            if (r != row && s_alt_binds[p][r] == code) s_alt_binds[p][r] = 0;
        }
    }
    s_alt_binds[valid_player(player) ? player - 1 : 0][row] = code;
}

// Suppression flags and the file are left as they are; call psx_keybinds_save to keep the reset.
void psx_keybinds_reset_player(int player) {
    if (!valid_player(player)) return;
    std::memcpy(s_binds[player - 1], s_default_binds, sizeof s_binds[0]);
    std::memset(s_alt_binds[player - 1], 0, sizeof s_alt_binds[0]);
}

// A held row clears its bit: up and cross together give 0xFFFF & ~0x0010 & ~0x4000 = 0xBFEF. Bad
// arguments read as nothing pressed.
uint16_t psx_keybinds_pad_word(const uint8_t* state, int player) {
    if (!state || !valid_player(player)) return 0xFFFF;
    uint16_t word = 0xFFFF;
    for (int r = 0; r < kRowLsUp; ++r)
        if (held(state, player, r)) word &= (uint16_t)~s_buttons[r].mask;
    return word;
}

// Writes only the bytes of held directions, so the caller must fill sticks beforehand.
void psx_keybinds_sticks(const uint8_t* state, int player, uint8_t sticks[4]) {
    if (!state || !sticks || !valid_player(player)) return;
    // Rows in pairs (negative, positive) per output byte: left X, left Y, right X, right Y.
    static const int pairs[4][2] = {{kRowLsUp + 2, kRowLsUp + 3}, {kRowLsUp, kRowLsUp + 1},
                                    {kRowRsUp + 2, kRowRsUp + 3}, {kRowRsUp, kRowRsUp + 1}};
    for (int i = 0; i < 4; ++i) {
        // The positive direction is tested second, so with both held the byte ends at 255.
        if (held(state, player, pairs[i][0])) sticks[i] = 0;
        if (held(state, player, pairs[i][1])) sticks[i] = 255;
    }
}

int psx_keybinds_dpad_active(const uint8_t* state, int player) {
    if (!state || !valid_player(player)) return 0;
    for (int r = 0; r < 4; ++r)
        if (held(state, player, r)) return 1;
    return 0;
}

void psx_keybinds_suppress_control(int player, int32_t code) {
    if (valid_player(player) && valid_code(code)) s_suppressed[player - 1][code] = 1;
}

// Takes effect at once: a control still held down counts again on the next sample.
void psx_keybinds_release_control(int player, int32_t code) {
    if (valid_player(player) && valid_code(code)) s_suppressed[player - 1][code] = 0;
}

int psx_keybinds_control_suppressed(int player, int32_t code) {
    return (valid_player(player) && valid_code(code)) ? s_suppressed[player - 1][code] : 0;
}

void psx_keybinds_host_keys(const uint8_t* state, uint8_t* out) {
    if (!out) return;
    if (!state) {
        std::memset(out, 0, PSX_KEYBINDS_KEYS);
        return;
    }
    // Both buffers need 512 entries and must not overlap.
    std::memcpy(out, state, PSX_KEYBINDS_KEYS);
    for (int c = 1; c < PSX_KEYBINDS_KEYS; ++c)
        if (s_suppressed[0][c]) out[c] = 0;
}

const char* psx_keybinds_path(void) { return s_ini_path; }

}  // extern "C"
