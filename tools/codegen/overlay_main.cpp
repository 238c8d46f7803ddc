// quenvar-overlay-compile: turns captured overlay windows into native overlay libraries with their
// range manifests in the game's overlay cache, and prints the result line the runtime reads.
//
//   quenvar-overlay-compile --captures FILE --game-toml FILE --out-dir DIR --runtime-include DIR
//                           [--compiler gcc] [--gcc PATH] [--recompiler X] [--project-root X] [--cps]
//
// Every window is translated on its own; a library is published (manifest, then library, each
// written under a temporary name and renamed) only when it compiled and its manifest passes the
// runtime's own validation. The compiler is started with an argument vector, never a shell.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/checksum.h"
#include "config/game_config.h"
#include "config/overlay_config_hash.h"
#include "runtime_code/overlays/cache.h"
#include "tools/codegen/capture_reader.h"
#include "tools/codegen/discover.h"
#include "tools/codegen/emit.h"
#include "tools/codegen/image.h"

// Turns each captured window into a small PS-X EXE in memory, discovers functions from its entry
// points, emits C++ for them and has the compiler build a shared library. The finished library and
// its manifest end up in a tier folder chosen by game id and configuration hash. Errors before the
// window loop end the run through usage_error() with exit code 2. Inside the loop a failing window
// is only counted and the next one is tried, so the exit code is then 0 and the counts on the
// result line tell how the run went.
extern char** environ;

using namespace QuenvarV4::codegen;
namespace fs = std::filesystem;

namespace {

// `compiler` names the tier and must be "gcc", while `gcc` is the program to start; left empty, it
// means g++ from the PATH.
struct Options {
    std::string captures, game_toml, out_dir, include, compiler = "gcc", gcc;
};

// Also printed for setup errors, so a reader of stdout gets its line then too. The flush pushes it
// out at once when stdout is a buffered pipe.
void result(unsigned ok, unsigned failed, unsigned skipped) {
    std::printf("PSX_SHARD_RESULT ok=%u failed=%u skipped=%u\n", ok, failed, skipped);
    std::fflush(stdout);
}

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "quenvar-overlay-compile: %s\n", msg.c_str());
    result(0, 1, 0);
    return 2;
}

// An empty file succeeds with empty text: inserting no characters sets the fail bit on `s`, not on
// `f`, and only `f` is tested.
bool read_text(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream s;
    s << f.rdbuf();
    out = s.str();
    return bool(f) || f.eof();
}

// The temporary file lies beside its target, because a rename can't cross file systems, and
// carries the process id so that two running tools don't write the same one.
bool write_then_rename(const fs::path& path, const std::string& text) {
    const fs::path tmp = path.string() + "." + std::to_string(::getpid()) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << text;
        // Buffered text may not have reached the file yet; without the flush a full disk could go
        // unnoticed by the test below.
        f.flush();
        if (!f) {
            std::error_code ec;
            fs::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) fs::remove(tmp, ec);
    return !ec;
}

