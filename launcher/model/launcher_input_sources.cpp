// Players' input sources, pad modes, mouse and gyro options, the skip-launcher switch and the binding
// capture state the run loop fills when the player presses what to bind.
#include <cstring>

#include "launcher/model/launcher_model.h"

namespace {

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// Turns any player number into a valid index for the per-player arrays; out-of-range numbers go to
// the nearest end.
int player_of(int p) { return clampi(p, 0, LAUNCHER_MAX_PLAYERS - 1); }

bool pad_modes_on(const LauncherModel* m) { return m->info && m->info->pad_modes_offered && m->info->pad_mode_per_player; }
// When the profile lists its own pad kinds, a pad mode is an id from that list instead of 1 or 2.
bool has_pad_kinds(const LauncherModel* m) { return m->profile && m->profile->pad_kinds && m->profile->pad_kind_count > 0; }
bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->key, "psx") == 0; }

// The profile's count is capped at the size the model allows; without a profile it is 12.
int button_limit(const LauncherModel* m) {
    const int n = m->profile ? m->profile->button_count : 12;
    return n < LAUNCHER_MAX_BUTTONS ? n : LAUNCHER_MAX_BUTTONS;
}

// A keyboard player plays the digital pad, a gamepad player the analog one.
void default_pad_mode(LauncherModel* m, int p, int type) {
    // With listed pad kinds the chosen mode stays untouched, because 1 and 2 need not be ids
    // there.
    if (!pad_modes_on(m) || has_pad_kinds(m)) return;
    if (type == 1) m->settings.pad_mode[p] = 2;
    else if (type == 2) m->settings.pad_mode[p] = 1;
}

// The slot stores the pad index plus one, so 0 here means no pad, while pad_index 0 alone could
// also be the first pad.
void clear_pad(LauncherModel* m, int p) {
    m->pad_index[p] = 0;
    m->settings.pad_slot[p] = 0;
    m->pad_name[p][0] = 0;
    m->settings.pad_guid[p][0] = 0;
}

// Sets the whole capture state at once, switching off camera, assist and hotkey captures so that
// two kinds never wait for the same input. Map-all state is left alone, as its steps start their
// captures here.
void start_capture(LauncherModel* m, int i, int slot, bool pad) {
    m->capturing = 1;
    m->capture_index = i;
    m->capture_slot = slot == 1 ? 1 : 0;
    m->capture_mouse = 1;
    m->camera_capture = 0;
    m->assist_capture = 0;
    m->hk_capture = 0;
    m->capture_pad = pad ? 1 : 0;
}

// A gamepad source alone is not enough: cycling can select it without any pad assigned, and then
// the GUID is empty.
bool player_on_pad(const LauncherModel* m) {
    const int p = player_of(m->config_player);
    return m->settings.source[p] == 2 && m->settings.pad_guid[p][0];
}

const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
// Eighteen names, matching the 0 to 17 range that launcher_model_begin_hk_capture accepts.
const char* const kHotkeyNames[18] = {"Fullscreen",       "Reset",         "Pause",         "Pause (dimmed)",
                                      "Fast-forward",     "Window bigger", "Window smaller", "Volume up",
                                      "Volume down",      "FPS readout",   "Toggle renderer", "Solar level up",
                                      "Solar level down", "Resume live solar", "Rewind",    "Save states menu",
                                      "Open launcher",    "Fast-forward toggle"};
const char* const kViewNames[8] = {"Dashboard", "Settings", "Controller", "Netplay", "Mods", "Assist Tools", "Credits", "Lobby"};

}  // namespace

