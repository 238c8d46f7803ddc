// Memory-card slots, the players a PlayStation game shows (the multitap) and the light-gun switches.
#include <cstring>

#include "launcher/bindings/launcher_binds.h"
#include "launcher/model/launcher_model.h"
#include "sio/memcard.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// A model without a profile counts as not PlayStation; m itself must be non-null, so callers test
// it first.
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->key, "psx") == 0; }

}  // namespace

extern "C" {

// A finished inspection wins over the other cases, so even a card flagged fresh shows the host's
// mask once there is one.
int launcher_model_memcard_blocks_used(const LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return 0;
    if (m->memcard_inspected[slot]) return m->memcard_used_mask[slot];
    if (m->memcard_fresh[slot] || (m->info && m->info->memcard_inspect)) return 0;
    // As masks, 37 is binary 100101, blocks 1, 3 and 6 in use; 9 is 1001, blocks 1 and 4.
    return slot == 0 ? 37 : 9;  // a sample card for hosts that cannot look inside one
}

void launcher_model_set_memcard_path(LauncherModel* m, int slot, const char* path) {
    if (!m || slot < 0 || slot > 1) return;
    copy_str(m->settings.memcard_path[slot], LAUNCHER_PATH_MAX, path);
    // The new path may hold a used card, so the mark left by an earlier format must not keep it
    // showing as empty.
    m->memcard_fresh[slot] = 0;
    lm_inspect_memcard(m, slot);
}

void launcher_model_toggle_memcard(LauncherModel* m, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    m->settings.memcard_enabled[slot] = m->settings.memcard_enabled[slot] ? 0 : 1;
}

void launcher_model_new_memcard(LauncherModel* m, int slot, const char* path) {
    if (!m || slot < 0 || slot > 1 || !path || !path[0]) return;
    // Formatting comes before any change to the model, so a failure leaves the slot's old path and
    // flags as they were.
    if (memcard_format_file(path) != 0) return;
    copy_str(m->settings.memcard_path[slot], LAUNCHER_PATH_MAX, path);
    lm_inspect_memcard(m, slot);
    // Without this mark, a host that cannot inspect cards would show the sample blocks for a card
    // that was just formatted.
    m->memcard_fresh[slot] = 1;
}


int launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int n = clampi(m->player_count, 1, LAUNCHER_MAX_PLAYERS);
    // With a player_count of 5, a PlayStation game shows 2 players while the multitap is off and 5
    // while it is on.
    return is_psx(m) && n > 2 && !m->settings.multitap ? 2 : n;
}

int launcher_model_multitap_available(const LauncherModel* m) { return m && is_psx(m) && m->player_count > 2; }

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = m->settings.multitap ? 0 : 1;
    const int visible = m->settings.multitap ? (m->player_count < 8 ? m->player_count : 8) : 2;
    // Keeps the configured player among the visible ones: with index 4 open, turning the multitap
    // off moves it to index 1.
    if (m->config_player >= visible) m->config_player = visible - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && (m->info->pad_mode_per_player || m->info->fixed_pad_mode != 2);
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = m->settings.multitap_analog ? 0 : 1;
}

// The stored switch counts only while the game offers a multitap, so a leftover 1 has no effect
// elsewhere.
int launcher_model_multitap_enabled(const LauncherModel* m) { return launcher_model_multitap_available(m) && m->settings.multitap; }

// Does not look at the multitap switch itself, so this can be 1 while the multitap is off.
int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->info || !m->info->zapper_supported) return;
    m->zapper_mouse_on = m->zapper_mouse_on ? 0 : 1;
    // Off is stored as -1, which keeps it distinct from 0.
    if (m->info->shortcuts_offered) m->settings.zapper_mouse = m->zapper_mouse_on ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->info || !m->info->zapper_supported) return;
    m->zapper_crosshair_on = m->zapper_crosshair_on ? 0 : 1;
    if (m->info->shortcuts_offered) m->settings.zapper_crosshair = m->zapper_crosshair_on ? 1 : -1;
    else launcher_binds_set_zapper(m->zapper_mouse_on, m->zapper_crosshair_on);
}

}  // extern "C"
