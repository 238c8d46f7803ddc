// The SNES gamepad map in config.ini as the SNES runtime reads it: [GamepadMap] holds each player's live
// map as one list of tokens, [Controller.<guid>] each known pad's saved map, name and dead zone.
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/bindings/ini_files.h"
#include "launcher/bindings/launcher_binds.h"

namespace {

// Arrays of this length come in two orders: the config file's and the UI's. Translate an index
// through kSnesUiToGamepadConfig before using it on the other kind.
constexpr int kInputs = 12;
const char* const kDefaultTokens[kInputs] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                             "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// UI order (Up, Down, Left, Right, B, A, Y, X, L, R, Start, Select) to config order.
const int kSnesUiToGamepadConfig[kInputs] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
// Indexed by the button number that snes_gamepad_set_input receives, so the order is the mapping
// itself: button 9 is stored as "Lb". Reordering entries changes what a press binds.
const char* const kButtonTokens[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                       "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

bool snes(const LauncherModel* m) { return m && launcher_binds_is(m, "snes"); }

// A string made up wholly of characters from `set` gives an empty result; past that check
// find_last_not_of is sure to find something.
std::string trim(const std::string& s, const char* set) {
    const size_t a = s.find_first_not_of(set);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(set) + 1 - a);
}

// The first value of `key` in `section` by the scanner rules; `semicolon_comments` for the profile
// scanner, `cut_hash` to end the value at '#'. False when there is none.
bool scan_value(const char* section, const char* key, bool semicolon_comments, bool cut_hash, std::string& out) {
    size_t size = 0;
    // The file is read again on each call and nothing is cached, so a lookup sees what an earlier
    // write put there. The buffer is copied and freed at once, which keeps the returns below free
    // of cleanup.
    char* text = read_whole(launcher_binds_config_path(), &size);
    if (!text) return false;
    const std::string all(text, size);
    std::free(text);
    bool in_section = false;
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(start, end - start);
        // For a last line without a newline this lands past the end of the text, which ends the
        // loop.
        start = end + 1;
        const size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        // Taking the '\r' off here lets files with CRLF line ends match as well.
        line = trim(line.substr(a), " \t\r");
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // "[GamepadMap]" has its ']' at 11, so substr(1, 10) yields the name; without a ']'
            // the rest of the line is the name. Any other header turns the flag off, and a
            // repeated section turns it on again.
            in_section = token_eq(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).c_str(), section);
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_section || eq == std::string::npos) continue;
        if (!token_eq(trim(line.substr(0, eq), " \t").c_str(), key)) continue;
        std::string value = line.substr(eq + 1);
        // Without a '#', find gives npos and the whole value stays.
        if (cut_hash) value = value.substr(0, value.find('#'));
        out = trim(value, " \t\r");
        // The first matching key ends the scan even when its value is empty, so true with an empty
        // `out` is possible and later duplicates are not looked at.
        return true;
    }
    return false;
}

// Builds the section name for reading and writing alike, so a long guid is cut the same way on
// both sides. "Controller." takes 11 of the 95 characters, which leaves 84 for the guid.
std::string profile_section(const char* guid) {
    std::string s = std::string("Controller.") + guid;
    return s.substr(0, 95);
}

// Takes the zero-based player; any value but 0 selects the second player's key.
const char* map_key(int player0) { return player0 == 0 ? "Controls" : "ControlsP2"; }

// Expects config order. An empty token still gets its separator, as in "A, , B", so the entries
// after it keep their positions when the list is read back. Twelve tokens of 47 characters and
// eleven separators make 586, below the cut at 767.
std::string join(const char tokens[kInputs][48]) {
    std::string v;
    for (int i = 0; i < kInputs; ++i) {
        v += tokens[i];
        if (i + 1 < kInputs) v += ", ";
    }
    return v.substr(0, 767);
}

// The public functions count players from 1, the arrays and the snes_gamepad_ helpers with a
// player0 argument from 0.
bool player_ok(const LauncherModel* m, int player) { return snes(m) && (player == 1 || player == 2); }

}  // namespace

void snes_gamepad_read_config_order(int player0, char out[12][48]) {
    // The defaults go in first, so a missing key leaves them all and a short list leaves the tail:
    // "A,B" sets slots 0 and 1 and keeps the defaults in 2 to 11.
    for (int i = 0; i < kInputs; ++i) copy_str(out[i], 48, kDefaultTokens[i]);
    std::string value;
    if (!scan_value("GamepadMap", map_key(player0), false, true, value)) return;
    size_t from = 0;
    for (int i = 0; i < kInputs; ++i) {
        const size_t comma = value.find(',', from);
        // An empty field between two commas becomes an empty token, which means unbound; it does
        // not fall back to the default. Fields after the twelfth are ignored.
        copy_str(out[i], 48, trim(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from), " \t").c_str());
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
}

