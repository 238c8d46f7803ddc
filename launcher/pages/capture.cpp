/*
 * Waits for a key, mouse button or pad input and stores it as a button binding, a shortcut or a
 * hotkey. All state is in g_capture: a begin call replaces it, and finish ends the capture or
 * moves to the next button when map_all is set. capture_route handles Escape and Backspace before
 * anything else, then passes ordinary captures to route_pad or route_keys. capture_poll
 * complements the events by reading the pad's state directly.
 */
#include "launcher/pages/capture.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

#include "launcher/bindings/launcher_binds.h"
#include "launcher/bindings/psx_binds.h"
#include "launcher/pages/launcher_pages.h"
#include "launcher/pages/page_texts.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/platform/launcher_script.h"

LauncherCapture g_capture;

namespace {

constexpr int kDpadUp = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11; down, left and right follow
constexpr int kDpadRight = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;

bool psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->key, "psx") == 0; }
int key_slots(const LauncherModel* m) { return psx(m) ? 2 : 1; }
const char* keybinds_path(const LauncherModel* m) {
    return m->info && m->info->keybinds_path && m->info->keybinds_path[0] ? m->info->keybinds_path : nullptr;
}

// Clamps the configured player so that the result can index the per-player arrays.
int player(const LauncherModel* m) {
    return m->config_player < 0 ? 0 : m->config_player >= LAUNCHER_MAX_PLAYERS ? LAUNCHER_MAX_PLAYERS - 1 : m->config_player;
}

// Profiles with two key slots pass the key to the bindings file at once. The settings array has
// room for slot 0 only, so a slot 1 key is kept by that call alone.
void set_key(LauncherModel* m, int index, int slot, uint32_t code) {
    const int p = player(m);
    if (index < 0 || index >= LAUNCHER_MAX_BUTTONS) return;
    if (key_slots(m) >= 2 && keybinds_path(m)) tui_psx_binds_set_slot(keybinds_path(m), p, index, slot, code);
    if (slot == 0) m->settings.key_binds[p][index] = int32_t(code);
}

// kind 1 a button, 2 an axis direction, 0 unbinds.
void set_pad(LauncherModel* m, int index, int kind, int number, int direction) {
    if (index < 0 || index >= LAUNCHER_MAX_BUTTONS) return;
    // Zero means unbound, so buttons are stored one higher: button 0 becomes 1. Axes start at 100
    // with two codes each, so axis 1 gives 102 for negative and 103 for positive.
    m->settings.pad_binds[player(m)][index] =
        kind == 1 ? number + 1 : kind == 2 ? 100 + 2 * number + (direction > 0 ? 1 : 0) : 0;
}

void set_shortcut_key(LauncherModel* m, int code) {
    if (g_capture.index >= 0 && g_capture.index < LAUNCHER_MAX_SHORTCUTS) m->settings.shortcut_keys[g_capture.index] = code;
}
void set_shortcut_pad(LauncherModel* m, int code) {
    if (g_capture.index >= 0 && g_capture.index < LAUNCHER_MAX_SHORTCUTS) m->settings.shortcut_pads[g_capture.index] = code;
}

// Ends the capture, or in map_all mode steps on while both the profile and the binding array have
// a next button.
void finish(LauncherModel* m) {
    if (g_capture.map_all && !g_capture.assist && m->profile && g_capture.index + 1 < m->profile->button_count &&
        g_capture.index + 1 < LAUNCHER_MAX_BUTTONS) {
        ++g_capture.index;
        // The input just stored may still be held, and without this wait it could bind the next
        // button too.
        g_capture.wait_release = g_capture.capture_pad;
        return;
    }
    g_capture.capturing = g_capture.map_all = g_capture.assist = g_capture.wait_release = false;
}

