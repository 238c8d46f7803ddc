// Player 1's gamepad, the local pad view and the per-VBlank sampling into SIO port 0.
#include "host/input/input_sampling.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/hooks/netplay_hooks.h"
#include "host/host_services.h"
#include "host/input/input_keybinds.h"
#include "host/input/input_mod_hooks.h"

extern "C" {
// Neighbours that may not be built (referenced weakly).
void psx_local_mouse_reset(void) __attribute__((weak));
// Weak references resolve to a null address when the definition is not linked in, so each call
// below tests the symbol first.
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* rx, uint8_t* ry) __attribute__((weak));
void psx_selfcheck_note_pad(int port, uint16_t buttons, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry, int type)
    __attribute__((weak));
void psx_jogcon_ffb_close(void) __attribute__((weak));
}

namespace QuenvarV4 {

namespace {

const uint8_t* (*s_keyboard_source)(void) = nullptr;
int s_dev_any = -1;  // -1 not read yet

const uint8_t* keyboard_state() { return input_keyboard_state(); }

// A player deadzone of zero or less means "not set" and falls back to the global
// controller_deadzone.
int32_t effective_deadzone(int32_t dz) { return dz > 0 ? dz : controller_deadzone; }

void mouse_reset() {
    if (psx_local_mouse_reset) psx_local_mouse_reset();
}

// The `withheld` mask acts on button sources alone, and the index test keeps the shift inside 32
// bits. An axis must go strictly past the deadzone: with dz 8000, 8000 is idle and 8001 is active.
bool source_active(SDL_GameController* pad, const PadSource& s, int32_t dz, uint32_t withheld) {
    if (s.kind == kSourceButton) {
        if (s.index < 32 && (withheld & (1u << s.index))) return false;
        return SDL_GameControllerGetButton(pad, (SDL_GameControllerButton)s.index) != 0;
    }
    const int v = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)s.index);
    return s.kind == kSourceAxisPositive ? v > dz : v < -dz;
}

bool entry_active(SDL_GameController* pad, const PsxButtonMap& e, int32_t dz) {
    for (const PadSource& s : e.sources)
        if (source_active(pad, s, dz, 0)) return true;
    return false;
}

// An emulated stick from four map entries (up, down, left, right): right and down win.
void emulated_stick(SDL_GameController* pad, const ControllerMap& map, int first, int32_t dz, uint8_t* x, uint8_t* y) {
    // Entries run up, down, left, right from `first`, so +2 and +3 drive x. Only full deflections
    // are written; with no active entry a byte keeps what the caller put there, which is why
    // pad_sticks_for presets 0x80.
    if (entry_active(pad, map[first + 2], dz)) *x = 0;
    if (entry_active(pad, map[first + 3], dz)) *x = 255;
    if (entry_active(pad, map[first], dz)) *y = 0;
    if (entry_active(pad, map[first + 1], dz)) *y = 255;
}

// True when the four entries still form an untouched stick: exactly one source each, on the
// expected axis and sign. For first 16 and axis_x 0 that is axis 1 negative, 1 positive, 0
// negative, 0 positive. One remapped or added source sends the whole stick through emulated_stick
// instead.
bool stick_is_analog(const ControllerMap& map, int first, int axis_x) {
    const PadSource want[4] = {{kSourceAxisNegative, axis_x + 1}, {kSourceAxisPositive, axis_x + 1},
                               {kSourceAxisNegative, axis_x}, {kSourceAxisPositive, axis_x}};
    for (int i = 0; i < 4; ++i)
        if (map[first + i].sources.size() != 1 || !(map[first + i].sources[0] == want[i])) return false;
    return true;
}

std::string guid_text(SDL_JoystickGUID g) {
    char buf[kGuidChars];
    SDL_JoystickGetGUIDString(g, buf, sizeof buf);
    return buf;
}

// Raw distance from the centre, in axis units. The doubles matter: at -32768 on both axes the
// squares add up to 2^31, which overflows a 32-bit int.
double stick_length(SDL_GameController* pad, int axis_x) {
    const double x = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)axis_x);
    const double y = SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)(axis_x + 1));
    return std::sqrt(x * x + y * y);
}

