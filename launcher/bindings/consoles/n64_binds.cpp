/*
 * Keeps two bindings for each N64 input on the keyboard and on the shared pad in one static table,
 * backed by a text file with one binding per line. The first get, set or reset loads the file
 * through ensure; after that the table in memory answers, and a path passed later only says where
 * to save. A set or reset changes the table and then writes the whole file again from it.
 * Separately, kN64PadSpec describes the same inputs to the gamepad profile store, whose wrappers
 * the macro on the last line supplies.
 */
#include "launcher/bindings/consoles/n64_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/safe_file.h"

// The position in this list is the input number used throughout: in s_binds, in both default
// tables and in the two pad lists below. The names are also the middle part of a line in the file,
// matched with exact case, so renaming one makes load skip the lines saved under the old name.
const char* const kN64InputKey[kN64Inputs] = {"A",         "B",          "Z",      "START",   "DPAD_UP",  "DPAD_DOWN",
                                              "DPAD_LEFT", "DPAD_RIGHT", "L",      "R",       "C_UP",     "C_DOWN",
                                              "C_LEFT",    "C_RIGHT",    "STICK_UP", "STICK_DOWN", "STICK_LEFT",
                                              "STICK_RIGHT"};

namespace {

const char* const kN64PadKeyName[kN64Inputs] = {"a",       "b",        "z",       "start",   "dpad_up",  "dpad_down",
                                                "dpad_left", "dpad_right", "l",     "r",       "c_up",     "c_down",
                                                "c_left",  "c_right",  "stick_up", "stick_down", "stick_left",
                                                "stick_right"};
// Runs parallel to kN64PadKeyName, so z starts on lefttrigger+ and c_up on righty-.
const char* const kN64PadDefaults[kN64Inputs] = {
    "a", "b", "lefttrigger+", "start", "dpup", "dpdown", "dpleft", "dpright", "leftshoulder", "rightshoulder",
    "righty-", "righty+", "rightx-", "rightx+", "lefty-", "lefty+", "leftx-", "leftx+"};
constexpr const char* kN64Seed =
    "; Brismere input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n\n";

// kind is an index into kKindName, and value is the scancode, button or axis number that goes with
// it.
struct Binding {
    int32_t kind;
    int32_t value;
};
// The same pair that tui_n64_binds_get reports for arguments out of range.
constexpr Binding kNone{0, -1};

// [device][input][slot]
Binding s_binds[2][kN64Inputs][2];
// Says whether s_binds has been filled. It is one flag for the process, not one per path.
bool s_init = false;

// The order is the kind number itself: load turns a name into its index and save turns the index
// back, so "axis+" is 3 both ways.
const char* const kKindName[] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

// Fills one device and leaves the other alone. Both tables have the shape of s_binds[device], so
// sizeof kb is right for either one. On the pad, Z takes {3, 4} and {3, 5}, which the label
// function shows as LT and RT.
void defaults(uint32_t device) {
    static const Binding kb[kN64Inputs][2] = {
        {{1, 27}, kNone}, {{1, 29}, kNone}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kNone}, {{1, 81}, kNone},
        {{1, 80}, kNone}, {{1, 79}, kNone}, {{1, 20}, kNone},    {{1, 8}, kNone},    {{1, 12}, kNone}, {{1, 14}, kNone},
        {{1, 13}, kNone}, {{1, 15}, kNone}, {{1, 26}, kNone},    {{1, 22}, kNone},   {{1, 4}, kNone},  {{1, 7}, kNone}};
    static const Binding pad[kN64Inputs][2] = {
        {{2, 0}, kNone},  {{2, 1}, kNone},  {{3, 4}, {3, 5}}, {{2, 6}, kNone}, {{2, 11}, kNone}, {{2, 12}, kNone},
        {{2, 13}, kNone}, {{2, 14}, kNone}, {{2, 9}, kNone},  {{2, 10}, kNone}, {{4, 3}, kNone}, {{3, 3}, kNone},
        {{4, 2}, kNone},  {{3, 2}, kNone},  {{4, 1}, kNone},  {{3, 1}, kNone},  {{4, 0}, kNone},  {{3, 0}, kNone}};
    std::memcpy(s_binds[device], device == 0 ? kb : pad, sizeof kb);
}

const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

// Starts from the defaults, so a missing file or an input without a line keeps its default. A line
// that doesn't parse is skipped and the rest still count. For example "pad.Z.1=axis+:5" splits at
// the equals sign and the two dots into device 1, input 2 and slot 1, and its field becomes {3,
// 5}.
void load(const char* path) {
    defaults(0);
    defaults(1);
    s_init = true;
    FILE* f = std::fopen(path_or_default(path), "rb");
    if (!f) return;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string left = line.substr(0, eq), field = line.substr(eq + 1);
        const size_t first = left.find('.'), last = left.rfind('.');
        // Two separate dots are needed; with just one, first and last are the same position and
        // there is no input name between them.
        if (first == std::string::npos || first == last) continue;
        const std::string dev = left.substr(0, first), input = left.substr(first + 1, last - first - 1);
        const std::string slot_text = left.substr(last + 1);
        const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
        int index = -1;
        for (int i = 0; i < kN64Inputs; ++i)
            if (input == kN64InputKey[i]) index = i;
        if (device < 0 || index < 0 || (slot_text != "0" && slot_text != "1")) continue;
        const int slot = slot_text[0] - '0';
        Binding b = kNone;
        if (field != "none") {
            const size_t colon = field.find(':');
            if (colon == std::string::npos || colon + 1 >= field.size()) continue;
            const std::string kind = field.substr(0, colon);
            int k = -1;
            // The search begins at 1, so "none" followed by a colon is not accepted as a kind; a
            // plain "none" was handled above.
            for (int i = 1; i < 8; ++i)
                if (kind == kKindName[i]) k = i;
            char* end = nullptr;
            const long v = std::strtol(field.c_str() + colon + 1, &end, 10);
            // When no digit follows the colon, strtol leaves end where it began, and the line is
            // dropped instead of being read as 0.
            if (k < 0 || end == field.c_str() + colon + 1) continue;
            b = Binding{k, int32_t(v)};
        }
        s_binds[device][index][slot] = b;
        // A line for slot 0 also clears slot 1, or a default second key would survive next to the
        // user's own choice. With "kb.Z.0=key:27" the default {1, 44} in slot 1 goes away unless a
        // kb.Z.1 line follows. Slot 0 must therefore come before slot 1 in the file, which is the
        // order save writes.
        if (slot == 0) s_binds[device][index][1] = kNone;
    }
    std::fclose(f);
}

