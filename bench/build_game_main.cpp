// Benchmark: a player's game of 10,000 instructions through scripts/build-game, on a checkout whose
// runtime is built (this build folder), into a fresh folder and without the compiler cache, as a
// player's machine has none. Prints the wall time against the two-minute target, the step counts of
// every stage (they do not move with the machine's load) and, with --fresh, the same game built in a
// folder of its own from nothing, runtime and all (a quarter of an hour or more).
//   bench_build_game [--fresh] [-j N]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "synthetic_exe.h"
#include "tools/mkdisc/disc_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kGameInstructions = 10000;
constexpr double kTargetSeconds = 120.0;

struct Run {
    int status = -1;
    double seconds = 0;
    std::string output;
};

// scripts/build-game with an argv (no shell), its output kept and shown as it comes.
Run build_game(const std::vector<std::string>& args, const fs::path& log) {
    const auto started = std::chrono::steady_clock::now();
    Run r;
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        setenv("CCACHE_DISABLE", "1", 1);
        unsetenv("CMAKE_CXX_COMPILER_LAUNCHER");
        unsetenv("CMAKE_C_COMPILER_LAUNCHER");
        setenv("QUENVAR_BUILD_DIR", QUENVAR_BINARY_DIR, 1);
        std::vector<char*> argv;
        const std::string script = std::string(QUENVAR_SOURCE_DIR) + "/scripts/build-game";
        argv.push_back(const_cast<char*>(script.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    r.output = ss.str();
    return r;
}

void report(const char* what, const Run& r) {
    std::printf("%s", r.output.c_str());
    std::printf("[BENCH] build-game %s: %.1f s (status %d)", what, r.seconds, r.status);
    std::printf(", target %.0f s: ratio %.2f\n", kTargetSeconds, r.seconds / kTargetSeconds);
}

}  // namespace

int main(int argc, char** argv) {
    bool fresh = false;
    std::string jobs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fresh") fresh = true;
        else if (a == "-j" && i + 1 < argc) jobs = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_build_game [--fresh] [-j N]\n");
            return 2;
        }
    }
    const fs::path root = fs::temp_directory_path() / ("quenvar_bench_build_game_" + std::to_string(::getpid()));
    const fs::path game = root / "Synthetic";
    fs::create_directories(game / "licenses");
    std::ofstream(game / "licenses" / "quenvar-LICENSE") << "A synthetic game of the Quenvar benchmarks.\n";

    // About 38 instructions a function; every function is a seed, as a player's symbol list would give.
    const bench_synthetic::Synthetic syn = bench_synthetic::synthetic_exe(int(kGameInstructions / 38));
    {
        std::ofstream seeds(game / "seeds.txt");
        for (uint32_t f : syn.functions) seeds << std::hex << "0x" << f << "\n";
    }
    QuenvarV4::mkdisc::DiscLayout layout;
    layout.files = {{"", "SYSTEM.CNF", {}}, {"", "SYNTH.EXE", syn.exe}};
    const std::string cnf = QuenvarV4::mkdisc::system_cnf_for("SYNTH.EXE");
    layout.files[0].data.assign(cnf.begin(), cnf.end());
    std::string error;
    if (!QuenvarV4::mkdisc::write_disc(layout, game.string(), "Synthetic", &error)) {
        std::fprintf(stderr, "bench_build_game: %s\n", error.c_str());
        return 1;
    }
    std::ofstream(game / "game.toml") << "[game]\nname = \"Synthetic\"\ndisc = \"Synthetic.cue\"\n\n"
                                      << "[recompiler]\nseeds = \"seeds.txt\"\n";

    std::vector<std::string> args;
    if (!jobs.empty()) args = {"-j", jobs};
    std::vector<std::string> reuse = args;
    reuse.insert(reuse.end(), {(game / "game.toml").string(), (root / "build-reuse").string()});
    const Run r = build_game(reuse, root / "reuse.txt");
    report("on the built runtime", r);
    int status = r.status;
    if (fresh) {
        std::vector<std::string> own = args;
        own.insert(own.end(), {"--own-runtime", (game / "game.toml").string(), (root / "build-fresh").string()});
        const Run f = build_game(own, root / "fresh.txt");
        report("from nothing", f);
        if (f.status != 0) status = f.status;
    }
    std::printf("(the machine may be shared: the step counts above do not move with its load, the times do)\n");
    std::error_code ec;
    if (status == 0) fs::remove_all(root, ec);
    else std::printf("kept for a look: %s\n", root.c_str());
    return status;
}
