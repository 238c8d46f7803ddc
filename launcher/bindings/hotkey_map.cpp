/*
 * Reads and writes the launcher's hotkeys as text in the KeyMap section of a config file. Setting
 * one builds a name such as "Ctrl+R" from an SDL keycode and modifier bits and writes that single
 * key. Loading starts from the default labels and replaces those the file mentions. No state is
 * kept between calls, so the file is parsed on each load.
 */
#include "launcher/bindings/hotkey_map.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/bindings/ini_files.h"

const char* const kHotkeyKey[kHotkeyCount] = {
    "Fullscreen",    "Reset",         "Pause",      "PauseDimmed", "Turbo",         "WindowBigger",
    "WindowSmaller", "VolumeUp",      "VolumeDown", "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer",   "SolarLive",     "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle"};
// Same order as kHotkeyKey. An empty string marks an action without a default key, while one the
// file unbinds shows as "(unbound)".
const char* const kHotkeyDefaultLabel[kHotkeyCount] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "", "F8", "F7",
    "Ctrl+L",     "F9"};

namespace {

bool no_key(const std::string& v) { return v.empty() || token_eq(v.c_str(), "None") || token_eq(v.c_str(), "(unbound)"); }

}  // namespace

// A keycode of 0, or one SDL has no name for, is saved as "None" and clears the hotkey. label may
// be null; otherwise it receives up to 31 characters of the text, even where the file gets more.
void hotkey_map_set(const char* config_path, int index, int keycode, unsigned modifiers, char label[32]) {
    if (index < 0 || index >= kHotkeyCount) return;
    std::string text;
    if (keycode != 0) {
        const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
        if (name && *name) {
            // Each mask covers the left and right key of its kind, so 0x0040 and 0x0080 both give
            // "Ctrl+". The prefixes come out in this order however the keys were pressed.
            if (modifiers & 0x00C0) text += "Ctrl+";
            if (modifiers & 0x0300) text += "Alt+";
            if (modifiers & 0x0003) text += "Shift+";
            text = (text + name).substr(0, 95).substr(0, 63);
        }
    }
    launcher_ini_kv_write(config_path, "KeyMap", kHotkeyKey[index], text.empty() ? "None" : text.c_str());
    if (label) std::snprintf(label, 32, "%s", text.empty() ? "(unbound)" : text.c_str());
}

void hotkey_map_load_labels(const char* config_path, char labels[kHotkeyCount][32]) {
    // Filled in first, so an unreadable file or an action it doesn't list keeps the default.
    for (int i = 0; i < kHotkeyCount; ++i) std::snprintf(labels[i], 32, "%s", kHotkeyDefaultLabel[i]);
    size_t size = 0;
    char* text = read_whole(config_path, &size);
    if (!text) return;
    const std::string all(text, size);
    std::free(text);
    bool in_keymap = false;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // Lets a last line without a newline be read too.
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        start = end + 1;
        const size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        // Also drops the carriage return of Windows line endings, which would otherwise end up in
        // the label.
        line = line.substr(a, line.find_last_not_of(" \t\r") + 1 - a);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            in_keymap = token_eq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(), "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        key = key.substr(0, key.find_last_not_of(" \t") + 1);
        std::string value = line.substr(eq + 1);
        // Cuts a trailing comment, so "Rewind = F8 # hold" leaves "F8" after the trim below.
        value = value.substr(0, value.find('#'));
        const size_t v0 = value.find_first_not_of(" \t");
        value = v0 == std::string::npos ? std::string() : value.substr(v0, value.find_last_not_of(" \t") + 1 - v0);
        // Runs for each matching line, so the last one wins when a key appears twice.
        for (int i = 0; i < kHotkeyCount; ++i)
            if (token_eq(key.c_str(), kHotkeyKey[i]))
                std::snprintf(labels[i], 32, "%s", no_key(value) ? "(unbound)" : value.c_str());
    }
}
