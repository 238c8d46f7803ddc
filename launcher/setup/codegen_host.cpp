/*
 * Finds the project tree a build belongs to, reports on it as JSON and restarts into a rebuilt
 * executable. quenvar_codegen_host_sources_missing stores the config and runs the discovery,
 * leaving both in file-level variables that the path helpers read, so it has to run before the
 * self-check or a relaunch can use the root. A self-check goes from the command-line flag, through
 * a config built from the generated record, to the report and the exit status. A relaunch writes
 * the sidecars, changes directory and then executes.
 */
#include "launcher/setup/codegen_host.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/checksum.h"
#include "core/bios/backend.h"
#include "launcher/launcher_entry.h"
#include "launcher/model/launcher_files.h"
#include "launcher/setup/toolchain.h"

namespace QuenvarV4 {

namespace {

// Empty means not found. discover_root leaves a non-empty value alone, so the first hit stands
// until codegen_host_reset.
std::string g_project_root;
// Borrowed, not copied: the config has to stay alive for as long as root checks can read it.
const QuenvarCodegenHostConfig* g_config = nullptr;

// The CRC-32 of the BIOS image this build was generated from (the built-in one), 0 without it.
uint32_t expected_bios_crc32() {
    for (int i = 0; i < psx_bios_builtin_registry_count; ++i)
        if (psx_bios_builtin_registry[i] && psx_bios_builtin_registry[i]->image)
            return psx_bios_builtin_registry[i]->image->crc32;
    return 0;
}

const char* or_default(const char* v, const char* d) { return v && v[0] ? v : d; }




// Trailing separators go first, so "/g/releases/" compares as "releases".
std::string last_component(std::string p) {
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return launcher_base_name(p.c_str());
}

bool linked(const QuenvarCodegenHostConfig* c) { return c && c->runtime_name && c->product_name; }

// A root needs the marker file and a CLI script. The default script path is accepted even when the
// config names another one.
bool looks_like_project_root(const std::string& dir) {
    const QuenvarCodegenHostConfig* c = g_config;
    if (!launcher_is_file(launcher_path_join(dir, or_default(c ? c->project_marker : nullptr, "game.toml")))) return false;
    return launcher_is_file(launcher_path_join(dir, or_default(c ? c->cli_script : nullptr, "quenvar/quenvar_cli.py"))) ||
           launcher_is_file(launcher_path_join(dir, "quenvar/quenvar_cli.py"));
}

// Tests the start folder and up to nine folders above it; the nearest match becomes the root. A
// folder that is its own parent ends the climb.
bool walk_up(std::string dir) {
    for (int i = 0; i < 10; ++i) {
        if (looks_like_project_root(dir)) return g_project_root = dir, true;
        const std::string up = launcher_path_parent(dir);
        if (up == dir) break;
        dir = up;
    }
    return false;
}

// Handles a build that sits beside its source tree instead of inside it. From /g/releases/v1 the
// parent is named "releases", so /g/src/current is tested; starting in /g/releases itself reaches
// the same folder through the first test.
bool releases_search(std::string dir) {
    for (int i = 0; i < 8; ++i) {
        const std::string up = launcher_path_parent(dir);
        if (last_component(dir) == "releases" && looks_like_project_root(launcher_path_join(up, "src/current")))
            return g_project_root = launcher_path_join(up, "src/current"), true;
        if (last_component(up) == "releases" && looks_like_project_root(launcher_path_join(launcher_path_parent(up), "src/current")))
            return g_project_root = launcher_path_join(launcher_path_parent(up), "src/current"), true;
        if (up == dir) break;
        dir = up;
    }
    return false;
}

// The order sets the priority: the environment variable, then the working directory, then the
// executable's folder. A variable that names a folder without the project files is passed over,
// not treated as an error.
void discover_root() {
    if (!g_project_root.empty()) return;
    const char* env_name = or_default(g_config ? g_config->project_root_env : nullptr, "QUENVAR_PROJECT_ROOT");
    if (const char* v = std::getenv(env_name); v && v[0] && looks_like_project_root(v)) {
        g_project_root = v;
        return;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) && cwd[0] && (walk_up(cwd) || releases_search(cwd))) return;
    std::string exe_dir;
    // Inside an AppImage the running executable lives in a temporary mount, so the search starts
    // from the folder of the image file that APPIMAGE names.
    if (const char* app = std::getenv("APPIMAGE"); app && launcher_is_file(app)) exe_dir = launcher_path_parent(app);
    else exe_dir = launcher_exe_dir();
    // The result is dropped because success shows in g_project_root, which stays empty when both
    // searches fail.
    if (!exe_dir.empty()) walk_up(exe_dir) || releases_search(exe_dir);
}

std::string dispatch_source(const QuenvarCodegenHostConfig* c) {
    return or_default(c->game_dispatch_source, "generated/game_dispatch.c");
}

bool bios_backends_missing() {
    const std::string folder = launcher_path_join(g_project_root, "vendor/quenvar/generated");
    for (const char* stem : {"QuenvarBIOS", "SCPH1001"}) {
        if (!launcher_is_file(launcher_path_join(folder, std::string(stem) + "_full.c"))) continue;
        std::ifstream in(launcher_path_join(folder, std::string(stem) + "_dispatch.c"), std::ios::binary);
        const std::string needle = std::string(stem) + "_psx_bios_backend";
        for (std::string line; std::getline(in, line);)
            if (line.find(needle) != std::string::npos) return false;
    }
    return true;
}

bool overlay_cache_configured() {
    std::ifstream in(launcher_path_join(g_project_root, "game.toml"), std::ios::binary);
    if (!in) return false;
    bool flag = false;
    for (std::string line; std::getline(in, line);) {
        size_t i = line.find_first_not_of(" \t");
        // The key has to open the line after blanks, so a line starting with "#" never matches. A
        // longer key such as overlay_cache_dir passes here but is dropped below, where "=" has to
        // follow.
        if (i == std::string::npos || line.compare(i, 13, "overlay_cache") != 0) continue;
        i += 13;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // There is no early exit, so the last assignment in the file decides.
        flag = line.compare(i, 4, "true") == 0;
    }
    return flag;
}

void write_sidecar_everywhere(const char* name, const std::string& value, const std::string& exe) {
    launcher_sidecar_write(launcher_path_parent(exe), name, value);
    launcher_sidecar_write("", name, value);
    if (!g_project_root.empty()) launcher_sidecar_write(g_project_root, name, value);
}

// A relative path is tried against the working directory first and the project root second. The
// result is empty when neither names a file; if realpath fails, the path that was found is
// returned unresolved.
std::string absolutize_existing_file(const std::string& p) {
    std::string candidate;
    if (launcher_is_file(p)) candidate = p;
    else if (!p.empty() && p[0] != '/' && !g_project_root.empty() && launcher_is_file(launcher_path_join(g_project_root, p)))
        candidate = launcher_path_join(g_project_root, p);
    if (candidate.empty()) return {};
    char resolved[PATH_MAX];
    return realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
}

// The record the generated units hand over begins with its size and the units' stem.
struct CodegenRecordHead {
    uint32_t size;
    const char* stem;
};

QuenvarCodegenHostConfig host_config_for(const PsxCodegenConfig* record) {
    // Static because the returned config points into these strings; a second call changes what an
    // earlier config sees.
    static std::string dispatch, name;
    const CodegenRecordHead* head = reinterpret_cast<const CodegenRecordHead*>(record);
    name = head && head->stem && head->stem[0] ? head->stem : "Game";
    dispatch = "generated/" + name + "_dispatch.c";
    // Members not set below stay null, which or_default turns into its fallback where they are
    // read.
    QuenvarCodegenHostConfig c{};
    c.display_name = name.c_str();
    c.project_root_env = "QUENVAR_PROJECT_ROOT";
    c.cli_script = "quenvar/quenvar_cli.py";
    c.project_marker = "game.toml";
    c.game_config_file = "game.toml";
    c.game_dispatch_source = dispatch.c_str();
    c.runtime_name = "quenvar-runtime";
    c.product_name = "Quenvar";
    return c;
}

}  // namespace

