// Which file or folder a feature resource stands for, and the media preparers that turn a feature's
// input resources into its outputs before a launch.
#include <exception>

#include "host/session/startup/launch_timing.h"
#include "mod_system/catalog/mod_state.h"
#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/resources/mod_resources.h"
#include "mod_system/selection/mod_selection_rules.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {


// Resolves feature resources to paths and runs the media preparers that bind new ones. A lookup
// prefers the path stored in the selection and falls back to a default inside the package folder;
// a shared source is looked up across packages. prepare_resources feeds those paths to a preparer
// as inputs and writes its outputs into a copy of the selections. The copy replaces the real
// selections only after every feature has succeeded, so a failure or cancellation leaves them as
// they were. This type carries the message from any depth of that loop to its catch.
struct PrepareFailure {
    std::string message;
};

}  // namespace

fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id, const std::string& resource_id) {
    const ModFeature* f = find_feature(package, feature_id);
    if (!f || f->implicit) return {};
    // A stored path is returned without checking that it exists or what kind it is. A stored empty
    // path counts as unbound and falls through to the default.
    if (const ModFeatureSelection* chosen = find_feature_selection(package, selection, feature_id)) {
        const auto it = chosen->resources.find(resource_id);
        if (it != chosen->resources.end() && !it->second.empty()) return it->second;
    }
    const ModResource* r = find_resource(package, feature_id, resource_id);
    if (!r || r->default_path.empty() || package.directory.empty()) return {};
    const fs::path candidate = fs::path(package.directory) / r->default_path;
    const bool want_folder = r->format == "directory" || r->format == "folder";
    std::error_code ec;
    // status follows links, so the kind tested is that of the link's destination; a missing
    // default ends here as an empty path.
    const fs::file_status st = fs::status(candidate, ec);
    if (ec || (want_folder ? !fs::is_directory(st) : !fs::is_regular_file(st))) return {};
    const fs::path real = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path base = fs::canonical(package.directory, ec);
    if (ec) return {};
    // Both sides are canonical, so links and ".." are already resolved. With base /m/a, a file at
    // /m/a/x gives "x" and passes, while /m/ab/x gives "../ab/x" and is refused, which a plain
    // string prefix test would have let through.
    const fs::path rel = real.lexically_relative(base);
    // The empty test has to come first, because begin() of an empty path must not be dereferenced.
    if (rel.empty() || rel.has_root_directory() || *rel.begin() == "..") return {};
    return candidate;
}

fs::path ModPackageManager::feature_resource_path(const std::string& id, const std::string& feature_id,
                                                  const std::string& resource_id) const {
    const ModPackage* pkg = selected_package(id);
    if (!pkg) return {};
    const ModResource* r = find_resource(*pkg, feature_id, resource_id);
    if (!r || r->shared_source.empty())
        return effective_resource_path(*pkg, stored_or_empty(selections, id), feature_id, resource_id);
    // An entry in shared_sources wins over the bindings of any package. Without one, packages are
    // tried in catalog order and the first non-empty path for the same source is used, whichever
    // package it belongs to.
    if (const auto it = shared_sources.find(r->shared_source); it != shared_sources.end()) return it->second;
    for (const auto& [other, versions] : catalog) {
        const ModPackage* p = selected_package(other);
        const auto stored = selections.find(other);
        // Packages with no stored selection are passed over, so their default paths do not supply
        // a shared source.
        if (!p || stored == selections.end()) continue;
        for (const ModResource& q : p->resources) {
            if (q.shared_source != r->shared_source) continue;
            fs::path found = effective_resource_path(*p, stored->second, q.feature, q.id);
            if (!found.empty()) return found;
        }
    }
    return {};
}

bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& disc_path,
                                          const fs::path& imports_dir, std::string* err, bool alternate,
                                          const ModProgress& progress) {
    try {
        // Effective selections decide which features are on, but the copy to be edited starts from
        // the stored ones, so effective states are not written back as the user's choices.
        const std::map<std::string, ModSelection> effective = effective_selections(nullptr, nullptr, nullptr);
        std::map<std::string, ModSelection> working = selections;
        for (const auto& [id, versions] : catalog) {
            const ModPackage* pkg = selected_package(id);
            if (!pkg || pkg->prepare.empty()) continue;
            bool targeted = false;
            // Only the game id counts here; the executable and disc hashes of a target are not
            // compared.
            for (const ModTarget& t : pkg->targets) targeted = targeted || t.game_id == "*" || t.game_id == game_id;
            if (!targeted) continue;
            const ModSelection& in_force = stored_or_empty(effective, id);
            for (const ModFeature& f : pkg->features) {
                if (!feature_on(*pkg, in_force, f)) continue;
                // Looked up inside the feature loop, so an absent preparer fails the call only
                // when a feature of that package is on.
                const MediaPreparer* preparer = mod_find_media_preparer(pkg->prepare);
                if (!preparer) throw PrepareFailure{pkg->name + ": media preparer is not installed"};
                if (progress && !progress(-1.0f, "Preparing " + f.name)) throw PrepareFailure{"Preparation canceled."};
                ModPrepareContext context;
                context.package = pkg;
                context.feature_id = f.id;
                context.disc_path = disc_path;
                context.imports_dir = imports_dir;
                context.mods_parent = root.parent_path();
                context.progress = progress;
                for (const ModResource& r : pkg->resources) {
                    if (r.feature != f.id || !r.input_only) continue;
                    // Reads the member selections, not working, so outputs made earlier in this
                    // call are not seen as inputs.
                    fs::path path = feature_resource_path(id, f.id, r.id);
                    if (path.empty() && r.required) throw PrepareFailure{pkg->name + ": select " + r.label};
                    // An optional input that is not bound is still entered, with an empty path.
                    context.inputs[r.id] = std::move(path);
                }
                const ModPreparerCallback& call = alternate ? preparer->alternate : preparer->prepare;
                std::map<std::string, fs::path> outputs;
                std::string message;
                bool done = false;
                {
                    HostLaunchTimingScope timing(HostLaunchStage::media_provider, pkg->id.c_str(), f.id.c_str());
                    // The chosen callback may be unset, for example when there is no alternate;
                    // that counts as a failure with an empty message.
                    done = call && call(context, outputs, message);
                    timing.set_ok(done);
                }
                if (!done) throw PrepareFailure{pkg->name + ": " + message};
                for (const auto& [rid, path] : outputs) {
                    const ModResource* r = find_resource(*pkg, f.id, rid);
                    // An output must be declared and carry the hash the commit checks it against.
                    if (!r || r->input_only || r->sha256.empty())
                        throw PrepareFailure{"preparer returned an undeclared or unverified output"};
                    working[id].features[f.id].resources[rid] = path.string();
                }
                // Outputs were checked for being declared; this is the reverse check, that each
                // required one was delivered.
                for (const ModResource& r : pkg->resources)
                    if (r.feature == f.id && !r.input_only && r.required && !outputs.count(r.id))
                        throw PrepareFailure{pkg->name + ": preparer omitted " + r.label};
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) throw PrepareFailure{"Preparation canceled."};
        // Reached only after the last chance to cancel, so the new bindings take effect together.
        selections = std::move(working);
        return true;
    } catch (const PrepareFailure& failure) {
        if (err) *err = failure.message;
    } catch (const std::exception& e) {
        if (err) *err = e.what();
    }
    return false;
}

}  // namespace QuenvarV4
