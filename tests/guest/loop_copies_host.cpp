// Tight loops (tests/guest/loop_copies.S) run translated, where each innermost loop runs in its
// second copy, with the interpreter's cycles, registers and memory: entered with credits left, left
// with credits at the way back, with a device store on every pass, entered in the middle and with a
// way round one of its blocks.
#include "core/device_service.h"
#include "core/irq/root_counters.h"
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

// A copy is a loop to the host compiler only while its head is its one way in: the body jumps to
// nothing in a copy but its head (HW_), and each copy's other labels are jumped to from inside it.
TEST(LoopCopies, ACopyIsEnteredAtItsHeadAlone) {
    std::ifstream f(LOOP_COPIES_UNIT);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << LOOP_COPIES_UNIT;
    const std::string mark = ": the loop again";
    std::vector<std::pair<size_t, size_t>> copies;  // each copy's text
    for (size_t at = text.find(mark); at != std::string::npos;) {
        const size_t next = text.find(mark, at + 1);
        copies.emplace_back(at, next == std::string::npos ? text.find("\nepilogue:", at) : text.rfind('\n', next));
        at = next;
    }
    ASSERT_FALSE(copies.empty());
    const auto copy_of = [&](size_t p) -> int {
        for (size_t i = 0; i < copies.size(); ++i)
            if (p >= copies[i].first && p < copies[i].second) return int(i);
        return -1;
    };
    size_t heads = 0;
    for (size_t at = text.find("goto H"); at != std::string::npos; at = text.find("goto H", at + 1)) {
        const std::string label = text.substr(at + 5, text.find(';', at) - at - 5);
        const size_t def = text.find("\n" + label + ":");
        ASSERT_NE(def, std::string::npos) << label << " is not defined";
        const int from = copy_of(at), to = copy_of(def);
        ASSERT_GE(to, 0) << label << " is not in a copy";
        if (from == to) continue;
        // From the body (or another copy): only a head, and only the copy's first label.
        EXPECT_EQ(label.rfind("HW_", 0), 0u) << label << " is entered from outside its copy";
        EXPECT_EQ(text.find('\n', copies[size_t(to)].first) + 1, def + 1) << label << " is not its copy's first label";
        ++heads;
    }
    EXPECT_GT(heads, 0u);
}

}  // namespace
