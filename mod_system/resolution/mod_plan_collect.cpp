// What a taking-part package adds besides writes: a derived disc, verified overlays, plugins and the
// resources its enabled features use.
#include <algorithm>

#include "mod_system/catalog/mod_state.h"
#include "mod_system/packages/mod_option_rules.h"
#include "mod_system/packages/mod_values.h"
#include "mod_system/plugins/mod_plugin_registry.h"
#include "mod_system/resolution/mod_media.h"
#include "mod_system/resolution/resolution_steps.h"
#include "mod_system/resources/mod_resources.h"
#include "mod_system/selection/mod_selection_rules.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {

template <typename Entry>
std::vector<const Entry*> in_order(std::vector<const Entry*> kept) {
    // Stable, so entries with equal `order` keep the manifest's order.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    return kept;
}

// The user's binding, else a shared source, else the package's default.
fs::path resource_path(const ResolveCall& call, const ModPackage& p, const ModSelection& s, const ModResource& r) {
    if (const ModFeatureSelection* chosen = find_feature_selection(p, s, r.feature)) {
        const auto it = chosen->resources.find(r.id);
        // An empty binding counts as none and falls through to the next source.
        if (it != chosen->resources.end() && !it->second.empty()) return it->second;
    }
    // The manager is asked only when the resource names a shared source; an empty answer leads on
    // to the default.
    if (!r.shared_source.empty()) {
        fs::path shared = call.manager.feature_resource_path(p.id, r.feature, r.id);
        if (!shared.empty()) return shared;
    }
    return effective_resource_path(p, s, r.feature, r.id);
}

bool load_cached(const ResolveCall& call, const ModPackage& p, const ModSelection& s, const ModResource& r,
                 ModMediaCache& cache, ModMediaBytes& out, std::string& error) {
    // The key has no package in it, so a cache must serve one package only: two packages with
    // equal feature and resource ids would get each other's bytes.
    const auto key = std::make_pair(r.feature, r.id);
    if (const auto it = cache.find(key); it != cache.end()) {
        out = it->second;
        return true;
    }
    // Failures are not cached, so each later use of the resource tries again and reports its own
    // error.
    if (!load_mod_media(resource_path(call, p, s, r), r.format, r.size, r.sha256, out, &error)) return false;
    cache.emplace(key, out);
    return true;
}

// The overlay's feature state as `when_feature` observes it: off unless that package takes part and
// declares the feature.
bool observed_feature_state(const ResolveCall& call, const ModOverlay& o) {
    const auto it = call.taking_part.find(o.when_feature_package);
    if (it == call.taking_part.end()) return false;
    return feature_declared_and_on(*it->second, stored_or_empty(call.effective, o.when_feature_package),
                                   o.when_feature_feature);
}

// The file must still lie inside the package once links are followed: the manifest's check is
// repeated here because the folder may have changed since it was read. `folder` is the package
// folder with its links resolved, empty when it has none.
bool overlay_file_inside_package(const fs::path& folder, const std::string& file) {
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return true;  // a missing file is reported by the read, with its own text
    if (folder.empty()) return false;
    // For folder /m/p, the file /m/p/a.bin gives a.bin and passes, while /m/q/a.bin gives
    // ../q/a.bin and is refused. The folder itself gives "." and is refused too.
    const fs::path rel = real.lexically_relative(folder);
    return !rel.empty() && !rel.is_absolute() && *rel.begin() != ".." && *rel.begin() != ".";
}

// Fills `payload` from a file of the package or from a slice of a loaded resource. Size and digest
// are left to collect_overlays, which checks both kinds alike.
bool overlay_payload(const ResolveCall& call, const ModPackage& p, const ModSelection& s, const ModOverlay& o,
                     const fs::path& folder, ModMediaCache& cache, std::vector<uint8_t>& payload, std::string& error) {
    if (o.resource.empty()) {
        if (!overlay_file_inside_package(folder, o.file)) {
            error = "overlay file path is unsafe";
            return false;
        }
        return read_file(o.file, payload, &error);
    }
    const ModResource* r = find_resource(p, o.feature, o.resource);
    ModMediaBytes bytes;
    // The order of these tests matters: `bytes` is set only once load_cached succeeds, and the
    // signs are checked before the casts. With 100 bytes, offset 90 and size 20, only 10 bytes
    // remain and the slice is refused.
    if (r && load_cached(call, p, s, *r, cache, bytes, error) && o.resource_offset >= 0 && o.size >= 0 &&
        uint64_t(o.resource_offset) <= bytes->size() && uint64_t(o.size) <= bytes->size() - uint64_t(o.resource_offset)) {
        const auto from = bytes->begin() + ptrdiff_t(o.resource_offset);
        payload.assign(from, from + ptrdiff_t(o.size));
        return true;
    }
    // A load failure has already set its own text; this one covers an unknown resource or a slice
    // out of bounds.
    if (error.empty()) error = "overlay resource is unavailable or out of bounds";
    return false;
}

}  // namespace

