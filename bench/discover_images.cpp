// Discovery without symbols: our BIOS image and a large synthetic executable, searched with no symbol
// list. Prints the share of listed functions found (target 100 %) and the translation time per 100,000
// guest instructions, discovery and emission together (target: no slower than 130 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tools/codegen/discover.h"
#include "tools/codegen/emit.h"
#include "tools/codegen/image.h"
#include "synthetic_exe.h"

using namespace QuenvarV4::codegen;
using bench_synthetic::Synthetic;
using bench_synthetic::synthetic_exe;

namespace {

double found_share(const Program& prog, const std::set<uint32_t>& listed, const GuestImage& img) {
    std::set<uint32_t> covered;
    for (const auto& [e, f] : prog.functions) covered.insert(f.insns.begin(), f.insns.end());
    size_t found = 0;
    for (uint32_t a : listed) found += prog.functions.count(img.canon(a)) || covered.count(img.canon(a));
    return listed.empty() ? 0.0 : 100.0 * double(found) / double(listed.size());
}

void time_translation(const char* label, const GuestImage& img) {
    std::string err;
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t insns = 0;
    int runs = 0;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500) || runs < 2) {
        const Program prog = discover(img, {});
        EmitResult out;
        emit_units(img, prog, "Bench", out, err);
        insns += prog.instruction_count;
        ++runs;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double ms = secs * 1000.0 * 100000.0 / double(insns);
    std::printf("%s: translation %.1f ms per 100,000 guest instructions (target <= 130 ms, ratio %.2f)\n", label, ms,
                130.0 / ms);
}

}  // namespace

int main() {
    std::string err;
    auto bios = load_rom(BENCH_BIOS_ROM, "", err);
    if (!bios) {
        std::printf("cannot read the BIOS image: %s\n", err.c_str());
        return 1;
    }
    std::vector<uint8_t> symtext;
    std::vector<uint32_t> listed_vec;
    if (!read_file(BENCH_BIOS_SYMBOLS, symtext, err) ||
        !parse_symbol_text(std::string(symtext.begin(), symtext.end()), listed_vec, err)) {
        std::printf("cannot read the BIOS symbols: %s\n", err.c_str());
        return 1;
    }
    const Program bios_prog = discover(*bios, {});
    const std::set<uint32_t> bios_listed(listed_vec.begin(), listed_vec.end());
    std::printf("bios: %zu functions without symbols, %.1f%% of the %zu listed found (target 100%%)\n",
                bios_prog.functions.size(), found_share(bios_prog, bios_listed, *bios), bios_listed.size());
    time_translation("bios", *bios);

    const Synthetic syn = synthetic_exe(3000);
    auto exe = exe_from_bytes(syn.exe, err);
    if (!exe) {
        std::printf("synthetic image refused: %s\n", err.c_str());
        return 1;
    }
    const Program syn_prog = discover(*exe, {});
    std::printf("synthetic: %zu functions without symbols, %.1f%% of the %zu made found (target 100%%), %zu "
                "more\n",
                syn_prog.functions.size(), found_share(syn_prog, syn.functions, *exe), syn.functions.size(),
                syn_prog.functions.size() > syn.functions.size() ? syn_prog.functions.size() - syn.functions.size()
                                                                  : size_t(0));
    time_translation("synthetic", *exe);
    return 0;
}