// Every connected gamepad, in SDL's order, opened as needed (SDL keeps one handle per device).
template <typename Fn>
void for_each_gamepad(Fn fn) {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        // An already open handle is looked up first because SDL counts a reference for each open;
        // opening on every pass would raise that count on every sample.
        SDL_GameController* pad = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(i));
        if (!pad) pad = SDL_GameControllerOpen(i);
        if (pad) fn(pad, guid_text(SDL_JoystickGetDeviceGUID(i)));
    }
}

// A device without a map of its own uses the shared controller_map.
const ControllerMap& map_for_guid(const std::string& guid) {
    const auto it = controller_maps_by_guid.find(guid);
    return it != controller_maps_by_guid.end() ? it->second : controller_map;
}

// Lets the installed policy choose analog (1) or digital (2) from the current input. Without a
// policy the mode passes through unchanged. The query carries the mode folded to 1 or 2, so a 0 is
// shown as 1, but an invalid answer is logged and the caller's unfolded mode is kept.
uint32_t resolve_policy_mode(int slot, uint32_t mode, const PlayerInput& p, uint16_t buttons, const uint8_t sticks[4]) {
    if (!g_controller_policy) return mode;
    PSXModControllerPolicyQuery q{};
    q.struct_size = sizeof q;
    q.player_number = (uint32_t)slot + 1;
    q.player_index = (uint32_t)slot;
    q.mode = q.mode_again = mode == 2 ? 2 : 1;
    q.buttons = buttons;
    for (int i = 0; i < 4; ++i) q.analog[i] = sticks[i];
    const bool any = slot == 0 && dev_any_input_enabled();
    // Movement is judged on axes 0 and 1 alone, by raw length and not by the mapped stick bytes,
    // so remapping the stick does not affect it.
    if (p.device_kind == kDeviceGamepad && p.gamepad && stick_length(p.gamepad, 0) > effective_deadzone(p.deadzone))
        q.stick_moved = 1;
    if (any && !q.stick_moved)
        for_each_gamepad([&](SDL_GameController* pad, const std::string&) {
            if (stick_length(pad, 0) > controller_deadzone) q.stick_moved = 1;
        });
    // Bits 4 to 7 of the active-low word are the d-pad: 0xFFEF & 0xF0 gives 0xE0, so a direction
    // is down. Stick axes are skipped, otherwise pushing a stick that doubles as the d-pad would
    // count as a d-pad press.
    if (p.gamepad && (controller_pad_buttons(controller_map_for(p), p.gamepad, true, p.deadzone, 0) & 0xF0) != 0xF0)
        q.dpad_pressed = 1;
    if (any && !q.dpad_pressed)
        for_each_gamepad([&](SDL_GameController* pad, const std::string& guid) {
            if ((controller_pad_buttons(map_for_guid(guid), pad, true, controller_deadzone, 0) & 0xF0) != 0xF0)
                q.dpad_pressed = 1;
        });
    // The keyboard counts whatever the player's device kind is; the keybind functions number
    // players from 1.
    if (!q.dpad_pressed && psx_keybinds_dpad_active(keyboard_state(), slot + 1)) q.dpad_pressed = 1;
    const uint32_t r = g_controller_policy(&q);
    if (r == 1 || r == 2) return r;
    std::fprintf(stderr, "quenvar: mod controller policy returned invalid mode %u (player %u)\n", r, q.player_number);
    return mode;
}

bool on_plain_multitap() { return sio_pad_on_multitap() && !sio_get_multitap_analog(); }

int player_initial_mode() { return g_controller_policy ? (int)g_controller_policy_initial_mode : g_players[0].mode; }

// A policy's config-capable flag replaces the usual rule, in which a non-digital request or a
// wheel makes the pad capable.
void set_connected_and_capable(bool connected, bool requested_not_digital) {
    const PlayerInput& p = g_players[0];
    sio_set_pad_connected(0, connected ? 1 : 0);
    sio_set_pad_config_capable(0, g_controller_policy ? (int)g_controller_policy_config_capable
                                                      : (requested_not_digital || p.is_wheel) ? 1 : 0);
}

