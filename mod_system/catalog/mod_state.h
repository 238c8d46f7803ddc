// The selection state's helpers other parts of the package manager share.
#pragma once

#include <string>
#include <string_view>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// The catalogued package a selection stands for: its named version exactly, or with none named the
// highest by compare_semver (the first in byte order among equals). Null when there is none.
const ModPackage* find_selected(const ModCatalog& catalog, const std::string& id, const ModSelection& selection);

// A TOML basic string: backslash, quote, LF and CR escaped; other control bytes as \uXXXX; tab kept.
std::string quote_toml(std::string_view text);

}  // namespace QuenvarV4
