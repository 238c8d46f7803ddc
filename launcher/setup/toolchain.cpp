/*
 * Searches for a folder holding cmake, puts it and its companions into the process environment,
 * and tests build tools by running them. resolve_toolchain_bin does the search;
 * activate_toolchain_path and host_portable_cmake_ready both keep its answer in g_toolchain_bin,
 * and the second reuses a stored answer, so activating first settles which toolchain gets judged.
 * The project root must be set before the search if the project's own toolchain folder is to
 * count. Programs run through toolchain_run, and a failed system compiler check leaves a note that
 * stays until it is cleared.
 */
#include "launcher/setup/toolchain.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "launcher/model/launcher_files.h"

extern char** environ;

namespace QuenvarV4 {

namespace {

std::string g_project_root;
// The chosen bin folder, not the toolchain's root, which is taken as its parent. Empty means no
// toolchain was found or no search has run yet.
std::string g_toolchain_bin;
char g_tc_repair_note[320];





// A variable set to the empty string counts as unset. The pointer belongs to the environment, so
// copy the text before changing that variable.
const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] ? v : nullptr;
}

// Copies all or nothing: the size test leaves room for the terminating null, so a path of 1399
// characters fits a 1400-byte buffer and one of 1400 is refused rather than cut.
bool copy_out(const std::string& v, char* buffer, size_t size) {
    if (v.empty() || !buffer || v.size() >= size) return false;
    std::memcpy(buffer, v.c_str(), v.size() + 1);
    return true;
}

// The manifest's "version" member, read without a JSON parser.
std::string manifest_version(const std::string& root) {
    std::ifstream in(launcher_path_join(root, "olvast-toolchain.json"), std::ios::binary);
    if (!in) return {};
    // Only the first 4095 bytes are examined, so the version member has to end within them. A
    // shorter file sets the stream's fail state, but gcount still gives the bytes that arrived.
    std::string text(4095, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    const size_t key = text.find("\"version\"");
    if (key == std::string::npos) return {};
    // The quoted key is 9 characters long, so the search starts just past its closing quote and
    // finds the quote that opens the value.
    const size_t open = text.find('"', key + 9);
    if (open == std::string::npos) return {};
    const size_t close = text.find('"', open + 1);
    if (close == std::string::npos || close - open - 1 > 63) return {};
    return text.substr(open + 1, close - open - 1);
}

// A probe program's source in a fresh file of its own: "" when it cannot be made.
std::string write_probe(const char* stem) {
    std::string path = std::string("/tmp/") + stem + "-XXXXXX.c";
    // The 2 is the length of the ".c" suffix, which must stay at the end so that the compiler
    // takes the file for C source. The X's before it are replaced in place.
    const int fd = mkstemps(path.data(), 2);
    if (fd < 0) return {};
    static const char kSource[] = "int main(void){return 0;}\n";
    const bool ok = write(fd, kSource, sizeof kSource - 1) == ssize_t(sizeof kSource - 1);
    close(fd);
    if (!ok) {
        std::remove(path.c_str());
        return {};
    }
    return path;
}

// An output name beside the probe source, created so that no other process can take it.
std::string reserve_output(const std::string& source) {
    // Drops the ".c" and adds a second unique part: /tmp/p-abc123.c gives /tmp/p-abc123-out- and
    // six more characters. The empty file stays to hold the name, and the caller removes it.
    std::string out = source.substr(0, source.size() - 2) + "-out-XXXXXX";
    const int fd = mkstemp(out.data());
    if (fd < 0) return {};
    close(fd);
    return out;
}

bool answers_version(const std::string& program) { return toolchain_run({program, "--version"}) == 0; }

}  // namespace