extern "C" {

// Maps each map-all step to a button index; every index from 0 to 23 occurs once. Step 4, for
// instance, asks for button 16.
const int kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

// Type 0 is no source, 1 the keyboard and 2 a gamepad; other values are clamped. Leaving the
// gamepad forgets its pad, unlike launcher_model_cycle_player_src.
void launcher_model_set_source(LauncherModel* m, int player, int type, int pad, const char* name, const char* guid) {
    if (!m) return;
    const int p = player_of(player);
    type = clampi(type, 0, 2);
    m->settings.source[p] = type;
    if (type == 2) {
        m->pad_index[p] = pad;
        m->settings.pad_slot[p] = pad + 1;
        // Without a name "Gamepad" is stored, which launcher_model_player_src_label treats as no
        // real name.
        copy_str(m->pad_name[p], sizeof m->pad_name[p], name ? name : "Gamepad");
        copy_str(m->settings.pad_guid[p], sizeof m->settings.pad_guid[p], guid);
    } else {
        clear_pad(m, p);
    }
    // A change of source also resets the pad mode, replacing an earlier choice.
    default_pad_mode(m, p, type);
}

void launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (!m) return;
    const int p = player_of(player);
    // Clamping before the step keeps a stray value in the cycle: 7 counts as 2 and moves on to 0.
    // The pad's name and GUID are kept, so cycling back finds them again.
    const int type = (clampi(m->settings.source[p], 0, 2) + 1) % 3;
    m->settings.source[p] = type;
    default_pad_mode(m, p, type);
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    if (!m || !pad_modes_on(m)) return;
    // Only entries 0 and 1 are addressed here; any player above 0 uses entry 1.
    const int p = player <= 0 ? 0 : 1;
    if (has_pad_kinds(m)) {
        // Only an id from the profile's list is accepted; an unknown one leaves the mode as it
        // was.
        for (int k = 0; k < m->profile->pad_kind_count; ++k)
            if (m->profile->pad_kinds[k].id == mode) m->settings.pad_mode[p] = mode;
        return;
    }
    // A keyboard player can only take mode 2, and a request for another mode is ignored.
    if (m->settings.source[p] == 1) {
        if (mode == 2) m->settings.pad_mode[p] = 2;
        return;
    }
    m->settings.pad_mode[p] = clampi(mode, 1, 2);
}

// The chosen pad kind's own button count overrides the profile's. store_captured checks against
// this result, so a button the current pad lacks receives no binding.
int launcher_model_active_button_count(const LauncherModel* m, int player) {
    if (!m) return 12;
    int n = m->profile ? m->profile->button_count : 12;
    if (has_pad_kinds(m)) {
        const int mode = m->settings.pad_mode[player <= 0 ? 0 : 1];
        for (int k = 0; k < m->profile->pad_kind_count; ++k)
            if (m->profile->pad_kinds[k].id == mode) n = m->profile->pad_kinds[k].button_count;
    }
    return clampi(n, 0, LAUNCHER_MAX_BUTTONS);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int d) {
    // The sum is clamped, not the step: 95 plus 10 gives 100.
    if (m) m->settings.deadzone[player_of(player)] = clampi(m->settings.deadzone[player_of(player)] + d, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int v) {
    if (m) m->settings.deadzone[player_of(player)] = clampi(v, 0, 100);
}

void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (!m || !m->info || !m->info->mouse_supported) return;
    // The mouse belongs to player 0 on the keyboard, so that player is moved there and loses any
    // pad, even when on is 0.
    m->settings.source[0] = 1;
    clear_pad(m, 0);
    default_pad_mode(m, 0, 1);
    m->settings.mouse_source = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float v) {
    if (m) m->settings.mouse_sensitivity = v < 0.01f ? 0.01f : v > 0.5f ? 0.5f : v;
}

int launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.mouse_invert_x = m->settings.mouse_invert_x ? 0 : 1;
}

int launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (!m) return 0;
    return m->settings.mouse_invert_y = m->settings.mouse_invert_y ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int i, int button) {
    // Every negative button is stored as -1, which leaves one value for no binding.
    if (m && i >= 0 && i < 3) m->settings.mouse_binds[i] = button < 0 ? -1 : button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float v) {
    if (m && m->info && m->info->gyro_supported) m->settings.gyro_sensitivity = v < 0.25f ? 0.25f : v > 4 ? 4 : v;
}

