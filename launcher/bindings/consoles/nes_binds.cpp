/*
 * Holds the NES key bindings, zapper switches and camera keys in static tables filled from an ini
 * file. Init lays down defaults, lets the file's sections override them, and writes a full default
 * file when none exists. The getters and the bind setters call ensure, so the first of them loads
 * the file and later ones work from memory. A setter updates the table and writes just the keys
 * concerned, turning scancodes into names on the way out, while init turns names back into
 * scancodes.
 */
#include "launcher/bindings/consoles/nes_binds.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/safe_file.h"
#include "launcher/bindings/ini_files.h"
#include "launcher/bindings/psx_binds.h"

// This order is the button number in s_nes_binds and in both default lists, so entry 6 of player
// 1's defaults, 40, is the return key for start.
const char* const kNesKbKeyName[8] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char* const kNesCameraKeyName[12] = {"look_up",  "look_down", "look_left",      "look_right",    "roll_left", "roll_right",
                                           "zoom_in",  "zoom_out",  "sprite_smaller", "sprite_larger", "reset",     "toggle"};

namespace {

constexpr uint32_t kNesDefaultsP1[8] = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr uint32_t kNesDefaultsP2[8] = {26, 22, 4, 7, 14, 15, 49, 229};
constexpr uint32_t kNesCameraDefaults[12] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// SDL scancodes by player and button; 0 means no key.
uint32_t s_nes_binds[4][8];
uint32_t s_nes_camera_binds[12];
// Marks the camera keys the file named during the last init, so that the others can be added to
// it.
bool s_nes_camera_seen[12];
int s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
bool s_nes_binds_init = false;



const char* key_name(uint32_t code) { return psx_kb_code_name(code <= 512 ? code : 0); }

// The third and fourth players start with no keys. p must be below 4, which the callers ensure.
void player_defaults(uint32_t p) {
    if (p == 0) std::memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
    else if (p == 1) std::memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
    else std::memset(s_nes_binds[p], 0, sizeof s_nes_binds[p]);
}

// Players count from 0 in the code and from 1 in the file, so player 0 is "player1".
std::string section_for(uint32_t player) { return "player" + std::to_string(player + 1); }

// Writes out the current tables, which hold plain defaults at its one call, in init. Only the
// first two players get a section here.
void write_default_file(const char* path) {
    std::string t =
        "# NES Controller Keybinds\n# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n\n";
    static const int kOrder[8] = {4, 5, 7, 6, 0, 1, 2, 3};  // a, b, select, start, up, down, left, right
    for (int p = 0; p < 2; ++p) {
        t += "[player" + std::to_string(p + 1) + "]\n";
        for (int i : kOrder) t += std::string(kNesKbKeyName[i]) + " = " + key_name(s_nes_binds[p][i]) + "\n";
        t += "\n";
    }
    t += std::string("[zapper]\n# Mouse as the Zapper light gun (default on for Zapper games):\n") +
         "# left click = trigger, mouse position = aim.  Set false to disable.\n" + "mouse = " +
         (s_nes_zapper_mouse ? "true" : "false") + "\n# Show a crosshair at the aim point (and hide the OS cursor).\n" +
         "crosshair = " + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
    t += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < 12; ++i) t += std::string(kNesCameraKeyName[i]) + " = " + key_name(s_nes_camera_binds[i]) + "\n";
    t += "\n# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n\n";
    // The reader below doesn't know these section names, so it passes over their lines.
    for (int g = 1; g <= 2; ++g)
        t += "[gamepad" + std::to_string(g) +
             "]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
             "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    QuenvarV4::write_file_replacing(path, t);
}

void ensure(const char* path) {
    if (!s_nes_binds_init) tui_nes_binds_init(path);
}

}  // namespace

void nes_binds_reset_for_test() { s_nes_binds_init = false; }

// Asks SDL first, then tries the short names that SDL lacks: "LShift" fails in SDL, is lowered to
// "lshift" and gives 225. An empty or unknown name returns 0, so a misspelled key in the file
// leaves that button unbound and does not bring its default back.
uint32_t nes_kb_name_to_scancode(const char* name) {
    if (!name || !*name) return 0;
    if (const SDL_Scancode sc = SDL_GetScancodeFromName(name); sc != SDL_SCANCODE_UNKNOWN) return uint32_t(sc);
    const std::string n = ini_lower(std::string(name, strnlen(name, 31)));
    struct Alias {
        const char* name;
        uint32_t code;
    };
    static const Alias kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44}, {"lshift", 225},
                                     {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},    {"backslash", 49},
                                     {"esc", 41},     {"escape", 41}, {"backspace", 42}};
    for (const Alias& a : kAliases)
        if (n == a.name) return a.code;
    return 0;
}