int toolchain_run(const std::vector<std::string>& args) {
    if (args.empty()) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // These pointers refer to the strings in args, which outlive the child's start because the
    // caller's vector is held by reference throughout.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A name without a slash, such as "cc", is looked up in PATH, while a full path is used as it
    // is. The child receives the environment as it stands now, including earlier setenv changes.
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child ended by a signal has no exit status and gives -1, so callers that compare with 0
    // treat a crash as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void toolchain_set_project_root(const std::string& root) { g_project_root = root; }

bool toolchain_version_at_least(const char* installed, const char* minimum) {
    // Skips a leading v only when a digit follows, so "v1.2" is read as 1.2 and "vnext" has no
    // numeric component at all.
    auto skip_v = [](const char* s) { return (s[0] == 'v' || s[0] == 'V') && s[1] >= '0' && s[1] <= '9' ? s + 1 : s; };
    const char* a = skip_v(installed ? installed : "");
    const char* b = skip_v(minimum ? minimum : "");
    auto component = [](const char*& s, long* out) {
        if (*s < '0' || *s > '9') return false;
        char* end = nullptr;
        *out = std::strtol(s, &end, 10);
        s = end;
        if (*s == '.') ++s;
        return true;
    };
    // Components compare as numbers, left to right: 1.0.14 against 1.0.9 is decided by 14 > 9.
    // With 1.0 against 1.0.0 the installed side runs out first, giving false. An empty minimum
    // accepts anything.
    for (;;) {
        long x = 0, y = 0;
        const bool has_b = component(b, &y);
        if (!has_b) return true;  // the minimum has nothing further
        if (!component(a, &x)) return false;
        if (x != y) return x > y;
    }
}

// Accepts either the toolchain root itself or a folder with the toolchain one level down. The mark
// of a toolchain is bin/cmake; the result is 0 as well when the path does not fit the buffer.
int resolve_toolchain_bin_under(const char* folder, char* buffer, size_t size) {
    if (!folder || !launcher_is_dir(folder)) return 0;
    if (launcher_is_file(launcher_path_join(launcher_path_join(folder, "bin"), "cmake"))) return copy_out(launcher_path_join(folder, "bin"), buffer, size);
    DIR* d = opendir(folder);
    if (!d) return 0;
    int found = 0;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." along with hidden folders. If several subfolders qualify, the first
        // one in directory order wins, and that order is not sorted.
        if (e->d_name[0] == '.') continue;
        const std::string sub = launcher_path_join(folder, e->d_name);
        if (launcher_is_dir(sub) && launcher_is_file(launcher_path_join(launcher_path_join(sub, "bin"), "cmake"))) {
            found = copy_out(launcher_path_join(sub, "bin"), buffer, size);
            break;
        }
    }
    closedir(d);
    return found;
}