// Switching the skip off takes effect at once, while switching it on only raises a question;
// launcher_model_skip_confirm then sets the option and launcher_model_skip_cancel drops the
// request.
void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    if (m->settings.skip_launcher) m->settings.skip_launcher = 0;
    else m->skip_confirm_pending = 1;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_confirm_pending = 0;
}

const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
    if (!m) return "None";
    const int p = player_of(player);
    switch (clampi(m->settings.source[p], 0, 2)) {
    case 1:
        if (player <= 0 && m->info && m->info->mouse_supported)
            return m->settings.mouse_source ? "Keyboard + Mouse" : "Keyboard";
        return "Keyboard";
    case 2:
        // The generic "Gamepad" is passed over in favour of the GUID, which tells pads apart
        // better.
        if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
        if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
        return "Gamepad";
    default:
        return "None";
    }
}

void launcher_model_begin_capture(LauncherModel* m, int i) { launcher_model_begin_capture_slot(m, i, 0); }

void launcher_model_begin_capture_slot(LauncherModel* m, int i, int slot) {
    if (m && i >= 0 && i < button_limit(m)) start_capture(m, i, slot, false);
}

// A valid index starts a new pad capture. An index out of range switches a running capture to the
// pad and keeps its target button.
void launcher_model_begin_pad_capture(LauncherModel* m, int i) {
    if (!m) return;
    if (i >= 0 && i < button_limit(m)) start_capture(m, i, 0, true);
    else if (m->capturing) m->capture_pad = 1;
}

// Starts with button 0, the first entry of kPsxGamepadBindOrder, and does not wait for a release
// because nothing has been bound yet.
void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !is_psx(m)) return;
    m->map_all = 1;
    m->capture_wait_release = 0;
    m->map_all_step = 0;
    if (button_limit(m) > 0) start_capture(m, 0, 0, player_on_pad(m));
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all) return;
    // before is the step just finished. After step 23, the last of 24, the whole run is cleared;
    // after step 3 the next is step 4.
    const int before = m->map_all_step++;
    if (before >= 23) {
        m->map_all = m->capture_wait_release = m->capturing = m->capture_pad = 0;
        m->map_all_step = 0;
        return;
    }
    const int button = kPsxGamepadBindOrder[m->map_all_step];
    // The device is looked up again at each step, so a source changed midway takes effect from the
    // next button.
    const bool pad = player_on_pad(m);
    // The input just bound is probably still held: wait for the pad to rest first.
    m->capture_wait_release = pad ? 1 : 0;
    if (button < button_limit(m)) start_capture(m, button, 0, pad);
    else if (pad && m->capturing) m->capture_pad = 1;
}

void launcher_model_begin_assist_capture(LauncherModel* m, int i, int pad) {
    if (!m || i < 0 || i >= m->shortcut_count) return;
    m->capturing = 1;
    // This flag sends the captured code to the shortcut arrays instead of the player's bindings.
    m->assist_capture = 1;
    m->hk_capture = 0;
    m->capture_pad = pad ? 1 : 0;
    m->capture_index = i;
    m->capture_slot = 0;
}

// Writes the code to the current target after checking the index again, as the counts may have
// changed since the capture began. It does not end the capture: capturing stays set until another
// call clears it.
static void store_captured(LauncherModel* m, int code, bool pad) {
    if (m->assist_capture) {
        if (m->capture_index >= 0 && m->capture_index < m->shortcut_count)
            (pad ? m->settings.shortcut_pads : m->settings.shortcut_keys)[m->capture_index] = code;
        return;
    }
    const int p = player_of(m->config_player);
    if (m->capture_index >= 0 && m->capture_index < launcher_model_active_button_count(m, m->config_player))
        (pad ? m->settings.pad_binds : m->settings.key_binds)[p][m->capture_index] = code;
}

