// Catalogue helpers the scan shares with installation.
#pragma once

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// Drops the developer-channel features and everything they own; true while a feature remains.
bool strip_developer_features(ModPackage& package);

}  // namespace QuenvarV4
