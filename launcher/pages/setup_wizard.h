// The first-run setup: the wizard (build tools, then BIOS and game file, then the prepare step), the
// progress dialog of a running setup job and the slot list of a multi-disc set. The model's
// operations take every decision; these only show its state and call them.
#pragma once
#include <functional>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

enum SetupConsole { SETUP_CONSOLE_OTHER, SETUP_CONSOLE_PSX, SETUP_CONSOLE_GBA, SETUP_CONSOLE_SNES };

// The console kind from its label (substrings, any letter case).
SetupConsole setup_console_kind(const char* label);
// The extension of a PlayStation track image (".bin" or ".img" in any case, as written), else "".
std::string setup_track_image_ext(const char* path);
// Why "Continue to launcher" is disabled (first match wins), or null.
const char* setup_finish_blocker(const LauncherModel* model);
// The status line of the progress dialog cut to what fits in two lines: fits(text) tells whether a
// text does. The longest prefix on a whole UTF-8 character that fits with the ellipsis appended.
std::string setup_two_line_status(const char* text, const std::function<bool(const std::string&)>& fits,
                                  const char* ellipsis);
// Whether a status line is drawn in the warning colour.
bool setup_status_warns(const char* text);
// What "Find other discs" reports after filling found discs.
std::string setup_autofill_status(int found);

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_disc_frame(LauncherModel* model, const LauncherTheme& theme);
// A text link that opens url (http and https only) and shows it as a tooltip.
void setup_url_link(const char* label, const char* url);
// Where a wizard button was drawn on the last frame (screen x, y, w, h); false when it was not.
bool setup_wizard_button_rect(const char* label, float rect[4]);