// Replaces the player's whole list. The tokens must be in config order; an array filled by
// snes_gamepad_read_controls would land in the wrong slots.
void snes_gamepad_write_config_order(int player0, const char tokens[12][48]) {
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", map_key(player0), join(tokens).c_str());
}

void snes_gamepad_reset_player(int player0) {
    char tokens[kInputs][48];
    for (int i = 0; i < kInputs; ++i) copy_str(tokens[i], 48, kDefaultTokens[i]);
    snes_gamepad_write_config_order(player0, tokens);
}

void snes_gamepad_read_controls(int player0, char out[12][48]) {
    char config[kInputs][48];
    snes_gamepad_read_config_order(player0, config);
    // UI slot 10 (Start) takes config slot 5, and UI slot 4 (B) takes config slot 6.
    for (int i = 0; i < kInputs; ++i) copy_str(out[i], 48, config[kSnesUiToGamepadConfig[i]]);
}

// Several tokens share a label ("Lb" and "L1" both give "L1"), so a label cannot be turned back
// into its token. A token not in the table is shown as it stands.
void snes_gamepad_label(const char* token, char* out, int size) {
    static const struct {
        const char* token;
        const char* label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                   {"L2", "L2"}, {"R2", "R2"}, {"L3", "L3"}, {"R3", "R3"}, {"L1", "L1"}, {"Lb", "L1"},
                   {"R1", "R1"}, {"Rb", "R1"}};
    // At most 32 bytes are used even if the caller's buffer is larger, the size passed for a
    // pad_labels entry.
    const int cap = size < 32 ? size : 32;
    if (!token || !token[0]) return copy_str(out, size_t(cap), "(unbound)");
    for (const auto& l : kLabels)
        if (token_eq(token, l.token)) return copy_str(out, size_t(cap), l.label);
    copy_str(out, size_t(cap), token);
}

// Returns 1 for a non-empty value alone; an empty one counts as absent, which
// launcher_binds_delete_snes_gamepad relies on. `out` is emptied before the checks, so it holds a
// valid string after a failure too.
int snes_profile_get(const char* guid, const char* key, char* out, int size) {
    if (out && size > 0) out[0] = 0;
    if (!guid || !guid[0] || !out || size <= 0) return 0;
    std::string value;
    // '#' is not cut here, so a pad name such as "Pad #2" comes back whole.
    if (!scan_value(profile_section(guid).c_str(), key, true, false, value)) return 0;
    copy_str(out, size_t(size), value.c_str());
    return out[0] ? 1 : 0;
}

void snes_gamepad_fill_labels(LauncherModel* m, int player0) {
    if (!snes(m) || player0 < 0 || player0 > 1) return;
    char ui[kInputs][48];
    snes_gamepad_read_controls(player0, ui);
    for (int i = 0; i < kInputs; ++i) snes_gamepad_label(ui[i], m->pad_labels[player0][i], 32);
}

// Binds one UI slot: `kind` 0 clears it, 1 binds button `index`, 2 binds an axis pulled in the
// positive direction. Out-of-range arguments return before anything is written.
void snes_gamepad_set_input(LauncherModel* m, int player, int ui_index, int kind, int index, int direction) {
    if (!player_ok(m, player) || ui_index < 0 || ui_index >= kInputs) return;
    // Kind 0 passes through the chain below with this empty token, which is stored as unbound and
    // labelled "(unbound)".
    const char* token = "";
    if (kind == 1) {
        if (index < 0 || index > 14) return;
        token = kButtonTokens[index];
    } else if (kind == 2) {
        // Only the triggers pulled down bind: the sticks drive the d-pad on their own.
        if (direction <= 0 || (index != 4 && index != 5)) return;
        token = index == 4 ? "L2" : "R2";
    } else if (kind != 0) {
        return;
    }
    char config[kInputs][48];
    // The file holds the map as one list, so the list is read, changed in one slot and written
    // back; that keeps the other eleven bindings. If the key was missing, the defaults get written
    // out with it.
    snes_gamepad_read_config_order(player - 1, config);
    copy_str(config[kSnesUiToGamepadConfig[ui_index]], 48, token);
    snes_gamepad_write_config_order(player - 1, config);
    // The label array is in UI order, so it takes ui_index directly while the config slot above
    // needs the table.
    snes_gamepad_label(token, m->pad_labels[player - 1][ui_index], 32);
}

