// The selections become one plan for a game: which packages take part, what fails the plan before
// anything is compiled, the dependency order, then compilation, the cross-package checks and the seal.
#include <algorithm>
#include <exception>
#include <set>

#include "mod_system/catalog/mod_state.h"
#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/resolution/mod_resolution.h"
#include "mod_system/resolution/resolution_steps.h"
#include "mod_system/selection/mod_selection_rules.h"

namespace QuenvarV4 {

namespace {

// Turns the effective selections into a plan in stages that share one ModResolution. The packages
// taking part are picked first, then each is validated against the whole set, ordered by
// dependency and compiled. Every stage appends to plan.errors instead of stopping at the first
// problem. That list is tested before compilation and again after the conflict check, so compile
// steps run only on a validated, ordered set. resolve wraps the run: an error from a stage or a
// caught exception empties the plan's contents but keeps the messages.
constexpr std::string_view kBuiltinPrefix = "builtin:";

// One single target must match on all three points; a game id from one target and a hash from
// another do not add up. An empty hash accepts any image, so {"*", "", ""} matches everything,
// while a package with no targets matches nothing.
bool targets_game(const ModPackage& package, const std::string& game_id, const std::string& exe,
                  const std::string& disc) {
    for (const ModTarget& t : package.targets)
        if ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
            (t.disc_sha256.empty() || t.disc_sha256 == disc))
            return true;
    return false;
}

void validate(const ModPackage& p, const ModSelection& s, const std::map<std::string, const ModPackage*>& taking_part,
              std::vector<std::string>& errors) {
    // A dependency is looked up among the packages taking part, so one that is installed but has
    // no feature on counts as absent.
    for (const ModRequirement& d : p.dependencies) {
        const auto it = taking_part.find(d.id);
        if (it == taking_part.end())
            errors.push_back(p.id + " requires enabled package " + d.id);
        else if (!version_satisfies(it->second->version, d.version))
            errors.push_back(p.id + " requires " + d.id + " " + d.version);
    }
    for (const std::string& other : p.conflicts)
        if (taking_part.count(other)) errors.push_back(p.id + " conflicts with " + other);
    std::string feature, message;
    if (!package_constraints_satisfied(p, s, feature, message)) errors.push_back(p.id + "/" + feature + ": " + message);
    for (const ModOption& o : p.options) {
        const ModFeature* f = find_feature(p, o.feature);
        if (!f || !feature_on(p, s, *f)) continue;
        // An implicit feature keeps its option values on the selection itself, other features in
        // their own entry. An option with nothing stored is skipped, since only stored values can
        // be invalid.
        const std::map<std::string, std::string>* stored = nullptr;
        if (f->implicit) stored = &s.values;
        else if (const ModFeatureSelection* fs = find_feature_selection(p, s, f->id)) stored = &fs->values;
        if (!stored) continue;
        const auto v = stored->find(o.id);
        if (v != stored->end() && !valid_option_value(o, v->second))
            errors.push_back(p.id + "/" + o.feature + ": invalid value for " + o.id);
    }
    // rfind with position 0 is a prefix test: "builtin:abc" looks up "abc", while "declarative"
    // skips the lookup.
    if (p.resolver.rfind(kBuiltinPrefix, 0) == 0) {
        const std::string id = p.resolver.substr(kBuiltinPrefix.size());
        if (!mod_find_builtin_resolver(id)) errors.push_back(p.id + ": built-in resolver is unavailable: " + id);
    }
}

// Depth first over the taking-part dependencies, in byte order; a package met again while its own
// visit is open is where a cycle closed.
class DependencyOrder {
public:
    // Both arguments are kept as references, so the map and the plan must outlive this object.
    DependencyOrder(const std::map<std::string, const ModPackage*>& taking_part, ModResolution& plan)
        : taking_part_(taking_part), plan_(plan) {}