// The pad-extension table's host callbacks.
int ext_guard(void*) { return savestate_input_guard_active(); }
// The guard is passed as `neutral`, so a guarded capture still succeeds and reports a pad type,
// but with nothing pressed and the sticks centred.
int ext_capture(void*, int slot, PsxNetPad* pad, int guard) { return capture_pad_slot_view(slot, pad, guard, 0); }
int ext_sample(void*, int slot, PSXModControllerState* st, int* released) {
    return mod_controller_source_sample(slot, st, released);
}
// Hands back an idle pad: buttons are active low, so 0xFFFF is "none", and 0x80 is stick centre.
// For slot 0 the connected flag, which ext_resolve forces to 1, goes back to following the real
// device or the any-device switch.
void ext_release(void*, int slot, PsxNetPad* pad) {
    pad->buttons = 0xFFFF;
    std::memset(pad->analog, 0x80, 4);
    pad->type = player_initial_mode() == 1 ? 1 : 0;
    pad->valid = 1;
    if (slot != 0) return;
    const PlayerInput& p = g_players[0];
    set_connected_and_capable(p.device_kind != kDeviceNone || dev_any_input_enabled(),
                              effective_player_mode_for_sio(p, 0) != 2);
}
// Expects pad->buttons to be filled in on entry: it is given to the policy and is overwritten here
// only under the guard. The sticks come from the mod's state and are narrowed to bytes, hence the
// 255 limit on those fields.
void ext_resolve(void*, int slot, const PSXModControllerState* st, int guard, PsxNetPad* pad) {
    const PlayerInput& p = g_players[0];
    pad->analog[0] = (uint8_t)st->lx, pad->analog[1] = (uint8_t)st->ly;
    pad->analog[2] = (uint8_t)st->rx, pad->analog[3] = (uint8_t)st->ry;
    pad->valid = 1;
    int mode = effective_player_mode_for_sio(p, 0);
    // A negative override means none. A plain multitap ignores it, since the pad ends up digital
    // there anyway.
    if (g_mod_controller_mode_override[0] >= 0 && !on_plain_multitap()) mode = g_mod_controller_mode_override[0];
    // A source that reports no analog asks for digital whatever the player's mode or the override
    // says.
    const int requested = st->analog ? mode : 2;
    const uint32_t resolved = resolve_policy_mode(slot, (uint32_t)requested, p, pad->buttons, pad->analog);
    if (!st->analog || on_plain_multitap() || resolved != 1) {
        pad->type = 0;
        std::memset(pad->analog, 0x80, 4);
    } else {
        pad->type = 1;
    }
    // The guard comes after the mode decision, so it blanks the input but keeps the type. An
    // analog pad stays type 1 while guarded and the game does not see the controller change kind.
    if (guard) {
        pad->buttons = 0xFFFF;
        std::memset(pad->analog, 0x80, 4);
    }
    // A mod source counts as a plugged-in pad even when the player has no device.
    sio_set_pad_connected(0, 1);
    sio_set_pad_config_capable(0, g_controller_policy ? (int)g_controller_policy_config_capable : requested != 2);
}
void ext_mouse_reset(void*) { mouse_reset(); }
void ext_mouse_fold(void*, int valid, int type, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    if (psx_local_mouse_pad) psx_local_mouse_pad(valid != 0, type != 0, buttons, rx, ry);
}
// Scales 0..32767 to 0..255, rounding to nearest by adding half the divisor: 16384 gives 4194303 /
// 32767 = 128. Values at or beyond the ends are caught first.
uint32_t trigger_byte(int v) {
    if (v <= 0) return 0;
    if (v >= 32767) return 255;
    return (uint32_t)((v * 255 + 16383) / 32767);
}
void ext_host_extras(void*, int slot, uint32_t* flags, uint32_t* left, uint32_t* right) {
    *flags = *left = *right = 0;
    const PlayerInput& p = g_players[0];
    if (slot != 0 || p.device_kind != kDeviceGamepad || !p.gamepad) return;
    *flags = 1;
    // The flag bit separates a pad with no such trigger axis from a trigger at rest, as both leave
    // the value at 0.
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) {
        *flags |= 2;
        *left = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    }
    if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
        *flags |= 4;
        *right = trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    }
}
int ext_transform(void*, int slot, const PSXModPadFrame* frame, const PSXModPadOutput* in, PSXModPadOutput* out) {
    return mod_pad_transform_run(slot, frame, in, out);
}
// Reads the local pad with no guard and with sticks forced on, so real stick positions come back
// even in digital mode. Host UI capture still blanks them. On a 0 return the outputs are left
// untouched.
int ext_host_pad(void*, int slot, uint16_t* buttons, uint8_t analog[4]) {
    if (slot != 0) return 0;
    PsxNetPad scratch{};
    if (!capture_pad_slot_view(0, &scratch, 0, 1)) return 0;
    *buttons = scratch.buttons;
    std::memcpy(analog, scratch.analog, 4);
    return 1;
}

}  // namespace

