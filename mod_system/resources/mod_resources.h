// Resource paths as resolution reads them.
#pragma once

#include <filesystem>
#include <string>

#include "mod_system/packages/mod_package.h"

namespace QuenvarV4 {

// A bound path as stored, else the package's default when it is of the declared kind and, links
// resolved, stays inside the package folder; empty otherwise.
std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id);

}  // namespace QuenvarV4
