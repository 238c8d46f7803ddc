// The mods page: the ROM patch card, the packages that failed to load, and the two tabs (features,
// installed packages). Every change goes through the model or the provider's slots.
#pragma once

#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

// The installed-packages search: an empty query matches; else the query, lowered byte by byte,
// occurs in "name id author description" lowered the same way.
bool mod_text_matches(const char* query, const TessorLauncherCModPackage& package);
// The install completion both tabs give the file pick (a null path changes nothing).
void mod_install_package(LauncherModel* model, const char* path);
// The file pick of a mod package to install, as both tabs' install buttons open it.
void open_mod_install_picker(LauncherModel* model);
// The provider's package file extension and its file-type label, or the launcher's defaults.
const char* mod_package_extension(const TessorLauncherCModProvider* provider);
const char* mod_package_label(const TessorLauncherCModProvider* provider);
// The provider offers the five feature slots, so the Features tab exists.
bool mod_features_offered(const TessorLauncherCModProvider* provider);
// The title of the failed-packages header ("%d mod package could not be loaded", plural from 2).
void mod_failed_title(int count, char* out, size_t size);

void draw_rom_patch(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
// Page 4 whole.
void draw_mods_page(LauncherModel* model, const LauncherTheme& theme);