std::string host_json_str(const char* text) {
    std::string out = "\"";
    // Bytes are read as unsigned so that UTF-8 bytes from 0x80 up are not negative and mistaken
    // for control characters. A null text gives an empty literal.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += char(*p);
        } else if (*p < 0x20) {
            // A raw control character would end the report's string for any JSON reader.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", *p);
            out += esc;
        } else {
            out += char(*p);
        }
    }
    return out + "\"";
}

void codegen_host_reset() {
    g_project_root.clear();
    g_config = nullptr;
}

int codegen_host_selfcheck(const QuenvarCodegenHostConfig* c, FILE* out) {
    if (!linked(c)) {
        std::fprintf(out, "{\"error\": \"no codegen host config linked\"}\n");
        return 1;
    }
    // Has to come before the root test, since this call is what discovers the root. It also
    // returns 0 when no root was found, hence the separate test.
    const int missing = quenvar_codegen_host_sources_missing(c);
    if (g_project_root.empty()) {
        std::fprintf(out, "{\"error\": \"project root not found\"}\n");
        return 1;
    }
    const bool dispatch_present = launcher_is_file(launcher_path_join(g_project_root, dispatch_source(c)));
    const bool bios_missing = bios_backends_missing();
    toolchain_set_project_root(g_project_root);
    toolchain_clear_repair_note();
    activate_toolchain_path();
    const bool ready = host_portable_cmake_ready() && host_system_compiler_ready();
    char crc[16];
    std::snprintf(crc, sizeof crc, "0x%08X", expected_bios_crc32());
    const std::vector<std::pair<const char*, std::string>> members = {
        {"display_name", host_json_str(or_default(c->display_name, "Game"))},
        {"project_root", host_json_str(g_project_root.c_str())},
        {"expected_bios_stem", host_json_str("QuenvarBIOS")},
        {"expected_bios_id", host_json_str("QUENVARBIOS")},
        {"expected_bios_crc32", host_json_str(crc)},
        {"game_dispatch", host_json_str(dispatch_source(c).c_str())},
        {"game_dispatch_present", dispatch_present ? "true" : "false"},
        {"bios_backends_present", bios_missing ? "false" : "true"},
        {"sources_missing", missing ? "true" : "false"},
        {"overlay_cache_configured", overlay_cache_configured() ? "true" : "false"},
        {"toolchain_ready", ready ? "true" : "false"},
        {"toolchain_note", host_json_str(toolchain_repair_note())},
    };
    std::fprintf(out, "{\n");
    for (size_t i = 0; i < members.size(); ++i)
        std::fprintf(out, "  \"%s\": %s%s\n", members[i].first, members[i].second.c_str(), i + 1 < members.size() ? "," : "");
    std::fprintf(out, "}\n");
    std::fflush(out);
    // Status 2 still comes with a complete report; only status 1 goes with an error object.
    return missing ? 2 : 0;
}

