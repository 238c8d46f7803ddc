// Start-up preparation of the run-time code store.
#include "runtime_code/code/store_startup.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/generated/dispatch.h"
#include "core/hooks/native_library_hooks.h"
#include "runtime_code/overlays/autocompile.h"
#include "runtime_code/overlays/autocapture.h"
#include "runtime_code/overlays/capture.h"
#include "runtime_code/overlays/loader.h"

namespace QuenvarV4 {
namespace fs = std::filesystem;

namespace {

// Decides at start-up where overlay captures are stored and how overlays get compiled, then hands
// the results to the capture, loader and autocompile modules. prepare_code_store does this in
// order: capture path, history, loader with its block list, backend, and last the compile command,
// which needs both the capture path and the backend. Environment variables take precedence over
// environment files and over configured commands. Most failures print a message and fall back;
// only a capture path that is refused even at the fallback place throws.
constexpr int kEnvFolders = 8;

// Gives an empty string for blank input; whitespace inside the text stays.
std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// file names the capture file itself, while root names a folder that gets a subfolder per game;
// file wins when both are set. Relative values are resolved against base.
struct CaptureLocation {
    std::string file, root;
    fs::path base;
};

// Reads one environment file; true when it set either key.
bool read_env_file(const fs::path& path, CaptureLocation& loc) {
    std::ifstream f(path);
    if (!f) return false;
    bool set = false;
    std::string line;
    while (std::getline(f, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        // Lines without an equals sign are skipped. Only the first one splits, so a value may
        // contain more of them.
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        // Removes one pair of matching quotes; the length test keeps a lone quote character from
        // counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        if (key == "PSX_OVERLAY_CAPTURES") {
            loc.file = value;
            set = true;
        } else if (key == "PSX_OVERLAY_CAPTURE_ROOT") {
            loc.root = value;
            set = true;
        }
    }
    // Relative paths in an environment file are meant from that file's folder, not from the output
    // folder.
    if (set) loc.base = path.parent_path();
    return set;
}

// The process environment wins outright: if either variable is non-empty, no file is read.
// Otherwise the first file that sets either key ends the search, so values from two files are
// never mixed.
CaptureLocation find_capture_location(const CodeStoreStartup& in) {
    CaptureLocation loc;
    loc.base = in.out_dir;
    const char* file = std::getenv("PSX_OVERLAY_CAPTURES");
    const char* root = std::getenv("PSX_OVERLAY_CAPTURE_ROOT");
    if ((file && *file) || (root && *root)) {
        if (file && *file) loc.file = file;
        if (root && *root) loc.root = root;
        return loc;
    }
    std::vector<fs::path> files = {in.out_dir / ".quenvar.env", in.out_dir / ".env"};
    fs::path dir = in.runtime_dir;
    // Climbs from the runtime folder through at most 8 folders. The root is its own parent, so the
    // loop has to stop there itself.
    for (int i = 0; i < kEnvFolders && !dir.empty(); ++i) {
        files.push_back(dir / ".quenvar.env");
        if (dir == dir.root_path() || !dir.has_parent_path()) break;
        dir = dir.parent_path();
    }
    for (const fs::path& p : files)
        if (read_env_file(p, loc)) break;
    return loc;
}

// The error_code form of exists keeps an unreadable path from throwing; it then counts as absent.
bool gcc_on_path_or(const fs::path& compiler) {
    std::error_code ec;
    return autocompile_toolchain_available() || (!compiler.empty() && fs::exists(compiler, ec));
}

}  // namespace

// With base /srv/game, "caps/a.json" becomes /srv/game/caps/a.json, while "/caps/a.json" stays as
// it is.
fs::path resolve_overlay_capture_path(const fs::path& base, const std::string& text) {
    const fs::path p(text);
    return p.has_root_directory() ? p : base / p;
}

// T is the toolchain folder and R the runtime folder. Each element reaches the tool as one
// argument, so paths with spaces need no quoting.
std::vector<std::string> standard_compile_command(const fs::path& T, const std::string& captures,
                                                  const std::string& game_toml, const fs::path& R,
                                                  const std::string& compiler, const std::string& gcc_path) {
    // Our compile tool is one program: it stands where an interpreter and its script would.
    std::vector<std::string> argv = {(T / "quenvar-overlay-compile").string(),
                                     "--captures", captures,
                                     "--game-toml", game_toml.empty() ? "game.toml" : game_toml,
                                     "--recompiler", (T / "quenvar-game").string(),
                                     "--runtime-include", (T / "include").string(),
                                     "--project-root", T.string(),
                                     "--out-dir", (R / "cache").string()};
    if (g_psx_cps_mode) argv.push_back("--cps");
    argv.push_back("--compiler");
    argv.push_back(compiler);
    // Without a named path the --gcc option is left out, and the tool gets only the compiler's
    // name.
    if (compiler == "gcc" && !gcc_path.empty()) {
        argv.push_back("--gcc");
        argv.push_back(gcc_path);
    } else if (compiler == "tcc") {
        argv.push_back("--tcc");
        argv.push_back((T / "tcc" / "tcc").string());
    }
    return argv;
}

void prepare_code_store(const CodeStoreStartup& in) {
    const fs::path& R = in.runtime_dir;
    const fs::path cache = R / "cache";
    const fs::path fallback = R / "overlay_captures.json";
    std::error_code ec;

    // Capture location.
    const CaptureLocation loc = find_capture_location(in);
    fs::path capture;
    if (!loc.file.empty()) capture = resolve_overlay_capture_path(loc.base, loc.file);
    else if (!loc.root.empty()) capture = resolve_overlay_capture_path(loc.base, loc.root) / in.game_id / "overlay_captures.json";
    else capture = fallback;
    // Creating folders that already exist is no error, so ec is set only when the store really
    // cannot be made.
    fs::create_directories(capture.parent_path(), ec);
    if (ec) {
        std::printf("quenvar: cannot create overlay capture store %s: %s\n", capture.parent_path().string().c_str(),
                    ec.message().c_str());
        capture = fallback;
    } else {
        // Resolves "." and ".." in the text alone, without looking at the disk: /a/b/../c.json
        // becomes /a/c.json.
        capture = capture.lexically_normal();
    }
    // The path can still be refused here, so the fallback gets one try; if that is refused too,
    // start-up cannot go on.
    if (!overlay_capture_set_path(capture.c_str())) {
        capture = fallback;
        if (!overlay_capture_set_path(capture.c_str())) throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    overlay_capture_set_enabled(1);
    std::printf("quenvar: additive overlay capture store = %s (+ .d history)\n", capture.string().c_str());

    // History.
    std::string persist;
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path p = in.out_dir / in.capture_persist_dir;
        fs::create_directories(p, ec);
        if (ec) std::printf("quenvar: cannot create overlay capture history %s: %s\n", p.string().c_str(), ec.message().c_str());
        else persist = p.string();
    }
    // When the folder is unset or could not be created, a null directory is passed, but the
    // history switch still follows the setting.
    overlay_capture_configure_history(in.capture_history ? 1 : 0, persist.empty() ? nullptr : persist.c_str(),
                                      in.game_id.c_str());

    // Loader and block list.
    overlay_loader_init(cache.c_str(), in.game_id.c_str(), in.config_hash);
    for (uint32_t a : in.native_block) overlay_loader_native_block_add(a);
    if (!in.native_block.empty())
        std::printf("quenvar: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                    in.native_block.size() == 1 ? "y" : "ies");
    // Off until a compile command has been configured further down; without one it stays off.
    overlay_autocapture_set_enabled(0);

    // Toolchain and backend.
    const fs::path T = R / "overlay_toolchain";
    const fs::path tool = T / "quenvar-overlay-compile";
    std::string named_compiler;
    // The first line of this optional file names the compiler. If the file is missing the name
    // stays empty, and only the toolchain check can make gcc usable.
    if (std::ifstream cf(T / "compiler.txt"); cf) {
        std::getline(cf, named_compiler);
        named_compiler = trim(named_compiler);
    }
    const bool tool_there = fs::exists(tool, ec);
    // gcc needs both something to run, the bundled tool or a configured command, and a compiler
    // for it.
    const bool gcc_usable = (tool_there || in.has_command) && gcc_on_path_or(named_compiler);
    const int backend = overlay_backend_resolve(in.backend.c_str(), gcc_usable ? 1 : 0);

    // The compile command: an argument vector for the standard one; a configured one is split into
    // words without a shell.
    std::vector<std::string> argv;
    std::string configured;
    bool have = false;
    // The tcc tier. A configured tcc command goes before the bundled tool, and with neither,
    // nothing is compiled.
    if (backend == 3) {
        if (in.has_command_tcc) {
            configured = in.command_tcc;
            have = true;
        } else if (!tool_there) {
            std::printf("quenvar: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        T.string().c_str());
        } else {
            argv = standard_compile_command(T, capture.string(), in.game_toml, R, "tcc", "");
            have = true;
            std::printf("quenvar: tcc tier using bundled toolchain (%s)\n", T.string().c_str());
        }
    } else if (in.has_command) {
        configured = in.command;
        have = true;
    } else if (tool_there) {
        argv = standard_compile_command(T, capture.string(), in.game_toml, R, "gcc", named_compiler);
        have = true;
        std::printf("quenvar: gcc tier using bundled toolchain (%s) with %s\n", T.string().c_str(),
                    named_compiler.empty() ? "gcc from PATH" : named_compiler.c_str());
    }
    if (const char* env = std::getenv("PSX_OVERLAY_AUTOCOMPILE_CMD"); env && *env) {
        configured = env;
        // The choice below goes by whether argv is empty, so a standard command left here would
        // beat the override.
        argv.clear();
        have = true;
        std::printf("quenvar: overlay autocompile command overridden by environment\n");
    }
    // Only the first character counts: "1" or "yes" switches autocompile off, while "0" or an
    // empty value does not.
    if (const char* off = std::getenv("PSX_OVERLAY_AUTOCOMPILE_OFF"); off && *off && off[0] != '0') {
        std::printf("quenvar: overlay autocompile disabled by environment\n");
    } else if (have) {
        // Paths, command and working folder are all in place before autocapture is switched on.
        autocompile_set_cache_paths(cache.c_str(), capture.c_str());
        std::string cwd = in.out_dir.string();
        if (const char* c = std::getenv("PSX_OVERLAY_AUTOCOMPILE_CWD"); c && *c) cwd = c;
        if (argv.empty()) autocompile_configure(configured.c_str(), cwd.c_str());
        else autocompile_configure_argv(argv, cwd.c_str());
        overlay_autocapture_set_enabled(1);
        std::printf("quenvar: overlay autocompile enabled (%s); cache=%s; captures=%s\n", overlay_backend_name(backend),
                    cache.string().c_str(), capture.string().c_str());
    }
    // Runs whether or not autocompile was set up, and takes the configured backend name, not the
    // resolved number.
    code_provider_init(in.backend.c_str(), gcc_usable ? 1 : 0);
}

}  // namespace QuenvarV4