void tui_nes_binds_init(const char* path) {
    for (uint32_t p = 0; p < 4; ++p) player_defaults(p);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
    // Set before the early returns, so with a null path or no file the defaults stand and ensure
    // doesn't run init again.
    s_nes_binds_init = true;
    if (!path) return;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::error_code ec;
        // Opening can also fail for a file that is there but can't be read. That one is left as it
        // is and the defaults are used in memory.
        if (!std::filesystem::exists(path, ec)) write_default_file(path);
        return;
    }
    enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
    int player = -1;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        const std::string t = ini_trim(buf);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            // Takes the text between the brackets: in "[player2]" the closing one is at 8, so 7
            // characters are kept. A header without a closing bracket uses the rest of the line.
            const std::string name = t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1);
            // Falls back to no section first, so the lines under an unknown header are not
            // credited to the section before it.
            section = kNone;
            for (int p = 0; p < 4; ++p)
                if (name == section_for(uint32_t(p))) section = kPlayer, player = p;
            if (name == "zapper") section = kZapper;
            if (name == "camera") section = kCamera;
            continue;
        }
        const size_t eq = t.find('=');
        if (eq == std::string::npos || section == kNone) continue;
        // Keys are lowered before comparing, so "Up = W" works; section names above must match
        // exactly.
        const std::string key = ini_lower(ini_trim(t.substr(0, eq))), value = ini_trim(t.substr(eq + 1));
        if (section == kPlayer) {
            for (int i = 0; i < 8; ++i)
                if (key == kNesKbKeyName[i]) s_nes_binds[player][i] = nes_kb_name_to_scancode(value.c_str());
        } else if (section == kCamera) {
            for (int i = 0; i < 12; ++i)
                if (key == kNesCameraKeyName[i]) {
                    s_nes_camera_binds[i] = nes_kb_name_to_scancode(value.c_str());
                    s_nes_camera_seen[i] = true;
                }
        } else {
            const std::string v = ini_lower(value.substr(0, 15));
            // Other words than these three turn the switch off.
            const int on = v == "1" || v == "yes" || v == "true";
            if (key == "mouse") s_nes_zapper_mouse = on;
            if (key == "crosshair") s_nes_zapper_crosshair = on;
        }
    }
    // Closed before the loop below, which writes to the same path.
    std::fclose(f);
    // An older file gains the camera keys it does not name yet.
    for (int i = 0; i < 12; ++i)
        if (!s_nes_camera_seen[i]) launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], key_name(s_nes_camera_binds[i]));
}

// A player or button out of range gives 0, the same answer as an unbound button.
uint32_t tui_nes_binds_get(const char* path, uint32_t player, uint32_t button) {
    ensure(path);
    return player < 4 && button < 8 ? s_nes_binds[player][button] : 0;
}

void tui_nes_binds_set(const char* path, uint32_t player, uint32_t button, uint32_t scancode) {
    if (player >= 4 || button >= 8) return;
    // Has to come before the assignment, because a first load afterwards would put the old key
    // back over the new one.
    ensure(path);
    s_nes_binds[player][button] = scancode;
    launcher_ini_kv_write(path, section_for(player).c_str(), kNesKbKeyName[button], key_name(scancode));
}

// Writes all eight keys of the player, so for the third and fourth players the file then names
// eight unbound buttons.
void tui_nes_binds_reset(const char* path, uint32_t player) {
    if (player >= 4) return;
    ensure(path);
    player_defaults(player);
    for (int i = 0; i < 8; ++i)
        launcher_ini_kv_write(path, section_for(player).c_str(), kNesKbKeyName[i], key_name(s_nes_binds[player][i]));
}

void tui_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure(path);
    if (mouse) *mouse = s_nes_zapper_mouse;
    if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

// Sets both switches at once, so a caller changing one passes the current value of the other, as
// read with tui_nes_zapper_get. Nonzero values are stored as 1.
void tui_nes_zapper_set(const char* path, int mouse, int crosshair) {
    s_nes_zapper_mouse = mouse ? 1 : 0;
    s_nes_zapper_crosshair = crosshair ? 1 : 0;
    launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

// i follows the order of kNesCameraKeyName; 12 and above give 0.
uint32_t tui_nes_camera_bind_get(const char* path, uint32_t i) {
    ensure(path);
    return i < 12 ? s_nes_camera_binds[i] : 0;
}

void tui_nes_camera_bind_set(const char* path, uint32_t i, uint32_t scancode) {
    if (i >= 12) return;
    ensure(path);
    s_nes_camera_binds[i] = scancode;
    launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], key_name(scancode));
}

// Copies the defaults back and writes all twelve lines, so the file names each key afterwards.
void tui_nes_camera_bind_reset(const char* path) {
    ensure(path);
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    for (int i = 0; i < 12; ++i) launcher_ini_kv_write(path, "camera", kNesCameraKeyName[i], key_name(s_nes_camera_binds[i]));
}
