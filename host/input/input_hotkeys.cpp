// Gamepad hotkeys and their claimed buttons, the input guard after a state load, the plain-word
// override of port 0 and the environment's held pads.
#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "host/input/input_keybinds.h"
#include "host/input/input_mod_hooks.h"
#include "host/input/input_sampling.h"

extern "C" {
int psx_rewind_title_blocked(void) __attribute__((weak));
extern int32_t g_rewind_enabled __attribute__((weak));
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int type)
    __attribute__((weak));
}

namespace {

constexpr int kBackButton = 4;
constexpr int kAxisThreshold = 16000;
constexpr uint32_t kGuardMinMs = 90, kGuardMaxMs = 700;

uint32_t default_ticks() { return SDL_GetTicks(); }
uint32_t (*s_ticks)(void) = default_ticks;

struct HeldPads {
    bool read = false;
    int count = 0;
    unsigned values[2] = {0xFFFF, 0xFFFF};
};
HeldPads s_hold;

SDL_GameController* p1_pad() { return QuenvarV4::g_players[0].gamepad; }

bool button_down(SDL_GameController* pad, int b) {
    return SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)b) != 0;
}

bool shortcut_direct(int shortcut) {
    if (!(g_direct_shortcut_allowed & (1u << shortcut))) return false;
    if (shortcut != 0) return true;
    const bool enabled = &g_rewind_enabled ? g_rewind_enabled != 0 : false;
    return enabled && !(psx_rewind_title_blocked && psx_rewind_title_blocked());
}

int32_t binding_of(int shortcut) {
    switch (shortcut) {
        case 0: return g_hotkey_pad_rewind;
        case 1: return g_hotkey_pad_save_state_menu;
        case 2: return g_hotkey_pad_fast_forward;
        case 3: return g_hotkey_pad_fast_forward_toggle;
    }
    return 0;
}

bool anything_held() {
    const uint8_t* keys = QuenvarV4::input_keyboard_state();
    if (keys) {
        for (int sc : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE, SDL_SCANCODE_L})
            if (keys[sc]) return true;
        if (psx_keybinds_pad_word(keys, 1) != 0xFFFF) return true;
    }
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return false;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!pad) continue;
        for (int b = 0; b < QuenvarV4::kGamepadButtons; ++b)
            if (button_down(pad, b)) return true;
    }
    return false;
}

}  // namespace

namespace QuenvarV4 {
void input_set_tick_source(uint32_t (*ticks_ms)(void)) { s_ticks = ticks_ms ? ticks_ms : default_ticks; }
}  // namespace QuenvarV4

extern "C" {

int32_t g_hotkey_pad_rewind = 1272;
int32_t g_hotkey_pad_save_state_menu = 2040;
int32_t g_hotkey_pad_fast_forward = 1528;
int32_t g_hotkey_pad_fast_forward_toggle = 0;
uint32_t g_direct_shortcut_allowed = 0;
int32_t g_title_direct_shortcut = -1;
int32_t g_title_direct_button = -1;
uint32_t g_p1_claim_latched = 0;
uint32_t g_p1_claimed_buttons = 0;

int psx_mod_allow_direct_shortcut(uint32_t n) {
    if (n > 3) return 0;
    g_direct_shortcut_allowed |= 1u << n;
    return 1;
}

int hotkey_shortcut_down(int shortcut, int32_t binding) {
    SDL_GameController* pad = p1_pad();
    if (binding == 0 || !pad) return 0;
    const bool back = button_down(pad, kBackButton);
    if (binding >= 1 && binding <= 99) {
        const int b = binding - 1;
        return b < QuenvarV4::kGamepadButtons && back && button_down(pad, b);
    }
    if (binding >= 100 && binding <= 111) {
        const int axis = (binding - 100) / 2;
        const int v = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axis);
        const bool dir = (binding & 1) ? v > kAxisThreshold : v < -kAxisThreshold;
        return back && dir;
    }
    if (binding >= 1000) {
        const uint32_t mask = (uint32_t)(binding - 1000);
        if (mask == 0 || (mask >> QuenvarV4::kGamepadButtons) != 0) return 0;
        for (int b = 0; b < QuenvarV4::kGamepadButtons; ++b)
            if ((mask & (1u << b)) && !button_down(pad, b)) return 0;
        const bool single = (mask & (mask - 1)) == 0;
        if (single && !shortcut_direct(shortcut) && !back) return 0;
        return 1;
    }
    return 0;
}

