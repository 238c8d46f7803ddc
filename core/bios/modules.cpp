// BIOS modules: identity of the player's image, the module cache, loading and building.
#include "core/bios/modules.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "core/generated/dispatch.h"
#include "core/generated/dispatch_loop.h"
#include "core/fntrace.h"
#include "core/irq/interrupts.h"
#include "core/traps.h"
#include "core/hooks/debug_hooks.h"
#include "core/hooks/frame_hooks.h"
#include "core/hooks/mod_hooks.h"
#include "core/hooks/code_store_hooks.h"
#include "core/hooks/native_library_hooks.h"

// Handed to posix_spawn, so the build runs with the host's environment.
extern char** environ;

extern "C" {

// The CRC-32 of each known console image of that model.
const PsxKnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, PSX_BIOS_IMAGE_SIZE},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, PSX_BIOS_IMAGE_SIZE},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, PSX_BIOS_IMAGE_SIZE},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, PSX_BIOS_IMAGE_SIZE},
};

}  // extern "C"

namespace {

// Holds the latest note for psx_bios_module_last_message; every note overwrites it.
char s_last_message[PSX_BIOS_MESSAGE_MAX];
PsxBiosProgressFn s_progress = nullptr;
void* s_progress_ctx = nullptr;

// The attribute lets the compiler check the arguments against the format. Text too long for the
// buffer is cut, and the cut form is also what gets printed.
__attribute__((format(printf, 1, 2))) void note(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_message, sizeof(s_last_message), fmt, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_last_message);
    std::fflush(stdout);
}

void progress(const char* text, float fraction) {
    if (s_progress) s_progress(s_progress_ctx, text, fraction);
}

// Callers that want no message may pass null or a capacity of 0; longer text is cut to fit and
// still terminated.
void set_error(char* error, size_t capacity, const char* text) {
    if (!error || capacity == 0) return;
    std::snprintf(error, capacity, "%s", text);
}

// stat follows symbolic links, so a link to a regular file counts, while a directory does not.
bool regular_file(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Filled by probe_toolchain. gcc_path is set only when compiler.txt named an existing file, and
// tcc only when the bundled one is there.
struct Toolchain {
    std::string dir, python, script, codegen, tcc, gcc_path;
    std::string compiler;  // "gcc" or "tcc"
};

// Python, the build script and the code generator are all required. The compiler is then chosen in
// order: the path in compiler.txt, a gcc reported by autocompile_toolchain_available, and last the
// bundled tcc. False means that no build is possible.
bool probe_toolchain(const char* exe_dir, Toolchain* tc) {
    if (!exe_dir || !*exe_dir) return false;
    tc->dir = std::string(exe_dir) + "/overlay_toolchain";
    tc->python = tc->dir + "/python/bin/python3";
    tc->script = tc->dir + "/bios_module_build.py";
    tc->codegen = tc->dir + "/quenvar-bios";
    if (!regular_file(tc->python) || !regular_file(tc->script) || !regular_file(tc->codegen)) return false;
    const std::string tcc = tc->dir + "/tcc/tcc";
    const bool have_tcc = regular_file(tcc);
    if (have_tcc) tc->tcc = tcc;
    if (FILE* f = std::fopen((tc->dir + "/compiler.txt").c_str(), "r")) {
        char line[1024] = {};
        if (std::fgets(line, sizeof(line), f)) {
            // fgets keeps the line end, and with it still attached the path would not match a
            // file.
            size_t n = std::strlen(line);
            while (n && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
            if (n && regular_file(line)) {
                tc->gcc_path = line;
                tc->compiler = "gcc";
                std::fclose(f);
                return true;
            }
        }
        std::fclose(f);
    }
    // Also reached when compiler.txt is missing, empty or names no existing file. gcc_path then
    // stays empty, and build_module passes no --gcc option.
    tc->compiler = autocompile_toolchain_available() ? "gcc" : "tcc";
    return tc->compiler == "gcc" || have_tcc;
}

// Reads the whole file, because the checksum covers all of it. crc and size are written only on
// success.
bool image_identity(const char* path, uint32_t* crc, uint32_t* size) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    std::vector<uint8_t> data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) {
        data.insert(data.end(), buf, buf + n);
        // Stops at the first block past the limit, so a huge file picked by mistake is not read to
        // its end; the size test below then refuses it.
        if (data.size() > PSX_BIOS_MAX_FILE_BYTES) break;
    }
    // fread returns 0 both at the end and on an error, so the stream has to be asked before it is
    // closed.
    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (read_error || data.empty() || data.size() > PSX_BIOS_MAX_FILE_BYTES) return false;
    *crc = crc32_compute(data.data(), data.size());
    *size = static_cast<uint32_t>(data.size());
    return true;
}

