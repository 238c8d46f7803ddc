// The catalogue on disk: "bundled" and "installed" package versions under the mods root, and the move
// of an older "packages" layout into "installed".
#include "mod_system/catalog/mod_catalog.h"

#include <algorithm>
#include <set>

namespace QuenvarV4 {

namespace fs = std::filesystem;

namespace {

template <class List>
void drop_owned(List& list, const std::set<std::string>& features) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return features.count(e.feature) != 0; }),
               list.end());
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Moves a legacy entry (a folder, or a link as itself) to `to`; a copy when the rename cannot be done.
bool move_entry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (is_link(from)) {
        fs::copy_symlink(from, to, ec);
        if (ec) return false;
        fs::remove(from, ec);
        return true;
    }
    // Links inside are copied as links: a copy must not pull in what they point at.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return false;
    fs::remove_all(from, ec);
    return true;
}

}  // namespace

bool strip_developer_features(ModPackage& p) {
    std::set<std::string> developer;
    for (const ModFeature& f : p.features)
        if (f.channel == ModChannel::developer) developer.insert(f.id);
    if (!developer.empty()) {
        p.features.erase(std::remove_if(p.features.begin(), p.features.end(),
                                        [&](const ModFeature& f) { return developer.count(f.id) != 0; }),
                         p.features.end());
        drop_owned(p.options, developer);
        drop_owned(p.constraints, developer);
        drop_owned(p.requirements, developer);
        drop_owned(p.patches, developer);
        drop_owned(p.overlays, developer);
        drop_owned(p.plugins, developer);
        drop_owned(p.resources, developer);
    }
    return !p.features.empty();
}

// A link met in the legacy tree is moved or deleted as itself and never walked into for a move or a
// delete: what it points at may lie outside the mods root, or be the very version it duplicates.
void ModPackageManager::migrate_legacy_root() {
    const fs::path legacy = root / "packages";
    std::error_code ec;
    const fs::file_status status = fs::status(legacy, ec);
    if (ec || !fs::exists(status)) return;
    int failures = 0;
    bool walk_error = false;
    if (is_link(legacy)) {
        // The whole old catalogue elsewhere: it can become "installed" as a link, never be emptied.
        if (present(installed_root()) || !move_entry(legacy, installed_root())) ++failures;
    } else {
        fs::directory_iterator ids(legacy, ec);
        if (ec) walk_error = true;
        for (; !walk_error && ids != fs::directory_iterator(); ids.increment(ec)) {
            const fs::path id_dir = ids->path();
            if (!is_folder(id_dir)) continue;
            const std::string id = id_dir.filename().string();
            if (is_link(id_dir)) {
                if (present(installed_root() / id) || present(bundled_root() / id)) {
                    ++failures;
                    continue;
                }
                fs::create_directories(installed_root(), ec);
                if (ec || !move_entry(id_dir, installed_root() / id)) ++failures;
                continue;
            }
            std::error_code vec;
            fs::directory_iterator versions(id_dir, vec);
            if (vec) walk_error = true;
            for (; !vec && versions != fs::directory_iterator(); versions.increment(vec)) {
                const fs::path version_dir = versions->path();
                if (!is_folder(version_dir)) continue;
                const std::string version = version_dir.filename().string();
                const fs::path bundled = bundled_root() / id / version, installed = installed_root() / id / version;
                if (present(bundled) || present(installed)) {
                    std::error_code eq;
                    // The same folder seen twice (a link between the two layouts) is never deleted.
                    if (fs::equivalent(version_dir, present(bundled) ? bundled : installed, eq) || eq) {
                        ++failures;
                        continue;
                    }
                    std::error_code rm;
                    if (is_link(version_dir)) fs::remove(version_dir, rm);
                    else fs::remove_all(version_dir, rm);
                    if (rm) ++failures;
                    continue;
                }
                std::error_code mk;
                fs::create_directories(installed_root() / id, mk);
                if (mk) {
                    ++failures;
                    continue;
                }
                if (!move_entry(version_dir, installed)) ++failures;
            }
            if (vec) walk_error = true;
        }
        if (ec) walk_error = true;
    }
    if (failures == 0 && !walk_error) {
        fs::remove_all(legacy, ec);
        return;
    }
    scan_problems.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                            " package version(s) to " + installed_root().string() + "; the old catalog was left in place");
}

bool ModPackageManager::scan_root(const fs::path& dir, ModPackageOrigin origin, std::string* error) {
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (ec || !fs::exists(status)) return true;
    auto walk_failed = [&](const std::error_code& why) {
        if (error) *error = "cannot scan packages: " + why.message();
        return false;
    };
    fs::directory_iterator ids(dir, ec);
    if (ec) return walk_failed(ec);
    for (; ids != fs::directory_iterator(); ids.increment(ec)) {
        const fs::path id_dir = ids->path();
        if (!is_folder(id_dir)) continue;
        std::error_code vec;
        fs::directory_iterator versions(id_dir, vec);
        if (vec) return walk_failed(vec);
        for (; versions != fs::directory_iterator(); versions.increment(vec)) {
            const fs::path version_dir = versions->path();
            if (!is_folder(version_dir)) continue;
            const fs::path manifest = version_dir / "manifest.toml";
            std::error_code mec;
            if (!fs::exists(manifest, mec)) continue;
            ModPackage package;
            std::string reason;
            if (!read_manifest(manifest, package, &reason)) {
                scan_problems.push_back(reason);
                continue;
            }
            if (id_dir.filename().string() != package.id || version_dir.filename().string() != package.version) {
                scan_problems.push_back(manifest.string() + ": package path does not match manifest id/version");
                continue;
            }
            if (!developer_features && !strip_developer_features(package)) continue;
            package.origin = origin;
            const std::string id = package.id, version = package.version;
            catalog[id][version] = std::move(package);
        }
        if (vec) return walk_failed(vec);
    }
    if (ec) return walk_failed(ec);
    return true;
}

void ModPackageManager::clear_stale_staging() {
    // An install that was interrupted (the program killed mid-way) leaves its staging folder; at the
    // next start it is only debris, and would block the same archive's install.
    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    if (fs::is_symlink(fs::symlink_status(staging_root, ec)) || !fs::is_directory(staging_root, ec)) return;
    for (fs::directory_iterator it(staging_root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind("install-", 0) != 0) continue;
        std::error_code ignored;
        // A link goes as a link; a folder with everything in it (remove_all never follows links).
        if (fs::is_symlink(it->symlink_status(ignored))) fs::remove(it->path(), ignored);
        else fs::remove_all(it->path(), ignored);
    }
}

bool ModPackageManager::scan(std::string* error) {
    catalog.clear();
    scan_problems.clear();
    migrate_legacy_root();
    clear_stale_staging();
    if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error)) return false;
    return scan_root(installed_root(), ModPackageOrigin::installed, error);
}

}  // namespace QuenvarV4
