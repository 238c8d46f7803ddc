// What the presenter drives on player 1's controller each VBlank: gamepad rumble from the pad's motors
// (with a mod's rumble pulse folded in) and, on steering wheels, the JogCon motor as force feedback
// through a constant and a spring haptic effect.
#pragma once

#include <stdint.h>

#include "host/input/input_config.h"

struct _SDL_Joystick;
typedef struct _SDL_Joystick SDL_Joystick;
union SDL_HapticEffect;

extern "C" {

// One force command: low 16 bits the signed constant level, high 16 bits the spring strength.
struct PsxJogconFfb {
    int16_t constant;
    uint16_t spring;
};

struct PsxJogconHapticBackend {
    QuenvarV4::HapticContext* context;
    void (*play)(QuenvarV4::HapticContext* context, const PsxJogconFfb* command, uint32_t length_ms);
    void (*stop)(QuenvarV4::HapticContext* context);
};

struct PsxModRumble {
    uint8_t small_on;
    uint8_t large_level;
    uint8_t active;
    uint32_t vblank;
};

extern bool g_jogcon_ffb;
extern bool g_jogcon_ffb_invert;
extern uint32_t g_rumble_vblank;
extern PsxModRumble g_mod_rumble;

int psx_jogcon_haptic_open(QuenvarV4::HapticContext* context, SDL_Joystick* joystick);
void psx_jogcon_haptic_close(QuenvarV4::HapticContext* context);
PsxJogconHapticBackend* psx_jogcon_haptic_backend(PsxJogconHapticBackend* record, QuenvarV4::HapticContext* context);
void psx_jogcon_ffb_set_player_enabled(int enabled);
int psx_jogcon_ffb_player_enabled(void);
// Stops player 1's playing forces and clears the last command (the pause loops on entry).
void psx_jogcon_ffb_stop_playing(void);
// close_player's part: stop, close the haptic device, forget that it was tried.
void psx_jogcon_ffb_close(void);

// The presenter's step: the JogCon force feedback, then the rumble of player 1's gamepad.
void update_controller_rumble(void);

}  // extern "C"

namespace QuenvarV4 {

// The SDL calls the outputs go through; tests put a fake device behind them.
struct ControllerOutputDevice {
    int (*haptic_ready)();
    SDL_Haptic* (*open_from_joystick)(SDL_Joystick* joystick);
    unsigned (*features)(SDL_Haptic* haptic);
    int (*new_effect)(SDL_Haptic* haptic, SDL_HapticEffect* effect);
    int (*update_effect)(SDL_Haptic* haptic, int id, SDL_HapticEffect* effect);
    int (*run_effect)(SDL_Haptic* haptic, int id, uint32_t iterations);
    int (*stop_effect)(SDL_Haptic* haptic, int id);
    int (*stop_all)(SDL_Haptic* haptic);
    void (*close)(SDL_Haptic* haptic);
    int (*rumble)(SDL_GameController* pad, uint16_t low, uint16_t high, uint32_t ms);
    const char* (*error)();
};
const ControllerOutputDevice& sdl_controller_output_device();
// Null restores SDL's own.
void controller_output_set_device(const ControllerOutputDevice* device);
// Forget the cached PSX_RUMBLE_TRACE so the next update reads it again.
void controller_output_reread_environment();

}  // namespace QuenvarV4