void route_pad(LauncherModel* m, const SDL_Event& e) {
    const bool axis = e.type == SDL_CONTROLLERAXISMOTION;
    const bool down = e.type == SDL_CONTROLLERBUTTONDOWN, up = e.type == SDL_CONTROLLERBUTTONUP;
    if (!axis && !down && !up) return;
    const uint32_t from = axis ? uint32_t(e.caxis.which) : uint32_t(e.cbutton.which);
    // Shortcuts are handled before the test for the player's own pad, so they accept input from
    // any pad.
    if (g_capture.assist) {
        if (axis && (e.caxis.value >= 20000 || e.caxis.value <= -20000)) {
            set_shortcut_pad(m, 100 + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0));
            g_capture.capturing = g_capture.assist = false;
        } else if (down) {
            uint32_t mask = launcher_input_gamepad_button_mask(from);
            // The pressed button is added by hand so that it counts even if the polled mask does
            // not contain it.
            if (e.cbutton.button < 32) mask |= 1u << e.cbutton.button;
            // Two or more held buttons are stored as 1000 plus their mask: buttons 0 and 4 give
            // 1000 + 17 = 1017. A single button is its number plus one, so the ranges stay apart.
            if (__builtin_popcount(mask) >= 2) set_shortcut_pad(m, int(1000 + mask));
            else if (std::strcmp(settings_pad_button_label(e.cbutton.button), "select") == 0) return;  // never alone
            else set_shortcut_pad(m, e.cbutton.button + 1);
            g_capture.capturing = g_capture.assist = false;
        }
        return;
    }
    uint32_t mine = 0;
    const bool known = capture_player_pad(m, &mine);
    const bool strict = psx(m) || (m->profile && std::strcmp(m->profile->key, "n64") == 0);
    // When the player's pad is found, other pads are ignored. When it is not, the psx and n64
    // profiles take nothing, while the rest accept whichever pad sent the event.
    if (known ? from != mine : strict) return;
    if (g_capture.wait_release) {
        if (launcher_input_gamepad_at_rest(from)) g_capture.wait_release = false;
        return;
    }
    const int i = g_capture.index;
    if (axis) {
        // Stick drift and light touches below 20000, out of an axis range of about 32767, do not
        // bind.
        if (e.caxis.value > -20000 && e.caxis.value < 20000) return;
        if (psx(m) && e.caxis.axis <= 3 && (i < 16 || i > 23)) return;  // sticks bind only the stick directions
        set_pad(m, i, 2, e.caxis.axis, e.caxis.value >= 0 ? 1 : -1);
        finish(m);
    } else if (down) {
        const int b = e.cbutton.button;
        const bool dpad = b >= kDpadUp && b <= kDpadRight;
        // Indexes 0 to 3 take only their own D-pad button, so index 1 accepts button 12 alone; the
        // other indexes refuse the D-pad.
        if (psx(m) && (i <= 3 ? b != i + kDpadUp : dpad)) return;
        set_pad(m, i, 1, b, 0);
        finish(m);
    }
}

void route_keys(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (key_slots(m) >= 2 && g_capture.mouse && e.button.button >= 1 && e.button.button <= 5) {
            // SDL scancodes stay below 0x200, so mouse button 3, stored as 0x203, cannot be
            // mistaken for a key.
            set_key(m, g_capture.index, g_capture.slot, 0x200u | e.button.button);
            finish(m);
        }
        return;
    }
    // Auto-repeat is ignored in map_all mode, where one held key would otherwise fill button after
    // button.
    if (e.type != SDL_KEYDOWN || (e.key.repeat && g_capture.map_all)) return;
    const int s = e.key.keysym.scancode;
    if (g_capture.assist) {
        set_shortcut_key(m, s);
        g_capture.capturing = g_capture.assist = false;
        return;
    }
    set_key(m, g_capture.index, key_slots(m) >= 2 ? g_capture.slot : 0, uint32_t(s));
    finish(m);
}

}  // namespace

bool capture_running() { return g_capture.capturing || g_capture.hk || g_capture.camera; }

void capture_begin(LauncherModel* m, int index, int slot, bool pad) {
    if (!m) return;
    g_capture = LauncherCapture{};
    g_capture.capturing = true;
    g_capture.capture_pad = pad;
    g_capture.wait_release = pad;
    g_capture.mouse = true;
    g_capture.index = index;
    g_capture.slot = slot;
}

void capture_begin_assist(LauncherModel* m, int shortcut, bool pad) {
    capture_begin(m, shortcut, 0, pad);
    // These flags must be set after capture_begin, which resets the whole state.
    g_capture.assist = true;
    g_capture.wait_release = false;
}

void capture_cancel_all() { g_capture = LauncherCapture{}; }