// Starts from 0xFFFF and clears the bits of each active entry. A null pad therefore reads as
// nothing pressed and can be ANDed with other words without effect.
uint16_t controller_pad_buttons(const ControllerMap& map, SDL_GameController* pad, bool skip_stick_axes, int32_t deadzone,
                                uint32_t withheld) {
    if (!pad) return 0xFFFF;
    const int32_t dz = effective_deadzone(deadzone);
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap& e : map) {
        for (const PadSource& s : e.sources) {
            // Passes over this source and not the whole entry, so a button bound to the same entry
            // still works. Axes above 3, such as the triggers, keep counting.
            if (skip_stick_axes && s.kind != kSourceButton && s.index <= 3) continue;
            if (!source_active(pad, s, dz, withheld)) continue;
            word &= (uint16_t)~e.button_mask;
            // The stick presses the d-pad only in the view where stick axes count as buttons; with
            // a live analog stick it would otherwise report both.
            if (!skip_stick_axes) word &= (uint16_t)~e.stick_dpad_mask;
            // One active source is enough, because the entry's bits are already cleared.
            break;
        }
    }
    return word;
}

// Each stick is handled on its own: an untouched mapping gets the smooth conversion, a remapped
// one the on/off emulation. A player with no device, or a gamepad that is not open, stays centred
// at 0x80.
void pad_sticks_for(const PlayerInput& p, uint8_t out[4]) {
    std::memset(out, 0x80, 4);
    if (p.device_kind == kDeviceGamepad && p.gamepad) {
        const ControllerMap& map = controller_map_for(p);
        const int32_t dz = effective_deadzone(p.deadzone);
        for (int s = 0; s < 2; ++s) {
            // Map entries 16 to 19 are the first stick on axes 0 and 1, entries 20 to 23 the
            // second on axes 2 and 3.
            const int first = 16 + 4 * s, axis = 2 * s;
            if (stick_is_analog(map, first, axis))
                psx_stick_to_dualshock(SDL_GameControllerGetAxis(p.gamepad, (SDL_GameControllerAxis)axis),
                                       SDL_GameControllerGetAxis(p.gamepad, (SDL_GameControllerAxis)(axis + 1)), dz,
                                       controller_anti_deadzone, &out[2 * s], &out[2 * s + 1]);
            else
                emulated_stick(p.gamepad, map, first, dz, &out[2 * s], &out[2 * s + 1]);
        }
    } else if (p.device_kind == kDeviceKeyboard) {
        psx_keybinds_sticks(keyboard_state(), 1, out);
    }
}

void input_set_keyboard_source(const uint8_t* (*state)(void)) { s_keyboard_source = state; }

// Can return null before SDL video is up, and the samplers pass that pointer straight on to the
// keybind functions, which must therefore accept it.
const uint8_t* input_keyboard_state() {
    if (s_keyboard_source) return s_keyboard_source();
    return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardState(nullptr) : nullptr;
}

void env_pad_hold_forget();
void input_reread_environment() {
    s_dev_any = -1;
    env_pad_hold_forget();
}

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

