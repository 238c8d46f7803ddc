// Removing one installed package version: refused while it or a range that holds it is in use, and
// confined to the installed folder on disk.
#include "mod_system/catalog/mod_state.h"
#include "mod_system/selection/mod_selection_rules.h"

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& base, const fs::path& path) {
    auto b = base.begin(), p = path.begin();
    for (; b != base.end(); ++b, ++p)
        if (p == path.end() || *b != *p) return false;
    return p != path.end();
}

// Deletes the version folder only where it really lies under `installed`: a link there goes, not
// what it points at; a folder reached through a linked parent that leads elsewhere stays.
bool delete_confined(const fs::path& installed, const fs::path& directory, std::string& reason) {
    std::error_code ec;
    const fs::path base = fs::canonical(installed, ec);
    if (ec) return reason = ec.message(), false;
    const fs::file_status st = fs::symlink_status(directory, ec);
    if (ec) return reason = ec.message(), false;
    const fs::path real = fs::is_symlink(st) ? fs::canonical(directory.parent_path(), ec) / directory.filename()
                                             : fs::canonical(directory, ec);
    if (ec) return reason = ec.message(), false;
    if (!inside(base, real)) return reason = directory.string() + " lies outside " + installed.string(), false;
    fs::remove_all(fs::is_symlink(st) ? directory : real, ec);
    if (ec) return reason = ec.message(), false;
    return true;
}

}  // namespace

bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* err) {
    auto fail = [&](std::string text) {
        if (err) *err = std::move(text);
        return false;
    };
    std::vector<ModResolution::ImplicitFeature> implicit;
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit, nullptr, nullptr);
    const ModSelection empty;
    auto in_use = [&](const std::string& pid) -> const ModPackage* {
        const auto it = effective.find(pid);
        const ModSelection& s = it == effective.end() ? empty : it->second;
        const ModPackage* p = find_selected(catalog, pid, s);
        return p && any_feature_on(*p, s) ? p : nullptr;
    };
    if (const ModPackage* p = in_use(id); p && p->version == version) {
        for (const auto& i : implicit)
            if (i.package_id == id)
                return fail("cannot remove a version required by " + i.required_by_package_id + "/" + i.required_by_feature_id);
        return fail("cannot remove an active package version");
    }
    for (const auto& [other, versions] : catalog) {
        if (other == id) continue;
        const ModPackage* p = in_use(other);
        if (!p) continue;
        for (const ModRequirement& d : p->dependencies)
            if (d.id == id && version_satisfies(version, d.version))
                return fail("cannot remove a version required by " + other);
    }
    const auto entry = catalog.find(id);
    if (entry == catalog.end() || entry->second.find(version) == entry->second.end())
        return fail("package version is not installed");
    const ModPackage& package = entry->second.at(version);
    if (package.origin == ModPackageOrigin::bundled) return fail("cannot remove a bundled package; it ships with the game");
    std::string reason;
    const std::string package_directory = package.directory;
    if (!delete_confined(installed_root(), package.directory, reason)) return fail("cannot remove package version: " + reason);
    entry->second.erase(version);
    if (entry->second.empty()) {
        catalog.erase(entry);
        // The package's own folder goes with its last version: only when it really lies in the
        // installed folder (no link) and holds nothing more.
        std::error_code ec;
        const fs::path folder = fs::path(package_directory).parent_path();
        const fs::path base = fs::canonical(installed_root(), ec);
        if (!ec && !fs::is_symlink(fs::symlink_status(folder, ec)) && folder.parent_path() == installed_root() &&
            inside(base, fs::canonical(folder, ec)) && !ec)
            fs::remove(folder, ec);  // an empty folder only
    }
    return true;
}

}  // namespace QuenvarV4