    void visit(const std::string& id) {
        // A first visit creates the mark as 0, which is neither kVisiting nor kDone.
        int& mark = marks_[id];
        if (mark == kDone) return;
        if (mark == kVisiting) {
            plan_.errors.push_back("dependency cycle includes " + id);
            return;
        }
        // Set before the recursion so that a cycle ends: with a needing b and b needing a, the
        // second visit to a finds this mark, reports a and returns.
        mark = kVisiting;
        const ModPackage* p = taking_part_.at(id);
        std::vector<std::string> next;
        // Absent dependencies were already reported by validate; leaving them out here also keeps
        // the at() lookup from throwing.
        for (const ModRequirement& d : p->dependencies)
            if (taking_part_.count(d.id)) next.push_back(d.id);
        std::sort(next.begin(), next.end());
        for (const std::string& n : next) visit(n);
        marks_[id] = kDone;
        // Appended after its dependencies, so plan.packages lists each dependency ahead of the
        // packages that need it.
        plan_.packages.push_back(p);
    }

private:
    static constexpr int kVisiting = 1, kDone = 2;
    const std::map<std::string, const ModPackage*>& taking_part_;
    ModResolution& plan_;
    std::map<std::string, int> marks_;
};

// Leaves errors, diagnostics and implicit_features in place, so a failed plan can still explain
// itself.
void clear_plan(ModResolution& plan) {
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
    plan.selections.clear();
    plan.fingerprint.clear();
    plan.ok = false;
}

void resolve_into(const ModPackageManager& manager, const std::string& game_id, const std::string& exe,
                  const std::string& disc, bool live, ModResolution& plan) {
    const std::map<std::string, ModSelection> effective =
        manager.effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);

    std::map<std::string, const ModPackage*> taking_part;
    for (const auto& [id, versions] : manager.catalog) {
        const ModSelection& s = stored_or_empty(effective, id);
        const ModPackage* p = find_selected(manager.catalog, id, s);
        if (!p) {
            if (effective.count(id)) plan.errors.push_back("selected package/version is not installed: " + id);
            continue;
        }
        if (!any_feature_on(*p, s)) continue;
        if (targets_game(*p, game_id, exe, disc)) taking_part.emplace(id, p);
        else plan.errors.push_back("package does not target this game/image: " + id);
    }

    // Needs the finished taking_part map: validating while it was being filled would report
    // dependencies and miss conflicts on ids that sort later.
    for (const auto& [id, p] : taking_part) validate(*p, stored_or_empty(effective, id), taking_part, plan.errors);

    DependencyOrder order(taking_part, plan);
    for (const auto& [id, p] : taking_part) order.visit(id);
    if (!plan.errors.empty()) return;

    const ResolveCall call{manager, taking_part, effective, live, plan};
    for (const ModPackage* p : plan.packages) {
        const ModSelection& s = stored_or_empty(effective, p->id);
        if (p->resolver == "declarative") {
            collect_derived_discs(*p, s, plan);
            compile_patches(*p, s, plan);
        } else {
            run_builtin_resolver(call, *p, s);
        }
        // Made anew for each package because its key holds only feature and resource ids, which
        // two packages may share.
        ModMediaCache cache;
        collect_overlays(call, *p, s, cache);
        collect_plugins(*p, s, plan);
        collect_resources(call, *p, s, cache);
    }

    check_plan_conflicts(plan);
    if (!plan.errors.empty()) return;
    // Must come before the fingerprint, whose text reads the option states from plan.selections.
    plan.selections = effective;
    plan.fingerprint = fingerprint_text(plan_fingerprint_text(plan, disc));
}

}  // namespace

bool feature_declared_and_on(const ModPackage& package, const ModSelection& selection, const std::string& feature_id) {
    const ModFeature* f = find_feature(package, feature_id);
    return f && feature_on(package, selection, *f);
}

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_fingerprint,
                                         const std::string& disc_fingerprint, bool live) const {
    ModResolution plan;
    try {
        resolve_into(*this, game_id, exe_fingerprint, disc_fingerprint, live, plan);
    } catch (const std::exception& e) {
        // Only an allocation or a library failure gets here; the plan must still come back whole.
        plan.errors.push_back(std::string("mod resolution failed: ") + e.what());
    }
    if (!plan.errors.empty()) clear_plan(plan);
    else plan.ok = true;
    return plan;
}

}  // namespace QuenvarV4
