// The mods page: the ROM patch card, the packages that failed to load, and the two tabs (features,
// installed packages). Every change goes through the model or the provider's slots.
#pragma once

#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

// The installed-packages search: an empty query matches; else the query, lowered byte by byte,
// occurs in "name id author description" lowered the same way.
bool mod_text_matches(const char* query, const TessorLauncherCModPackage& package);
// The title of the failed-packages header ("%d mod package could not be loaded", plural from 2).
void mod_failed_title(int count, char* out, size_t size);

void draw_rom_patch(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
// Page 4 whole.
void draw_mods_page(LauncherModel* model, const LauncherTheme& theme);
