// The player's choices: switching packages and features, versions, option values and resource
// bindings, each checked against the selected package's manifest, and the queries over them.
#include <set>
#include <system_error>

#include "mod_system/catalog/mod_state.h"
#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/selection/mod_selection_rules.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {


// Changes and queries the stored selections. Setters check their target against the manifest of
// the selected version and refuse through fail, which accepts a null error pointer. The feature
// switch and option setters edit a working copy, switch dependent features on or off in it, and
// pass it to commit_checked, which replaces the stored selection only if the package's constraints
// hold. Queries read the stored state; feature_implicitly_enabled also runs effective_selections
// to see what other packages' requirements switch on.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The constraints of the whole package after a change; the message names the feature that broke.
bool commit_checked(const std::string& id, const std::string& feature_id, const ModPackage& package,
                    ModSelection& working, ModSelection& stored, std::string* error) {
    // The check may leave feature empty when no single feature is to blame; the message then names
    // the feature the caller was changing.
    std::string feature, message;
    if (!package_constraints_satisfied(package, working, feature, message))
        return fail(error, id + "/" + (feature.empty() ? feature_id : feature) + ": " + message);
    // The only point where the working copy becomes the stored selection, so every earlier failure
    // leaves the player's choices as they were.
    stored = std::move(working);
    return true;
}

}  // namespace

bool feature_style(const ModPackage& package) {
    // A package with no features at all also counts as feature style, and the size test guards the
    // access to element 0.
    return !(package.features.size() == 1 && package.features[0].implicit);
}

bool any_feature_on(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& f : package.features)
        if (feature_on(package, selection, f)) return true;
    return false;
}

bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visiting, std::string* error) {
    // visiting holds the features on the current path. If A requires B and B requires A, the
    // nested call for A finds it already there and returns true, which ends the recursion.
    if (!visiting.insert(feature_id).second) return true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        const ModFeature* required = find_feature(package, c.requires_feature);
        if (!required || required->implicit) {
            // Each exit after the insert removes the id again, so the set describes only the
            // current path and a feature reached by two routes is processed on both.
            visiting.erase(feature_id);
            return fail(error, feature_id + ": has an invalid feature requirement");
        }
        // Edits the caller's selection directly and does not undo it if a deeper requirement
        // fails, which is why callers pass a working copy.
        ModFeatureSelection& r = selection.features[required->id];
        r.enabled = true;
        r.enabled_set = true;
        // The value a requirement names overwrites whatever the player had chosen for that option.
        if (!c.requires_option.empty()) r.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, required->id, visiting, error)) {
            visiting.erase(feature_id);
            return false;
        }
    }
    visiting.erase(feature_id);
    return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    if (package.constraints.empty()) return;
    // One pass is not enough when constraints are listed in an awkward order. If A requires B, B
    // requires C and C is off, A still passes while B is on; B is then switched off, and the next
    // pass switches off A. Nothing here switches a feature on, so the changes run out.
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* f = find_feature(package, c.feature);
            // Implicit features are left alone, and a feature that is already off needs no check.
            if (!f || f->implicit || !feature_on(package, selection, *f)) continue;
            if (runtime_constraint_satisfied(package, selection, c, nullptr)) continue;
            ModFeatureSelection& off = selection.features[c.feature];
            off.enabled = false;
            off.enabled_set = true;
            changed = true;
        }
    }
}

bool ModPackageManager::set_enabled(const std::string& id, bool enabled, std::string* error) {
    // Tested separately so that an unknown package and a missing selected version give different
    // messages.
    if (catalog.find(id) == catalog.end()) return fail(error, "package is not installed");
    const ModPackage* p = selected_package(id);
    if (!p) return fail(error, "package/version is not installed");
    // The package-wide switch is only for packages made of one implicit feature; the others go
    // through set_feature_enabled.
    if (feature_style(*p)) return fail(error, "feature-style packages must be enabled per feature");
    selections[id].enabled = enabled;
    return true;
}

