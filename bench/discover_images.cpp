// Discovery without symbols: our BIOS image and a large synthetic executable, searched with no symbol
// list. Prints the share of listed functions found (target 100 %) and the translation time per 100,000
// guest instructions, discovery and emission together (target: no slower than 100 ms).
// With --units DIR it writes the units it times (and the synthetic EXE) into DIR and stops there:
// scripts/codegen-reference compares them across changes of the translator.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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

constexpr double kTargetMs = 100.0;  // per 100,000 guest instructions

double found_share(const Program& prog, const std::set<uint32_t>& listed, const GuestImage& img) {
    std::set<uint32_t> covered;
    for (const auto& [e, f] : prog.functions) covered.insert(f.insns.begin(), f.insns.end());
    size_t found = 0;
    for (uint32_t a : listed) found += prog.functions.count(img.canon(a)) || covered.count(img.canon(a));
    return listed.empty() ? 0.0 : 100.0 * double(found) / double(listed.size());
}

// The median of the runs' times: a run that the machine's other work held up does not move it, as it
// would move a mean (the BIOS's runs are about 10 ms each).
void time_translation(const char* label, const GuestImage& img) {
    std::string err;
    std::vector<double> per_run;  // ms per 100,000 guest instructions
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(500) || per_run.size() < 5) {
        const auto r0 = std::chrono::steady_clock::now();
        uint64_t insns = 0;
        {
            const Program prog = discover(img, {});
            EmitResult out;
            emit_units(img, prog, "Bench", out, err);
            insns = prog.instruction_count;
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
        per_run.push_back(secs * 1000.0 * 100000.0 / double(std::max<uint64_t>(insns, 1)));
    }
    std::sort(per_run.begin(), per_run.end());
    const size_t n = per_run.size();
    const double ms = n % 2 ? per_run[n / 2] : (per_run[n / 2 - 1] + per_run[n / 2]) / 2.0;
    std::printf("%s: translation %.1f ms per 100,000 guest instructions (median of %zu runs; target <= %.0f ms, "
                "ratio %.2f)\n",
                label, ms, n, kTargetMs, kTargetMs / ms);
}

bool write_text(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), std::streamsize(size));
    return bool(f.flush());
}

// The units exactly as time_translation() emits them.
bool write_units(const std::filesystem::path& dir, const std::string& stem, const GuestImage& img) {
    std::string err;
    EmitResult out;
    if (!emit_units(img, discover(img, {}), stem, out, err)) {
        std::printf("%s: %s\n", stem.c_str(), err.c_str());
        return false;
    }
    return write_text(dir / (stem + "_full.cpp"), out.full.data(), out.full.size()) &&
           write_text(dir / (stem + "_dispatch.cpp"), out.dispatch.data(), out.dispatch.size()) &&
           write_text(dir / (stem + "_report.txt"), out.report.data(), out.report.size());
}

}  // namespace

int main(int argc, char** argv) {
    const char* units_dir = argc == 3 && std::strcmp(argv[1], "--units") == 0 ? argv[2] : nullptr;
    if (argc > 1 && !units_dir) {
        std::printf("usage: bench_discover [--units DIR]\n");
        return 2;
    }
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
    if (units_dir) {
        const Synthetic syn = synthetic_exe(3000);
        auto exe = exe_from_bytes(syn.exe, err);
        std::error_code ec;
        std::filesystem::create_directories(units_dir, ec);
        const std::filesystem::path dir(units_dir);
        if (!exe || !write_text(dir / "synthetic.exe", syn.exe.data(), syn.exe.size()) ||
            !write_units(dir, "BenchBios", *bios) || !write_units(dir, "BenchSynthetic", *exe)) {
            std::printf("cannot write the units into %s %s\n", units_dir, err.c_str());
            return 1;
        }
        return 0;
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
