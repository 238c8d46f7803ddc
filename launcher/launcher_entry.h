// The launcher's entry: one call runs one launcher session (a netplay hand-off or the window) and
// returns the player's decision. Also the boot-timing marks and the relaunch query.
#pragma once
#include <cstddef>

#include "launcher/model/launcher_interface.h"

extern "C" {

// Results: LAUNCHER_RESULT_PLAY, _CLOSED, _NO_WINDOW (the host starts with its own settings), _RELAUNCH.
int tessor_launcher_run_window(const char* window_title, TessorLauncherCSettings* settings,
                               const TessorLauncherCGameInfo* info, const char* unused, const char* initial_game_file,
                               char* out_game_file, size_t out_size);
void tessor_launcher_set_preserve_sdl(int preserve);
// The executable a finished rebuild produced; 0 when none is recorded.
int tessor_launcher_relaunch_exe(char* buffer, size_t size);
void launcher_boot_timing_mark(const char* label);
const char* launcher_i18n_language(void);
const char* launcher_i18n_text(const char* text);

// "launcher-window.ini" beside config_ini_path: both sizes, or 0 when either is missing or bad.
int launcher_window_file_read(const char* path, int* width, int* height);
void launcher_window_file_write(const char* path, int width, int height);
// The hand-off status file's JSON: control bytes and blanks become blanks, quotes and backslashes
// are escaped.
void launcher_status_json(const char* message, char* out, size_t out_size);

}  // extern "C"
