// The steps of one resolve call after validation, shared by the files of this folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// What one resolve call has decided before compiling: the packages taking part and the effective
// selections, with the plan being built.
struct ResolveCall {
    const ModPackageManager& manager;
    const std::map<std::string, const ModPackage*>& taking_part;
    const std::map<std::string, ModSelection>& effective;
    bool live = false;
    ModResolution& plan;
};

// Verified media of one package, keyed by (feature id, resource id): each is read and hashed once.
using ModMediaCache = std::map<std::pair<std::string, std::string>, std::shared_ptr<const std::vector<uint8_t>>>;

// The feature exists in the package and is on under the selection.
bool feature_declared_and_on(const ModPackage& package, const ModSelection& selection, const std::string& feature_id);

void collect_derived_discs(const ModPackage& package, const ModSelection& selection, ModResolution& plan);
void compile_patches(const ModPackage& package, const ModSelection& selection, ModResolution& plan);
void run_builtin_resolver(const ResolveCall& call, const ModPackage& package, const ModSelection& selection);
void collect_overlays(const ResolveCall& call, const ModPackage& package, const ModSelection& selection,
                      ModMediaCache& cache);
void collect_plugins(const ModPackage& package, const ModSelection& selection, ModResolution& plan);
void collect_resources(const ResolveCall& call, const ModPackage& package, const ModSelection& selection,
                       ModMediaCache& cache);

// Merges duplicates and reports every derived-disc, plugin, write and overlay conflict.
void check_plan_conflicts(ModResolution& plan);

}  // namespace QuenvarV4