const PsxKnownBiosImage* known_image(uint32_t crc, uint32_t size) {
    if (size != PSX_BIOS_IMAGE_SIZE) return nullptr;
    for (const PsxKnownBiosImage& k : psx_known_bios_images)
        if (k.crc32 == crc) return &k;
    return nullptr;
}

bool make_parent_dirs(const std::string& file) {
    // Creates the prefix before each slash in turn: "/a/b/c.so" makes "/a" and then "/a/b".
    // Starting at 1 passes over a leading slash, and a folder that is already there is no failure.
    for (size_t i = 1; i < file.size(); ++i) {
        if (file[i] != '/') continue;
        const std::string dir = file.substr(0, i);
        if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Runs the build with an argument vector (no shell), copying its output lines and reporting
// progress. Returns its exit code, or -1 when it could not start or did not exit normally.
int run_command(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe. The duplicate has to be made before the
    // original write end is closed; standard error is left as it is.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    // posix_spawn takes pointers to non-const char but does not change the strings. They belong to
    // args, which outlives the call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next: while it stayed open, the reading loop would never
    // see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    FILE* out = ::fdopen(fds[0], "r");
    char line[1024];
    // Blocks until the child closes its output, so the caller waits for the whole build. Progress
    // is reported from this same thread.
    while (out && std::fgets(line, sizeof(line), out)) {
        std::fputs(line, stdout);
        char text[256];
        float fraction;
        if (psx_bios_module_progress_of_line(line, text, sizeof(text), &fraction)) progress(text, fraction);
    }
    std::fflush(stdout);
    if (out) std::fclose(out);
    int status = 0;
    // Waits only after the output has ended; a child still writing to a full pipe that nobody
    // reads could not exit.
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Succeeds only when the script exits with 0 and a regular file stands at module_path. Otherwise
// error says which step failed.
bool build_module(const char* bios_path, const Toolchain& tc, const char* stem, const std::string& module_path,
                  std::string* error) {
    std::vector<std::string> args = {tc.python,   tc.script,  "--dump",     bios_path,
                                     "--toolchain", tc.dir,   "--stem",     stem,
                                     "--out",     module_path, "--flavor",  "0",
                                     "--arch-abi", overlay_loader_arch_abi(), "--compiler", tc.compiler};
    // The tcc path is passed explicitly. For gcc a path goes along only when compiler.txt supplied
    // one.
    if (tc.compiler == "tcc") {
        args.push_back("--tcc");
        args.push_back(tc.tcc);
    } else if (!tc.gcc_path.empty()) {
        args.push_back("--gcc");
        args.push_back(tc.gcc_path);
    }
    // The command as it would read on a shell line, for the log and the length limit.
    std::string shown;
    for (size_t i = 0; i < args.size(); ++i) {
        if (!shown.empty()) shown += ' ';
        // The first two arguments are the interpreter and the script, and testing i < 2 first also
        // keeps args[i - 1] from being read at i = 0. The quotes are for display; run_command
        // passes the plain arguments.
        const bool is_path = i < 2 || args[i - 1] == "--dump" || args[i - 1] == "--toolchain" ||
                             args[i - 1] == "--out" || args[i - 1] == "--tcc" || args[i - 1] == "--gcc";
        shown += is_path ? "\"" + args[i] + "\"" : args[i];
    }
    if (shown.size() >= PSX_BIOS_BUILD_COMMAND_MAX) {
        *error = "build command too long";
        return false;
    }
    note("building %s backend from %s with %s (one-time; this can take a while)", stem, bios_path, tc.compiler.c_str());
    progress("Starting the BIOS build\xE2\x80\xA6", 0.02f);
    std::printf("psx_bios_module: %s\n", shown.c_str());
    std::fflush(stdout);
    const int code = run_command(args);
    // Also covers -1, for a build that could not start or was ended by a signal.
    if (code != 0) {
        char msg[128];
        std::snprintf(msg, sizeof(msg), "bios_module_build.py exited %d (see log above)", code);
        *error = msg;
        return false;
    }
    if (!regular_file(module_path)) {
        *error = "builder reported success but wrote no module";
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

// Turns one line of build output into a status text and a fraction. A line starting with
// "compile:" gives 0.3 and a fixed text; one without a known prefix gives its own text and -1,
// meaning that the share done is unknown. Returns 0 for a line not worth showing and then leaves
// the outputs alone.
int psx_bios_module_progress_of_line(const char* line, char* text, size_t capacity, float* fraction) {
    if (!line) return 0;
    while (*line == ' ' || *line == '\t') ++line;
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    if (s.empty() || s.find("opcode 0x2F") != std::string::npos) return 0;
    struct Stage { const char* prefix; float fraction; const char* shown; };
    static const Stage stages[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"compile:", 0.3f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"self-check:", 0.9f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    *fraction = -1.0f;
    const char* shown = nullptr;
    for (const Stage& st : stages) {
        // rfind with position 0 can match only at the start, so a stage name later in the line
        // does not count.
        if (s.rfind(st.prefix, 0) == 0) {
            *fraction = st.fraction;
            // Null for "dump:", which moves the fraction to 0.05 but still shows the line itself.
            shown = st.shown;
            break;
        }
    }
    if (shown) {
        std::snprintf(text, capacity, "%s", shown);
    } else {
        if (s.size() > 199) s.resize(199);
        std::snprintf(text, capacity, "%s", s.c_str());
    }
    return 1;
}

int psx_bios_module_supported(const char* exe_dir) {
    Toolchain tc;
    // The same two conditions that psx_bios_module_acquire needs before it can build.
    return psx_bios_bundled() != nullptr && probe_toolchain(exe_dir, &tc);
}

const char* psx_bios_module_known_id(uint32_t crc32, uint32_t size) {
    const PsxKnownBiosImage* k = known_image(crc32, size);
    return k ? k->model_id : nullptr;
}

// The path carries everything a module depends on: architecture, ABI, code generator hash, flavor
// and image. A change in one of them leads to a different file, so an older module is not picked
// up. For SCPH5501 the name ends in SCPH5501_8D8CB7E4.so.
int psx_bios_module_cache_path(const char* exe_dir, const char* stem, uint32_t crc32, char* buffer, size_t capacity) {
    if (!exe_dir || !stem || !buffer || capacity == 0) return 0;
    const int n = std::snprintf(buffer, capacity, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", exe_dir,
                                overlay_loader_arch_abi(), PSX_BIOS_MODULE_ABI, PSX_BIOS_CODEGEN_HASH,
                                PSX_BIOS_MODULE_FLAVOR, stem, crc32);
    // snprintf returns the length it needed, so a value at or above capacity means the path was
    // cut and must not be used.
    return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
}

// Tells whether a file is in place, without opening it as a library; psx_bios_module_load may
// still reject it.
int psx_bios_module_is_cached(const char* bios_path, const char* exe_dir) {
    uint32_t crc, size;
    if (!image_identity(bios_path, &crc, &size)) return 0;
    const PsxKnownBiosImage* k = known_image(crc, size);
    if (!k) return 0;
    char path[PSX_BIOS_CACHE_PATH_MAX];
    return psx_bios_module_cache_path(exe_dir, k->stem, crc, path, sizeof(path)) && regular_file(path);
}

// Checks a module step by step before the registry learns of it: exports, ABI, generator hash,
// init, then the descriptor. A failure after the library is open closes it again, so a refused
// module leaves no backend behind.
const PsxBiosBackend* psx_bios_module_load(const char* module_path, char* error, size_t capacity) {
    if (!module_path || !regular_file(module_path)) {
        set_error(error, capacity, "module file missing");
        return nullptr;
    }
    char msg[256];
    void* lib = psx_overlay_posix_library_open(module_path, msg, sizeof(msg));
    if (!lib) {
        set_error(error, capacity, msg);
        return nullptr;
    }
    auto abi = reinterpret_cast<int (*)(void)>(psx_overlay_posix_library_symbol(lib, "psx_bios_module_abi"));
    auto hash = reinterpret_cast<int (*)(void)>(psx_overlay_posix_library_symbol(lib, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<int (*)(const void*, const PsxBiosModuleCallbacks*)>(
        psx_overlay_posix_library_symbol(lib, "psx_bios_module_init"));
    auto backend_fn = reinterpret_cast<const PsxBiosBackend* (*)(void)>(
        psx_overlay_posix_library_symbol(lib, "psx_bios_module_backend"));
    auto fail = [&](const char* text) -> const PsxBiosBackend* {
        // The text is copied out first, before the library is closed.
        set_error(error, capacity, text);
        psx_overlay_posix_library_close(lib);
        return nullptr;
    };
    if (!abi || !hash || !init || !backend_fn) return fail("not a BIOS module (exports missing)");
    // Compared before init, because the tables passed there make sense only when both sides agree
    // on their layout.
    if (abi() != PSX_BIOS_MODULE_ABI) {
        std::snprintf(msg, sizeof(msg), "ABI tag %08x != host %08x", static_cast<unsigned>(abi()), PSX_BIOS_MODULE_ABI);
        return fail(msg);
    }
    if (static_cast<uint32_t>(hash()) != PSX_BIOS_CODEGEN_HASH) {
        std::snprintf(msg, sizeof(msg), "codegen hash %08x != host %08x", static_cast<unsigned>(hash()),
                      PSX_BIOS_CODEGEN_HASH);
        return fail(msg);
    }
    // Static, so the table is still there after this call for a module that keeps its address.
    static PsxBiosModuleCallbacks callbacks;
    psx_bios_module_fill_callbacks(&callbacks);
    // The module gets its callbacks before it is asked for the backend or any of its code is
    // dispatched.
    if (!init(overlay_loader_callbacks(), &callbacks)) return fail("module init refused the callback tables");
    const PsxBiosBackend* b = backend_fn();
    if (!b || !b->image || !b->dispatch || !b->dispatch_call) return fail("module descriptor incomplete");
    // From here the registry points into the library, which is why the successful path leaves it
    // open.
    if (!psx_bios_register(b)) return fail("backend registry full");
    note("loaded %s (%s, CRC %08X)", module_path, b->image->image_id ? b->image->image_id : "?", b->image->crc32);
    return b;
}

// Looks for a backend in order of cost: one already registered, then the cached module, then a new
// build if build_allowed is set. error is written only when the result is null.
const PsxBiosBackend* psx_bios_module_acquire(const char* bios_path, const char* exe_dir, int build_allowed,
                                              char* error, size_t capacity) {
    if (!psx_bios_bundled()) {
        set_error(error, capacity, "no bundled backend (setup host)");
        return nullptr;
    }
    uint32_t crc, size;
    if (!image_identity(bios_path, &crc, &size)) {
        set_error(error, capacity, "cannot read the BIOS file");
        return nullptr;
    }
    const PsxKnownBiosImage* k = known_image(crc, size);
    if (!k) {
        set_error(error, capacity, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    // Returning a registered backend avoids opening the same module twice and taking up a second
    // registry slot.
    for (int i = 0; i < psx_bios_registry_seeded_count(); ++i) {
        const PsxBiosBackend* b = psx_bios_registry[i];
        if (b->image->crc32 == crc && b->image->size == PSX_BIOS_IMAGE_SIZE) return b;
    }
    char path[PSX_BIOS_CACHE_PATH_MAX];
    if (!psx_bios_module_cache_path(exe_dir, k->stem, crc, path, sizeof(path))) {
        set_error(error, capacity, "cache path too long");
        return nullptr;
    }
    if (regular_file(path)) {
        char why[256] = {};
        if (const PsxBiosBackend* b = psx_bios_module_load(path, why, sizeof(why))) return b;
        note("cached module %s rejected: %s (rebuilding)", path, why);
        // The old file has to go, since build_module takes a file at this path as proof that the
        // build wrote one.
        std::remove(path);
    }
    Toolchain tc;
    if (build_allowed && probe_toolchain(exe_dir, &tc)) {
        std::string why;
        if (!make_parent_dirs(path) || !build_module(bios_path, tc, k->stem, path, &why)) {
            // why is still empty only when make_parent_dirs failed, as build_module fills it on
            // every failure.
            set_error(error, capacity, why.empty() ? "cannot create the module cache" : why.c_str());
            return nullptr;
        }
        // A new module passes the same checks as a cached one. If it is refused there is no second
        // build in this call, so a builder that does not match the host cannot cause an endless
        // loop.
        char load_why[256] = {};
        if (const PsxBiosBackend* b = psx_bios_module_load(path, load_why, sizeof(load_why))) return b;
        char msg[320];
        std::snprintf(msg, sizeof(msg), "freshly built module rejected: %s", load_why);
        set_error(error, capacity, msg);
        return nullptr;
    }
    set_error(error, capacity, build_allowed ? "no overlay toolchain beside the executable (or no compiler)" : "not built yet");
    return nullptr;
}

void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks* t) {
    if (!t) return;
    t->size = sizeof(PsxBiosModuleCallbacks);
    t->reserved = 0;
    // Entries are known by position alone, so their order has to match what modules expect; moving
    // one needs a new PSX_BIOS_MODULE_ABI. Some are addresses of variables rather than functions:
    // through &g_psx_bios_hle_hook a module sees the hook that psx_bios_hle_configure sets later.
    void* const fns[23] = {
        reinterpret_cast<void*>(&psx_arith_overflow),
        reinterpret_cast<void*>(&psx_break),
        reinterpret_cast<void*>(&psx_unaligned_access),
        reinterpret_cast<void*>(&psx_rfe_escape_check),
        reinterpret_cast<void*>(&dirty_ram_dispatch),
        reinterpret_cast<void*>(&dirty_ram_is_dirty),
        reinterpret_cast<void*>(&dirty_ram_text_native_ok),
        reinterpret_cast<void*>(&psx_kernel_bless_dispatchable),
        reinterpret_cast<void*>(psx_game_address_in_text),
        reinterpret_cast<void*>(&fntrace_is_game_started),
        reinterpret_cast<void*>(&fntrace_record),
        reinterpret_cast<void*>(&debug_server_trace_dispatch),
        reinterpret_cast<void*>(&debug_server_log_probe),
        reinterpret_cast<void*>(&psx_segment_miss_record_kind),
        reinterpret_cast<void*>(&g_psx_bios_hle_hook),
        reinterpret_cast<void*>(&g_psx_dispatch_depth),
        reinterpret_cast<void*>(&g_dispatch_static_hits),
        reinterpret_cast<void*>(&g_debug_current_func_addr),
        reinterpret_cast<void*>(&g_psx_bail_flattened),
        reinterpret_cast<void*>(&g_psx_ram_mask),
        reinterpret_cast<void*>(&s_frame_count),
        reinterpret_cast<void*>(&g_psx_mod_guest_functions),
        reinterpret_cast<void*>(&psx_mod_dispatch_guest_function),
    };
    std::memcpy(t->fn, fns, sizeof(fns));
}

// Null turns reporting off. The context is kept as a plain pointer, so it has to stay valid until
// another one is set.
void psx_bios_module_set_progress(PsxBiosProgressFn fn, void* context) {
    s_progress = fn;
    s_progress_ctx = context;
}

// Points at the shared buffer, whose text changes with the next note; it is empty before the
// first.
const char* psx_bios_module_last_message(void) { return s_last_message; }

}  // extern "C"