// Runs the compiler; its exit status (-1 when it could not start).
int run(const std::vector<std::string>& args) {
    // These pointers point into the strings of `args`, which must stay alive and unchanged until
    // the spawn. The list ends with a null pointer, as exec-style calls require.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the compiler running while its
    // output is judged.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A compiler killed by a signal has no exit status and also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wraps the window in the 2048-byte header exe_from_bytes() takes: the magic, then entry, load
// address and body size as little-endian words. A size of 0x1234 is stored as 34 12 00 00. Other
// header bytes stay zero.
std::vector<uint8_t> exe_of(const CaptureWindow& w, uint32_t entry) {
    std::vector<uint8_t> b(2048 + w.bytes.size(), 0);
    std::memcpy(b.data(), "PS-X EXE", 8);
    std::copy(w.bytes.begin(), w.bytes.end(), b.begin() + 2048);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    put(0x10, entry);
    put(0x18, w.load_addr);
    put(0x1C, uint32_t(w.bytes.size()));
    return b;
}

// The manifest of one library: each function's code range with the CRC its bytes had.
std::string manifest_of(const CaptureWindow& w, const Program& prog) {
    std::string m = "# quenvar overlay provenance hosted-v1\n";
    for (const auto& [entry, f] : prog.functions) {
        // Ranges are half-open. A function reaching outside the captured bytes gets no lines, as
        // its CRC would read past the buffer; an empty or reversed range would make the length
        // below zero or wrap around.
        if (f.lo < w.load_addr || f.hi > w.load_addr + w.bytes.size() || f.hi <= f.lo) continue;
        const uint32_t crc = crc32_compute(w.bytes.data() + (f.lo - w.load_addr), f.hi - f.lo);
        // Lengths are in hex: code from 80010000 to 80010040 gives "R 80010000 40".
        m += fmt::format("F {:08X} {:08X}\nR {:08X} {:X}\n", entry, crc, f.lo, f.hi - f.lo);
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // The environment is read before the arguments, so an option on the command line overrides it.
    if (const char* e = std::getenv("PSX_OVERLAY_CAPTURES")) o.captures = e;
    if (const char* e = std::getenv("PSX_OVERLAY_CACHE_DIR")) o.out_dir = e;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& dst) {
            if (i + 1 >= argc) return false;
            dst = argv[++i];
            return true;
        };
        // Takes the values of options that are accepted but have no effect; they must still be
        // consumed, or the loop would read them as unknown arguments.
        std::string ignored;
        bool ok = true;
        if (a == "--captures") ok = value(o.captures);
        else if (a == "--game-toml") ok = value(o.game_toml);
        else if (a == "--out-dir") ok = value(o.out_dir);
        else if (a == "--runtime-include") ok = value(o.include);
        else if (a == "--compiler") ok = value(o.compiler);
        else if (a == "--gcc") ok = value(o.gcc);
        else if (a == "--recompiler" || a == "--project-root" || a == "--tcc") ok = value(ignored);
        else if (a == "--cps") continue;
        else return usage_error("unknown argument '" + a + "'");
        if (!ok) return usage_error("missing value for " + a);
    }
    if (o.captures.empty() || o.game_toml.empty() || o.out_dir.empty() || o.include.empty())
        return usage_error("--captures, --game-toml, --out-dir and --runtime-include are required");
    if (o.compiler != "gcc") return usage_error("only the gcc tier is built here");

    QuenvarV4::GameConfig cfg;
    // Caught here so that a bad configuration still ends with a result line.
    try {
        cfg = QuenvarV4::load_game_config(o.game_toml);
    } catch (const std::exception& e) {
        return usage_error(o.game_toml + ": " + e.what());
    }
    const std::string game_id = cfg.id.empty() ? "UNKNOWN" : cfg.id;
    const uint32_t hash = QuenvarV4::overlay_codegen_config_hash(cfg);

    std::string text, err;
    if (!read_text(o.captures, text)) return usage_error("cannot read " + o.captures);
    std::vector<CaptureWindow> windows;
    if (!parse_capture_document(text, windows, err)) return usage_error(o.captures + ": " + err);

    char tier[1024];
    overlay_tier_dir(o.out_dir.c_str(), game_id.c_str(), "gcc", hash, tier, sizeof tier);
    std::error_code ec;
    fs::create_directories(tier, ec);
    if (ec) return usage_error(std::string("cannot create ") + tier + ": " + ec.message());
    // Lies inside the tier folder so that the finished library can be renamed into place on the
    // same file system. The process id keeps parallel runs apart.
    const fs::path work = fs::path(tier) / (".build-" + std::to_string(::getpid()));
    fs::create_directories(work, ec);
    const std::string cxx = !o.gcc.empty() ? o.gcc : "g++";

    unsigned ok = 0, failed = 0, skipped = 0;
    for (const CaptureWindow& w : windows) {
        std::vector<uint32_t> seeds;
        // Folds each segment onto KSEG0: 0x00012340 and 0xA0012340 both become 0x80012340.
        for (uint32_t e : w.entries) seeds.push_back((e & 0x1FFFFFFFu) | 0x80000000u);
        // seeds.front() below needs at least one entry.
        if (seeds.empty()) {
            skipped += 1;
            continue;
        }
        // The name holds the physical load address and the CRC of the bytes, so changed code at
        // the same address gets a new library, while a repeated window finds the files already
        // published and is skipped.
        const std::string name = fmt::format("{:08X}_{:08X}", w.load_addr & 0x1FFFFFFFu,
                                             crc32_compute(w.bytes.data(), w.bytes.size()));
        const fs::path so = fs::path(tier) / (name + ".so"), ranges = fs::path(tier) / (name + ".ranges");
        // Both files are required: a manifest left without its library leads to a new build.
        if (fs::exists(so) && fs::exists(ranges)) {
            skipped += 1;
            continue;
        }
        auto image = exe_from_bytes(exe_of(w, seeds.front()), err);
        if (!image) {
            std::fprintf(stderr, "quenvar-overlay-compile: window 0x%08X: %s\n", w.load_addr, err.c_str());
            failed += 1;
            continue;
        }
        const Program prog = discover(*image, seeds);
        std::string source;
        const std::string manifest = manifest_of(w, prog);
        int n = 0;
        // The runtime's parser judges the manifest before the compiler is started, so a refused
        // one costs no build.
        OverlayManFunc* check = parse_manifest_text(manifest.data(), manifest.size(), &n, nullptr, nullptr, nullptr, nullptr);
        std::free(check);
        if (!emit_overlay_library(*image, prog, source, err) || !check) {
            std::fprintf(stderr, "quenvar-overlay-compile: window 0x%08X: %s\n", w.load_addr,
                         check ? err.c_str() : "no valid manifest");
            failed += 1;
            continue;
        }
        // The compiler writes in the work folder, so a partly written library never appears under
        // its final name.
        const fs::path src = work / (name + ".cpp"), out = work / (name + ".so");
        if (!write_then_rename(src, source)) {
            failed += 1;
            continue;
        }
        // Bound when loaded and with no red zone, as generated code's written-out helper call needs
        // (tools/codegen/guest_abi.h). That call is for a runtime whose helpers keep every register,
        // which only GCC builds (core/generated/rare.h); this tool is built with the runtime's compiler.
        std::vector<std::string> args = {cxx, "-std=c++20", "-O1", "-fPIC", "-shared", "-w", "-fno-thread-jumps", "-I", o.include,
                                         "-Wl,-Bsymbolic", "-Wl,-z,now", "-o", out.string(), src.string()};
#if defined(__x86_64__) && !defined(__clang__)
        // Inserted after the first element, which must remain the program to start.
        args.insert(args.begin() + 1, {"-mno-red-zone", "-DQUENVAR_GENERATED_NO_RED_ZONE"});
#endif
        const int rc = run(args);
        if (rc != 0) {
            std::fprintf(stderr, "quenvar-overlay-compile: window 0x%08X: %s exited with %d\n", w.load_addr, cxx.c_str(), rc);
            failed += 1;
            continue;
        }
        // The manifest first: a library is never seen without the manifest that names its functions.
        if (!write_then_rename(ranges, manifest)) {
            failed += 1;
            continue;
        }
        fs::rename(out, so, ec);
        if (ec) {
            // Takes back the manifest just published, since its library did not follow.
            fs::remove(ranges, ec);
            failed += 1;
            continue;
        }
        std::printf("quenvar-overlay-compile: %s: %zu functions\n", so.filename().c_str(), prog.functions.size());
        ok += 1;
    }
    // Removes the generated sources too, including those of windows that failed to compile.
    fs::remove_all(work, ec);
    result(ok, failed, skipped);
    return 0;
}
