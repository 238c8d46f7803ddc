// PlayStation gamepads: which connected pad each gamepad player holds, the pads' names, and the
// profiles of "input.ini" the game's runtime reads at start.
#include <cstring>

#include "launcher/bindings/launcher_binds.h"
#include "launcher/bindings/psx_binds.h"

namespace {

bool psx(const LauncherModel* m) { return m && launcher_binds_is(m, "psx"); }
bool valid_player(int player) { return player >= 1 && player <= LAUNCHER_MAX_PLAYERS; }
// "Gamepad" is what SDL calls a pad without a name: no name at all.
bool named(const char* s) { return s && s[0] && std::strcmp(s, "Gamepad") != 0; }
bool on_pad(const LauncherModel* m, int p) { return m->settings.source[p] == 2; }
int clamp_deadzone(int v) { return v < 0 ? 0 : v > 100 ? 100 : v; }

bool claimed_by_other(const LauncherModel* m, int p, const char* guid) {
    if (!guid || !guid[0]) return false;
    for (int q = 0; q < LAUNCHER_MAX_PLAYERS; ++q)
        if (q != p && on_pad(m, q) && std::strcmp(m->settings.pad_guid[q], guid) == 0) return true;
    return false;
}

void stored_name(const char* guid, char* out, int size) {
    out[0] = 0;
    tui_psx_pad_binds_name(launcher_binds_psx_input_ini(), guid, out, size);
}

int stored_custom(const char* guid) { return tui_psx_pad_binds_name_is_custom(launcher_binds_psx_input_ini(), guid); }

const LauncherPadInfo* pad_with_guid(const LauncherPadInfo* pads, int count, const char* guid) {
    for (int i = 0; pads && i < count; ++i)
        if (std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

// A player that has no pad yet takes the first one nobody else holds (or, with none free, the first).
void give_free_pad(LauncherModel* m, int p, const LauncherPadInfo* pads, int count) {
    const LauncherPadInfo* pick = nullptr;
    for (int i = 0; i < count && !pick; ++i)
        if (pads[i].guid[0] && !claimed_by_other(m, p, pads[i].guid)) pick = &pads[i];
    if (!pick) pick = &pads[0];
    launcher_model_set_source(m, p, 2, int(pick->instance_id), pick->name, pick->guid);
}

bool give_known_profile(LauncherModel* m, int p) {
    const char* ini = launcher_binds_psx_input_ini();
    const int known = tui_psx_pad_binds_known_count(ini);
    for (int i = 0; i < known; ++i) {
        char guid[40] = {}, name[64] = {};
        if (!tui_psx_pad_binds_known_at(ini, i, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
        if (claimed_by_other(m, p, guid)) continue;
        if (!named(name)) launcher_binds_fallback_name(guid, name, sizeof name);
        launcher_model_set_source(m, p, 2, 0, name, guid);
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!psx(m)) return;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; ++p) {
        const char* guid = m->settings.pad_guid[p];
        if (!on_pad(m, p) || !guid[0] || named(m->pad_name[p])) continue;
        char name[64];
        stored_name(guid, name, sizeof name);
        if (!named(name)) launcher_binds_fallback_name(guid, name, sizeof name);
        copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
    }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count) {
    if (!psx(m)) return;
    if (!pads) count = 0;
    const int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible; ++p) {
        if (!on_pad(m, p)) continue;
        if (!m->settings.pad_guid[p][0]) {
            if (count > 0) give_free_pad(m, p, pads, count);
            else if (!give_known_profile(m, p)) continue;
        }
        const char* guid = m->settings.pad_guid[p];
        char name[64];
        stored_name(guid, name, sizeof name);
        const LauncherPadInfo* pad = count > 0 ? pad_with_guid(pads, count, guid) : nullptr;
        if (!pad) {
            if (named(name)) copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
            else if (!named(m->pad_name[p])) launcher_binds_fallback_name(guid, m->pad_name[p], sizeof m->pad_name[p]);
            m->pad_index[p] = 0;
            continue;
        }
        m->pad_index[p] = int(pad->instance_id);
        if (stored_custom(guid)) {
            if (name[0]) copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
        } else if (named(pad->name)) {
            const bool changed = std::strcmp(pad->name, m->pad_name[p]) != 0;
            copy_str(m->pad_name[p], sizeof m->pad_name[p], pad->name);
            if (changed) tui_psx_pad_binds_remember(launcher_binds_psx_input_ini(), guid, pad->name, -1);
        }
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int index) {
    if (!psx(m)) return;
    const int p = index < 0 ? 0 : index > 7 ? 7 : index;
    const char* guid = m->settings.pad_guid[p];
    if (!on_pad(m, p) || !guid[0]) return;
    char name[64];
    stored_name(guid, name, sizeof name);
    if (named(name)) copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
    m->settings.deadzone[p] = tui_psx_pad_binds_deadzone(launcher_binds_psx_input_ini(), guid);
    launcher_binds_reload_player(m, p + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, int player) {
    if (!psx(m) || !valid_player(player)) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!on_pad(m, p) || !guid[0]) return;
    char name[64];
    if (named(m->pad_name[p])) copy_str(name, sizeof name, m->pad_name[p]);
    else launcher_binds_fallback_name(guid, name, sizeof name);
    tui_psx_pad_binds_save_profile(launcher_binds_psx_input_ini(), guid, name, stored_custom(guid),
                                   clamp_deadzone(m->settings.deadzone[p]));
    copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
    launcher_binds_reload_player(m, player);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, int player) {
    if (!psx(m) || !valid_player(player)) return;
    tui_psx_binds_save(launcher_binds_keybinds_path());
    launcher_binds_reload_player(m, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name) {
    if (!psx(m) || !valid_player(player) || !name || !name[0]) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    tui_psx_pad_binds_rename(launcher_binds_psx_input_ini(), m->settings.pad_guid[p], name);
    copy_str(m->pad_name[p], sizeof m->pad_name[p], name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player) {
    if (!psx(m) || !valid_player(player)) return;
    // Switching a player to the keyboard clears its GUID: compare against a copy.
    char guid[40];
    copy_str(guid, sizeof guid, m->settings.pad_guid[player - 1]);
    if (!guid[0]) return;
    tui_psx_pad_binds_delete(launcher_binds_psx_input_ini(), guid);
    for (int q = 0; q < LAUNCHER_MAX_PLAYERS; ++q)
        if (on_pad(m, q) && std::strcmp(m->settings.pad_guid[q], guid) == 0) launcher_model_set_source(m, q, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

int launcher_binds_psx_known_count(void) { return tui_psx_pad_binds_known_count(launcher_binds_psx_input_ini()); }

int launcher_binds_psx_known_at(int index, char* guid, int guid_size, char* name, int name_size) {
    return tui_psx_pad_binds_known_at(launcher_binds_psx_input_ini(), index, guid, guid_size, name, name_size);
}

int launcher_binds_psx_name_is_custom(const char* guid) { return guid && guid[0] ? stored_custom(guid) : 0; }

void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count) {
    if (!psx(m)) return;
    if (!pads) count = 0;
    for (int p = 0; p < LAUNCHER_MAX_PLAYERS; ++p) {
        if (!on_pad(m, p)) continue;
        if (!m->settings.pad_guid[p][0] && count > 0) {
            const LauncherPadInfo* pick = nullptr;
            for (int i = 0; i < count && !pick; ++i) {
                bool held = false;
                for (int q = 0; q < p && pads[i].guid[0]; ++q)
                    held |= on_pad(m, q) && std::strcmp(m->settings.pad_guid[q], pads[i].guid) == 0;
                if (!held) pick = &pads[i];
            }
            if (!pick) pick = &pads[0];
            launcher_model_set_source(m, p, 2, int(pick->instance_id), pick->name, pick->guid);
        }
        const char* guid = m->settings.pad_guid[p];
        if (!guid[0]) continue;
        const int custom = stored_custom(guid);
        char name[64];
        if (custom) {
            stored_name(guid, name, sizeof name);
            if (!name[0]) launcher_binds_fallback_name(guid, name, sizeof name);
        } else {
            if (named(m->pad_name[p])) copy_str(name, sizeof name, m->pad_name[p]);
            else launcher_binds_fallback_name(guid, name, sizeof name);
            for (int i = 0; i < count; ++i)
                if (std::strcmp(pads[i].guid, guid) == 0 && pads[i].name[0]) {
                    copy_str(name, sizeof name, pads[i].name);
                    copy_str(m->pad_name[p], sizeof m->pad_name[p], pads[i].name);
                    m->pad_index[p] = int(pads[i].instance_id);
                    break;
                }
        }
        tui_psx_pad_binds_save_profile(launcher_binds_psx_input_ini(), guid, name, custom, clamp_deadzone(m->settings.deadzone[p]));
    }
}

}  // extern "C"
