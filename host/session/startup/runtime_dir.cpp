/*
 * Finds the folder that runtime files live in and resolves paths against it. An installed copy is
 * recognised from the executable's location, and its shared resources are mirrored into a per-user
 * folder once per process; other layouts fall back to the AppImage, argv[0] or the current folder.
 * Path lookup, anchoring and the sidecar files build on that one choice, so a path stored by
 * write_cached_path is read back against the same folder.
 */
#include "host/session/startup/runtime_dir.h"

#include "common/paths.h"
#include "config/safe_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace QuenvarV4 {
namespace {

// Follows a link before judging, so a dangling link counts as absent; so does an entry whose
// status cannot be read.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (ec) return false;
    if (st.type() == fs::file_type::symlink) {
        st = fs::status(p, ec);
        if (ec) return false;
    }
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none &&
           st.type() != fs::file_type::unknown;
}

bool is_link(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec));
}

// The error stays in the local ec, so one entry that fails does not stop the others.
void create_mirror(const fs::directory_entry& e, const fs::path& target) {
    std::error_code ec;
    if (e.is_directory(ec)) {
        fs::create_directory_symlink(e.path(), target, ec);
    } else {
        fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing, ec);
    }
}

}  // namespace

void link_bundle_entries(const fs::path& source, const fs::path& target, const std::string& skip_name) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::directory_entry& e = *it;
        const std::string name = e.path().filename().string();
        // Only the top level skips a name; the recursion into "mods" passes an empty one.
        if (!skip_name.empty() && name == skip_name) continue;
        const fs::path t = target / name;
        std::error_code eec;
        if (e.is_directory(eec) && (name == "mods" || name == "saves")) {
            // An old link has to go first: create_directories would accept it, and later writes
            // would land in the folder it points to.
            if (is_link(t)) fs::remove(t, eec);
            fs::create_directories(t, eec);
            if (name == "mods") link_bundle_entries(e.path(), t, "");
            continue;
        }
        if (is_link(t)) {
            // Links are rebuilt each time, so they follow a bundle that has moved; remove deletes
            // the link and not its target.
            fs::remove(t, eec);
            create_mirror(e, t);
        } else if (!entry_exists(t)) {
            create_mirror(e, t);
        } else if (e.is_regular_file(eec) && !fs::is_directory(t, eec)) {
            // A bundle file replaces the data folder's copy; a real folder of the player's is never removed.
            create_mirror(e, t);
        }
    }
}

// For /usr/bin/quenvar the resources are /usr/share/quenvar, and with HOME=/home/u and no
// XDG_DATA_HOME the result is /home/u/.local/share/Quenvar. An empty result means another layout
// or no usable folder.
fs::path installed_data_dir(const fs::path& exe_path, const char* xdg_data_home, const char* home) {
    std::error_code ec;
    fs::path exe = fs::weakly_canonical(exe_path, ec);
    if (ec || exe.empty()) return {};
    fs::path bin = exe.parent_path();
    fs::path resources = bin.parent_path() / "share" / "quenvar";
    if (bin.filename() != "bin" || !fs::is_directory(resources, ec)) return {};
    fs::path base;
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and HOME is tried instead.
    if (xdg_data_home && *xdg_data_home && fs::path(xdg_data_home).is_absolute()) {
        base = xdg_data_home;
    } else if (home && *home) {
        base = fs::path(home) / ".local" / "share";
    } else {
        return {};
    }
    fs::path folder = base / "Quenvar";
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) return {};
    link_bundle_entries(resources, folder, exe.filename().string());
    return folder;
}

fs::path user_data_dir() {
    static std::once_flag once;
    static fs::path cached;
    // A failure sticks as well: cached stays empty, and later calls neither try again nor reread
    // the environment.
    std::call_once(once, [] {
        char buf[4096];
        // readlink writes no terminator, hence the spare byte.
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return;
        buf[n] = '\0';
        cached = installed_data_dir(buf, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    });
    return cached;
}

fs::path exe_dir_from_argv(const char* argv0) {
    fs::path data = user_data_dir();
    if (!data.empty()) return data;
    std::error_code ec;
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage) {
        fs::path abs = host_absolute(appimage, ec);
        if (!ec) return abs.parent_path();
    }
    if (argv0 && *argv0) {
        fs::path abs = host_absolute(argv0, ec);
        if (!ec) return abs.parent_path();
    }
    return ".";
}

fs::path find_upward(const fs::path& start, const fs::path& name) {
    std::error_code ec;
    fs::path dir = host_absolute(start, ec);
    if (ec) dir = fs::current_path(ec);
    // start may name a file; the search then begins in its folder.
    if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
    for (;;) {
        if (entry_exists(dir / name)) return dir;
        fs::path parent = dir.parent_path();
        // At the root, parent_path returns the same path, which ends the loop.
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

fs::path resolve_existing_runtime_path(const char* name, const char* argv0) {
    if (!name || !*name) return {};
    std::error_code ec;
    fs::path n = name;
    // The name as given, relative to the working directory, wins over the runtime folder.
    if (entry_exists(n)) {
        fs::path abs = host_absolute(n, ec);
        return ec ? n : abs;
    }
    if (n.has_root_directory()) return {};
    fs::path dir = exe_dir_from_argv(argv0);
    if (entry_exists(dir / n)) return host_resolve(dir, n);
    fs::path found = find_upward(dir, n);
    if (!found.empty()) return host_resolve(found, n);
    return {};
}

fs::path anchor_on_exe_dir(const char* argv0, const fs::path& path) {
    if (path.empty()) return {};
    return host_resolve(exe_dir_from_argv(argv0), path);
}

fs::path sidecar_cfg_path(const char* argv0, const std::string& name) { return exe_dir_from_argv(argv0) / name; }

fs::path read_cached_path(const char* argv0, const std::string& name) {
    std::ifstream in(sidecar_cfg_path(argv0, name));
    if (!in) return {};
    std::string line;
    // Only the first line counts. A carriage return left by a CRLF file is stripped next, since it
    // would become part of the path.
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty()) return {};
    return anchor_on_exe_dir(argv0, line);
}

void write_cached_path(const char* argv0, const std::string& name, const fs::path& path) {
    fs::path dir = exe_dir_from_argv(argv0);
    write_file_replacing(dir / name, relative_to_folder(path, dir) + "\n");
}

bool report_unwritable_runtime_dir(const fs::path& dir) {
    if (dir.empty() || ::access(dir.c_str(), W_OK) == 0) return true;
    // Saved at once, because the string and stdio calls below may change errno.
    const int e = errno;
    std::fprintf(stderr,
                 "quenvar: the runtime folder %s cannot be written (%s): settings, key bindings, memory cards and "
                 "the BIOS and disc choices are not saved this run\n",
                 dir.lexically_normal().string().c_str(), std::strerror(e));
    return false;
}

}  // namespace QuenvarV4