void ensure(const char* path) {
    if (!s_init) load(path);
}

// Builds the complete text in memory before replacing the file, so lines or notes added by hand
// are not carried over.
void save(const char* path) {
    std::string text =
        "# Gantrelby input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    // The longest line, "pad.STICK_RIGHT.1=joyaxis+:" with an eleven-character number and the
    // newline, takes 39 characters and fits easily.
    char line[96];
    for (int device = 0; device < 2; ++device)
        for (int i = 0; i < kN64Inputs; ++i)
            for (int slot = 0; slot < 2; ++slot) {
                const Binding b = s_binds[device][i][slot];
                if (b.kind == 0) continue;
                // tui_n64_binds_set stores the kind it is given unchecked, so this test keeps the
                // kKindName lookup inside its eight entries.
                if (b.kind < 0 || b.kind > 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", device ? "pad" : "kb", kN64InputKey[i], slot);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", device ? "pad" : "kb", kN64InputKey[i], slot,
                                  kKindName[b.kind], b.value);
                text += line;
            }
    QuenvarV4::write_file_replacing(path_or_default(path), text);
}

}  // namespace

const PadBindsSpec kN64PadSpec = {kN64PadKeyName, kN64PadDefaults, kN64Inputs, 4, 15, 0, kN64Seed, nullptr, 4};

// Clears just the flag; the next call that goes through ensure reads the file again and overwrites
// the table.
void n64_binds_reset_for_test() { s_init = false; }

void tui_n64_binds_init(const char* path) { load(path); }

// The outputs are set to 0 and -1 before the range check, so a caller with a bad device, input or
// slot still gets an unbound result. Either pointer may be null.
void tui_n64_binds_get(const char* path, uint32_t device, uint32_t input, uint32_t slot, int* kind, int* value) {
    if (kind) *kind = 0;
    if (value) *value = -1;
    if (device > 1 || input >= uint32_t(kN64Inputs) || slot > 1) return;
    ensure(path);
    if (kind) *kind = s_binds[device][input][slot].kind;
    if (value) *value = s_binds[device][input][slot].value;
}

void tui_n64_binds_set(const char* path, uint32_t device, uint32_t input, uint32_t slot, int kind, int value) {
    if (device > 1 || input >= uint32_t(kN64Inputs) || slot > 1) return;
    // The table must be loaded before the change: a later load would overwrite the new binding,
    // and save would write out a table that never held the user's other ones.
    ensure(path);
    s_binds[device][input][slot] = Binding{kind, value};
    save(path);
}

void tui_n64_binds_reset_device(const char* path, uint32_t device) {
    if (device > 1) return;
    // Loads first because save writes both devices; without it the other device's saved bindings
    // would be lost.
    ensure(path);
    defaults(device);
    save(path);
}

// Kinds 2 to 4 use fixed names and fall back to a general word outside their lists. Kind 4 with
// value 3 gives "R-Stick Up". Text too long for out is cut and still ends in a null.
void tui_n64_binds_label(int kind, int value, char* out, size_t size) {
    if (!out || size == 0) return;
    static const char* const kButtons[] = {"A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
                                           "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    // The triggers read LT and RT in both lists, so the sign of the axis doesn't change their
    // label.
    static const char* const kMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    switch (kind) {
    case 1: {
        // SDL returns an empty name for a scancode it cannot name; the number is then shown, as in
        // "Key 0".
        const char* n = value > 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(value)) : "";
        if (n && *n) std::snprintf(out, size, "%s", n);
        else std::snprintf(out, size, "Key %d", value);
        break;
    }
    case 2: std::snprintf(out, size, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: std::snprintf(out, size, "%s", value >= 0 && value < 6 ? kPlus[value] : "Axis+"); break;
    case 4: std::snprintf(out, size, "%s", value >= 0 && value < 6 ? kMinus[value] : "Axis-"); break;
    case 5: std::snprintf(out, size, "Btn %d", value); break;
    case 6: std::snprintf(out, size, "Axis %d+", value); break;
    case 7: std::snprintf(out, size, "Axis %d-", value); break;
    default: std::snprintf(out, size, "\xE2\x80\x94"); break;
    }
}

void tui_n64_pad_binds_path(const char* keybinds_path, char* out, size_t size) {
    tui_pad_binds_sibling_path(keybinds_path, "input.ini", out, size);
}

// The last argument matches the name of the getter the header declares, tui_n64_pad_binds_source;
// the SNES face passes label there.
QUENVAR_PAD_BINDS_FACE(tui_n64_pad_binds, kN64PadSpec, source)
