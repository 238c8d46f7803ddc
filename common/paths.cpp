/*
 * Anchors relative paths for the host, shortens paths for storage, and vets names by their
 * spelling alone. A path counts as anchored when it has a root directory. The functions share no
 * state, and an error from the filesystem library makes resolving and shortening fall back to the
 * text they already have.
 */
#include "common/paths.h"

#include <cstring>

namespace fs = std::filesystem;

namespace QuenvarV4 {

fs::path host_absolute(const fs::path& path, std::error_code& ec) {
    ec.clear();
    if (path.has_root_directory()) return path;
    return fs::absolute(path, ec);
}

fs::path host_resolve(const fs::path& base, const fs::path& path) {
    if (path.empty()) return {};
    fs::path joined = path.has_root_directory() ? path : base / path;
    if (joined.has_root_directory()) return joined;
    std::error_code ec;
    fs::path absolute = fs::absolute(joined, ec);
    return ec ? joined : absolute;
}

std::string relative_to_folder(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty() || !path.has_root_directory()) return path.string();
    std::error_code ec;
    // Both sides are canonicalised, so links and dots do not hide a match. For folder /a/b, /a/b/c
    // gives c, while /a/x gives ../x and is returned as given.
    fs::path canon_folder = fs::weakly_canonical(folder, ec);
    if (ec) return path.string();
    fs::path canon_path = fs::weakly_canonical(path, ec);
    if (ec) return path.string();
    fs::path rel = canon_path.lexically_relative(canon_folder);
    if (!rel.empty() && !rel.has_root_directory() && *rel.begin() != "..") return rel.string();
    return path.string();
}

bool path_is_confined(const char* path) {
    if (!path || !*path || path[0] == '/') return false;
    const char* p = path;
    while (*p) {
        const char* end = std::strchr(p, '/');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        // This matches a component of exactly two dots, so a..b passes.
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
    }
    for (const char* c = path; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20) return false;
    return true;
}

}  // namespace QuenvarV4
