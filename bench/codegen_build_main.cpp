// Benchmark: what translated code costs to build. Compiles the translated units of the BIOS and of
// the CPU benchmark guest again, with the build's own command lines (from compile_commands.json), and
// prints machine-code bytes and compile CPU seconds per guest instruction against their targets.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kTargetBytes = 100.0;
constexpr double kTargetMs = 5.0;

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The JSON string value that follows `key` at or after `from` (CMake writes simple escapes only).
bool json_string(const std::string& text, const std::string& key, size_t from, size_t limit, std::string& out) {
    const size_t k = text.find("\"" + key + "\"", from);
    if (k == std::string::npos || k >= limit) return false;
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
    bool quoted = false, any = false;
    for (char c : cmd) {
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
    if (b.size() < sizeof(Elf64_Ehdr)) return 0;
    Elf64_Ehdr eh;
    std::memcpy(&eh, b.data(), sizeof eh);
    uint64_t total = 0;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const uint64_t off = eh.e_shoff + uint64_t(i) * eh.e_shentsize;
        if (off + sizeof(Elf64_Shdr) > b.size()) break;
        Elf64_Shdr sh;
        std::memcpy(&sh, b.data() + off, sizeof sh);
        if (sh.sh_flags & SHF_EXECINSTR) total += sh.sh_size;
    }
    return total;
}

struct Compiled {
    bool ok = false;
    double cpu_seconds = 0;
    uint64_t bytes = 0;
};

Compiled compile_unit(const std::string& commands, const std::string& unit) {
    Compiled r;
    const size_t f = commands.find("\"file\": \"" + unit + "\"");
    if (f == std::string::npos) {
        std::fprintf(stderr, "bench_codegen_build: %s is not in compile_commands.json\n", unit.c_str());
        return r;
    }
    const size_t entry = commands.rfind('{', f);
    std::string dir, cmd;
    if (!json_string(commands, "directory", entry, f, dir) || !json_string(commands, "command", entry, f, cmd)) return r;
    std::vector<std::string> argv_s = split_command(cmd);
    const std::string obj = "/tmp/quenvar_bench_codegen_" + std::to_string(::getpid()) + ".o";
    for (size_t i = 0; i + 1 < argv_s.size(); ++i)
        if (argv_s[i] == "-o") argv_s[i + 1] = obj;
    std::vector<char*> argv;
    for (std::string& s : argv_s) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.cpu_seconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    r.bytes = code_bytes(obj);
    ::unlink(obj.c_str());
    return r;
}

uint64_t guest_instructions(const std::string& report) {
    const std::string t = slurp(report);
    const size_t p = t.find("\ninstructions ");
    return p == std::string::npos ? 0 : std::strtoull(t.c_str() + p + 14, nullptr, 10);
}

}  // namespace

int main() {
    const std::string commands = slurp(COMPILE_COMMANDS);
    if (commands.empty()) {
        std::fprintf(stderr, "bench_codegen_build: cannot read %s\n", COMPILE_COMMANDS);
        return 1;
    }
    // name|report|unit;unit;... with images apart by @
    std::stringstream images(CODEGEN_IMAGES);
    std::string image;
    int status = 0;
    while (std::getline(images, image, '@')) {
        std::stringstream parts(image);
        std::string name, report, units;
        std::getline(parts, name, '|');
        std::getline(parts, report, '|');
        std::getline(parts, units, '|');
        const uint64_t insns = guest_instructions(report);
        double secs = 0;
        uint64_t bytes = 0;
        std::stringstream us(units);
        std::string unit;
        while (std::getline(us, unit, ';')) {
            const Compiled c = compile_unit(commands, unit);
            if (!c.ok) {
                std::fprintf(stderr, "bench_codegen_build: compiling %s failed\n", unit.c_str());
                status = 1;
                continue;
            }
            secs += c.cpu_seconds;
            bytes += c.bytes;
        }
        if (insns == 0) continue;
        std::printf("%s: %llu guest instructions, %llu bytes of machine code, %.1f s of compile CPU time\n", name.c_str(),
                    (unsigned long long)insns, (unsigned long long)bytes, secs);
        const double bpi = double(bytes) / double(insns), mspi = secs * 1000.0 / double(insns);
        std::printf("  %.0f bytes per guest instruction (target <= %.0f, ratio %.2f)\n", bpi, kTargetBytes, bpi / kTargetBytes);
        std::printf("  %.2f ms of compile time per guest instruction (target <= %.0f, ratio %.2f)\n", mspi, kTargetMs,
                    mspi / kTargetMs);
    }
    return status;
}
