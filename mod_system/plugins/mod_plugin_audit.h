// Which compiled-in plugins no package manifest names, and so can never run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace QuenvarV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;  // registered ids no readable manifest declares
    std::vector<std::string> declared;    // every declared id, byte order, once each
    std::vector<std::string> errors;      // a bad manifest or an unreadable folder each
    size_t manifests = 0;                 // manifests read successfully
};

// Walks each folder for "manifest.toml" files (links to folders are not entered); never fails as a whole.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::filesystem::path>& directories);

}  // namespace QuenvarV4
