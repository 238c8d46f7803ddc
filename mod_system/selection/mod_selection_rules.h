// The rules the selection setters share with the cross-package requirements and version removal.
#pragma once

#include <map>

#include <set>
#include <string>
#include <string_view>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// Switches on, in `selection`, every feature that `feature_id`'s requires_feature constraints need,
// with the option values they name, transitively; `visiting` ends requirement cycles.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error);
// Switches off, until nothing changes, every feature whose requires_feature constraint no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

// "", "*", ">=", "<=", ">", "<", "^" (same major and not below) or the exact text.
bool version_satisfies(std::string_view version, std::string_view requirement);

// A package that is not a single implicit feature is switched on feature by feature.
bool feature_style(const ModPackage& package);
// Some feature of the package is on under the selection.
bool any_feature_on(const ModPackage& package, const ModSelection& selection);
// The package's stored selection, or an empty one when the player never chose.
const ModSelection& stored_or_empty(const std::map<std::string, ModSelection>& selections, const std::string& id);

}  // namespace QuenvarV4
