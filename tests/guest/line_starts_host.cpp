// Loops whose work crosses instruction-cache line starts (tests/guest/line_starts.S) run translated
// with the interpreter's cycles, registers and values and see the timer's interrupt at the same
// passes, whether their lines miss on every pass (a sweep of the whole cache), hit on every pass, or
// the sweep or the loop itself runs uncached.
#include "core/device_service.h"
#include "core/irq/root_counters.h"
#include "guest_harness.h"
#include "tail_cases.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u, kData = 0x80100200u;
constexpr int kResultWords = 64;
constexpr uint32_t kPasses = 120;
constexpr uint32_t kUncached = 0x20000000u;  // KSEG0 to KSEG1

uint32_t sym(const char* name) { return guest_harness::symbol(LINE_STARTS_SYMBOLS, name); }

struct Outcome {
    uint64_t cycles = 0;
    uint32_t results[kResultWords] = {};
    uint32_t gpr[32] = {};
    uint32_t hi = 0, lo = 0;
};

struct Case {
    const char* loop;
    const char* callee;
    uint32_t loop_segment, callee_segment;  // 0, or kUncached for the KSEG1 alias
};

Outcome run(const Case& c, bool translated) {
    guest_harness::Machine m;
    m.boot(LINE_STARTS_EXE, translated);
    Outcome r;
    if (::testing::Test::HasFatalFailure()) return r;
    timers_init();
    psx_devices_reset_deadlines();
    m.set_ram_word(kParams, sym(c.loop) | c.loop_segment);
    m.set_ram_word(kParams + 4, kPasses);
    m.set_ram_word(kParams + 8, sym(c.callee) | c.callee_segment);
    for (int i = 0; i < kResultWords; ++i) m.set_ram_word(kResults + 4 * i, 0);
    const uint32_t data[6] = {0x9E3779B9u, 0x7F4A7C15u, 0x12345678u, 0x0BADF00Du, 0x00C0FFEEu, 0x80000001u};
    for (int i = 0; i < 6; ++i) m.set_ram_word(kData + 4 * i, data[i]);
    m.set_ram_word(kData + 64, 0);
    const uint64_t c0 = psx_get_cycle_count();
    // Compiled code where there is some (KSEG0), the interpreter for the uncached aliases.
    if (translated) m.run_mixed(sym("_start"));
    else m.interpret(sym("_start"));
    r.cycles = psx_get_cycle_count() - c0;
    for (int i = 0; i < kResultWords; ++i) r.results[i] = m.ram_word(kResults + 4 * i);
    for (int i = 0; i < 32; ++i) r.gpr[i] = m.cpu.gpr[i];
    r.hi = m.cpu.hi;
    r.lo = m.cpu.lo;
    return r;
}

TEST(LineStarts, LoopsAcrossLineStartsRunAsInterpretedWhetherTheirLinesHitOrMiss) {
    const char* loops[] = {"case_load_run", "case_slot0", "case_store_run", "case_byte_load",
                           "case_branch_end", "case_multiply", "case_divide", "case_gte_slot0", "case_device_run"};
    std::vector<Case> cases;
    for (const char* loop : loops) {
        cases.push_back({loop, "sweep", 0, 0});
        cases.push_back({loop, "no_sweep", 0, 0});
        cases.push_back({loop, "sweep", 0, kUncached});
        cases.push_back({loop, "sweep", kUncached, 0});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.loop << (c.loop_segment ? " (uncached)" : "") << " calling " << c.callee
                                          << (c.callee_segment ? " (uncached)" : ""));
        const Outcome t = run(c, true), i = run(c, false);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(t.cycles, i.cycles);
        for (int w = 0; w < kResultWords; ++w) EXPECT_EQ(t.results[w], i.results[w]) << "result word " << w;
        for (int g = 1; g < 32; ++g) EXPECT_EQ(t.gpr[g], i.gpr[g]) << "register " << g;
        EXPECT_EQ(t.hi, i.hi);
        EXPECT_EQ(t.lo, i.lo);
        // The interrupt came up at several passes, so that its points say something.
        EXPECT_GT(i.results[63], 3u);
    }
}

