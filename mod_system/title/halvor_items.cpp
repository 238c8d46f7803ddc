// The title's rows for the launcher and the in-game menu, their callbacks, and the settings file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "host/present/osd/osd.h"
#include "launcher/menu/runtime_ui.h"
#include "mod_system/services/title_hooks.h"
#include "mod_system/title/halvor_title.h"
#include "render_gl/gl_renderer.h"
#include "savestate/slots/slots.h"
#include "spu/spu.h"

// Keeps the title's settings in one global record and ties it to the menus, the settings file, the
// sound mutes and the renderer's scaling. The first launcher hook call that brings a configuration
// path works out the settings path, reads that file and applies the result; later calls just hand
// out the static row tables and callbacks again. A row's key string then selects the field or
// action, and a changed stored setting is written back at once. The cheats read the same record,
// so they need no separate notice. Scaling starts on, the rest off.
HvnrSettings g_hvnr = {1, 0, 0, 0, 0, 0};

namespace {

// Runs from 1 to 10, and is kept for this run only: the settings file has no key for it.
int s_slot = 1;
// Empty until the launcher hook has formed a path; while it is empty, save_settings writes
// nothing.
std::string s_ini;
bool s_ini_read = false;

// The index is the mission number less one, except that index 0 is stored as 0, meaning no
// override.
const char* const kMissions[32] = {
    "1: Coastal Patrol (normal start)", "2: Harbour Watch", "3: Ridge Run", "4: Night Convoy",
    "5: Fjord Strike", "6: Radar Hunt", "7: Storm Front", "8: Iron Bridge",
    "9: Supply Drop", "10: Glacier Pass", "11: Ghost Fleet", "12: Signal Fire",
    "13: Black Sands", "14: Sky Lanterns", "15: Frozen Dock", "16: Long Shadow",
    "17: Red Canyon", "18: Silent Port", "19: High Pass", "20: Forest Line",
    "21: Crosswind", "22: Deep Water", "23: Thunder Gate", "24: Salt Flats",
    "25: The Bastion", "26: Northern Lights", "27: Rolling Thunder", "28: Last Light",
    "29: The Citadel", "30: Ember Run", "31: Final Approach", "32: The Long Night",
};

// The keys tie the rows to the code: they must match the strings in kStored, get_value, set_value
// and run_action, or the row does nothing. The row count is repeated in launcher_info.
const TessorRuntimeUiItem kRows[7] = {
    {"hvnr.integer_scale", "Display", "Integer scaling",
     "On: the picture grows in whole steps, so every line is the same thickness. Off: it fills the window.",
     TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"hvnr.mute.music", "Audio", "Mute music", "Silences the music and the movie soundtrack (the disc's own audio).",
     TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"hvnr.mute.sfx", "Audio", "Mute sound effects",
     "Silences engines, guns, missiles and radio beeps (all 24 of the PlayStation's sound voices).",
     TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"hvnr.cheat.missiles", "Cheats", "Infinite missiles", "Firing a missile never uses one up.",
     TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"hvnr.cheat.lives", "Cheats", "Infinite lives", "Getting shot down or crashing never costs a life.",
     TESSOR_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"hvnr.cheat.start", "Cheats", "Start at mission", "New games begin at this mission.", TESSOR_RUNTIME_UI_CHOICE, 0,
     31, 1, kMissions, 32, nullptr},
    {"hvnr.cheat.skip", "Cheats", "Skip to the next mission",
     "Moves you on one mission. Then pause and choose Abort Mission: the next one loads and no life is lost.",
     TESSOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

// Plain hints: the "hvnr.hint." prefix makes is_enabled return 0 for them, and run_action has no
// branch for their keys.
const TessorRuntimeUiItem kMenuRows[5] = {
    {"hvnr.hint.menu", "Controls", "Open this menu",
     "Esc on the keyboard. On a controller: the Guide / Home button, or Select + left stick click.",
     TESSOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
    {"hvnr.hint.state", "Controls", "Quick save and load", "F7 opens the save-state slots.", TESSOR_RUNTIME_UI_ACTION,
     0, 0, 0, nullptr, 0, nullptr},
    {"hvnr.hint.fullscreen", "Controls", "Fullscreen", "Alt + Enter.", TESSOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0,
     nullptr},
    {"hvnr.hint.turbo", "Controls", "Fast forward", "Hold Tab (F9 switches it on and off).", TESSOR_RUNTIME_UI_ACTION,
     0, 0, 0, nullptr, 0, nullptr},
    {"hvnr.hint.volume", "Controls", "Volume", "Keypad + and Keypad -.", TESSOR_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0,
     nullptr},
};

// The stored keys in file order, with their fields.
struct StoredKey {
    const char* key;
    // A pointer to member, so that one table serves reading, writing and key lookup alike.
    int32_t HvnrSettings::*field;
};
const StoredKey kStored[6] = {
    {"hvnr.integer_scale", &HvnrSettings::integer_scale}, {"hvnr.mute.music", &HvnrSettings::mute_music},
    {"hvnr.mute.sfx", &HvnrSettings::mute_sfx},           {"hvnr.cheat.missiles", &HvnrSettings::cheat_missiles},
    {"hvnr.cheat.lives", &HvnrSettings::cheat_lives},     {"hvnr.cheat.start", &HvnrSettings::start_mission},
};

bool is(const char* key, const char* want) { return key && std::strcmp(key, want) == 0; }

// Two keys reach the scaling field, the title's own and "graphics.integer_scale". The start
// mission is found here too, but get_value and set_value handle its key earlier, because the
// generic path would flatten a mission number to 0 or 1.
int32_t* field_for(const char* key) {
    if (!key) return nullptr;
    if (is(key, "graphics.integer_scale")) return &g_hvnr.integer_scale;
    for (const StoredKey& s : kStored)
        if (is(key, s.key)) return &(g_hvnr.*s.field);
    return nullptr;
}

// A partial write never replaces the file the next run reads.
void save_settings() {
    if (s_ini.empty()) return;
    // The process number keeps two running copies from writing the same temporary file, and
    // staying in the same folder lets the rename replace the target in one step.
    const std::string tmp = s_ini + "." + std::to_string(::getpid()) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return;
    bool ok = true;
    // The write stands before "&& ok", so an earlier failure is remembered without skipping the
    // remaining keys.
    for (const StoredKey& s : kStored) ok = std::fprintf(f, "%s=%d\n", s.key, g_hvnr.*s.field) > 0 && ok;
    ok = std::fflush(f) == 0 && ok;
    // Buffered data may fail only at the flush or the close, so both count before the rename, and
    // the close runs even after an error.
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(tmp, s_ini, ec);
    if (!ok || ec) std::filesystem::remove(tmp, ec);
}

// Only keys present in the file change their field; a missing file or key leaves the value set
// earlier, such as one from the environment. If a key appears twice, the later line wins.
void read_settings() {
    FILE* f = std::fopen(s_ini.c_str(), "r");
    if (!f) return;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        char* eq = std::strchr(line, '=');
        if (!eq) continue;
        *eq = '\0';
        for (const StoredKey& s : kStored) {
            if (!is(line, s.key)) continue;
            const long value = std::strtol(eq + 1, nullptr, 10);
            // Mission 1 is the normal start, so it is stored as 0, like anything outside 2..32:
            // "5" gives 5, "1" and "40" give 0.
            if (s.field == &HvnrSettings::start_mission) g_hvnr.start_mission = value >= 2 && value <= hvnr::kLastMission ? int32_t(value) : 0;
            else g_hvnr.*s.field = value != 0;
        }
    }
    std::fclose(f);
}

void apply_scaling() { gl_renderer_set_integer_scale(g_hvnr.integer_scale); }

// Returns 0 and leaves *out alone for a key without a value, such as an action row.
int get_value(void*, const TessorRuntimeUiItem* item, int* out) {
    if (!item || !item->key || !out) return 0;
    // Mission 5 is shown as index 4; both 0 and 1 show as index 0.
    if (is(item->key, "hvnr.cheat.start")) *out = g_hvnr.start_mission < 2 ? 0 : g_hvnr.start_mission - 1;
    else if (is(item->key, "audio.volume")) *out = host_volume_get();
    else if (is(item->key, "system.state_slot")) *out = s_slot;
    else if (const int32_t* field = field_for(item->key)) *out = *field;
    else return 0;
    return 1;
}

int set_value(void*, const TessorRuntimeUiItem* item, int value) {
    if (!item || !item->key) return 0;
    if (is(item->key, "hvnr.cheat.start")) {
        // The reverse of get_value: index 4 stores mission 5, while index 0 or one out of range
        // stores 0.
        g_hvnr.start_mission = value >= 1 && value <= 31 ? value + 1 : 0;
        save_settings();
    } else if (is(item->key, "audio.volume")) {
        host_volume_set(value);
    } else if (is(item->key, "system.state_slot")) {
        s_slot = value < 1 ? 1 : value > 10 ? 10 : value;
    } else if (int32_t* field = field_for(item->key)) {
        *field = value != 0;
        // Audio and scaling are both applied whichever toggle changed; each is set from the whole
        // record, so repeating it does no harm.
        HvnrApplyAudio();
        apply_scaling();
        save_settings();
    } else {
        return 0;
    }
    return 1;
}

int run_action(void*, const TessorRuntimeUiItem* item) {
    if (!item || !item->key) return 0;
    // The save-state calls count slots from 0, so slot 1 in the menu is passed as 0.
    if (is(item->key, "system.save_state")) return savestate_request_save(s_slot - 1);
    if (is(item->key, "system.load_state")) return savestate_request_load(s_slot - 1);
    if (is(item->key, "system.reset")) {
        psx_title_request_reset();
        return 1;
    }
    if (is(item->key, "hvnr.cheat.skip")) return HvnrSkipMission();
    return 0;
}

int is_enabled(void*, const TessorRuntimeUiItem* item) {
    return item && item->key && std::strncmp(item->key, "hvnr.hint.", 10) == 0 ? 0 : 1;
}

void save_cb(void*) { save_settings(); }

const TessorLauncherCTitleOps kCallbacks = {nullptr, get_value, set_value, run_action, is_enabled, save_cb, nullptr,
                                            {nullptr, nullptr}};

}  // namespace

namespace hvnr {

// Cuts after the last separator of either kind: "/home/app/config.toml" gives
// "/home/app/halvor.ini", and a bare "config.toml" gives "halvor.ini" in the working directory. A
// null or empty path gives an empty one.
std::string ini_path_for(const char* config_path) {
    if (!config_path || !*config_path) return {};
    const char* slash = std::strrchr(config_path, '/');
    const char* back = std::strrchr(config_path, '\\');
    const char* cut = slash && back ? (slash > back ? slash : back) : slash ? slash : back;
    std::string path = cut ? std::string(config_path, size_t(cut - config_path + 1)) : std::string();
    path += "halvor.ini";
    // A cut path would name another file: an overlong one gives no settings file at all.
    return path.size() <= kIniPathMax ? path : std::string();
}

const std::string& ini_path() { return s_ini; }
int state_slot() { return s_slot; }

}  // namespace hvnr

extern "C" {

// Builds the whole mask anew from the two settings, replacing whatever mask was there before.
void HvnrApplyAudio(void) {
    g_spu_host_mute = (g_hvnr.mute_music ? SPU_MUTE_CD : 0u) | (g_hvnr.mute_sfx ? SPU_MUTE_VOICES : 0u);
}

void launcher_info(TessorLauncherCGameInfo* info) {
    if (!info) return;
    // Set before the read, so the file is read at most once per process, even if the path proves
    // unusable. Later calls must not read again, or they would undo changes made in the menu.
    if (!s_ini_read && info->config_ini_path && *info->config_ini_path) {
        s_ini_read = true;
        s_ini = hvnr::ini_path_for(info->config_ini_path);
        if (!s_ini.empty()) read_settings();
        // Applied even when no file was found, so that defaults and environment values take effect
        // too.
        HvnrApplyAudio();
        apply_scaling();
    }
    // The record keeps pointers into static tables, which stay valid for the whole run.
    info->title_items = kRows;
    info->title_item_count = 7;
    info->title_item_ops = &kCallbacks;
    info->menu_hint_items = kMenuRows;
    info->menu_hint_count = 5;
    info->about_text =
        "Halvor: a flight over the northern coast, rebuilt to run natively on this computer. Settings and cheats "
        "on this page are kept in halvor.ini beside the program's configuration.";
    info->about_image = "halvor_signature.png";
    info->support_link = "https://quenvar.invalid/halvor/support";
    info->support_label = "Support the port";
    // This title offers no mod pages, in the launcher or the in-game menu.
    info->mod_provider = nullptr;
}

void hvnr_register_launcher(void) {
    psx_title_set_launcher_hook(launcher_info);
}

}  // extern "C"

namespace hvnr {

// Resets the stored values only; the mute mask and the renderer keep their last state until the
// settings are applied again.
void reset_settings_for_tests() {
    g_hvnr = HvnrSettings{1, 0, 0, 0, 0, 0};
    s_slot = 1;
    s_ini.clear();
    s_ini_read = false;
}

}  // namespace hvnr
