// Path anchoring shared by the configuration readers and the host.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace QuenvarV4 {

// A path with a root directory is kept; a relative one is joined to base; the result is made absolute.
// An empty path stays empty.
std::filesystem::path host_resolve(const std::filesystem::path& base, const std::filesystem::path& path);

// The path itself when it has a root directory (ec cleared), else its absolute form (errors through ec).
std::filesystem::path host_absolute(const std::filesystem::path& path, std::error_code& ec);

// Whether a client-named path stays inside the working directory: relative, no ".." component, no
// control characters.
bool path_is_confined(const char* path);

// Text to store for path: relative to folder when it lies inside it, else the path as given.
std::string relative_to_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace QuenvarV4
