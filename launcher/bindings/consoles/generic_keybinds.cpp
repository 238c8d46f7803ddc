/*
 * Holds sixteen key codes for each of two players and exchanges them with an ini file.
 * Initialisation picks the file's place, then reads the file or creates it from the current table.
 * Setters and resets touch memory only, and a separate save writes the file. Reading a player
 * turns a keyboard state into button bits through the same table.
 */
#include "launcher/bindings/consoles/generic_keybinds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/safe_file.h"
#include "launcher/bindings/ini_files.h"
#include "launcher/bindings/consoles/nes_binds.h"
#include "launcher/bindings/psx_binds.h"

namespace {

// The position here is the button index used by the tables, the file code and the accessors, and
// the first twelve also line up with kBit, so reordering means changing them all.
const char* const s_buttons[16] = {"a",  "b",    "x",    "y",    "l",     "r",  "start", "select",
                                   "up", "down", "left", "right", "l2",   "r2", "l3",    "r3"};
constexpr int32_t kDefaults[16] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// Filled statically, so lookups before initialisation already give the defaults.
int32_t s_binds[2][16] = {{27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
                          {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
char s_ini_path[512] = "keybinds.ini";

// Players are counted from 1; any number other than 2 selects the first row.
int record(int player) { return player == 2 ? 1 : 0; }


bool write_file() {
    std::string t =
        "# Controller Keybinds\n# Edit values to customize. Restart the game to apply.\n"
        "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
        "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
        "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n#\n"
        "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
        "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n#\n"
        "# Both players default to the same keys. Only a player whose Input\n"
        "# source is Keyboard reads them, so this is not a conflict unless you\n"
        "# put BOTH players on the keyboard -- rebind one if you do.\n\n";
    char line[96];
    for (int p = 0; p < 2; ++p) {
        t += p == 0 ? "[player1]\n" : "[player2]\n";
        for (int i = 0; i < 16; ++i) {
            // Codes outside 1 to 512 are written under the name of code 0.
            std::snprintf(line, sizeof line, "%-7s = %s\n", s_buttons[i],
                          psx_kb_code_name(s_binds[p][i] > 0 && s_binds[p][i] <= 512 ? uint32_t(s_binds[p][i]) : 0));
            t += line;
        }
        t += "\n";
    }
    if (!QuenvarV4::write_file_replacing(s_ini_path, t)) return false;
    std::printf("[Keybinds] Wrote %s\n", s_ini_path);
    return true;
}

// Updates only the buttons the file names; the rest keep their present codes. Lines before the
// first known section, or under an unknown one, are ignored.
void read_file(FILE* f) {
    int rec = -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        const std::string t = ini_trim(buf);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            // For "[player1]" the bracket is at 8, so 7 characters are taken from position 1,
            // giving "player1". Without a closing bracket the rest of the line is the name.
            const std::string name = t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1);
            rec = name == "player1" ? 0 : name == "player2" ? 1 : -1;
            continue;
        }
        const size_t eq = t.find('=');
        if (rec < 0 || eq == std::string::npos) continue;
        std::string key = ini_trim(t.substr(0, eq));
        // Button names match in any letter case because the table's names are lower case; section
        // names must match exactly.
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string value = ini_trim(t.substr(eq + 1));
        for (int i = 0; i < 16; ++i)
            if (key == s_buttons[i]) s_binds[rec][i] = int32_t(nes_kb_name_to_scancode(value.c_str()));
    }
}

}  // namespace

int vozovido_keybinds_init(const char* near) {
    // Starts again from the working directory's file, so an earlier call's path does not linger.
    std::snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    if (near && *near) {
        const char* sep = nullptr;
        for (const char* c = near; *c; ++c)
            if (*c == '/' || *c == '\\') sep = c;
        // A prefix of 497 characters plus the 12 of "keybinds.ini" and the terminator makes 510,
        // which fits the 512-byte buffer. For "/roms/game.gb" the prefix is 6 characters and the
        // path "/roms/keybinds.ini". A longer directory falls back to the working directory.
        if (sep && size_t(sep - near + 1) <= 497)
            std::snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", int(sep - near + 1), near);
    }
    std::error_code ec;
    // A file that is found is never rewritten here, even if it cannot be opened, so the player's
    // edits are not replaced by defaults.
    if (std::filesystem::exists(s_ini_path, ec)) {
        if (FILE* f = std::fopen(s_ini_path, "rb")) {
            read_file(f);
            std::fclose(f);
            std::printf("[Keybinds] Loaded %s\n", s_ini_path);
        }
        return 0;
    }
    write_file();
    return 0;
}

// Hands out the live table: a change made through the pointer counts from the next read and
// reaches the file only on save.
int32_t (*vozovido_keybinds_get(void))[16] { return s_binds; }
int vozovido_keybinds_button_count(void) { return 16; }
const char* vozovido_keybinds_button_name(uint32_t i) { return i < 16 ? s_buttons[i] : "?"; }
int32_t vozovido_keybinds_get_button(int player, uint32_t i) { return i < 16 ? s_binds[record(player)][i] : 0; }

void vozovido_keybinds_set_button(int player, uint32_t i, int scancode) {
    if (i < 16) s_binds[record(player)][i] = scancode;
}

void vozovido_keybinds_reset_player(int player) { std::memcpy(s_binds[record(player)], kDefaults, sizeof kDefaults); }

int vozovido_keybinds_save(void) { return write_file() ? 1 : 0; }

const char* vozovido_keybinds_path(void) { return s_ini_path; }

// `keys` must cover indices up to 511, since any bound code in 1 to 511 is looked up directly.
uint16_t vozovido_keybinds_read_player(const uint8_t* keys, int player) {
    if (!keys) return 0;
    // Word bits by button: b 11, y 10, select 9, start 8, up 7, down 6, left 5, right 4, a 3, x 2, l 1, r 0.
    static const int kBit[12] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4};
    uint16_t word = 0;
    // The last four buttons have no bit in the word. With the default keys, 27 and 40 held down
    // set bit 3 (a) and bit 8 (start), giving 0x108.
    for (int i = 0; i < 12; ++i) {
        const int32_t sc = s_binds[record(player)][i];
        if (sc > 0 && sc < 512 && keys[sc]) word |= uint16_t(1u << kBit[i]);
    }
    return word;
}
