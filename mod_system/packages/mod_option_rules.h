// Which option values are acceptable, what value an option has under a selection, whether conditions
// hold and whether a package's constraints are met. Pure: nothing here changes a package or selection.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// "true"/"false" for a boolean, a declared choice value, or a canonical integer in range on the step grid.
bool valid_option_value(const ModOption& option, std::string_view value);

using ModOptionValueOf = std::function<std::string(const std::string& option_id)>;
// The ordered_integer check over `value_of`; false for any other kind. `message` may be null.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModOptionValueOf& value_of,
                          std::string* message);

// The stored record for a feature; null for a missing or implicit feature or when none is stored.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  std::string_view feature_id);
// The implicit feature follows the package switch; others their explicit choice, else default_enabled.
bool feature_on(const ModPackage& package, const ModSelection& selection, const ModFeature& feature);

// Stored value (package-level for the implicit feature), else the option's default, else empty.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id);
// What constraint evaluation sees for an option: its effective value.
inline std::string prospective_option_value(const ModPackage& package, const ModSelection& selection,
                                            std::string_view feature_id, std::string_view option_id) {
    return effective_option_value(package, selection, feature_id, option_id);
}
bool conditions_match(const ModPackage& package, const ModSelection& selection, std::string_view feature_id,
                      const ModConditions& conditions);

// A constraint of a feature that is missing or off holds; otherwise its kind decides. `message` may be null.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);
// Every constraint in manifest order; on the first that fails, its feature and message.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection, std::string& feature,
                                   std::string& message);

}  // namespace QuenvarV4
