/*
 * Judges option texts against their declarations, and a package's constraints against a selection.
 * Values resolve in layers: a stored choice wins, then the manifest default, then empty text.
 * package_constraints_satisfied walks the constraints and hands each to
 * runtime_constraint_satisfied, which first asks feature_on whether the owning feature counts at
 * all and then reads values through the same lookup that conditions_match uses. Nothing is cached,
 * so a result holds only for the selection passed in.
 */
#include "mod_system/packages/mod_option_rules.h"

#include "mod_system/packages/mod_values.h"

namespace QuenvarV4 {

bool valid_option_value(const ModOption& option, std::string_view value) {
    switch (option.type) {
    case ModOptionType::choice:
        for (const ModChoice& c : option.choices)
            if (c.value == value) return true;
        return false;
    case ModOptionType::boolean: return value == "true" || value == "false";
    default: break;
    }
    int64_t v = 0;
    if (!parse_canonical_int64(value, v)) return false;
    // The range check also ensures v is not below min, so the subtraction below cannot wrap, and
    // rejecting a step of zero or less keeps the modulo from dividing by zero.
    if (v < option.min || v > option.max || option.step <= 0) return false;
    // The distance as an exact unsigned quantity: min may be INT64_MIN and v INT64_MAX.
    const uint64_t distance = uint64_t(v) - uint64_t(option.min);
    // The grid starts at min, not at zero: with min 3 and step 5, the value 13 gives distance 10
    // and passes, while 15 gives 12, leaves 2 and fails.
    return distance % uint64_t(option.step) == 0;
}

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModOptionValueOf& value_of,
                          std::string* message) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    // Messages show the option's label, or its raw id when the feature declares no such option.
    auto label = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    // Comparing neighbours is enough because ordering is transitive. A list of fewer than two
    // options passes without its value being parsed.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& a_id = constraint.options[i - 1];
        const std::string& b_id = constraint.options[i];
        int64_t a = 0, b = 0;
        if (!parse_canonical_int64(value_of(a_id), a) || !parse_canonical_int64(value_of(b_id), b)) {
            if (message) *message = "constraint references a non-integer value";
            return false;
        }
        // Equal neighbours satisfy either direction. With nonincreasing set, 5, 5, 3 passes, but
        // 3, 5 breaks because 3 < 5.
        const bool broken = constraint.nonincreasing ? a < b : a > b;
        if (broken) {
            if (message)
                *message = label(a_id) +
                           (constraint.nonincreasing ? " must be greater than or equal to " : " must be less than or equal to ") +
                           label(b_id);
            return false;
        }
    }
    return true;
}

const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  std::string_view feature_id) {
    const ModFeature* f = find_feature(package, feature_id);
    // The implicit feature keeps its switch and values on the selection itself, so a record stored
    // under its id is ignored.
    if (!f || f->implicit) return nullptr;
    const auto it = selection.features.find(std::string(feature_id));
    return it == selection.features.end() ? nullptr : &it->second;
}

bool feature_on(const ModPackage& package, const ModSelection& selection, const ModFeature& feature) {
    if (feature.implicit) return selection.enabled;
    const ModFeatureSelection* fs = find_feature_selection(package, selection, feature.id);
    // A record can exist just to hold values or resources, so enabled_set tells an explicit "off"
    // from a choice never made.
    if (fs && fs->enabled_set) return fs->enabled;
    return feature.default_enabled;
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   std::string_view feature_id, std::string_view option_id) {
    const std::string key(option_id);
    const ModFeature* f = find_feature(package, feature_id);
    // When the implicit feature has no stored value, control drops to the default below and never
    // consults a feature record.
    if (f && f->implicit) {
        const auto it = selection.values.find(key);
        if (it != selection.values.end()) return it->second;
    } else if (const ModFeatureSelection* fs = find_feature_selection(package, selection, feature_id)) {
        const auto it = fs->values.find(key);
        if (it != fs->values.end()) return it->second;
    }
    if (const ModOption* o = find_option(package, feature_id, option_id)) return o->default_value;
    return {};
}

bool conditions_match(const ModPackage& package, const ModSelection& selection, std::string_view feature_id,
                      const ModConditions& conditions) {
    // An empty condition map matches. Values compare as text, so "1" and "01" would differ.
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option) != value) return false;
    return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message) {
    auto fail = [&](std::string text) {
        if (message) *message = std::move(text);
        return false;
    };
    const ModFeature* owner = find_feature(package, constraint.feature);
    if (!owner || !feature_on(package, selection, *owner)) return true;
    switch (constraint.kind) {
    case ModConstraintKind::ordered_integer:
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& id) { return prospective_option_value(package, selection, constraint.feature, id); },
            message);
    case ModConstraintKind::requires_feature: {
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        const std::string name = required && !required->name.empty() ? required->name : constraint.requires_feature;
        // The switch is tested before the value because an option of a feature that is off still
        // yields its stored or default text, which could match by itself.
        if (!required || !feature_on(package, selection, *required)) return fail("requires " + name + " to be enabled");
        if (constraint.requires_option.empty()) return true;
        const std::string value =
            prospective_option_value(package, selection, constraint.requires_feature, constraint.requires_option);
        if (value == constraint.requires_value) return true;
        const ModOption* o = find_option(package, constraint.requires_feature, constraint.requires_option);
        const std::string label = o && !o->label.empty() ? o->label : constraint.requires_option;
        return fail("requires " + name + " " + label + " = " + constraint.requires_value);
    }
    }
    // Reached only by a kind outside the cases above; it fails instead of passing unnoticed.
    return fail("unsupported constraint kind");
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection, std::string& feature,
                                   std::string& message) {
    // The outputs are written only on failure, so after a true result they still hold whatever the
    // caller had in them.
    for (const ModConstraint& c : package.constraints) {
        std::string text;
        if (!runtime_constraint_satisfied(package, selection, c, &text)) {
            feature = c.feature;
            message = std::move(text);
            return false;
        }
    }
    return true;
}

}  // namespace QuenvarV4
