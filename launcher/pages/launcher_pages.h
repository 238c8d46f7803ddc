// The launcher's pages: the run loop that draws them, and what the pages share between their files
// (the theme of the running loop, the images, the connected gamepads). Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/platform/launcher_input.h"
#include "launcher/platform/launcher_texture.h"
#include "launcher/themes/launcher_theme.h"

struct LauncherPlatform;

extern "C" {
// Runs the launcher window until play (1), quit (2) or relaunch (3); returns the model's action.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
const char* launcher_backend_name(void);
}

// A launcher asset's path: relative texts live under the program's folder, absolute ones are kept.
std::string asset(const char* relative);
// asset() over an explicit base folder (the program's folder in asset()).
std::string asset_under(const char* base, const char* relative);

// The top-level drawing function, once per frame between the start and the end of the frame.
void draw_ui(LauncherModel* model, const LauncherTheme& theme, int width, int height);

// State of the running loop that the pages read.
extern const LauncherTheme* g_th;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_about_image, g_wordmark, g_tpak,
    g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern LauncherTexture g_cart[5];
extern LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS];
extern int32_t g_pad_count;
extern int64_t g_font_builds;  // how many times the fonts were built in this process
// Called at the start of each frame when set (tests change the environment between frames).
extern void (*g_launcher_frame_hook)(LauncherPlatform* platform, LauncherModel* model, int frame);

// Layout statics of the dashboard and settings page.
extern float g_game_visible_h;
extern bool g_game_fill_h, g_save_fill_h, g_settings_two_col;
extern int32_t g_dashboard_columns;  // 1 or 2: the dashboard's form on the last frame
// Start or the right face button was pressed on a pad since the last frame: the next button drawn
// takes the keyboard focus (as Backspace does).
extern bool g_pad_focus_request;
// Where "##play" was drawn on the last frame (screen position and size), for scripted clicks.
extern float g_play_rect[4];