// Converts a signed stick position to two pad bytes with a circular deadzone, so the direction is
// kept and only the length is rescaled. Anything inside the deadzone gives 0x80, 0x80. Past it,
// the output length starts at `anti` and grows linearly to 32767.
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t dz, int32_t anti, uint8_t* out_x, uint8_t* out_y) {
    anti = std::clamp(anti, 0, 32767);
    *out_x = *out_y = 0x80;
    // These exits also protect the divisions below: a deadzone of 32767 would make the span zero,
    // and a centred stick has length zero.
    if (dz >= 32767 || (x == 0 && y == 0)) return;
    if (dz < 0) dz = 0;
    const double m = std::sqrt((double)x * x + (double)y * y);
    if (m <= dz) return;
    // Diagonals can be longer than 32767, so the length is capped before it is turned into a 0..1
    // fraction.
    const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
    // Dividing by m makes this a factor for each axis. With dz 6767, anti 0 and the stick at
    // (13267, 0), t is 6500 / 26000 = 0.25 and the output length 8191.75.
    const double scale = ((32767.0 - anti) * t + anti) / m;
    auto to_byte = [&](int32_t v) {
        long r = std::lround(v * scale);
        if (r < -32767) r = -32768;
        if (r > 32767) r = 32767;
        // The high byte of the signed value, with its top bit flipped, runs from 0 to 255 around
        // 0x80. Continuing the example, 8192 is 0x2000, so 0x20 becomes 0xA0; -32767 is 0x8001 and
        // becomes 0.
        return (uint8_t)((((uint16_t)(int16_t)r) >> 8) ^ 0x80);
    };
    *out_x = to_byte(x);
    *out_y = to_byte(y);
}

// Reads PSX_DEV_INPUT once and caches the answer until input_reread_environment resets it. Blanks
// and case are ignored, so " On" enables it; unset or anything unlisted is off.
int dev_any_input_enabled(void) {
    if (s_dev_any < 0) {
        std::string v = std::getenv("PSX_DEV_INPUT") ? std::getenv("PSX_DEV_INPUT") : "";
        // For an all-blank value the search returns npos and the string is emptied. The next line
        // then gets npos + 1, which wraps to 0, a valid position in an empty string.
        v.erase(0, v.find_first_not_of(" \t\r\n"));
        v.erase(v.find_last_not_of(" \t\r\n") + 1);
        for (char& c : v) c = (char)std::tolower((unsigned char)c);
        s_dev_any = (v == "1" || v == "true" || v == "yes" || v == "on") ? 1 : 0;
    }
    return s_dev_any;
}

void dev_any_controller_sticks(uint8_t sticks[4]) {
    for_each_gamepad([&](SDL_GameController* pad, const std::string&) {
        for (int s = 0; s < 2; ++s) {
            uint8_t x = 0x80, y = 0x80;
            psx_stick_to_dualshock(SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)(2 * s)),
                                   SDL_GameControllerGetAxis(pad, (SDL_GameControllerAxis)(2 * s + 1)),
                                   controller_deadzone, controller_anti_deadzone, &x, &y);
            // A centred stick does not overwrite, so idle pads leave earlier input alone. If
            // several are deflected, the last in SDL's order wins with both of its axes.
            if (x != 0x80 || y != 0x80) sticks[2 * s] = x, sticks[2 * s + 1] = y;
        }
    });
}