// Uses the root an earlier call discovered and does not search itself. Without a root, the root's
// sidecar copy and the directory change are skipped.
int codegen_host_relaunch_to(const char* exe, const char* disc_path) {
    if (disc_path && disc_path[0]) write_sidecar_everywhere("disc.cfg", disc_path, exe);
    std::string bios = launcher_sidecar_first_line("bios.cfg");
    if (bios.empty() && !g_project_root.empty()) bios = launcher_sidecar_first_line(launcher_path_join(g_project_root, "bios.cfg"));
    // Made absolute before chdir, because a path relative to the old working directory would point
    // elsewhere in the new process.
    bios = absolutize_existing_file(bios);
    if (!bios.empty()) write_sidecar_everywhere("bios.cfg", bios, exe);
    // A failed directory change is only logged; the relaunch goes on from the current directory.
    if (!g_project_root.empty() && chdir(g_project_root.c_str()) != 0)
        std::fprintf(stderr, "quenvar-codegen: chdir(%s) failed: %s\n", g_project_root.c_str(), std::strerror(errno));
    std::fprintf(stderr, "quenvar-codegen: relaunching %s\n", exe);
    // execv replaces the process without flushing stdio, so buffered output would be lost here.
    std::fflush(nullptr);
    char* const argv[] = {const_cast<char*>(exe), const_cast<char*>("--launcher"), nullptr};
    execv(exe, argv);
    std::perror("quenvar-codegen: execv failed");
    return 1;
}

}  // namespace QuenvarV4

using namespace QuenvarV4;

extern "C" {

void quenvar_codegen_host_apply(void*, const PsxCodegenConfig*) {}

// 0 also covers an unlinked config and an undiscovered root, so it does not prove that the sources
// exist.
int quenvar_codegen_host_sources_missing(const QuenvarCodegenHostConfig* c) {
    if (!linked(c)) return 0;
    g_config = c;
    discover_root();
    if (g_project_root.empty()) return 0;
    if (!launcher_is_file(launcher_path_join(g_project_root, dispatch_source(c)))) return 1;
    return bios_backends_missing() ? 1 : 0;
}

// Returns only when the flag is absent; otherwise the process ends with the self-check's status.
int quenvar_codegen_host_forward_if_built(const PsxCodegenConfig* record, int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) asked = argv[i] && std::strcmp(argv[i], "--setup-selfcheck") == 0;
    if (!asked) return 0;
    if (!record) {
        std::fprintf(stdout, "{\"error\": \"no codegen host config linked\"}\n");
        std::fflush(stdout);
        std::exit(1);
    }
    // g_config will point at this local, which stays valid because std::exit never returns to this
    // frame.
    const QuenvarCodegenHostConfig c = host_config_for(record);
    std::exit(codegen_host_selfcheck(&c, stdout));
}

void quenvar_codegen_host_relaunch_or_exit(const char* disc_path) {
    char exe[512];
    if (!tessor_launcher_relaunch_exe(exe, sizeof exe) || !exe[0]) {
        std::fprintf(stderr, "quenvar-codegen: relaunch requested but no path\n");
        std::exit(1);
    }
    std::exit(codegen_host_relaunch_to(exe, disc_path));
}

// The digest is written only on success. An empty file succeeds and gives the hash of no data.
int psx_sha256_file(const char* path, uint8_t digest[32]) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return 1;
    std::vector<uint8_t> buf(1048576);
    // Streams that cannot seek, such as pipes, are turned away here with status 2.
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 2;
    }
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    while (!std::ferror(f) && !std::feof(f)) {
        const size_t n = std::fread(buf.data(), 1, buf.size(), f);
        // A file of exactly 1048576 bytes fills the first read without reaching the end, so a
        // second read returns 0 and adds nothing.
        if (n) psx_sha256_update(&ctx, buf.data(), n);
    }
    const bool ok = std::feof(f) && !std::ferror(f);
    std::fclose(f);
    if (!ok) return 2;
    psx_sha256_final(&ctx, digest);
    return 0;
}

}  // extern "C"
