// The runtime directory every runtime file is relative to, path anchoring and the one-line sidecar
// files "bios.cfg" and "disc.cfg".
#pragma once

#include <filesystem>
#include <string>

namespace QuenvarV4 {

// The runtime directory: the per-user data folder of an installed copy, else the AppImage's folder,
// else the folder of argv[0], else ".".
std::filesystem::path exe_dir_from_argv(const char* argv0);

// Per-user data folder of an installed copy (executable in <prefix>/bin with its resources in
// <prefix>/share/quenvar), computed once; empty for any other layout.
std::filesystem::path user_data_dir();

// The same decision for a given executable path and environment values; creates and mirrors the folder.
std::filesystem::path installed_data_dir(const std::filesystem::path& exe_path, const char* xdg_data_home,
                                         const char* home);

// Mirrors the entries of source into target: folders become symbolic links, files are copied; "mods"
// and "saves" become real folders (the entries of "mods" mirrored one by one).
void link_bundle_entries(const std::filesystem::path& source, const std::filesystem::path& target,
                         const std::string& skip_name);

// The nearest folder at or above start that contains name, or empty.
std::filesystem::path find_upward(const std::filesystem::path& start, const std::filesystem::path& name);

// An existing file or folder found by name (as given, in the runtime directory or above it), or empty.
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);

// path anchored on the runtime directory; empty stays empty.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);

// One line when the runtime directory cannot be written (what is lost: settings, bindings, cards,
// the BIOS and disc choices); nothing otherwise. True when it can be written.
bool report_unwritable_runtime_dir(const std::filesystem::path& dir);

std::filesystem::path sidecar_cfg_path(const char* argv0, const std::string& name);
std::filesystem::path read_cached_path(const char* argv0, const std::string& name);
void write_cached_path(const char* argv0, const std::string& name, const std::filesystem::path& path);

}  // namespace QuenvarV4
