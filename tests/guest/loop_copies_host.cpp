// Tight loops (tests/guest/loop_copies.S) run translated, where each innermost loop runs in its
// second copy, with the interpreter's cycles, registers and memory: entered with credits left, left
// with credits at the way back, with a device store on every pass, entered in the middle and with a
// way round one of its blocks.
#include "core/device_service.h"
#include "core/root_counters.h"
#include "guest_harness.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u, kData = 0x80100200u;
constexpr int kResultWords = 4, kDataWords = 256;
constexpr uint32_t kPasses = 2000;

const char* const kCases[] = {"case_fill",   "case_credit_in", "case_credit_back", "case_device_store",
                              "case_two_loads", "case_middle", "case_two_blocks"};

uint32_t sym(const char* name) { return guest_harness::symbol(LOOP_COPIES_SYMBOLS, name); }

struct Outcome {
    uint64_t cycles = 0;
    uint32_t results[kResultWords] = {};
    uint32_t data[kDataWords] = {};
    uint32_t gpr[32] = {};
};

Outcome run(const char* which, bool translated) {
    guest_harness::Machine m;
    m.boot(LOOP_COPIES_EXE, translated);
    Outcome r;
    if (::testing::Test::HasFatalFailure()) return r;
    timers_init();
    psx_devices_reset_deadlines();
    m.set_ram_word(kParams, sym(which));
    m.set_ram_word(kParams + 4, kPasses);
    for (int i = 0; i < kResultWords; ++i) m.set_ram_word(kResults + 4 * i, 0);
    for (int i = 0; i < kDataWords; ++i) m.set_ram_word(kData + 4 * i, 0x01010101u * uint32_t(i));
    const uint64_t c0 = psx_get_cycle_count();
    if (translated) m.call(sym("_start"));
    else m.interpret(sym("_start"));
    r.cycles = psx_get_cycle_count() - c0;
    for (int i = 0; i < kResultWords; ++i) r.results[i] = m.ram_word(kResults + 4 * i);
    for (int i = 0; i < kDataWords; ++i) r.data[i] = m.ram_word(kData + 4 * i);
    for (int i = 0; i < 32; ++i) r.gpr[i] = m.cpu.gpr[i];
    return r;
}

TEST(LoopCopies, TightLoopsRunAsInterpreted) {
    for (const char* c : kCases) {
        SCOPED_TRACE(c);
        const Outcome t = run(c, true), i = run(c, false);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(t.cycles, i.cycles);
        for (int w = 0; w < kResultWords; ++w) EXPECT_EQ(t.results[w], i.results[w]) << "result word " << w;
        for (int w = 0; w < kDataWords; ++w) EXPECT_EQ(t.data[w], i.data[w]) << "data word " << w;
        for (int g = 1; g < 32; ++g) EXPECT_EQ(t.gpr[g], i.gpr[g]) << "register " << g;
        // Long enough that the timer's deadlines stop the counted block ends inside the loops.
        EXPECT_GT(i.cycles, 20u * 0x2C0u);
    }
}

// The cases say something only where their loops run in copies: every case holds at least one.
TEST(LoopCopies, EveryCaseHasALoopCopy) {
    std::ifstream f(LOOP_COPIES_UNIT);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << LOOP_COPIES_UNIT;
    std::vector<uint32_t> heads;
    const std::string mark = ": the loop again";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
        heads.push_back(uint32_t(std::strtoul(text.substr(at - 18, 8).c_str(), nullptr, 16)));
    std::vector<std::pair<uint32_t, const char*>> cases;
    for (const char* c : kCases) cases.emplace_back(sym(c), c);
    std::sort(cases.begin(), cases.end());
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint32_t from = cases[i].first, to = i + 1 < cases.size() ? cases[i + 1].first : from + 0x400u;
        EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [&](uint32_t h) { return h >= from && h < to; }))
            << cases[i].second << " has no loop copy";
    }
}

}  // namespace
