// What save states, their menu, rewind and its browser ask of the host and the diagnostics: on-screen
// messages and the font, key bindings and player 1's input, the presenter's resets after a load, and
// the pause heartbeat. host/ and debug/ define them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct _SDL_GameController SDL_GameController;

// Key actions as the host's key map numbers them (host/input/input_keymap.h checks they agree).
enum { SAVESTATE_KEY_REWIND = 5, SAVESTATE_KEY_MENU = 6 };
// Characters of one on-screen message the host keeps (host/present/osd/osd.h checks it agrees).
enum { SAVESTATE_OSD_TEXT_MAX = 63 };

extern "C" {

// On-screen display.
extern const uint8_t FONT8X8[][8];  // codes 32..126, bit 0 the leftmost pixel
void host_osd_push(const char* text, int duration_ms);

// Key bindings and gamepad hotkeys.
int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint32_t modifiers);
const char* host_keymap_label(int action, char* buffer, size_t size);
extern int32_t g_hotkey_pad_save_state_menu;
int hotkey_shortcut_down(int shortcut, int32_t binding);

// Player 1's devices.
void refresh_player_devices(void);
void close_player(int player);
SDL_GameController* host_player1_gamepad(void);
int32_t host_player1_instance_id(void);
// Player 1's pad word (active low): the mapped gamepad, the keyboard bindings, or nothing.
uint16_t host_player1_pad_word(SDL_GameController* pad);
void savestate_input_guard_arm(void);

// Presenter, video and audio state after a load.
extern bool g_headless;
extern bool g_gl_active;
extern bool g_audio_cycle_resync;
extern int32_t s_d24_cutover_blank;
bool present_sdl_held(void);
void presenter_on_state_loaded(void);
void presenter_force_present_after_load(void);
void depth24_cutover_reset(int prev_mdec);
void dynres_note_state_loaded(void);

// Diagnostics: the exit origin of the crash trace, the freeze watchdog's pause, and a stop the
// program was asked for (its pause loops end on it).
void psx_crash_trace_set_exit_origin(const char* origin);
int freeze_heartbeat_set_paused(int paused);
int psx_stop_requested(void);

}  // extern "C"

namespace QuenvarV4 {
// The 512-entry keyboard state the input sampler reads (null without one).
const uint8_t* input_keyboard_state();
}  // namespace QuenvarV4
