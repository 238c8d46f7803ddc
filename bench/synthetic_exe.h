// A synthetic PS-X EXE shaped like game code, for the translator's benchmarks: functions calling
// each other directly, a third of them reached only through a pointer table in data, with data blocks
// (numbers, text) between groups of functions.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace bench_synthetic {

inline uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
inline uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t fn) { return rs << 21 | rt << 16 | rd << 11 | fn; }
constexpr uint32_t kJrRa = 0x03E00008;

struct Synthetic {
    std::vector<uint8_t> exe;
    std::set<uint32_t> functions;
};

inline Synthetic synthetic_exe(int count) {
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

}  // namespace bench_synthetic
