// The frame loop of the launcher window: events, gamepads, the setup-job poll, the script driver,
// drawing and presenting, until the model asks for play, quit or relaunch.
#pragma once

struct LauncherPlatform;
struct LauncherModel;

extern "C" {
// 1 play, 3 relaunch, anything else quit.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model);
}
