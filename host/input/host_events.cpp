// Host events once per VBlank: the mouse layer and the host input sink see each event first; then the
// quit request, gamepad hot-plugging and the key-map hotkeys. Also the gamepad toggles and the
// fast-forward hold of the presenter.
#include "host/input/host_events.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom/cdrom.h"
#include "core/hooks/netplay_hooks.h"
#include "host/host_services.h"
#include "host/input/input_config.h"
#include "host/input/input_keybinds.h"
#include "host/input/input_keymap.h"
#include "host/input/input_sampling.h"
#include "host/input/local_mouse.h"
#include "host/input/savestate_hotkeys.h"
#include "host/present/pacing/frame_pacing.h"
#include "host/present/pacing/frame_report.h"
#include "host/present/pacing/latency_ring.h"
#include "host/present/osd/osd.h"
#include "host/present/presenter.h"
#include "host/present/presenter_diag.h"
#include "host/present/video_state.h"
#include "host/present/window.h"

extern "C" {
// Neighbours that may not be linked (referenced weakly).
void netplay_soft_exit(const char* reason) __attribute__((weak));
void psx_crash_trace_set_exit_origin(const char* origin) __attribute__((weak));
void shutdown_runtime(void) __attribute__((weak));
void debug_force_cd_reinsert(void) __attribute__((weak));
}

namespace {

constexpr int kDefaultSpeed = 4;
constexpr int kUncapped = -1;
constexpr int kNotRead = -2;

int32_t s_speed = kNotRead;
bool s_turbo_was_down = false;
int32_t s_turbo_skip = 0;
int32_t s_ff_toggle_was_down = 0;

void reinsert_cd() {
    std::printf("[DEBUG] Forzando reinserción de CD...\n");
    if (debug_force_cd_reinsert) debug_force_cd_reinsert();
    host_osd_push("CD reinsert", 1500);
}

void toggle_fullscreen() {
    const int mode = s_window_fullscreen.mode != 0 ? 0 : (g_fullscreen != 0 ? g_fullscreen : 1);
    if (psx_window_fullscreen_set(sdl_window, &s_window_fullscreen, mode) != 0)
        host_osd_push("Fullscreen change failed", 1500);
    else
        host_osd_push(mode == 0 ? "Windowed" : "Fullscreen", 1500);
}

bool is_ctrl_c(const SDL_KeyboardEvent& k) { return k.keysym.sym == SDLK_c && (k.keysym.mod & KMOD_CTRL); }

// A key press, first match wins among the non-repeating actions; volume steps repeat.
bool handle_key_down(const SDL_KeyboardEvent& k) {
    if (k.keysym.scancode == SDL_SCANCODE_ESCAPE && psx_netplay_active()) {
        if (netplay_soft_exit) netplay_soft_exit("netplay_escape");
        return false;
    }
    const int32_t key = k.keysym.sym, sc = k.keysym.scancode;
    const uint32_t mod = k.keysym.mod;
    auto match = [&](int action) { return host_keymap_match_event(action, key, sc, mod) != 0; };
    if (!k.repeat) {
        if (QuenvarV4::host_savestate_key_down(k)) {
            // rewind or the save-state menu
        } else if (is_ctrl_c(k)) {
            reinsert_cd();
        } else if (match(HOST_KEY_TURBO_TOGGLE)) {
            fast_forward_toggle_flip();
        } else if (match(HOST_KEY_CAPTURE_MARK)) {
            host_osd_push("Capture mark needs a debug-tools build", 2000);
        } else if (match(HOST_KEY_DISPLAY_PERF)) {
            fps_telemetry_toggle();
        } else if (match(HOST_KEY_SCANLINES)) {
            float strength = g_video_scanline_strength;
            const int on = psx_video_get_scanlines(&strength);
            psx_video_set_scanlines(!on, strength);
            char text[32];
            std::snprintf(text, sizeof text, "Scanlines %s", !on ? "on" : "off");
            host_osd_push(text, 1200);
        }
    } else if (is_ctrl_c(k)) {
        reinsert_cd();
    }
    if (match(HOST_KEY_VOLUME_UP)) host_volume_adjust(5);
    if (match(HOST_KEY_VOLUME_DOWN)) host_volume_adjust(-5);
    if (!k.repeat && match(HOST_KEY_FULLSCREEN)) toggle_fullscreen();
    return true;
}

void show_speed(const char* suffix) {
    char text[48];
    const int s = manual_fast_forward_multiplier();
    if (s == kUncapped) std::snprintf(text, sizeof text, "Fast forward: max%s", suffix);
    else std::snprintf(text, sizeof text, "Fast forward: %dx%s", s, suffix);
    host_osd_push(text, 900);
}

bool window_focused() {
    return !sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool turbo_key_held() {
    if (!window_focused()) return false;
    uint8_t keys[PSX_KEYBINDS_KEYS];
    const uint8_t* state = QuenvarV4::input_keyboard_state();
    if (!state) return false;
    psx_keybinds_host_keys(state, keys);
    return host_keymap_down(HOST_KEY_TURBO, keys, (uint32_t)SDL_GetModState()) != 0;
}

}  // namespace

namespace QuenvarV4 {
void host_events_reset_for_test() {
    s_speed = kNotRead;
    s_turbo_was_down = false;
    s_turbo_skip = 0;
    s_ff_toggle_was_down = 0;
    g_manual_turbo_latched = 0;
}
}  // namespace QuenvarV4

extern "C" {

int32_t g_manual_turbo_latched = 0;

int drain_host_events(void) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (psx_local_mouse_event(&ev) || psx_host_input_sink_dispatch(&ev)) continue;
        switch (ev.type) {
            case SDL_QUIT:
                if (psx_netplay_active()) {
                    if (netplay_soft_exit) netplay_soft_exit("sdl_window_close");
                    return 0;
                }
                if (psx_crash_trace_set_exit_origin) psx_crash_trace_set_exit_origin("sdl_window_close");
                if (shutdown_runtime) shutdown_runtime();
                std::exit(0);
            case SDL_CONTROLLERDEVICEADDED:
                refresh_player_devices();
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                if (ev.cdevice.which == QuenvarV4::g_players[0].instance_id) {
                    close_player(0);
                    refresh_player_devices();
                }
                break;
            case SDL_KEYDOWN: {
                const bool modal = QuenvarV4::host_savestate_modal_open();
                if (!handle_key_down(ev.key)) return 0;
                // The key opened the save-state menu or rewind: the keys queued behind it (a slow
                // frame gathers several) are that loop's, which runs right after this drain.
                if (!modal && QuenvarV4::host_savestate_modal_open()) return 1;
                break;
            }
            default:
                break;
        }
    }
    return 1;
}