int hotkey_shortcut_pressed(int shortcut, int32_t binding, int32_t* was_down) {
    const int down = hotkey_shortcut_down(shortcut, binding);
    const int edge = down && !*was_down;
    *was_down = down;
    return edge;
}

void update_p1_claimed_buttons(void) {
    uint32_t claim = 0;
    for (int s = 0; s < 4; ++s) {
        const int32_t b = binding_of(s);
        if (b < 1000 || !shortcut_direct(s)) continue;
        const uint32_t mask = (uint32_t)(b - 1000);
        if (mask != 0 && (mask & (mask - 1)) == 0 && (mask >> QuenvarV4::kGamepadButtons) == 0) claim |= mask;
    }
    uint32_t pressed = 0;
    if (SDL_GameController* pad = p1_pad())
        for (int b = 0; b < QuenvarV4::kGamepadButtons; ++b)
            if (button_down(pad, b)) pressed |= 1u << b;
    g_p1_claim_latched = (g_p1_claim_latched | claim) & pressed;
    g_p1_claimed_buttons = g_p1_claim_latched | claim;
}

void savestate_input_guard_arm(void) {
    const uint32_t now = s_ticks();
    g_savestate_input_guard_min_until = now + kGuardMinMs;
    g_savestate_input_guard_max_until = now + kGuardMaxMs;
    if (g_savestate_input_guard_max_until == 0) g_savestate_input_guard_max_until = 1;  // 0 means "off"
}

int savestate_input_guard_active(void) {
    if (g_savestate_input_guard_max_until == 0) return 0;
    const uint32_t now = s_ticks();
    const bool past_max = (int32_t)(now - g_savestate_input_guard_max_until) >= 0;
    const bool past_min = (int32_t)(now - g_savestate_input_guard_min_until) >= 0;
    if (!past_min && !past_max) return 1;
    if (past_max || !anything_held()) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return 0;
    }
    return 1;
}

void apply_input_override_to_sio(uint16_t word) {
    const QuenvarV4::PlayerInput& p = QuenvarV4::g_players[0];
    sio_set_pad_state_slot(0, word);
    int mode = (p.device_kind == QuenvarV4::kDeviceNone && dev_any_input_enabled()) ? 1 : p.mode;
    if (g_controller_policy) {
        PSXModControllerPolicyQuery q{48, 1, 0, mode == 2 ? 2u : 1u, mode == 2 ? 2u : 1u, 0,
                                      (word & 0xF0) != 0xF0 ? 1u : 0u, word, {128, 128, 128, 128}};
        const uint32_t r = g_controller_policy(&q);
        if (r == 1 || r == 2) mode = (int)r;
        else std::fprintf(stderr, "quenvar: mod controller policy returned invalid mode %u (player %u)\n", r, 1u);
    }
    uint8_t x = 0x80, y = 0x80;
    if (mode == 1) {
        x = !(word & 0x0020) ? 0xFF : !(word & 0x0080) ? 0x00 : 0x80;
        y = !(word & 0x0040) ? 0xFF : !(word & 0x0010) ? 0x00 : 0x80;
    }
    sio_set_pad_sticks(0, x, y, 128, 128);
    const int type = p.is_wheel ? 2 : mode == 1 ? 1 : 0;
    sio_request_pad_type(0, type);
    if (psx_selfcheck_note_pad) psx_selfcheck_note_pad(0, word, x, y, 128, 128, type);
}

void env_pad_hold_apply(void) {
    if (!s_hold.read) {
        s_hold.read = true;
        s_hold.values[0] = s_hold.values[1] = 0xFFFF;
        const char* v = std::getenv("PSX_HOLD_PADS");
        const int n = v ? std::sscanf(v, "%x,%x", &s_hold.values[0], &s_hold.values[1]) : 0;
        s_hold.count = n > 0 ? n : 0;
        if (s_hold.count > 0) std::printf("quenvar: PSX_HOLD_PADS %d port(s)\n", s_hold.count);
    }
    if (s_hold.count < 1) return;
    sio_set_pad_state_slot(0, (uint16_t)s_hold.values[0]);
    if (s_hold.count >= 2) {
        sio_set_pad_connected(1, 1);
        sio_set_pad_state_slot(1, (uint16_t)s_hold.values[1]);
    }
}

}  // extern "C"

namespace QuenvarV4 {
void env_pad_hold_forget() { s_hold = HeldPads{}; }
}  // namespace QuenvarV4