extern "C" {

int launcher_binds_snes_profile_exists(const LauncherModel* m, int player) {
    if (!player_ok(m, player)) return 0;
    char v[768];
    const char* guid = m->settings.pad_guid[player - 1];
    // Either a saved map or a saved name makes a profile; a dead zone alone does not.
    return snes_profile_get(guid, "Controls", v, sizeof v) || snes_profile_get(guid, "Name", v, sizeof v);
}

// Copies a pad's saved profile into the live map and the model, the reverse of
// launcher_binds_save_snes_gamepad.
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    if (!player_ok(m, player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!guid[0]) return;
    char v[768];
    // Without a saved map the player's live map stays as it is.
    if (snes_profile_get(guid, "Controls", v, sizeof v))
        launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", map_key(p), v);
    // 10 applies when the profile has no dead zone. A stored value is held to 0 to 100, so "150"
    // gives 100, and text without a number gives 0.
    int dz = 10;
    if (snes_profile_get(guid, "Deadzone", v, sizeof v)) {
        dz = std::atoi(v);
        dz = dz < 0 ? 0 : dz > 100 ? 100 : dz;
    }
    m->settings.deadzone[p] = dz;
    if (snes_profile_get(guid, "Name", v, sizeof v)) copy_str(m->pad_name[p], sizeof m->pad_name[p], v);
    // The reload comes last, when the live map is already in config.ini and the dead zone and name
    // are in the model.
    launcher_binds_reload_player(m, player);
}

// Works in two passes: the first gives a connected pad to each gamepad player (source 2) who has
// no guid yet, the second fills in the pad names. The frame loop calls it every frame, so a player
// who already has a guid is skipped in the first pass.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int count) {
    if (!snes(m)) return;
    // With no pad list the first pass is skipped, yet the second can still take names from saved
    // profiles.
    if (!pads) count = 0;
    for (int p = 0; p < 2 && count > 0; ++p) {
        if (m->settings.source[p] != 2 || m->settings.pad_guid[p][0]) continue;
        const int other = 1 - p;
        for (int i = 0; i < count; ++i) {
            if (!pads[i].guid[0]) continue;
            // A pad the other gamepad player holds is passed over, so one connected pad does not
            // end up with both players.
            if (m->settings.source[other] == 2 && std::strcmp(m->settings.pad_guid[other], pads[i].guid) == 0) continue;
            launcher_model_set_source(m, p, 2, int(pads[i].instance_id), pads[i].name, pads[i].guid);
            launcher_binds_apply_snes_pad_profile(m, p + 1);
            break;
        }
    }
    for (int p = 0; p < 2; ++p) {
        const char* guid = m->settings.pad_guid[p];
        if (m->settings.source[p] != 2 || !guid[0]) continue;
        char name[64];
        // A saved name wins over the one the device reports.
        if (snes_profile_get(guid, "Name", name, sizeof name)) {
            copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
            continue;
        }
        for (int i = 0; i < count; ++i)
            if (std::strcmp(pads[i].guid, guid) == 0) {
                copy_str(m->pad_name[p], sizeof m->pad_name[p], pads[i].name);
                m->pad_index[p] = int(pads[i].instance_id);
                break;
            }
    }
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    if (!player_ok(m, player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!guid[0]) return;
    const std::string section = profile_section(guid);
    char config[kInputs][48];
    // The map is taken from config.ini and not from the model, whose labels no longer tell which
    // token they came from.
    snes_gamepad_read_config_order(p, config);
    const char* path = launcher_binds_config_path();
    launcher_ini_kv_write(path, section.c_str(), "Controls", join(config).c_str());
    // The same 0 to 100 range that applying the profile enforces.
    const int dz = m->settings.deadzone[p] < 0 ? 0 : m->settings.deadzone[p] > 100 ? 100 : m->settings.deadzone[p];
    launcher_ini_kv_write(path, section.c_str(), "Deadzone", std::to_string(dz).c_str());
    // An empty name is not written, so a name already in the profile survives.
    if (m->pad_name[p][0]) launcher_ini_kv_write(path, section.c_str(), "Name", m->pad_name[p]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
    if (!player_ok(m, player) || !name || !name[0]) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    const std::string section = profile_section(m->settings.pad_guid[p]);
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Name", name);
    // Set along with a name given through this function; deleting the profile puts it back to 0.
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "NameCustom", "1");
    copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
}

// Clears the saved profile while the live list in [GamepadMap] stays, so the player's current
// bindings keep working.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    if (!player_ok(m, player)) return;
    const char* guid = m->settings.pad_guid[player - 1];
    if (!guid[0]) return;
    const std::string section = profile_section(guid);
    const char* path = launcher_binds_config_path();
    // An emptied key reads as absent through snes_profile_get, so
    // launcher_binds_snes_profile_exists then answers 0.
    for (const char* key : {"Controls", "Name", "Deadzone"}) launcher_ini_kv_write(path, section.c_str(), key, "");
    launcher_ini_kv_write(path, section.c_str(), "NameCustom", "0");
}

}  // extern "C"
