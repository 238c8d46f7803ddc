// Live video settings: the in-game menu's edited copy of the video record applied while the game
// runs, persisted to the player's settings file; restart-class changes are reported, not applied.
#pragma once

#include "host/host_services.h"  // PsxHostVideoSettings

extern "C" {

enum {
    VIDEO_RESTART_RENDERER = 1,
    VIDEO_RESTART_RESOLUTION = 2,
    VIDEO_RESTART_THREADS = 4,
    VIDEO_NETPLAY_FIXED = 8,
};

// Applies the live fields of edited and returns the restart bits against the boot snapshot, with
// VIDEO_NETPLAY_FIXED when netplay kept a touched field. Null does nothing and returns 0.
int psx_video_apply_live(const PsxHostVideoSettings* edited);
// The session's settings file ("" or null: live edits are not persisted).
void psx_video_set_settings_path(const char* path);

}  // extern "C"