int resolve_toolchain_bin(char* buffer, size_t size) {
    // Explicit folders come first, then the project's toolchain, then the per-user caches. A
    // variable that leads to no toolchain does not end the search.
    for (const char* name : {"OLVAST_TOOLCHAIN_DIR", "QUENVAR_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "DRK_TOOLCHAIN_DIR"})
        if (const char* v = env(name); v && resolve_toolchain_bin_under(v, buffer, size)) return 1;
    if (!g_project_root.empty()) {
        const std::string pointer = launcher_path_join(g_project_root, "toolchain/.quenvar-bin");
        if (launcher_is_file(pointer)) {
            std::ifstream in(pointer, std::ios::binary);
            std::string line;
            std::getline(in, line);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
            // The pointer file's first line names the bin folder directly, so cmake is looked for
            // right inside it. A stale line falls through to the folder search below.
            if (line.size() <= 1399 && launcher_is_file(launcher_path_join(line, "cmake"))) return copy_out(line, buffer, size);
        }
        if (resolve_toolchain_bin_under(launcher_path_join(g_project_root, "toolchain").c_str(), buffer, size)) return 1;
    }
    std::vector<std::string> caches;
    // Keeps the first occurrence only. With XDG_DATA_HOME set to $HOME/.local/share, the HOME
    // entries repeat the XDG ones and are dropped, which saves searching them twice.
    auto add = [&](const std::string& c) {
        if (c.size() > 1399) return;
        for (const std::string& k : caches)
            if (k == c) return;
        caches.push_back(c);
    };
    if (const char* v = env("OLVAST_TOOLCHAIN_CACHE")) add(v);
    if (const char* v = env("OLVAST_DATA_HOME")) add(std::string(v) + "/toolchains/cmake-clang-v1");
    if (const char* v = env("XDG_DATA_HOME")) {
        add(std::string(v) + "/olvast/toolchains/cmake-clang-v1");
        add(std::string(v) + "/quenvar/toolchains/cmake-clang-v1");
    }
    if (const char* v = env("HOME")) {
        add(std::string(v) + "/.local/share/olvast/toolchains/cmake-clang-v1");
        add(std::string(v) + "/.local/share/quenvar/toolchains/cmake-clang-v1");
    }
    // Within one cache "latest" beats "offline", and the cache folder itself comes last, where one
    // of its other subfolders may match. An earlier cache wins over a later one whatever their
    // versions.
    for (const std::string& c : caches)
        for (const std::string& sub : {launcher_path_join(c, "latest"), launcher_path_join(c, "offline"), c})
            if (resolve_toolchain_bin_under(sub.c_str(), buffer, size)) return 1;
    return 0;
}

void activate_toolchain_path() {
    char bin[1400];
    g_toolchain_bin.clear();
    if (!resolve_toolchain_bin(bin, sizeof bin)) return;
    g_toolchain_bin = bin;
    const std::string root = launcher_path_parent(g_toolchain_bin);
    std::string python;
    if (launcher_is_dir(launcher_path_join(root, "python")))
        for (const char* rel : {"bin/python3", "bin/python", "x86_64-apple-darwin/bin/python3"})
            if (launcher_is_file(launcher_path_join(launcher_path_join(root, "python"), rel))) {
                python = launcher_path_join(launcher_path_join(root, "python"), rel);
                break;
            }
    const char* old_path = std::getenv("PATH");
    // The bundled Python's folder goes ahead of the toolchain's bin, and both go ahead of the old
    // PATH, so bundled programs win over system ones of the same name.
    std::string path = (python.empty() ? "" : launcher_path_parent(python) + ":") + g_toolchain_bin;
    if (old_path) path += std::string(":") + old_path;
    if (path.size() > 8191) path.resize(8191);
    setenv("PATH", path.c_str(), 1);
    if (!python.empty()) setenv("OLVAST_PYTHON", python.c_str(), 1);
    // This is the first variable resolve_toolchain_bin reads, so later searches, and child
    // processes that read it, begin at the same root.
    setenv("OLVAST_TOOLCHAIN_DIR", root.c_str(), 1);
    setenv("ZLIB_ROOT", root.c_str(), 1);
    auto prepend = [](const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        if (!old || !old[0]) setenv(name, value.c_str(), 1);
        else if (!std::strstr(old, value.c_str())) setenv(name, (value + ":" + old).c_str(), 1);
    };
    prepend("CMAKE_PREFIX_PATH", root);
    if (launcher_is_dir(launcher_path_join(root, "lib"))) prepend("LD_LIBRARY_PATH", launcher_path_join(root, "lib"));
}

// Passes only if a toolchain folder is known: a working cmake named by CMAKE is not enough alone.
// The version, the toolchain's own cmake and, if present, its clang must then pass too.
int host_portable_cmake_ready() {
    std::string cmake;
    if (const char* v = env("CMAKE"); v && launcher_is_file(v)) cmake = v;
    char bin[1400];
    if (g_toolchain_bin.empty() && resolve_toolchain_bin(bin, sizeof bin)) g_toolchain_bin = bin;
    if (cmake.empty() && !g_toolchain_bin.empty()) cmake = launcher_path_join(g_toolchain_bin, "cmake");
    if (!launcher_is_file(cmake) || !answers_version(cmake)) return 0;
    if (g_toolchain_bin.empty()) return 0;
    const char* min = env("OLVAST_TOOLCHAIN_MIN_VERSION");
    if (!min) min = "1.0.14";
    // The values 0, off and none, in any letter case, turn the version test off; otherwise a
    // manifest without a readable version fails it.
    const bool check = strcasecmp(min, "0") != 0 && strcasecmp(min, "off") != 0 && strcasecmp(min, "none") != 0;
    if (check) {
        const std::string v = manifest_version(launcher_path_parent(g_toolchain_bin));
        if (v.empty() || !toolchain_version_at_least(v.c_str(), min)) return 0;
    }
    const std::string own_cmake = launcher_path_join(g_toolchain_bin, "cmake");
    if (!launcher_is_file(own_cmake) || !answers_version(own_cmake)) return 0;
    const std::string clang = launcher_path_join(g_toolchain_bin, "clang");
    if (!launcher_is_file(clang)) return 1;  // a toolchain that brings only cmake
    if (!launcher_is_file(launcher_path_join(g_toolchain_bin, "ld.lld")) || !answers_version(clang)) return 0;
    const std::string src = write_probe("quenvar-tc-probe");
    if (src.empty()) return 0;
    const std::string out = reserve_output(src);
    int status = -1;
    if (!out.empty()) {
        // The copy is needed because setenv may invalidate the pointer getenv returned. PATH is
        // changed only around this run, so that helpers clang looks up by name come from the
        // toolchain first.
        const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (g_toolchain_bin + (saved.empty() ? "" : ":" + saved)).c_str(), 1);
        status = toolchain_run({clang, "-fuse-ld=lld", src, "-o", out});
        setenv("PATH", saved.c_str(), 1);
        std::remove(out.c_str());
    }
    std::remove(src.c_str());
    return status == 0;
}

// Compiles and links a tiny program with the cc found in PATH, since a compiler that merely
// answers may still lack what linking needs. The temporary files are removed before the result is
// judged.
int host_system_compiler_ready() {
    const std::string src = write_probe("quenvar-cc-probe");
    const std::string out = src.empty() ? std::string() : reserve_output(src);
    int status = -1;
    if (!out.empty()) status = toolchain_run({"cc", src, "-o", out});
    if (!out.empty()) std::remove(out.c_str());
    if (!src.empty()) std::remove(src.c_str());
    if (status == 0) return 1;
    std::snprintf(g_tc_repair_note, sizeof g_tc_repair_note, "%s",
                  "A C compiler is required to build the game. Install one (Debian: sudo apt-get install "
                  "build-essential), then reopen this app.");
    return 0;
}

const char* toolchain_repair_note() { return g_tc_repair_note; }
void toolchain_clear_repair_note() { g_tc_repair_note[0] = 0; }

}  // namespace QuenvarV4