// Sets id only when it returns true. The player's source must be 2 and a GUID must be stored; if
// two entries in g_pads share that GUID, the first is used.
bool capture_player_pad(const LauncherModel* m, uint32_t* id) {
    const int p = player(m);
    if (m->settings.source[p] != 2 || !m->settings.pad_guid[p][0]) return false;
    for (int i = 0; i < g_pad_count; ++i)
        if (g_pads[i].guid[0] && std::strcmp(g_pads[i].guid, m->settings.pad_guid[p]) == 0) {
            *id = g_pads[i].instance_id;
            return true;
        }
    return false;
}

void capture_route(LauncherModel* m, const SDL_Event& e) {
    if (!m) return;
    const bool key_down = e.type == SDL_KEYDOWN;
    // Escape is tested first, so it cancels a capture and cannot itself be bound.
    if (key_down && e.key.keysym.sym == SDLK_ESCAPE) {
        capture_cancel_all();
        return;
    }
    // Backspace clears the entry instead of being bound, and a map_all run then moves on to the
    // next button.
    if (key_down && e.key.keysym.sym == SDLK_BACKSPACE && !e.key.repeat) {
        if (g_capture.hk) {
            launcher_binds_set_hotkey(m, g_capture.hk_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
            capture_cancel_all();
        } else if (g_capture.camera) {
            capture_cancel_all();
        } else if (g_capture.capturing) {
            if (g_capture.capture_pad) {
                if (g_capture.assist) set_shortcut_pad(m, 0);
                else set_pad(m, g_capture.index, 0, 0, 0);
            } else if (g_capture.assist) {
                set_shortcut_key(m, 0);
            } else {
                set_key(m, g_capture.index, key_slots(m) >= 2 ? g_capture.slot : 0, 0);
            }
            if (g_capture.assist) g_capture.capturing = g_capture.assist = false;
            else finish(m);
        }
        return;
    }
    if (g_capture.hk) {
        // A key with its modifiers, by key code (not scancode): the runtime's key map matches so.
        const int sc = e.key.keysym.scancode;
        // A modifier on its own does not end the capture; it arrives in keysym.mod with the key
        // pressed after it.
        if (key_down && !(sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI)) {
            launcher_binds_set_hotkey(m, g_capture.hk_index, int(e.key.keysym.sym), int(e.key.keysym.mod));
            launcher_model_cancel_hk_capture(m);
            capture_cancel_all();
        }
        return;
    }
    if (g_capture.camera) {
        if (key_down) capture_cancel_all();  // camera bindings are not kept by this host
        return;
    }
    if (!g_capture.capturing) return;
    if (g_capture.capture_pad) route_pad(m, e);
    else route_keys(m, e);
}

// Ends the wait for release without needing a pad event, and for the psx profile binds a D-pad
// direction that is already down.
void capture_poll(LauncherModel* m) {
    if (!m || !g_capture.capturing || !g_capture.capture_pad || g_capture.assist) return;
    uint32_t id = 0;
    if (!capture_player_pad(m, &id)) return;
    if (g_capture.wait_release) {
        if (launcher_input_gamepad_at_rest(id)) g_capture.wait_release = false;
        return;
    }
    const int i = g_capture.index;
    // The bit tested is the one D-pad button this index may take: index 2 looks at bit 13, which
    // is left.
    if (i >= 0 && i <= 3 && psx(m) && (launcher_input_gamepad_button_mask(id) >> (kDpadUp + i) & 1)) {
        set_pad(m, i, 1, kDpadUp + i, 0);
        finish(m);
    }
}

// The script driver's capture steps ("capbtn:", "caphk:").
void launcher_script_begin_capture(LauncherModel* m, int hotkey, int index) {
    if (!m) return;
    if (hotkey) {
        if (index < 0 || index >= 18) return;
        launcher_model_begin_hk_capture(m, index);
        capture_cancel_all();
        g_capture.hk = true;
        g_capture.hk_index = index;
        return;
    }
    // Without a profile the limit is 12; in either case it is capped by the size of the binding
    // arrays.
    const int limit = std::min(m->profile ? m->profile->button_count : 12, int(LAUNCHER_MAX_BUTTONS));
    if (index < 0 || index >= limit) return;
    launcher_model_begin_capture(m, index);
    capture_begin(m, index, 0, false);
}
