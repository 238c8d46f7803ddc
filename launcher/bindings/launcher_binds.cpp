// The facade's dispatch by console key: loading, labels, key and pad setters, resets, hotkeys, the NES
// zapper and camera keys, and the N64 pad profiles.
#include "launcher/bindings/launcher_binds.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/consoles/gb_binds.h"
#include "launcher/bindings/consoles/generic_keybinds.h"
#include "launcher/bindings/consoles/genesis_binds.h"
#include "launcher/bindings/consoles/n64_binds.h"
#include "launcher/bindings/consoles/nes_binds.h"
#include "launcher/bindings/hotkey_map.h"
#include "launcher/bindings/psx_binds.h"

namespace {

// Both paths are set by launcher_binds_load and read by every later call; an empty keybinds path
// means the console's default file name.
std::string g_launcher_config_path = "config.ini";
std::string g_launcher_keybinds_path;
// Static buffers behind the returned path pointers: each call that builds the path fills the same
// buffer again, so a caller must not free it or keep it as a private copy.
char psx_input_ini_path[1024];
char n64_input_ini_path[1024];

// UI slot i of the generic store is its button kKbIndexSnes[i] (kGbaKbIndex for the GBA).
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The GBA's ten slots skip store buttons 2 and 3: slot 5 is button 1 and slot 6 is button 4. The
// length must agree with the count kb_index gives.
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

// Never returns null, so launcher_binds_is can pass the result straight to strcmp, even for a null
// model or a model without a profile.
const char* key_of(const LauncherModel* m) { return m && m->profile && m->profile->key ? m->profile->key : ""; }
bool is_gb(const LauncherModel* m) { return launcher_binds_is(m, "gb") || launcher_binds_is(m, "gbc"); }

// The console's own file when the launcher was given none.
const char* keybinds_for(const LauncherModel* m) {
    // The pointer belongs to the global string, so it holds only until launcher_binds_load assigns
    // a new path.
    if (!g_launcher_keybinds_path.empty()) return g_launcher_keybinds_path.c_str();
    if (launcher_binds_is(m, "n64")) return "input.cfg";
    if (launcher_binds_is(m, "genesis")) return "settings.ini";
    if (is_gb(m)) return "runtime_prefs.ini";
    return "keybinds.ini";
}

const char* n64_pad_path(const LauncherModel* m) {
    tui_n64_pad_binds_path(keybinds_for(m), n64_input_ini_path, sizeof n64_input_ini_path);
    return n64_input_ini_path;
}

// Each label cache entry is 32 bytes; longer text does not fit.
void label(char* out, const char* text) { copy_str(out, 32, text); }

// Gives the table and its length together, so callers check a slot against `count` before
// indexing. Any console but the GBA gets the 12-entry table.
const int* kb_index(const LauncherModel* m, int* count) {
    if (launcher_binds_is(m, "gba")) {
        *count = 10;
        return kGbaKbIndex;
    }
    *count = 12;
    return kKbIndexSnes;
}

bool valid_player(int player) { return player >= 1 && player <= LAUNCHER_MAX_PLAYERS; }

// Builds the label from the binding's three numbers: kind 2 with SDL's "leftx" axis and direction
// -1 gives "leftx-". A direction of 0 counts as positive.
void genesis_pad_label(int kind, int index, int direction, char* out) {
    if (kind == 2) {
        const char* n = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
        std::snprintf(out, 32, "%s%c", n && n[0] ? n : "axis", direction < 0 ? '-' : '+');
    } else if (kind == 1) {
        const char* n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
        label(out, n && n[0] ? n : "(unbound)");
    } else {
        label(out, "(unbound)");
    }
}

// Refreshes both key slots of every button at once, because setting one slot can change another.
void psx_key_labels(LauncherModel* m, int p) {
    const char* kb = keybinds_for(m);
    for (int s = 0; s < kPsxButtonCount; ++s) {
        label(m->key_labels[p][s], launcher_binds_scancode_label(int(tui_psx_binds_get_slot(kb, p, s, 0))));
        label(m->key_labels_alt[p][s], launcher_binds_scancode_label(int(tui_psx_binds_get_slot(kb, p, s, 1))));
    }
}

// "Gamepad" is treated as a placeholder, not a name, so such a pad gets the name made from its
// GUID.
void n64_pad_name_for(const LauncherModel* m, int p, char* out, int size) {
    const char* name = m->pad_name[p];
    if (name[0] && std::strcmp(name, "Gamepad") != 0) copy_str(out, size_t(size), name);
    else launcher_binds_fallback_name(m->settings.pad_guid[p], out, size);
}

void reload_all(LauncherModel* m) {
    for (int p = 1; p <= LAUNCHER_MAX_PLAYERS; ++p) launcher_binds_reload_player(m, p);
}

}  // namespace

