/*
 * Finds registered plugins that no manifest in the given folders declares. It walks each folder,
 * gathers plugin ids from the manifests that can be read, then compares them with the registry.
 * Problems are added to the error list and the audit goes on with the next manifest or folder.
 */
#include "mod_system/plugins/mod_plugin_audit.h"

#include <set>

#include "mod_system/packages/mod_package.h"
#include "mod_system/plugins/mod_plugin_registry.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

ModPluginAudit mod_audit_registered_plugins(const std::vector<fs::path>& directories) {
    ModPluginAudit audit;
    // The set removes repeats and gives the byte order of `declared`.
    std::set<std::string> declared;
    for (const fs::path& dir : directories) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) {
            audit.errors.push_back(dir.string() + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(dir, ec), end;
        // An error, including one from opening the folder, ends this folder's walk and is reported
        // once below; manifests already read still count.
        for (; !ec && it != end; it.increment(ec)) {
            const fs::file_status st = it->status(ec);  // a link counts by what it points at
            if (ec) break;
            if (!fs::is_regular_file(st) || it->path().filename() != "manifest.toml") continue;
            ModPackage package;
            std::string error;
            if (!ModPackageManager::read_manifest(it->path(), package, &error)) {
                // "<path>: <message>", the path once: the reader's messages may begin with it already.
                const std::string where = it->path().string() + ": ";
                audit.errors.push_back(error.rfind(where, 0) == 0 ? error : where + error);
                continue;
            }
            ++audit.manifests;
            for (const ModPlugin& p : package.plugins) declared.insert(p.id);
        }
        if (ec) audit.errors.push_back(dir.string() + ": " + ec.message());
    }
    audit.declared.assign(declared.begin(), declared.end());
    // Ids with only a savestate callback or instruction hooks are not in this list, so they are
    // never reported.
    for (const std::string& id : mod_registered_plugin_ids())
        if (!declared.count(id)) audit.undeclared.push_back(id);
    return audit;
}

}  // namespace QuenvarV4
