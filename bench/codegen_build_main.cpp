// Benchmark: what translated code costs to build. Compiles the translated units of the BIOS and of
// the CPU benchmark guest again, with the build's own command lines (from compile_commands.json), and
// prints machine-code bytes and compile CPU seconds per guest instruction against their targets.
// Then a synthetic game of 150,000 instructions is translated into its 64 units, as a player's game
// is, and compiled 8 at a time with the command line of a game unit: wall time, the peak memory of
// one compile and the bytes per guest instruction. It takes minutes; run it by hand (--no-game skips it).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "synthetic_exe.h"

extern char** environ;

namespace {

constexpr double kTargetBytes = 100.0;
constexpr double kTargetMs = 4.0;
constexpr uint64_t kGameInstructions = 150000;
constexpr int kGameJobs = 8;
// The translator's main file plus _p1 to _p63. The dispatch file comes on top, so 65 files are
// compiled.
constexpr int kGameParts = 64;
constexpr double kTargetGameMinutes = 30.0;
constexpr double kTargetCompileMb = 1024.0;

// A file that cannot be read gives an empty string, which callers handle as missing input.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The JSON string value that follows `key` at or after `from` (CMake writes simple escapes only).
bool json_string(const std::string& text, const std::string& key, size_t from, size_t limit, std::string& out) {
    // The key has to start before `limit`, which keeps the search from running on into the next
    // entry.
    const size_t k = text.find("\"" + key + "\"", from);
    if (k == std::string::npos || k >= limit) return false;
    // Skips to the colon after the key first, so the quote found is the one that opens the value
    // and not the key's closing one.
    size_t p = text.find('"', text.find(':', k) + 1);
    if (p == std::string::npos) return false;
    out.clear();
    for (++p; p < text.size() && text[p] != '"'; ++p) {
        if (text[p] == '\\' && p + 1 < text.size()) ++p;
        out += text[p];
    }
    return true;
}

// A compile command as argv: words split at blanks, double quotes grouping and removed.
std::vector<std::string> split_command(const std::string& cmd) {
    std::vector<std::string> words;
    std::string w;
    // `any` records that a word has begun, even if it is still empty. So "" yields an empty
    // argument, while a run of blanks yields nothing.
    bool quoted = false, any = false;
    for (char c : cmd) {
        // Quotes may open in the middle of a word: -D"A B" -c splits into -DA B and -c.
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any) words.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any) words.push_back(w);
    return words;
}

// Bytes of the executable sections of an ELF64 object.
uint64_t code_bytes(const std::string& path) {
    const std::string b = slurp(path);
    // A missing or truncated object counts as 0 bytes. Otherwise the contents are taken to be
    // ELF64 in the host's byte order.
    if (b.size() < sizeof(Elf64_Ehdr)) return 0;
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    uint64_t total = 0;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        // Headers are stepped by the entry size the file itself states, and the walk stops at one
        // that would reach past the end of the file.
        const uint64_t off = eh.e_shoff + uint64_t(i) * eh.e_shentsize;
        if (off + sizeof(Elf64_Shdr) > b.size()) break;
        Elf64_Shdr sh;
        std::memcpy(&sh, b.data() + off, sizeof sh);
        // Summing by flag takes in code placed in several sections and leaves out data and debug
        // information.
        if (sh.sh_flags & SHF_EXECINSTR) total += sh.sh_size;
    }
    return total;
}

// The defaults describe a failure, so compile_unit can return early without filling anything in.
struct Compiled {
    bool ok = false;
    double cpu_seconds = 0;
    uint64_t bytes = 0;
};

// The argv of `unit`'s compile in the build, writing `obj`; empty when the unit is not there.
std::vector<std::string> compile_argv(const std::string& commands, const std::string& unit, const std::string& obj,
                                      std::string& dir) {
    // Matches the text exactly, with one space after the colon, so `unit` must be spelled as in
    // compile_commands.json. If a source is listed more than once, the first entry is used.
    const size_t f = commands.find("\"file\": \"" + unit + "\"");
    if (f == std::string::npos) {
        std::fprintf(stderr, "bench_codegen_build: %s is not in compile_commands.json\n", unit.c_str());
        return {};
    }
    // Steps back to the brace that opens the entry. Both lookups below are limited to the text
    // between it and "file", so they rely on "directory" and "command" being written before
    // "file".
    const size_t entry = commands.rfind('{', f);
    std::string cmd;
    if (!json_string(commands, "directory", entry, f, dir) || !json_string(commands, "command", entry, f, cmd)) return {};
    std::vector<std::string> argv_s = split_command(cmd);
    // Redirects the output, so that the build's own object file is not overwritten. Stopping one
    // short of the end guarantees that a word follows -o.
    for (size_t i = 0; i + 1 < argv_s.size(); ++i)
        if (argv_s[i] == "-o") argv_s[i + 1] = obj;
    return argv_s;
}