const char* launcher_binds_config_path() { return g_launcher_config_path.c_str(); }
// Unlike keybinds_for, this falls back to "keybinds.ini" whatever the console is.
const char* launcher_binds_keybinds_path() { return g_launcher_keybinds_path.empty() ? "keybinds.ini" : g_launcher_keybinds_path.c_str(); }

// The pad file sits beside the keybinds file: "cfg/keybinds.ini" gives "cfg/input.ini", and a path
// without a slash gives "input.ini".
const char* launcher_binds_psx_input_ini() {
    tui_pad_binds_sibling_path(launcher_binds_keybinds_path(), "input.ini", psx_input_ini_path, sizeof psx_input_ini_path);
    return psx_input_ini_path;
}

bool launcher_binds_is(const LauncherModel* m, const char* key) { return std::strcmp(key_of(m), key) == 0; }

const char* launcher_binds_scancode_label(int code) {
    static const char* const kMouse[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    // Mouse codes are tested first, since they lie above SDL's scancode range and would otherwise
    // read as unbound. Code 513 is entry 0, "Mouse1".
    if (code >= 513 && code <= 517) return kMouse[code - 513];
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return "(unbound)";
    const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return n && n[0] ? n : "(unbound)";
}

void launcher_binds_fallback_name(const char* guid, char* out, int size) {
    if (!out || size <= 0) return;
    const size_t n = guid ? std::strlen(guid) : 0;
    // A GUID shorter than 8 characters is shown whole, which keeps guid + n - 8 from pointing
    // before its start. For 32 characters the tail starts at offset 24.
    if (n == 0) std::snprintf(out, size_t(size), "Controller");
    else if (n < 8) std::snprintf(out, size_t(size), "Controller %s", guid);
    else std::snprintf(out, size_t(size), "Controller \xE2\x80\xA6%s", guid + n - 8);
}

// Fills the player's label caches from the console's stores and writes no binding. The player is
// 1-based on entry; p is the 0-based index into the model's arrays.
void launcher_binds_reload_player(LauncherModel* m, int player) {
    if (!m || !valid_player(player)) return;
    const int p = player - 1;
    const char* kb = keybinds_for(m);
    if (launcher_binds_is(m, "psx")) {
        psx_key_labels(m, p);
        for (int s = 0; s < kPsxButtonCount; ++s)
            tui_psx_pad_binds_label(launcher_binds_psx_input_ini(), m->settings.pad_guid[p], s, m->pad_labels[p][s], 32);
    } else if (launcher_binds_is(m, "nes")) {
        // With host-owned bindings the labels already in the model are left as they are, and the
        // NES key file is not read.
        if (m->host_owned_bindings) return;
        for (int s = 0; s < 8; ++s)
            label(m->key_labels[p][s], launcher_binds_scancode_label(int(tui_nes_binds_get(kb, uint32_t(p), uint32_t(s)))));
    } else if (launcher_binds_is(m, "genesis")) {
        for (int s = 0; s < 12; ++s) {
            label(m->key_labels[p][s], launcher_binds_scancode_label(int(tui_genesis_binds_get_key(kb, uint32_t(p), uint32_t(s)))));
            int kind = 0, index = 0, direction = 0;
            tui_genesis_binds_get_pad(kb, uint32_t(p), uint32_t(s), &kind, &index, &direction);
            genesis_pad_label(kind, index, direction, m->pad_labels[p][s]);
        }
    } else if (is_gb(m)) {
        // The Game Boy store has no player argument, so only player 1 has labels to fill.
        if (player != 1) return;
        for (int s = 0; s < 8; ++s) {
            label(m->key_labels[0][s], launcher_binds_scancode_label(int(tui_gb_binds_get_slot(kb, uint32_t(s), 0))));
            label(m->key_labels_alt[0][s], launcher_binds_scancode_label(int(tui_gb_binds_get_slot(kb, uint32_t(s), 1))));
        }
    } else if (launcher_binds_is(m, "n64")) {
        for (int s = 0; s < kN64Inputs; ++s) {
            int kind = 0, value = 0;
            // Device 0 is read whichever player is asked for, so all players show the same key
            // labels. The pad labels below differ by the player's GUID.
            tui_n64_binds_get(kb, 0, uint32_t(s), 0, &kind, &value);
            char text[64];
            tui_n64_binds_label(kind, value, text, sizeof text);
            label(m->key_labels[p][s], text);
            tui_n64_pad_binds_source(n64_pad_path(m), m->settings.pad_guid[p], s, m->pad_labels[p][s], 32);
        }
    } else {
        // This branch serves players 1 and 2 only; the labels of higher players stay untouched.
        if (player > 2) return;
        int count = 0;
        const int* index = kb_index(m, &count);
        for (int s = 0; s < count; ++s)
            label(m->key_labels[p][s], launcher_binds_scancode_label(vozovido_keybinds_get_button(player, uint32_t(index[s]))));
        if (launcher_binds_is(m, "snes")) snes_gamepad_fill_labels(m, p);
    }
}

extern "C" {

void launcher_binds_load(LauncherModel* m, const char* config_ini_path, const char* keybinds_path) {
    // The paths are stored before the null check, so a call without a model still sets them for
    // later calls. The chosen store is then initialised before reload_all reads its labels.
    g_launcher_config_path = config_ini_path && config_ini_path[0] ? config_ini_path : "config.ini";
    g_launcher_keybinds_path = keybinds_path && keybinds_path[0] ? keybinds_path : "";
    if (!m) return;
    const char* kb = keybinds_for(m);
    if (launcher_binds_is(m, "psx")) {
        tui_psx_binds_init(kb);
        tui_psx_pad_binds_init(launcher_binds_psx_input_ini());
        launcher_binds_hydrate_psx_pad_names(m);
    } else if (launcher_binds_is(m, "n64")) {
        tui_n64_binds_init(kb);
        tui_n64_pad_binds_init(n64_pad_path(m));
    } else if (launcher_binds_is(m, "nes")) {
        if (m->host_owned_bindings) {
            m->zapper_mouse = m->host_zapper_mouse >= 0;
            m->zapper_crosshair = m->host_zapper_crosshair >= 0;
        } else {
            tui_nes_binds_init(kb);
            // Both start as on, so a value that tui_nes_zapper_get leaves unset counts as on.
            int mouse = 1, crosshair = 1;
            tui_nes_zapper_get(kb, &mouse, &crosshair);
            m->zapper_mouse = mouse ? 1 : 0;
            m->zapper_crosshair = crosshair ? 1 : 0;
        }
    } else if (launcher_binds_is(m, "genesis")) {
        tui_genesis_binds_init(kb);
    } else if (is_gb(m)) {
        tui_gb_binds_init(kb);
    } else {
        vozovido_keybinds_init(nullptr);
    }
    reload_all(m);
    // Does nothing except for an NES model that owns its bindings, so it can be called for every
    // console. The hotkeys that follow are loaded for all of them.
    launcher_binds_refresh_camera(m);
    hotkey_map_load_labels(launcher_binds_config_path(), m->hotkey_labels);
}

void launcher_binds_refresh(LauncherModel* m) {
    if (m) reload_all(m);
}

void launcher_binds_set_button(LauncherModel* m, int player, int button, int code) {
    if (!m || !valid_player(player)) return;
    const int p = player - 1;
    // Nintendo 64 and PlayStation leave before any check of `button`, because the functions they
    // call check its range. Kind 1 selects the keyboard side of slot 0.
    if (launcher_binds_is(m, "n64")) return launcher_binds_set_field(m, player, button, 0, 1, code);
    if (launcher_binds_is(m, "psx")) return launcher_binds_set_button_slot(m, player, button, 0, code);
    const char* kb = keybinds_for(m);
    if (launcher_binds_is(m, "nes")) {
        if (button < 0 || button > 7) return;
        tui_nes_binds_set(kb, uint32_t(p), uint32_t(button), uint32_t(code));
        // The label is read back from the store instead of being made from `code`, so it shows
        // what the store now holds.
        label(m->key_labels[p][button], launcher_binds_scancode_label(int(tui_nes_binds_get(kb, uint32_t(p), uint32_t(button)))));
        return;
    }
    if (player > 2) return;
    if (launcher_binds_is(m, "genesis")) {
        if (button < 0 || button > 11) return;
        tui_genesis_binds_set_key(kb, uint32_t(p), uint32_t(button), code);
        label(m->key_labels[p][button],
              launcher_binds_scancode_label(int(tui_genesis_binds_get_key(kb, uint32_t(p), uint32_t(button)))));
    } else if (is_gb(m)) {
        launcher_binds_set_button_slot(m, player, button, 0, code);
    } else {
        int count = 0;
        const int* index = kb_index(m, &count);
        if (button < 0 || button >= count) return;
        // The generic store takes the button in memory and is saved by a separate call; without
        // that save the change would not be asked to reach the disk.
        vozovido_keybinds_set_button(player, uint32_t(index[button]), code);
        vozovido_keybinds_save();
        label(m->key_labels[p][button], launcher_binds_scancode_label(vozovido_keybinds_get_button(player, uint32_t(index[button]))));
    }
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int button, int slot, int code) {
    if (!m) return;
    // Any slot but 1 means the first one, so a stray value cannot select a third slot.
    const int which = slot == 1 ? 1 : 0;
    if (is_gb(m)) {
        if (player != 1 || button < 0 || button > 7) return;
        tui_gb_binds_set_slot(keybinds_for(m), uint32_t(button), uint32_t(which), uint32_t(code));
        launcher_binds_reload_player(m, 1);
    } else if (launcher_binds_is(m, "psx")) {
        if (!valid_player(player) || button < 0 || button >= kPsxButtonCount) return;
        // A negative code would turn into a huge unsigned number, so it is stored as 0, unbound.
        tui_psx_binds_set_slot(keybinds_for(m), player - 1, button, which, uint32_t(code < 0 ? 0 : code));
        psx_key_labels(m, player - 1);  // a key taken for one slot leaves the other
    }
}

void launcher_binds_set_field(LauncherModel* m, int player, int button, int slot, int kind, int value) {
    if (!m || !launcher_binds_is(m, "n64") || !valid_player(player) || button < 0 || button >= kN64Inputs) return;
    // Kind 1 goes to the keyboard, device 0, whatever the player uses. Other kinds go to device 1
    // only when the player's source is 2: kind 3 with source 2 gives 1, and with source 1 gives 0.
    const uint32_t device = kind != 1 && m->settings.source[player - 1] == 2 ? 1 : 0;
    tui_n64_binds_set(keybinds_for(m), device, uint32_t(button), uint32_t(slot), kind, value);
    // The device rows are not per player, so one change can alter the labels of all players.
    reload_all(m);
}

// Consoles without a branch here ignore the call. PlayStation and Nintendo 64 profiles are keyed
// by GUID, so a player without a pad is refused there; the Genesis store goes by player number
// instead.
void launcher_binds_set_pad_button(LauncherModel* m, int player, int button, int kind, int index, int direction) {
    if (!m || !valid_player(player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (launcher_binds_is(m, "psx")) {
        if (button < 0 || button >= kPsxButtonCount || !guid[0]) return;
        const char* ini = launcher_binds_psx_input_ini();
        tui_psx_pad_binds_set(ini, guid, button, kind, index, direction);
        tui_psx_pad_binds_remember(ini, guid, m->pad_name[p], -1);  // the profile carries the pad's name
        tui_psx_pad_binds_label(ini, guid, button, m->pad_labels[p][button], 32);
    } else if (launcher_binds_is(m, "n64")) {
        if (button < 0 || button >= kN64Inputs || !guid[0]) return;
        const char* pads = n64_pad_path(m);
        tui_n64_pad_binds_set(pads, guid, button, kind, index, direction);
        tui_n64_pad_binds_remember(pads, guid, m->pad_name[p], -1);
        // Translates the facade's kinds to the fields of the N64 store: a button is 2, an axis is
        // 3 when positive and 4 when negative, and anything else is 0 with value -1. Axis 1 with
        // direction -1 is thus stored as field 4, value 1.
        const int field = kind == 1 ? 2 : kind == 2 ? (direction >= 0 ? 3 : 4) : 0;
        // The binding goes to two places, the pad's own profile and device 1 of the N64 key file;
        // both need the write to stay in step.
        tui_n64_binds_set(keybinds_for(m), 1, uint32_t(button), 0, field, field ? index : -1);
        tui_n64_pad_binds_source(pads, guid, button, m->pad_labels[p][button], 32);
    } else if (launcher_binds_is(m, "snes")) {
        if (player <= 2 && button >= 0 && button < 12) snes_gamepad_set_input(m, player, button, kind, index, direction);
    } else if (launcher_binds_is(m, "genesis")) {
        if (player > 2 || button < 0 || button > 11) return;
        tui_genesis_binds_set_pad(keybinds_for(m), uint32_t(p), uint32_t(button), kind, index, direction);
        // Here the label comes from the arguments, not from a read of the store.
        genesis_pad_label(kind, index, direction, m->pad_labels[p][button]);
    }
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (!m || !valid_player(player)) return;
    const int p = player - 1;
    const char* kb = keybinds_for(m);
    const char* guid = m->settings.pad_guid[p];
    if (launcher_binds_is(m, "n64")) {
        // A pad player resets the pad's profile and device 1 together, matching the two writes of
        // launcher_binds_set_pad_button. Any other player resets the keyboard, device 0.
        if (m->settings.source[p] == 2 && guid[0]) {
            tui_n64_pad_binds_reset(n64_pad_path(m), guid);
            tui_n64_binds_reset_device(kb, 1);
        } else {
            tui_n64_binds_reset_device(kb, 0);
        }
        // Device 0 and device 1 are shared, so every player's labels are reloaded, not just this
        // one's.
        reload_all(m);
        return;
    }
    if (launcher_binds_is(m, "psx")) {
        // A pad player's reset is the pad's profile; the keyboard keys stay.
        if (guid[0]) tui_psx_pad_binds_reset(launcher_binds_psx_input_ini(), guid);
        else tui_psx_binds_reset(kb, p);
    } else if (launcher_binds_is(m, "nes")) {
        tui_nes_binds_reset(kb, uint32_t(p));
    } else {
        if (player > 2) return;
        if (launcher_binds_is(m, "genesis")) {
            tui_genesis_binds_reset(kb, uint32_t(p));
        } else if (is_gb(m)) {
            if (player != 1) return;
            tui_gb_binds_reset(kb);
        } else {
            vozovido_keybinds_reset_player(player);
            vozovido_keybinds_save();
            // The SNES pad map is kept apart from the generic key store, so it needs its own reset
            // before the labels are reloaded.
            if (launcher_binds_is(m, "snes")) snes_gamepad_reset_player(p);
        }
    }
    launcher_binds_reload_player(m, player);
}

void launcher_binds_set_hotkey(LauncherModel* m, int index, int keycode, int modifiers) {
    // The index also picks the model's label buffer, so it is checked before hotkey_map_set writes
    // there.
    if (!m || index < 0 || index >= kHotkeyCount) return;
    hotkey_map_set(launcher_binds_config_path(), index, keycode, unsigned(modifiers), m->hotkey_labels[index]);
}

// Takes no model, so neither the console nor the model's zapper flags are looked at; a caller that
// shows those flags updates them itself.
void launcher_binds_set_zapper(int mouse, int crosshair) {
    tui_nes_zapper_set(g_launcher_keybinds_path.empty() ? "keybinds.ini" : g_launcher_keybinds_path.c_str(), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel* m, int index, int code) {
    // Camera slots run from 0 to 11, matching the loop in launcher_binds_refresh_camera.
    if (!m || !launcher_binds_is(m, "nes") || m->host_owned_bindings || index < 0 || index > 11) return;
    tui_nes_camera_bind_set(keybinds_for(m), uint32_t(index), uint32_t(code < 0 ? 0 : code));
    label(m->camera_labels[index], launcher_binds_scancode_label(int(tui_nes_camera_bind_get(keybinds_for(m), uint32_t(index)))));
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (!m || !launcher_binds_is(m, "nes") || m->host_owned_bindings) return;
    tui_nes_camera_bind_reset(keybinds_for(m));
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
    if (!m || !launcher_binds_is(m, "nes") || m->host_owned_bindings) return;
    for (int i = 0; i < 12; ++i)
        label(m->camera_labels[i], launcher_binds_scancode_label(int(tui_nes_camera_bind_get(keybinds_for(m), uint32_t(i)))));
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
    if (!m || !launcher_binds_is(m, "n64") || !valid_player(player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (m->settings.source[p] != 2 || !guid[0]) return;
    char name[64];
    n64_pad_name_for(m, p, name, sizeof name);
    const char* pads = n64_pad_path(m);
    // Brings the model's value into 0..100: -5 becomes 0 and 130 becomes 100.
    const int dz = m->settings.deadzone[p] < 0 ? 0 : m->settings.deadzone[p] > 100 ? 100 : m->settings.deadzone[p];
    // The stored custom flag is read and passed back, so saving does not turn a chosen name into
    // an automatic one or the reverse.
    tui_n64_pad_binds_save_profile(pads, guid, name, tui_n64_pad_binds_name_is_custom(pads, guid), dz);
    // The model takes the name that was saved, which may be the fallback made from the GUID.
    copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
    reload_all(m);
}

// Needs only a pad GUID, not source 2. The cached pad name is updated here, with no reload of the
// button labels.
void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
    if (!m || !launcher_binds_is(m, "n64") || !valid_player(player) || !name || !name[0]) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    tui_n64_pad_binds_rename(n64_pad_path(m), m->settings.pad_guid[p], name);
    copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
    if (!m || !launcher_binds_is(m, "n64") || !valid_player(player)) return;
    // Switching a player to the keyboard clears its GUID: compare against a copy.
    char guid[40];
    copy_str(guid, sizeof guid, m->settings.pad_guid[player - 1]);
    if (!guid[0]) return;
    tui_n64_pad_binds_delete(n64_pad_path(m), guid);
    // Two players can share one pad, so each one that uses the deleted GUID moves to source 1. q
    // is 0-based, as in the model.
    for (int q = 0; q < LAUNCHER_MAX_PLAYERS; ++q)
        if (m->settings.source[q] == 2 && std::strcmp(m->settings.pad_guid[q], guid) == 0)
            launcher_model_set_source(m, q, 1, 0, nullptr, nullptr);
    // Runs after the sources have changed, so the labels follow each player's new GUID.
    reload_all(m);
}

}  // extern "C"