void launcher_model_set_captured_key(LauncherModel* m, int code) {
    // Keys are dropped while a pad button is awaited, and launcher_model_set_captured_pad does the
    // reverse, so a code cannot land in the other device's array.
    if (m && m->capturing && !m->capture_pad) store_captured(m, code, false);
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
    if (m && m->capturing && m->capture_pad) store_captured(m, code, true);
}

// Ordinary shortcuts store the button plus one, leaving 0 for none. The direct shortcut stores a
// bit mask plus 1000: button 3 gives 1008 there and 4 elsewhere.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* m, int i, int button) {
    if (button < 0 || button > 31) return 0;
    if (m && i == m->shortcut_direct_index) return int((1u << button) + 1000u);
    return button + 1;
}

void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    // Also abandons a map-all run, but hotkey and camera captures have cancel calls of their own.
    m->capturing = m->capture_pad = m->assist_capture = m->map_all = m->capture_wait_release = 0;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int h) {
    if (!m || h < 0 || h > 17) return;
    // Clearing capturing makes the captured-key and captured-pad setters ignore input meant for
    // the hotkey.
    m->capturing = 0;
    m->camera_capture = 0;
    m->hk_capture = 1;
    m->hk_index = h;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hk_capture = 0;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int c) {
    if (!m || c < 0 || c > 11) return;
    // Button and hotkey captures end here, so the camera capture is the only one left waiting.
    m->capturing = m->capture_pad = m->hk_capture = 0;
    m->camera_capture = 1;
    m->camera_index = c;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capture = 0;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    // Without loaded defaults there is nothing valid to copy, so the bindings stay as they are.
    if (!m || !m->info || !m->info->shortcuts_offered || !m->has_defaults) return;
    const int p = player_of(player);
    std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
    std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m) return;
    // The size comes from the destination, so the default arrays must be at least as large as
    // those in the settings.
    std::memcpy(m->settings.shortcut_keys, m->shortcut_key_defaults, sizeof m->settings.shortcut_keys);
    std::memcpy(m->settings.shortcut_pads, m->shortcut_pad_defaults, sizeof m->settings.shortcut_pads);
}

const char* launcher_button_name(int i) { return i >= 0 && i < 12 ? kButtonNames[i] : "?"; }
const char* launcher_hotkey_name(int i) { return i >= 0 && i < 18 ? kHotkeyNames[i] : "?"; }
const char* launcher_view_name(int i) { return i >= 0 && i < 8 ? kViewNames[i] : "?"; }

// Returns null for an empty or unknown code, so callers must be ready to have no text.
// guest_unconnected only chooses between the two relay_unavailable messages.
const char* launcher_model_relay_error_text(const char* code, int guest_unconnected) {
    if (!code || !code[0]) return nullptr;
    if (!std::strcmp(code, "ice_not_connected"))
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
    if (!std::strcmp(code, "host_relay_unproven"))
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (!std::strcmp(code, "host_relay_spectators"))
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (!std::strcmp(code, "relay_unavailable"))
        return guest_unconnected ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                                   "seat to show connected and remove any spectators."
                                 : "Couldn't start through the host. A guest can't reach your port, or no public endpoint "
                                   "was found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}

int lps_streq_ci(const char* a, const char* b) {
    if (!a || !b) return 0;
    for (; *a && *b; ++a, ++b) {
        // Only A to Z are folded, by adding 32, so the result does not depend on the locale.
        const char x = *a >= 'A' && *a <= 'Z' ? char(*a + 32) : *a;
        const char y = *b >= 'A' && *b <= 'Z' ? char(*b + 32) : *b;
        if (x != y) return 0;
    }
    // The loop stops at the shorter string's end; both must end there, so "psx" and "psx2" differ.
    return *a == *b;
}

}  // extern "C"