// The loops above are what they are meant to be: line starts with work still pending in the credit
// cache, which the miss's road (the function's line tail) writes out before its call and takes back
// behind it.
TEST(LineStarts, TheUnitCarriesPendingWorkOverLineStarts) {
    std::ifstream f(LINE_STARTS_UNIT);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << LINE_STARTS_UNIT;
    // A line site with a run pending: its row of the tail's table holds the run's masks.
    size_t sites = 0, tails = 0;
    const std::string table = "static const uint32_t q_line_run_[";
    for (size_t at = text.find(table); at != std::string::npos; at = text.find(table, at + 1)) {
        const std::string rows = text.substr(at, text.find("};", at) - at);
        for (size_t r = rows.find("{0x"); r != std::string::npos; r = rows.find("{0x", r + 1)) ++sites;
    }
    const std::string write_out = "if (k_ - 1u < 0xEu) QG_CREDIT_RUN_INTO(k_, q_line_run_[sn_], d_);";
    for (size_t at = text.find(write_out); at != std::string::npos; at = text.find(write_out, at + 1)) ++tails;
    EXPECT_GE(sites, 5u);
    EXPECT_GE(tails, 5u);
    // Off the loops, a run that goes on over a line start spends its credits in calls: the steps
    // before the line start (charged as held) in one, those behind it in another.
    char head[64];
    std::snprintf(head, sizeof head, "extern \"C\" int func_%08X(", sym("device_run_work"));
    const size_t from = text.find(head);
    ASSERT_NE(from, std::string::npos) << head;
    const std::string body = text.substr(from, text.find("\n}\n", from) - from);
    EXPECT_NE(body.find(", d_);\n        QG_CREDIT_RUN_INTO("), std::string::npos);
    EXPECT_NE(body.find("; else d_ += 1;\n        QG_CREDIT_RUN_INTO("), std::string::npos);
}

// A tail's switch back to its sites ends in a default that never runs (the compiler is told so):
// every site number that the unit's jumps to a tail pass has its case there and in the tail's gap
// switch, and the route has both cases of every end.
TEST(LineStarts, EveryTailHasTheCaseOfEverySiteThatJumpsToIt) {
    std::ifstream f(LINE_STARTS_UNIT);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << LINE_STARTS_UNIT;
    const tail_cases::Report r = tail_cases::check(text);
    EXPECT_TRUE(r.missing.empty()) << r.missing.front();
    EXPECT_GT(r.switches, 0u);
}

// The reading above finds a missing case in each kind of switch it reads.
TEST(LineStarts, TheTailReadingFindsAMissingCase) {
    const std::string head = "extern \"C\" int func_80010000(CPUState* cpu) {\n    QG_TAIL(0u, T_LINE);\n    QG_TAIL(1u, T_LINE);\n"
                             "    QG_END_TAIL(0u, br);\n    static const uint32_t q_end_[1 * 2] = {};\n";
    const std::string line = "T_LINE:\n    switch (sn_) {\n    case 0: goto J_0;\n    case 1: goto J_1;\n    }\n";
    const std::string gap = "T_LINE_GAP:\n    switch (sn_) {\n    case 0: QG_TAIL(0u, T_FINISH);\n    case 1: QG_TAIL(1u, T_FINISH);\n    }\n";
    const std::string route = "T_ROUTE:\n    switch (sn_) {\n    case 0: case 1: goto E_0;\n    }\n";
    const std::string table = "T_LINE_GAP:\n    { static const uint32_t q_gap_[2] = {0u, 4u};\n      goto T_FINISH; }\n";
    struct Case {
        const char* what;
        std::string text;
        const char* missing;  // null: none
    } cases[] = {
        {"whole", head + line + gap + route, nullptr},
        {"whole, the gap table", head + line + table + route, nullptr},
        {"line's way back", head + "T_LINE:\n    switch (sn_) {\n    case 0: goto J_0;\n    }\n" + gap + route, "func_80010000 T_LINE: site 1"},
        {"line's gap", head + line + "T_LINE_GAP:\n    switch (sn_) {\n    case 1: QG_TAIL(1u, T_FINISH);\n    }\n" + route,
         "func_80010000 T_LINE_GAP: site 0"},
        {"gap table", head + line + "T_LINE_GAP:\n    { static const uint32_t q_gap_[1] = {0u};\n      goto T_FINISH; }\n" + route,
         "func_80010000 T_LINE_GAP: site 1"},
        {"a site numbered ahead of its test",
         head + "    QG_SITE(2u, T_LINE); if (!QG_LINE_HIT(0x80010020u)) goto T_LINE;\n" + line +
             "T_LINE_GAP:\n    { static const uint32_t q_gap_[3] = {0u, 4u, 8u};\n      goto T_FINISH; }\n" + route,
         "func_80010000 T_LINE: site 2"},
        {"route", head + line + gap + "T_ROUTE:\n    switch (sn_) {\n    case 0: goto E_0;\n    }\n",
         "func_80010000 T_ROUTE: case 1"},
        {"end past the table", head + "    QG_END_TAIL(1u, 0u);\n" + line + gap + route, "func_80010000 T_ROUTE: end 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tail_cases::Report r = tail_cases::check(c.text + "}\n");
        EXPECT_EQ(r.switches, 3u);
        if (!c.missing) {
            EXPECT_TRUE(r.missing.empty()) << r.missing.front();
            continue;
        }
        ASSERT_EQ(r.missing.size(), 1u) << c.missing;
        EXPECT_EQ(r.missing[0], c.missing);
    }
}

}  // namespace