int32_t manual_fast_forward_multiplier(void) {
    if (s_speed == kNotRead) {
        const char* v = std::getenv("PSX_FAST_FORWARD_SPEED");
        if (!v || !v[0]) {
            s_speed = kDefaultSpeed;
        } else if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) {
            s_speed = kUncapped;
        } else {
            const int n = std::atoi(v);
            s_speed = (n >= 2 && n <= 16) ? n : kDefaultSpeed;
        }
    }
    return s_speed;
}

void fast_forward_toggle_flip(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    if (!g_manual_turbo_latched) host_osd_push("Fast forward: off", 900);
    else show_speed(" (locked)");
}

void host_gamepad_toggles(void) {
    if (hotkey_shortcut_pressed(3, g_hotkey_pad_fast_forward_toggle, &s_ff_toggle_was_down)) fast_forward_toggle_flip();
}

int host_fast_forward_step(void) {
    const bool active = turbo_key_held() || g_manual_turbo_latched || hotkey_shortcut_down(2, g_hotkey_pad_fast_forward);
    if (!active) {
        s_turbo_skip = 0;
        s_turbo_was_down = false;
        return FAST_FORWARD_OFF;
    }
    const int speed = manual_fast_forward_multiplier();
    s_presentation_fast_forward = 1;
    const int mask = (speed >= 2 && speed <= 4) ? 1 : 3;
    if (!s_turbo_was_down && !g_manual_turbo_latched) show_speed("");
    s_turbo_was_down = true;
    if (speed >= 2 && g_frame_period_ms > 0) {
        const uint64_t t0 = frame_pacer_counter();
        frame_pacer_wait(&s_frame_pacer, g_frame_period_ms / speed);
        runtime_perf_add_pacer(frame_pacer_counter() - t0);
        latency_ring_mark(1);
    }
    s_turbo_skip = (s_turbo_skip + 1) & mask;
    return s_turbo_skip != 0 ? FAST_FORWARD_SKIP : FAST_FORWARD_PRESENT;
}

}  // extern "C"
