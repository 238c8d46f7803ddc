// What the launcher and the host hand each other: the launcher's settings seeded from the values in
// force, and what the player settled written back into settings.toml and into this run's values.
#pragma once

#include "config/user_settings.h"
#include "host/session/startup/startup_config.h"
#include "launcher/model/launcher_interface.h"

namespace QuenvarV4 {

// The video, audio and player values in force (settings.toml over the game's) into the record.
void launcher_settings_from_session(const StartupState& st, TessorLauncherCSettings& s);
// The launcher's choices into the player's settings file record: each field the player changed from
// `before` (what the launcher was given).
void launcher_settings_into_user(const TessorLauncherCSettings& s, const TessorLauncherCSettings& before,
                                 UserSettings& us);
// Writes the launcher's choices into settings.toml (the quality choice settled first); a file that does
// not parse is left as it is.
void launcher_save_choices(const StartupState& st, const TessorLauncherCSettings& s,
                           const TessorLauncherCSettings& before);
// The same choices into the values this run starts with.
void launcher_settings_apply(const TessorLauncherCSettings& s, StartupState& st);

// The launcher's pad defaults of the four hotkeys when the title binds one straight to a pad button
// (`shortcut` 0..3, else none): that hotkey's default becomes the button's chord. Returns the 1-based
// shortcut bound, 0 for none.
int launcher_shortcut_defaults(int shortcut, int button, int32_t pads[LAUNCHER_MAX_SHORTCUTS]);

}  // namespace QuenvarV4

// The game information's quality callback: tier 1..4 writes that preset's video values into the
// record; nothing without a preset for the tier.
extern "C" void quality_launcher_apply(int tier, TessorLauncherCSettings* settings);