// Builds the local view of one slot. `neutral` blanks the input but keeps the type and valid flag;
// `force_sticks` reports the sticks even when the mode is digital. It returns 0, with an idle and
// invalid pad, for slots other than 0 or when there is no device and any-device input is off.
int capture_pad_slot_view(int slot, PsxNetPad* out, int neutral, int force_sticks) {
    out->buttons = 0xFFFF;
    std::memset(out->analog, 0x80, 4);
    out->type = 0;
    out->valid = 0;
    const bool ui = psx_host_ui_capture_active() != 0;
    const bool any = dev_any_input_enabled() && slot == 0;
    const PlayerInput& p = g_players[0];
    if (slot != 0 || (p.device_kind == kDeviceNone && !any)) return 0;
    const bool plain_tap = on_plain_multitap();
    const int mode = plain_tap ? 2 : p.mode;
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // A policy needs the real sticks even in digital mode, since they are part of its query.
    // Positions that turn out not to be wanted are centred again below.
    if ((!plain_tap && mode == 1) || p.is_wheel || force_sticks || g_controller_policy) pad_sticks_for(p, sticks);
    const uint8_t* keys = keyboard_state();
    const uint32_t withheld = g_p1_claimed_buttons;
    const ControllerMap& map = controller_map_for(p);
    auto device_word = [&](bool skip) -> uint16_t {
        if (p.device_kind == kDeviceGamepad) return controller_pad_buttons(map, p.gamepad, skip, p.deadzone, withheld);
        if (p.device_kind == kDeviceKeyboard) return psx_keybinds_pad_word(keys, 1);
        return 0xFFFF;
    };
    // The policy is asked before the neutral check and sees the real input, so blanking the pad
    // does not alter the mode it bases its choice on.
    const uint32_t resolved = resolve_policy_mode(slot, (uint32_t)mode, p, device_word(true), sticks);
    if (neutral || ui) {
        out->buttons = 0xFFFF;
    } else {
        // When the sticks are reported as sticks, their axes are kept out of the button word so
        // one push does not act twice.
        const bool analog_like = p.is_wheel || force_sticks || resolved == 1;
        // ANDing active-low words merges presses: 0xFFEF & 0xBFFF gives 0xBFEF, both buttons down.
        // The keyboard is merged in even when a gamepad is the player's device.
        uint16_t word = device_word(analog_like) & psx_keybinds_pad_word(keys, 1);
        if (any)
            for_each_gamepad([&](SDL_GameController* pad, const std::string& guid) {
                word &= controller_pad_buttons(map_for_guid(guid), pad, analog_like, controller_deadzone, 0);
            });
        out->buttons = word;
        // Later writers win here: the device sticks first, then the keyboard, then the other pads.
        // A wheel outside this case keeps its own values, and a digital pad is centred.
        if (force_sticks || resolved == 1) {
            psx_keybinds_sticks(keys, 1, sticks);
            if (any) dev_any_controller_sticks(sticks);
        } else if (!p.is_wheel) {
            std::memset(sticks, 0x80, 4);
        }
        std::memcpy(out->analog, sticks, 4);
    }
    // UI capture is read again here, so one that began after the first read still blanks the pad.
    if (psx_host_ui_capture_active()) {
        out->buttons = 0xFFFF;
        std::memset(out->analog, 0x80, 4);
    }
    // A wheel reports type 2 whatever the policy answered.
    out->type = p.is_wheel ? 2 : resolved == 1 ? 1 : 0;
    out->valid = 1;
    return 1;
}

// The rumble stop must come before the close, as the handle is not usable afterwards. The GUID and
// last_instance_id are kept on purpose of the lookup in refresh_player_devices, which uses them to
// find the same device again.
void close_player(int player) {
    if (player != 0) return;
    PlayerInput& p = g_players[0];
    if (psx_jogcon_ffb_close) psx_jogcon_ffb_close();
    if (p.gamepad) {
        if (p.rumble_sent) SDL_GameControllerRumble(p.gamepad, 0, 0, 0);
        SDL_GameControllerClose(p.gamepad);
    }
    p.gamepad = nullptr;
    p.instance_id = -1;
    p.is_wheel = false;
    p.last_small_motor = p.last_large_motor = 0;
    p.rumble_sent = p.rumble_refusal_logged = false;
}

