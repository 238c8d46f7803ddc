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

using namespace QuenvarV4::codegen;

namespace {

uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t fn) { return rs << 21 | rt << 16 | rd << 11 | fn; }
constexpr uint32_t kJrRa = 0x03E00008;

struct Synthetic {
    std::vector<uint8_t> exe;
    std::set<uint32_t> functions;
};

// Functions calling each other directly, a third of them reached only through a pointer table in data,
// with data blocks (numbers, text) between groups of functions.
Synthetic synthetic_exe(int count) {
    constexpr uint32_t load = 0x80010000;
    std::mt19937 rng(12345);
    std::vector<uint32_t> w;
    std::vector<uint32_t> starts, pointer_only;
    auto here = [&] { return load + 4 * uint32_t(w.size()); };
    std::vector<size_t> pending_calls;  // word index of a JAL to patch to a later function
    for (int f = 0; f < count; ++f) {
        starts.push_back(here());
        if (f % 3 == 2) pointer_only.push_back(here());
        w.push_back(i_type(9, 29, 29, uint32_t(-32)));   // addiu sp, sp, -32
        w.push_back(i_type(0x2B, 29, 31, 28));           // sw ra, 28(sp)
        const int body = 8 + int(rng() % 40);
        for (int i = 0; i < body; ++i) {
            const uint32_t r = 8 + rng() % 8;
            switch (rng() % 5) {
            case 0: w.push_back(i_type(9, r, r, rng() % 200)); break;
            case 1: w.push_back(r_type(r, 4, r, 0x21)); break;
            case 2: w.push_back(i_type(0x23, 29, r, 4 * (rng() % 6))); break;
            case 3: w.push_back(i_type(5, r, 0, 2)); w.push_back(0); break;  // bne r, zero, +2
            default: w.push_back(i_type(0x2B, 29, r, 4 * (rng() % 6))); break;
            }
        }
        if (f % 3 != 2 && f + 1 < count) {
            pending_calls.push_back(w.size());  // jal next directly-called function
            w.push_back(0);
            w.push_back(0);
        }
        w.push_back(i_type(0x23, 29, 31, 28));  // lw ra, 28(sp)
        w.push_back(kJrRa);
        w.push_back(i_type(9, 29, 29, 32));
        if (f % 50 == 49) {  // a data block: numbers and text
            for (int i = 0; i < 64; ++i) w.push_back(i % 2 ? uint32_t(i * 1000) : 0x6C6C6548u + i);
        }
    }
    for (size_t k = 0; k < pending_calls.size(); ++k) {
        // Call the next function that is not pointer-only.
        const uint32_t from = load + 4 * uint32_t(pending_calls[k]);
        uint32_t target = 0;
        for (uint32_t s : starts)
            if (s > from && !std::binary_search(pointer_only.begin(), pointer_only.end(), s)) {
                target = s;
                break;
            }
        if (!target) target = starts.front();
        w[pending_calls[k]] = 0x0C000000u | ((target >> 2) & 0x03FFFFFF);
    }
    for (uint32_t p : pointer_only) w.push_back(p);  // the pointer table, in data
    Synthetic s;
    s.functions.insert(starts.begin(), starts.end());
    const uint32_t size = (uint32_t(w.size()) * 4 + 2047) / 2048 * 2048;
    s.exe.assign(2048 + size, 0);
    std::memcpy(s.exe.data(), "PS-X EXE", 8);
    auto put = [&](size_t off, uint32_t v) { std::memcpy(&s.exe[off], &v, 4); };
    put(0x10, load);
    put(0x18, load);
    put(0x1C, size);
    for (size_t i = 0; i < w.size(); ++i) put(2048 + 4 * i, w[i]);
    return s;
}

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
