// Cross-package requirements: the selections in force once every satisfiable [[requirement]] has
// switched on what it needs, with a report for each one that cannot be met.
#include <array>
#include <set>

#include "mod_system/catalog/mod_state.h"
#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/selection/mod_selection_rules.h"

namespace QuenvarV4 {

// Tests version requirements and works out which features are on once packages have pulled in what
// they need from each other. effective_selections starts from a copy of the stored selections and
// sweeps the catalog until a sweep switches nothing on. Each active requirement ends in a report,
// in no action because its target is already on, or in a changed selection that later requirements
// see. The stored selections are never altered, and the three output lists are optional and only
// appended to.
bool version_satisfies(std::string_view version, std::string_view requirement) {
    if (requirement.empty() || requirement == "*") return true;
    auto starts = [&](std::string_view op) { return requirement.substr(0, op.size()) == op; };
    // Two-character operators must be tested before their one-character prefixes, or ">=1.2.0"
    // would match ">" and leave "=1.2.0" as the version.
    if (starts(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
    if (starts("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
    if (starts(">")) return compare_semver(version, requirement.substr(1)) > 0;
    if (starts("<")) return compare_semver(version, requirement.substr(1)) < 0;
    if (starts("^")) {
        const auto have = parse_semver(version), floor = parse_semver(requirement.substr(1));
        // "^1.2.0" accepts 1.9.3 but refuses 2.0.0 and 1.1.9. If either side does not parse, the
        // answer is no.
        return have && floor && have->major == floor->major && compare_semver(version, requirement.substr(1)) >= 0;
    }
    return version == requirement;
}

std::map<std::string, ModSelection> ModPackageManager::effective_selections(
    std::vector<ModResolution::ImplicitFeature>* implicit, std::vector<ModResolution::Diagnostic>* diagnostics,
    std::vector<std::string>* errors) const {
    std::map<std::string, ModSelection> result = selections;
    // Remembers the requirements already dealt with, so a failing one is reported once and not
    // again on each sweep.
    std::set<std::array<std::string, 4>> processed;
    const ModSelection empty;
    // Returns a copy, so selections held during an iteration stay unchanged when result is written
    // further down.
    auto current = [&](const std::string& id) -> ModSelection {
        const auto it = result.find(id);
        return it == result.end() ? empty : it->second;
    };
    // Another sweep is needed because a feature switched on late can activate requirements of a
    // package visited earlier: if "z" turns on a feature of "a", only the next sweep sees what
    // that feature requires.
    for (bool changed = true; changed;) {
        changed = false;
        for (const auto& [id, versions] : catalog) {
            const ModPackage* pkg = find_selected(catalog, id, current(id));
            if (!pkg) continue;
            for (const ModFeatureRequirement& q : pkg->requirements) {
                const ModSelection s = current(id);
                const ModFeature* f = find_feature(*pkg, q.feature);
                if (!f || !feature_on(*pkg, s, *f)) continue;
                if (!conditions_match(*pkg, s, q.feature, q.conditions)) continue;
                // Recorded only after the feature and condition tests, so a requirement that is
                // inactive now is looked at again if a later change activates it.
                if (!processed.insert({id, q.feature, q.package, q.requires_feature}).second) continue;
                const std::string& package_id = id;  // a lambda may not capture a structured binding
                auto report = [&](const std::string& reason) {
                    const std::string message = package_id + "/" + q.feature + " requires " + q.package + "/" +
                                                q.requires_feature + ", but " + reason;
                    if (errors) errors->push_back(message);
                    if (diagnostics)
                        diagnostics->push_back({message, "requirement:" + q.package + "/" + q.requires_feature, package_id,
                                                q.feature, q.package, q.requires_feature});
                };
                const auto entry = catalog.find(q.package);
                if (entry == catalog.end() || entry->second.empty()) {
                    report("package " + q.package + " is not in this build's mod catalog");
                    continue;
                }
                const ModSelection t = current(q.package);
                const ModPackage* req = find_selected(catalog, q.package, t);
                if (!req) {
                    report("the selected version of " + q.package + " is not installed");
                    continue;
                }
                if (!version_satisfies(req->version, q.version)) {
                    report(q.package + " " + req->version + " does not satisfy " + q.version);
                    continue;
                }
                const ModFeature* g = find_feature(*req, q.requires_feature);
                // An implicit feature cannot be the target of a requirement and is reported as if
                // it did not exist.
                if (!g || g->implicit) {
                    report(q.package + " " + req->version + " has no feature " + q.requires_feature);
                    continue;
                }
                if (feature_on(*req, t, *g)) continue;
                // The change is built on a copy and stored only when the target's own feature
                // requirements could be applied too, so a failure leaves no half-enabled package
                // in result.
                ModSelection w = t;
                ModFeatureSelection& on = w.features[g->id];
                on.enabled = true;
                on.enabled_set = true;
                std::set<std::string> visiting;
                std::string message;
                if (!apply_feature_requirements(*req, w, g->id, visiting, &message)) {
                    report(message);
                    continue;
                }
                result[q.package] = std::move(w);
                changed = true;
                // Records who asked for the feature; feature_implicitly_enabled searches this
                // list.
                if (implicit) implicit->push_back({q.package, g->id, id, q.feature});
            }
        }
    }
    return result;
}

}  // namespace QuenvarV4