void refresh_player_devices(void) {
    mouse_reset();
    PlayerInput& p = g_players[0];
    if (p.gamepad) {
        const std::string current = guid_text(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(p.gamepad)));
        // The open pad survives a refresh if it is still attached, the player still uses a
        // gamepad, and its GUID matches the wanted one or none is set.
        const bool keep = SDL_GameControllerGetAttached(p.gamepad) && p.device_kind == kDeviceGamepad &&
                          (!p.guid[0] || current == p.guid);
        if (!keep) close_player(0);
    }
    if (p.device_kind == kDeviceGamepad && !p.gamepad && SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        // Three candidates are gathered in one pass, best first: the device used last, one with
        // the wanted GUID, then the first gamepad found. The instance id tells two identical pads
        // apart: if both match the GUID and the second was used last, the second is reopened.
        int by_last = -1, by_guid = -1, first = -1;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (!SDL_IsGameController(i)) continue;
            const std::string g = guid_text(SDL_JoystickGetDeviceGUID(i));
            const bool guid_ok = !p.guid[0] || g == p.guid;
            if (by_last < 0 && SDL_JoystickGetDeviceInstanceID(i) == p.last_instance_id && guid_ok) by_last = i;
            if (by_guid < 0 && p.guid[0] && g == p.guid) by_guid = i;
            if (first < 0) first = i;
        }
        const int pick = by_last >= 0 ? by_last : by_guid >= 0 ? by_guid : first;
        if (pick >= 0) {
            if (SDL_GameController* pad = SDL_GameControllerOpen(pick)) {
                p.gamepad = pad;
                p.instance_id = p.last_instance_id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
                // The chosen pad's GUID becomes the wanted one, also when it was just the first
                // available.
                std::snprintf(p.guid, sizeof p.guid, "%s", guid_text(SDL_JoystickGetDeviceGUID(pick)).c_str());
                const char* name = SDL_GameControllerName(pad);
                p.is_wheel = psx_controller_name_is_wheel(name) != 0;
                std::printf("quenvar runtime: opened controller for slot %d (instance %d): %s\n", 1, p.instance_id,
                            name && name[0] ? name : "(unnamed)");
                if (p.is_wheel)
                    std::printf("quenvar runtime: steering wheel detected for slot %d; using JogCon SIO input\n", 1);
                p.rumble_sent = p.rumble_refusal_logged = false;
            }
        }
    }
    // During netplay the devices are still refreshed, but the port's state is left alone.
    if (psx_netplay_active()) return;
    const int mode = effective_player_mode_for_sio(p, 0);
    sio_set_pad_connected(0, p.device_kind != kDeviceNone ? 1 : 0);
    int type;
    // The type is settled in order: a registered transform's initial type (negative means none),
    // then a wheel, then the policy's or the player's mode.
    const int transform_type = mod_pad_transform_initial_type(0);
    if (transform_type >= 0) type = transform_type;
    else if (p.is_wheel) type = 2;
    else type = (g_controller_policy ? (int)g_controller_policy_initial_mode : mode) == 1 ? 1 : 0;
    const bool capable = g_controller_policy ? g_controller_policy_config_capable != 0 : (mode != 2 || p.is_wheel);
    // Types 1 and 2 are marked config-capable even if the policy's flag says otherwise.
    sio_set_pad_config_capable(0, (capable || type == 1 || type == 2) ? 1 : 0);
    sio_set_pad_type(0, type, 128, 128, 128, 128);
}

void sample_pad_into_sio(void) {
    // The table is filled by position, so its order must follow the fields of PadExtOps, with the
    // null `user` first.
    static const PadExtOps ops{nullptr,     ext_guard,       ext_capture,     ext_sample,      ext_release, ext_resolve,
                               ext_mouse_reset, ext_mouse_fold, ext_host_extras, ext_transform, ext_host_pad};
    PsxNetPad pad{};
    // A zero result skips the update, and the port keeps the state it had.
    if (!pad_ext_resolve(&ops, 0, &pad)) return;
    psx_pad_apply_to_sio(0, &pad);
    if (psx_selfcheck_note_pad)
        psx_selfcheck_note_pad(0, pad.buttons, pad.analog[0], pad.analog[1], pad.analog[2], pad.analog[3], pad.type);
}

// The player index is 0-based here. The output is centred before the checks, so a refusal still
// leaves usable values in any non-null buffer.
int psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4]) {
    if (!out) return 0;
    std::memset(out, 0x80, 4);
    if (player != 0 || psx_netplay_active()) return 0;
    const PlayerInput& p = g_players[0];
    if (p.device_kind == kDeviceKeyboard || (p.device_kind == kDeviceGamepad && p.gamepad)) {
        pad_sticks_for(p, out);
        return 1;
    }
    // Reached with no device, or with a gamepad player whose pad is not open; any-device input can
    // then stand in, with the pads written over the keyboard.
    if (!dev_any_input_enabled()) return 0;
    psx_keybinds_sticks(keyboard_state(), 1, out);
    dev_any_controller_sticks(out);
    return 1;
}

}  // extern "C"