void collect_derived_discs(const ModPackage& p, const ModSelection& s, ModResolution& plan) {
    // Only a package whose first feature is implicit can provide a disc, and its conditions are
    // looked up under the feature name "legacy".
    if (p.features.empty() || !p.features.front().implicit || !s.enabled) return;
    for (const ModDerivedDisc& d : p.derived_discs)
        if (conditions_match(p, s, "legacy", d.conditions))
            plan.derived_discs.push_back({d.kind, (fs::path(p.directory) / d.patch).string(), d.patch_sha256,
                                          uint64_t(d.output_size), d.output_sha256, p.id});
}

// Filters first, then loads in `order`, so no payload is read for an overlay that is off. An
// overlay that fails adds an error and the rest go on.
void collect_overlays(const ResolveCall& call, const ModPackage& p, const ModSelection& s, ModMediaCache& cache) {
    std::vector<const ModOverlay*> kept;
    for (const ModOverlay& o : p.overlays) {
        // In a live call, a package with a prepare step leaves out its overlays cut from
        // resources; overlays from its own files still take part.
        if (call.live && !p.prepare.empty() && !o.resource.empty()) continue;
        if (!feature_declared_and_on(p, s, o.feature)) continue;
        if (!conditions_match(p, s, o.feature, o.conditions)) continue;
        // Compared for equality, so an overlay can ask for the other feature to be off. A package
        // that does not take part counts as off and satisfies that.
        if (o.has_when_feature && observed_feature_state(call, o) != o.when_feature_enabled) continue;
        kept.push_back(&o);
    }
    ModResolution& plan = call.plan;
    std::error_code ec;
    // If the folder cannot be resolved, the error code form returns an empty path, and
    // overlay_file_inside_package then refuses any file that exists.
    const fs::path folder = kept.empty() ? fs::path() : fs::canonical(p.directory, ec);
    for (const ModOverlay* o : in_order(std::move(kept))) {
        std::vector<uint8_t> payload;
        std::string error;
        if (!overlay_payload(call, p, s, *o, folder, cache, payload, error)) {
            plan.errors.push_back(p.id + "/" + o->feature + ": " + error);
            continue;
        }
        // The digest is taken from the bytes that go into the plan, not from a second read, so
        // what was checked is what is used.
        std::string digest = sha256_text(payload.data(), payload.size());
        if (int64_t(payload.size()) != o->size || digest != o->sha256) {
            plan.errors.push_back(p.id + "/" + o->feature + ": overlay payload changed after installation");
            continue;
        }
        plan.overlays.push_back(
            {o->target, uint64_t(o->offset), std::move(payload), std::move(digest), o->expected_sha256, p.id, o->feature});
    }
}

void collect_plugins(const ModPackage& p, const ModSelection& s, ModResolution& plan) {
    std::vector<const ModPlugin*> kept;
    for (const ModPlugin& entry : p.plugins)
        if (feature_declared_and_on(p, s, entry.feature) && conditions_match(p, s, entry.feature, entry.conditions))
            kept.push_back(&entry);
    for (const ModPlugin* entry : in_order(std::move(kept))) {
        // A plugin that is not registered is an error rather than a silent omission; the remaining
        // plugins are still collected.
        if (!mod_plugin_registered(entry->id)) {
            plan.errors.push_back(p.id + "/" + entry->feature + ": trusted plugin is unavailable: " + entry->id);
            continue;
        }
        plan.plugins.push_back({entry->id, p.id, entry->feature, entry->local_view, entry->input, entry->host_output});
    }
}

void collect_resources(const ResolveCall& call, const ModPackage& p, const ModSelection& s, ModMediaCache& cache) {
    // In a live call, a package with a prepare step adds no resources at all, so a required one
    // that is not selected raises no error here either.
    if (call.live && !p.prepare.empty()) return;
    ModResolution& plan = call.plan;
    for (const ModResource& r : p.resources) {
        // Resources marked input_only are not listed in the plan, yet an overlay can still take
        // its bytes from them.
        if (r.input_only || !feature_declared_and_on(p, s, r.feature)) continue;
        const fs::path path = resource_path(call, p, s, r);
        if (path.empty()) {
            // An optional resource that is not selected is left out without an error.
            if (r.required) plan.errors.push_back(p.id + "/" + r.feature + ": required resource not selected: " + r.id);
            continue;
        }
        // `data` stays null for a resource without a digest: only its path is recorded and the
        // file is not opened here.
        ModResolution::Resource record{p.id, r.feature, r.id, path.string(), r.format, r.sha256, nullptr};
        if (!r.sha256.empty()) {
            std::string error;
            // With the cache that collect_overlays filled for this package, a donor already loaded
            // there is shared instead of being read and hashed again.
            if (!load_cached(call, p, s, r, cache, record.data, error)) {
                plan.errors.push_back(p.id + "/" + r.feature + ": " + r.id + ": " + error);
                continue;
            }
        }
        plan.resources.push_back(std::move(record));
    }
}

}  // namespace QuenvarV4