bool ModPackageManager::select_version(const std::string& id, const std::string& version, std::string* error) {
    const auto it = catalog.find(id);
    if (it == catalog.end() || it->second.find(version) == it->second.end())
        return fail(error, "package version is not installed");
    // Only the version changes. Stored option values and feature choices stay as they are and are
    // not checked against the new manifest here.
    selections[id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& id, const std::string& option_id, const std::string& value,
                                   std::string* error) {
    const ModPackage* p = selected_package(id);
    if (!p) return fail(error, "package/version is not installed");
    if (feature_style(*p)) return fail(error, "feature-style package options must name a feature");
    // Options of a single-feature package are looked up under the feature id "legacy", but the
    // value is stored at package level and not under a feature.
    const ModOption* o = find_option(*p, "legacy", option_id);
    if (!o) return fail(error, "unknown package option");
    if (!valid_option_value(*o, value)) return fail(error, "invalid option value");
    selections[id].values[option_id] = value;
    return true;
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature_id, bool enabled,
                                            std::string* error) {
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    if (!f || f->implicit) return fail(error, "unknown package feature");
    ModSelection& stored = selections[id];
    // Work happens on a copy because the requirements, the switch itself and the cascade may
    // change several features before the final check can refuse them all.
    ModSelection working = stored;
    if (enabled) {
        std::set<std::string> visiting;
        // Required features are switched on first. If one is invalid, the function returns with
        // the stored selection untouched.
        if (!apply_feature_requirements(*p, working, feature_id, visiting, error)) return false;
    }
    ModFeatureSelection& chosen = working.features[feature_id];
    chosen.enabled = enabled;
    chosen.enabled_set = true;
    // Switching off a feature others depend on does not fail: if A requires B and B is switched
    // off, A goes off with it, and so does anything that requires A.
    if (!enabled) cascade_unsatisfied_feature_requirements(*p, working);
    return commit_checked(id, feature_id, *p, working, stored, error);
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value, std::string* error) {
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    const ModOption* o = p ? find_option(*p, feature_id, option_id) : nullptr;
    if (!f || !o || f->implicit) return fail(error, "unknown feature option");
    if (!valid_option_value(*o, value)) return fail(error, "invalid feature option value");
    ModSelection& stored = selections[id];
    ModSelection working = stored;
    working.features[feature_id].values[option_id] = value;
    // A requirement can name an option value, so a new value may break a feature that relied on
    // the old one. Such features are switched off before the constraints are checked.
    cascade_unsatisfied_feature_requirements(*p, working);
    return commit_checked(id, feature_id, *p, working, stored, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& id, const std::string& feature_id,
                                                  const std::string& resource_id, const fs::path& path,
                                                  std::string* error) {
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    const ModResource* r = p ? find_resource(*p, feature_id, resource_id) : nullptr;
    if (!f || !r || f->implicit) return fail(error, "unknown feature resource");
    if (path.empty()) return fail(error, "resource path is empty");
    // The declared format decides whether a folder or a regular file is expected; anything other
    // than these two names means a file.
    const bool want_folder = r->format == "directory" || r->format == "folder";
    std::error_code ec;
    // The error_code overload reports failures through ec instead of throwing, and status follows
    // symbolic links, so a link to a suitable target is accepted.
    const fs::file_status st = fs::status(path, ec);
    if (ec || (want_folder ? !fs::is_directory(st) : !fs::is_regular_file(st)))
        return fail(error, want_folder ? "selected resource path is not a directory" : "selected resource path is not a file");
    if (!r->shared_source.empty()) {
        // A shared source is stored once under its own name, outside the feature's selection, so
        // setting it through one feature replaces the path for that source as a whole.
        shared_sources[r->shared_source] = path;
        return true;
    }
    selections[id].features[feature_id].resources[resource_id] = path.string();
    return true;
}

const ModPackage* ModPackageManager::selected_package(const std::string& id) const {
    return find_selected(catalog, id, stored_or_empty(selections, id));
}

const ModFeature* ModPackageManager::selected_feature(const std::string& id, const std::string& feature_id) const {
    const ModPackage* p = selected_package(id);
    return p ? find_feature(*p, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& id, const std::string& feature_id) const {
    const ModPackage* p = selected_package(id);
    const ModFeature* f = p ? find_feature(*p, feature_id) : nullptr;
    // Looks only at the player's stored choices, so a feature that is on merely because another
    // package requires it gives false here.
    return f && feature_on(*p, stored_or_empty(selections, id), *f);
}

bool ModPackageManager::feature_implicitly_enabled(const std::string& id, const std::string& feature_id) const {
    // A feature the player switched on is not reported as implicit, even if another package
    // requires it as well.
    if (feature_enabled(id, feature_id)) return false;
    std::vector<ModResolution::ImplicitFeature> implicit;
    // Recomputes the requirements of the whole catalog on each call, which makes this far more
    // expensive than feature_enabled.
    effective_selections(&implicit, nullptr, nullptr);
    for (const auto& i : implicit)
        if (i.package_id == id && i.feature_id == feature_id) return true;
    return false;
}

std::string ModPackageManager::feature_option_value(const std::string& id, const std::string& feature_id,
                                                    const std::string& option_id) const {
    const ModPackage* p = selected_package(id);
    return p ? effective_option_value(*p, stored_or_empty(selections, id), feature_id, option_id) : std::string();
}

std::string ModPackageManager::feature_option_value(const ModResolution& resolution, const std::string& id,
                                                    const std::string& feature_id, const std::string& option_id) const {
    const ModPackage* p = selected_package(id);
    // The values come from the resolution's selections, while the manifest is still that of the
    // currently selected version.
    return p ? effective_option_value(*p, stored_or_empty(resolution.selections, id), feature_id, option_id)
             : std::string();
}

std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> out;
    for (const auto& [id, selection] : selections) {
        const auto it = catalog.find(id);
        // Lists packages the player has choices for but that have no version in the catalog; the
        // choices themselves are kept.
        if (it == catalog.end() || it->second.empty()) out.push_back(id);
    }
    return out;
}

const ModSelection& stored_or_empty(const std::map<std::string, ModSelection>& selections, const std::string& id) {
    // Static, so the returned reference stays valid after the call. For a known id the reference
    // points into the map and lasts only as long as that entry.
    static const ModSelection empty;
    const auto it = selections.find(id);
    return it == selections.end() ? empty : it->second;
}

}  // namespace QuenvarV4
