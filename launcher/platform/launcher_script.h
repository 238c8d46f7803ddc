// A scripted driver for running the launcher without a person: VKT_SCRIPT holds commands separated
// by ';' (at most 64), one of which runs each frame after drawing and before presenting.
#pragma once

struct LauncherPlatform;
struct LauncherModel;

extern "C" {

enum { LAUNCHER_SCRIPT_BYTES = 2048, LAUNCHER_SCRIPT_MAX_COMMANDS = 64 };

void launcher_debug_init(void);
int launcher_debug_active(void);
// One step; 1 when the script is over or quit (the model's action then becomes quit).
int launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// One step while the shell has no usable model: commands that need one wait.
int launcher_debug_step_pending(LauncherPlatform* platform);
int launcher_capture_png(const char* path, int width, int height);
void synth_click(LauncherPlatform* platform, float x, float y);
void synth_key(LauncherPlatform* platform, int key);

// Defined by the pages (the capture routing lives there): starts the capture of a button binding
// (hotkey 0) or of hotkey `index` (hotkey 1), as a click on its button would. Absent, the steps do
// nothing.
void launcher_script_begin_capture(LauncherModel* model, int hotkey, int index) __attribute__((weak));

}  // extern "C"