// Takes the arguments by value because posix_spawnp wants writable char pointers, which here point
// into the local strings. Returns -1 if the process could not be started; otherwise the caller has
// to wait for the pid.
pid_t spawn(std::vector<std::string> argv_s, const std::string& dir) {
    std::vector<char*> argv;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child starts in the directory named by the compile entry, since relative paths in the
    // command are relative to it.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

double cpu_seconds(const rusage& ru) {
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

Compiled compile_unit(const std::string& commands, const std::string& unit) {
    Compiled r;
    // The process id in the name keeps benchmarks running side by side from writing the same
    // object.
    const std::string obj = "/tmp/quenvar_bench_codegen_" + std::to_string(::getpid()) + ".o";
    std::string dir;
    const std::vector<std::string> argv_s = compile_argv(commands, unit, obj, dir);
    if (argv_s.empty()) return r;
    const pid_t pid = spawn(argv_s, dir);
    if (pid < 0) return r;
    int status = 0;
    rusage ru{};
    // wait4 reports the usage of this child together with the descendants it waited for, so the
    // compiler proper is counted and not just the driver that launches it.
    wait4(pid, &status, 0, &ru);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.cpu_seconds = cpu_seconds(ru);
    // Has to come before the unlink below; a failed compile that left no object gives 0.
    r.bytes = code_bytes(obj);
    ::unlink(obj.c_str());
    return r;
}

uint64_t guest_instructions(const std::string& report) {
    const std::string t = slurp(report);
    // The newline in the pattern requires the word to start a line. The pattern is 14 characters
    // long, so p + 14 is where the number begins. Without such a line the result is 0.
    const size_t p = t.find("\ninstructions ");
    return p == std::string::npos ? 0 : std::strtoull(t.c_str() + p + 14, nullptr, 10);
}

// The synthetic game: made, translated by quenvar-codegen into kGameParts units, each unit compiled
// with the command line of `like` (a game unit of the build) at kGameJobs at once.
int build_synthetic_game(const std::string& commands, const std::string& like) {
    namespace fs = std::filesystem;
    std::fflush(stdout);  // ahead of the translator's own line
    const fs::path dir = fs::temp_directory_path() / ("quenvar_bench_game_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // About 40 words a function.
    const bench_synthetic::Synthetic game = bench_synthetic::synthetic_exe(int(kGameInstructions / 38));
    const fs::path exe = dir / "GAME.EXE";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the translator opens it.
    std::ofstream(exe, std::ios::binary).write(reinterpret_cast<const char*>(game.exe.data()), std::streamsize(game.exe.size()));
    // Started ahead of the translator, so the wall time printed at the end covers translating as
    // well as compiling.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t tr = spawn({CODEGEN_TOOL, "--exe", exe.string(), "--stem", "SynthGame", "--out", (dir / "gen").string(),
                            "--parts", std::to_string(kGameParts)},
                           dir.string());
    int status = 0;
    if (tr < 0 || waitpid(tr, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_codegen_build: translating the synthetic game failed\n");
        return 1;
    }
    const double translate_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The size asked for is only approximate (150,000 / 38 gives 3947 functions), so the
    // per-instruction figures divide by the count in the translator's report.
    const uint64_t insns = guest_instructions((dir / "gen" / "SynthGame_report.txt").string());
    std::vector<fs::path> units = {dir / "gen" / "SynthGame_full.cpp", dir / "gen" / "SynthGame_dispatch.cpp"};
    for (int i = 1; i < kGameParts; ++i) units.push_back(dir / "gen" / ("SynthGame_full_p" + std::to_string(i) + ".cpp"));

    // Ties a process to its object file, so that reap can tell which output belongs to the child
    // that ended.
    struct Job {
        pid_t pid;
        fs::path obj;
    };
    std::vector<Job> running;
    uint64_t bytes = 0;
    long peak_kb = 0;
    double cpu = 0;
    int failed = 0;
    // Waits for one compile to end, adds its figures and frees its slot. The translator has
    // already been waited for, so the children left are the compiles.
    auto reap = [&] {
        int st = 0;
        rusage ru{};
        const pid_t pid = wait4(-1, &st, 0, &ru);
        for (size_t i = 0; i < running.size(); ++i) {
            if (running[i].pid != pid) continue;
            if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) ++failed;
            bytes += code_bytes(running[i].obj.string());
            // The largest resident size of a single process, in kilobytes on Linux; it is not the
            // sum over the compiles running together.
            peak_kb = std::max(peak_kb, ru.ru_maxrss);
            cpu += cpu_seconds(ru);
            fs::remove(running[i].obj);
            // Erasing shifts the later entries down, so the loop is left at once.
            running.erase(running.begin() + long(i));
            return;
        }
    };
    for (size_t k = 0; k < units.size(); ++k) {
        std::string build_dir;
        const fs::path obj = dir / ("unit" + std::to_string(k) + ".o");
        // Built anew for each unit because the object path differs. The entry looked up is the
        // same each time, so a missing one shows at the first unit, before any compile is running.
        std::vector<std::string> argv_s = compile_argv(commands, like, obj.string(), build_dir);
        if (argv_s.empty()) return 1;
        // Only an argument equal to the whole path of `like` is replaced; the other flags stay
        // those of a real game unit.
        for (std::string& a : argv_s)
            if (a == like) a = units[k].string();
        while (int(running.size()) >= kGameJobs) reap();
        // The wait above has brought the running compiles down to at most seven, so this one makes
        // no more than eight.
        const pid_t pid = spawn(argv_s, build_dir);
        if (pid < 0) {
            // A compile that cannot be started is counted and the rest go on; any failure
            // suppresses the figures at the end.
            ++failed;
            continue;
        }
        running.push_back({pid, obj});
    }
    while (!running.empty()) reap();
    // Taken after the last compile has been reaped and before the clean-up, which is therefore not
    // timed.
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fs::remove_all(dir);
    if (failed) {
        std::fprintf(stderr, "bench_codegen_build: %d compiles of the synthetic game failed\n", failed);
        return 1;
    }
    const double minutes = wall_s / 60.0, peak_mb = double(peak_kb) / 1024.0, bpi = double(bytes) / double(insns);
    std::printf("synthetic game: %llu guest instructions in %d units, translated in %.1f s, compiled on %d jobs "
                "(%.0f s of compile CPU time)\n",
                (unsigned long long)insns, int(units.size()), translate_s, kGameJobs, cpu);
    std::printf("  %.1f minutes of wall time (target < %.0f, ratio %.2f)\n", minutes, kTargetGameMinutes,
                minutes / kTargetGameMinutes);
    std::printf("  %.0f MB peak memory of one compile (target < %.0f, ratio %.2f)\n", peak_mb, kTargetCompileMb,
                peak_mb / kTargetCompileMb);
    std::printf("  %.0f bytes of machine code per guest instruction (%llu bytes; target <= %.0f, ratio %.2f)\n", bpi,
                (unsigned long long)bytes, kTargetBytes, bpi / kTargetBytes);
    std::printf("  %.2f ms of compile CPU time per guest instruction (target <= %.0f, ratio %.2f)\n", cpu * 1000.0 / double(insns),
                kTargetMs, cpu * 1000.0 / double(insns) / kTargetMs);
    return 0;
}


}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at, and anything but --no-game leaves the synthetic game
    // on.
    const bool game = !(argc > 1 && std::strcmp(argv[1], "--no-game") == 0);
    const std::string commands = slurp(COMPILE_COMMANDS);
    if (commands.empty()) {
        std::fprintf(stderr, "bench_codegen_build: cannot read %s\n", COMPILE_COMMANDS);
        return 1;
    }
    // name|report|unit;unit;...|targets with images apart by @ ("targets" where the targets hold)
    std::stringstream images(CODEGEN_IMAGES);
    std::string image;
    int status = 0;
    // Three levels of splitting: @ between images, | between the fields of one, ; between its
    // units. "A|r.txt|a.cpp;b.cpp|targets" is one image with two units.
    while (std::getline(images, image, '@')) {
        std::stringstream parts(image);
        std::string name, report, units, targets;
        std::getline(parts, name, '|');
        std::getline(parts, report, '|');
        std::getline(parts, units, '|');
        std::getline(parts, targets, '|');
        const uint64_t insns = guest_instructions(report);
        double secs = 0;
        uint64_t bytes = 0;
        std::stringstream us(units);
        std::string unit;
        while (std::getline(us, unit, ';')) {
            const Compiled c = compile_unit(commands, unit);
            if (!c.ok) {
                std::fprintf(stderr, "bench_codegen_build: compiling %s failed\n", unit.c_str());
                // The unit adds nothing to the sums, yet the others are still compiled and
                // printed; the exit status keeps the failure.
                status = 1;
                continue;
            }
            secs += c.cpu_seconds;
            bytes += c.bytes;
        }
        // No instruction count was found, and the averages below would divide by zero.
        if (insns == 0) continue;
        std::printf("%s: %llu guest instructions, %llu bytes of machine code, %.1f s of compile CPU time\n", name.c_str(),
                    (unsigned long long)insns, (unsigned long long)bytes, secs);
        // For example, 5,000,000 bytes and 120 s over 60,000 instructions give 83 bytes and 2.00
        // ms, ratios of 0.83 and 0.50.
        const double bpi = double(bytes) / double(insns), mspi = secs * 1000.0 / double(insns);
        if (targets != "targets") {
            std::printf("  %.0f bytes and %.2f ms of compile time per guest instruction (hot loops laid out for speed;\n"
                        "  the targets are the BIOS's and a game's)\n", bpi, mspi);
            continue;
        }
        std::printf("  %.0f bytes per guest instruction (target <= %.0f, ratio %.2f)\n", bpi, kTargetBytes, bpi / kTargetBytes);
        std::printf("  %.2f ms of compile time per guest instruction (target <= %.0f, ratio %.2f)\n", mspi, kTargetMs,
                    mspi / kTargetMs);
    }
    // Status 1 from an earlier image is kept even if the game succeeds. Missing a target does not
    // change the status.
    if (game && build_synthetic_game(commands, GAME_UNIT_LIKE) != 0) status = 1;
    return status;
}
