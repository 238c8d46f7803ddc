// The game window: its size for an aspect ratio, creation of the window and of the software output's
// SDL renderer, fullscreen switching, the display's pixel height, the window icon, the OpenGL context
// attributes, the internal-resolution and supersampling grammars with the scale rule, game-mode
// detection, and the live video settings record.
#pragma once

#include <cstdint>

#include "config/value_readers.h"  // psx_ir_parse, k_psx_ir_presets
#include "host/host_services.h"  // PsxHostVideoSettings

struct SDL_Window;

extern "C" {

enum { WINDOW_MIN_WIDTH = 640, IR_LINES_MAX = 8640, SS_MILLI_MIN = 1000, SS_MILLI_MAX = 4000 };

struct PsxWindowFullscreen {
    int mode;  // 0 windowed, 1 desktop fullscreen, 2 exclusive
    int x, y, width, height;
    uint8_t maximised, bordered, resizable, cursor_visible;
};
extern PsxWindowFullscreen s_window_fullscreen;

struct PsxGameModeInputs {
    const char* psx_game_mode;
    const char* xdg_current_desktop;
    const char* gamescope_wayland_display;
    const char* steam_gamepad_ui;
    int command_line;  // -1 not given, 0 "--no-game-mode", 1 "--game-mode"
};

void clamp_window_aspect(int* width, int* height, int aspect_w, int aspect_h);
// The same rule for given usable bounds (known = the query succeeded with a width above 0).
void clamp_window_aspect_in(int* width, int* height, int aspect_w, int aspect_h, bool known, int usable_w,
                            int usable_h);
void configure_core_gl_context_attributes(void);
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode);
int psx_sdl_display_pixel_height(SDL_Window* window);
const char* psx_window_icon_path(const char* argv0);
void psx_apply_window_icon(SDL_Window* window, const char* argv0);

const char* psx_ir_label_for(int lines);
int psx_ss_parse_milli(const char* text);
int psx_resolve_internal_scale_ss(int lines, int ref_lines, int display_px, int max_scale, int ss_milli);
void apply_internal_resolution(int display_px);
int psx_texture_filter_from_ui(unsigned index);
int psx_game_mode_detect(const PsxGameModeInputs* in, const char** reason);

void psx_video_current(PsxHostVideoSettings* out);
int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength_out);
extern PsxHostVideoSettings g_video_boot;
extern bool g_video_boot_valid;

// The shape of a new window for the display aspect: a fixed one of 4:3 or wider, else 4:3.
void present_window_aspect(int num, int den, int adaptive, int* aspect_w, int* aspect_h);
// Session helpers. Creates the game window (hidden for a hidden-window run) sized for the display
// aspect chosen (present_window_aspect) from width (0: automatic), stores it in sdl_window, resets
// the fullscreen state and applies g_fullscreen; null on failure (SDL's error text stays available).
SDL_Window* present_create_window(const char* title, int width, bool opengl, const char* argv0);
// A display aspect changed while playing: the renderer, the software output's logical size and the
// widescreen projection follow g_video_aspect_num:den, and with reshape_window a plain window's width.
void present_apply_display_aspect(int reshape_window);
// Creates the software output's SDL renderer, logical presentation and texture, probes the panel and
// logs the cadence; false when no renderer can be made.
bool present_create_software_renderer(void);
// Releases the renderer, texture, staging buffer and window.
void present_destroy_window(void);

}  // extern "C"
