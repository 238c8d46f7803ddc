// The mods page's feature list: search, the visibility filters, Disable all, the whole-number
// option rule and the source links. All changes go through the provider's slots.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/themes/launcher_theme.h"

struct ModFeatureListItem {
    int index;
    TessorLauncherCModFeature feature;
};

// A hidden feature is concealed when the provider keeps hidden features out of its lists.
bool launcher_mod_feature_concealed(const TessorLauncherCModProvider* provider, const TessorLauncherCModFeature* f);
bool launcher_mod_feature_listed(const TessorLauncherCModProvider* provider, const TessorLauncherCModFeature* f);
// The listed features that match the search text (ignoring case; over names, ids, group, author,
// description, package and note, and the channel's label), sorted by group, name, package, id.
std::vector<ModFeatureListItem> mod_feature_list(const TessorLauncherCModProvider* provider, const char* search,
                                                 int* listed_count);
// Disables every enabled, visible feature, or none: a refusal switches the ones already disabled
// back on. The result text goes into status (256 bytes).
void mod_disable_all(const TessorLauncherCModProvider* provider, char* status, size_t status_size);
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
