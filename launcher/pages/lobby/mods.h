// The lobby's "Lobby Mods" dialog: the host picks the room's mods from the installed features; a
// guest sees the host's plan, what is missing here, and fetches it when the table can.
#pragma once
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/pages/lobby/records.h"
#include "launcher/themes/launcher_theme.h"

// The word after a plan entry's version: "download failed", the host's status, or "not installed".
std::string lobby_plan_status_word(const NetplayModPlanEntry& entry, int progress);
// The guest's download button: "Download" for one missing package, "Download All" for more.
const char* lobby_download_label(int missing);
// Mods are fetched from the host only when the table says it can (a table without the slot cannot).
bool lobby_downloads_supported(const TessorLauncherCNetplayCallbacks* table);
// Whether a package's entries are shown (a package whose features are all concealed is not).
bool launcher_mod_package_listed(const TessorLauncherCModProvider* provider, const char* package_id);
void draw_lobby_mods_dialog(LauncherModel* model, const LauncherTheme& theme, bool host);
