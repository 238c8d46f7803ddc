// Player 1's controller outputs: gamepad rumble and the JogCon force feedback on steering wheels.
// Effects last 120 ms and are re-run every VBlank while the game's command holds, so forces fade out
// by themselves shortly after the game or the host stops updating them.
#include "host/input/controller_outputs.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/present/video_state.h"
#include "sio/sio.h"

namespace QuenvarV4 {

namespace {

constexpr uint32_t kEffectMs = 120;
constexpr uint32_t kModRumbleVblanks = 7;  // a mod's pulse holds this many VBlanks past its stamp
constexpr int kJogconPadType = 2;

// Starts SDL's haptic subsystem on first need, so runs that never open a wheel do not pay for it.
int sdl_haptic_ready() {
    return (SDL_WasInit(SDL_INIT_HAPTIC) || SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0) ? 1 : 0;
}
int sdl_rumble(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms) {
    return SDL_GameControllerRumble(pad, low, high, ms);
}
int sdl_run(SDL_Haptic* h, int id, uint32_t n) { return SDL_HapticRunEffect(h, id, n); }

const ControllerOutputDevice kSdlDevice{sdl_haptic_ready,    SDL_HapticOpenFromJoystick, SDL_HapticQuery,
                                        SDL_HapticNewEffect, SDL_HapticUpdateEffect,     sdl_run,
                                        SDL_HapticStopEffect, SDL_HapticStopAll,         SDL_HapticClose,
                                        sdl_rumble,          SDL_GetError};
const ControllerOutputDevice* s_device = &kSdlDevice;

int s_trace = -1;           // PSX_RUMBLE_TRACE: -1 not read yet
int s_trace_present = -1;   // the variable exists at all (headless runs then still process rumble)

// Reads the variable once and caches it. Unset, empty or a value starting with 0 means no trace,
// but a value of 0 still marks the variable as present, which keeps rumble processing on in
// headless runs.
bool rumble_trace() {
    if (s_trace < 0) {
        const char* v = std::getenv("PSX_RUMBLE_TRACE");
        s_trace_present = v ? 1 : 0;
        s_trace = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_trace == 1;
}

// The direction is fixed along the first axis, so the sign of level alone picks the side the force
// pushes to.
SDL_HapticEffect constant_effect(uint32_t length, int16_t level) {
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    e.constant.direction.dir[0] = 1;
    e.constant.length = length;
    e.constant.level = level;
    return e;
}

// Both sides get the same coefficient and full saturation, so the pull back to the centre is
// symmetric. Strength must stay within 32767 to survive the cast to a signed coefficient.
SDL_HapticEffect spring_effect(uint32_t length, uint16_t strength) {
    SDL_HapticEffect e{};
    e.type = SDL_HAPTIC_SPRING;
    e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    e.condition.length = length;
    e.condition.right_sat[0] = e.condition.left_sat[0] = 0xFFFF;
    e.condition.right_coeff[0] = e.condition.left_coeff[0] = (int16_t)strength;
    return e;
}

// One effect of a command: rebuilt with the new value; non-zero runs it once, zero stops it.
void play_effect(HapticContext* c, int id, SDL_HapticEffect e, bool on) {
    // A negative id marks an effect the device does not offer; its half of the command is dropped.
    if (id < 0) return;
    if (on) {
        s_device->update_effect(c->device, id, &e);
        s_device->run_effect(c->device, id, 1);
    } else {
        s_device->stop_effect(c->device, id);
    }
}

// Each command sets both effects, so going from a constant force to a spring also stops the
// constant one.
void ffb_play(HapticContext* c, const PsxJogconFfb* cmd, uint32_t length) {
    if (!c || !c->device || !cmd) return;
    play_effect(c, c->constant_id, constant_effect(length, cmd->constant), cmd->constant != 0);
    play_effect(c, c->spring_id, spring_effect(length, cmd->spring), cmd->spring != 0);
}

void ffb_stop(HapticContext* c) {
    if (c && c->device) s_device->stop_all(c->device);
}

// The cast through uint16_t keeps a negative constant from sign-extending into the spring half:
// constant -1 with spring 0 packs to 0x0000FFFF.
uint32_t pack(const PsxJogconFfb& f) { return (uint32_t)(uint16_t)f.constant | ((uint32_t)f.spring << 16); }

// The backend is called only while forces are marked as playing, so repeated stops cost nothing;
// the recorded command is cleared either way.
void stop_forces(PlayerInput& p) {
    if (p.forces_playing) {
        PsxJogconHapticBackend b{};
        psx_jogcon_haptic_backend(&b, &p.haptic);
        b.stop(b.context);
    }
    p.forces_playing = 0;
    p.last_forces = 0;
}

// Turns the pad's motor command into one force per VBlank. A disabled setting, another pad type, a
// zero command or a zero strength all end in stop_forces.
void jogcon_step(PlayerInput& p, bool trace) {
    const bool active = g_jogcon_ffb && sio_get_pad_analog(0) == kJogconPadType;
    uint8_t command = 0, strength = 0;
    if (active) {
        sio_get_pad_jogcon_motor(0, &command, &strength);
        if (!p.haptic_open_tried && p.gamepad) {
            // Set before the attempt, so a gamepad without usable haptics is not probed again each
            // VBlank; psx_jogcon_ffb_close clears it.
            p.haptic_open_tried = true;
            if (psx_jogcon_haptic_open(&p.haptic, SDL_GameControllerGetJoystick(p.gamepad)))
                std::printf("quenvar runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n", 1,
                            p.haptic.constant_id >= 0 ? "yes" : "no", p.haptic.spring_id >= 0 ? "yes" : "no");
        }
    }
    const uint32_t c = command & 0x0F, s = strength & 0x0F;
    const uint32_t before = p.last_forces;
    if (!active || c == 0 || s == 0) {
        stop_forces(p);
    } else {
        // Scales strength 0 to 15 onto 0 to 32767: 8 gives 17475, 15 gives 32767. The top value
        // still fits int16_t when negated.
        const int32_t magnitude = (int32_t)(s * 32767 / 15);
        PsxJogconFfb f{0, 0};
        // Command 1 pushes in the positive direction and 2 in the negative; 3 and above become a
        // spring. Inversion affects only the constant force, since a spring has no side.
        if (c <= 2) {
            int32_t level = c == 1 ? magnitude : -magnitude;
            if (g_jogcon_ffb_invert) level = -level;
            f.constant = (int16_t)level;
        } else {
            f.spring = (uint16_t)magnitude;
        }
        PsxJogconHapticBackend b{};
        psx_jogcon_haptic_backend(&b, &p.haptic);
        // Sent even when the command is unchanged, because each run lasts only kEffectMs.
        b.play(b.context, &f, kEffectMs);
        p.forces_playing = 1;
        p.last_forces = pack(f);
    }
    if (trace && p.last_forces != before)
        std::printf("quenvar ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1, command,
                    strength, (int)(int16_t)(p.last_forces & 0xFFFF), p.last_forces >> 16,
                    p.haptic.device ? "wheel" : "none");
}

void rumble_step(PlayerInput& p, bool trace) {
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    // The unsigned difference stays right when the counter wraps. A pulse stamped at 100 counts
    // through 107 and is ignored from 108.
    if (g_mod_rumble.active && g_rumble_vblank - g_mod_rumble.vblank <= kModRumbleVblanks) {
        // The pulse only adds to the game's own rumble: a small motor the game already drives
        // keeps its value, and the large motor takes the stronger level.
        if (g_mod_rumble.small_on && small == 0) small = 255;
        large = std::max(large, g_mod_rumble.large_level);
    }
    const bool changed = !p.rumble_sent || small != p.last_small_motor || large != p.last_large_motor;
    if (p.gamepad) {
        const bool on = small != 0 || large != 0;
        // Non-zero levels are sent again each VBlank because a rumble lasts 100 ms. Zero is sent
        // once, on the change to silence, and not at all if nothing was sent before.
        if (on || (p.rumble_sent && changed)) {
            // Multiplying by 257 spreads 0 to 255 over the full 16 bits: 128 gives 32896, 255
            // gives 65535. The small motor is on or off, so any non-zero value runs it at full
            // strength.
            if (s_device->rumble(p.gamepad, (uint16_t)(large * 257), small ? 65535 : 0, on ? 100 : 0) != 0 &&
                !p.rumble_refusal_logged) {
                p.rumble_refusal_logged = true;
                std::fprintf(stderr, "quenvar runtime: controller for slot %d rejected rumble: %s\n", 1, s_device->error());
            }
        }
        if (trace && changed) std::printf("quenvar rumble: slot=%d small=%u large=%u\n", 1, small, large);
    } else if (trace && changed) {
        std::printf("quenvar rumble: slot=%d small=%u large=%u host=none\n", 1, small, large);
    }
    p.last_small_motor = small;
    p.last_large_motor = large;
    p.rumble_sent = true;
}

}  // namespace

const ControllerOutputDevice& sdl_controller_output_device() { return kSdlDevice; }
// Only the pointer is kept, so a replacement table must stay alive until another is set.
void controller_output_set_device(const ControllerOutputDevice* device) { s_device = device ? device : &kSdlDevice; }
void controller_output_reread_environment() { s_trace = s_trace_present = -1; }

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

bool g_jogcon_ffb = false;
bool g_jogcon_ffb_invert = false;
// Counts the calls of update_controller_rumble that get past the headless check; the age of a
// mod's pulse is measured against it.
uint32_t g_rumble_vblank = 0;
PsxModRumble g_mod_rumble{};

// Opens the wheel and creates its effects at zero level, so nothing moves yet. The context is
// reset without closing a device it may hold, so it must be closed before it is opened again.
int psx_jogcon_haptic_open(HapticContext* c, SDL_Joystick* joystick) {
    if (c) *c = HapticContext{};
    if (!c || !joystick || !s_device->haptic_ready()) return 0;
    SDL_Haptic* h = s_device->open_from_joystick(joystick);
    if (!h) return 0;
    const unsigned features = s_device->features(h);
    if (features & SDL_HAPTIC_CONSTANT) {
        SDL_HapticEffect e = constant_effect(kEffectMs, 0);
        // Folds any negative error into -1, the value that marks a missing effect.
        c->constant_id = std::max(-1, s_device->new_effect(h, &e));
    }
    if (features & SDL_HAPTIC_SPRING) {
        SDL_HapticEffect e = spring_effect(kEffectMs, 0);
        c->spring_id = std::max(-1, s_device->new_effect(h, &e));
    }
    // A device offering neither effect is useless here and is closed at once, so a context with a
    // device has at least one effect.
    if (c->constant_id < 0 && c->spring_id < 0) {
        s_device->close(h);
        return 0;
    }
    c->device = h;
    return 1;
}

void psx_jogcon_haptic_close(HapticContext* c) {
    if (!c) return;
    if (c->device) {
        s_device->stop_all(c->device);
        s_device->close(c->device);
    }
    *c = HapticContext{};
}

// Fills the caller's record and returns it. The context is only referenced, so it must outlive the
// record.
PsxJogconHapticBackend* psx_jogcon_haptic_backend(PsxJogconHapticBackend* record, HapticContext* context) {
    if (!record) return nullptr;
    *record = PsxJogconHapticBackend{context, ffb_play, ffb_stop};
    return record;
}

void psx_jogcon_ffb_set_player_enabled(int enabled) {
    const bool on = enabled != 0;
    // Forces stop before the early return, so disabling also silences the wheel when the setting
    // was already off.
    if (!on) stop_forces(g_players[0]);
    if (on == g_jogcon_ffb) return;
    g_jogcon_ffb = on;
    std::printf("quenvar: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", on ? "on" : "off");
}

int psx_jogcon_ffb_player_enabled(void) { return g_jogcon_ffb ? 1 : 0; }

void psx_jogcon_ffb_stop_playing(void) { stop_forces(g_players[0]); }

// Stops while the device is still open, then closes it. Clearing the tried flag lets the next
// gamepad be probed.
void psx_jogcon_ffb_close(void) {
    PlayerInput& p = g_players[0];
    stop_forces(p);
    psx_jogcon_haptic_close(&p.haptic);
    p.haptic_open_tried = false;
}


void update_controller_rumble(void) {
    // Must run before the headless check, because this call fills s_trace_present.
    const bool trace = rumble_trace();
    if (g_headless && s_trace_present != 1) return;
    ++g_rumble_vblank;
    PlayerInput& p = g_players[0];
    jogcon_step(p, trace);
    rumble_step(p, trace);
}

}  // extern "C"
