// Cache-flush loops running cached with the cache isolated (tests/guest/flush_lines.S) run
// translated with the interpreter's cycles, registers and memory: a store that clears the tag of its
// own line makes the next word of that line miss, one that clears the line of the delay slot makes
// the slot miss. The same loops from KSEG1 are the normal, uncached case.
#include "core/device_service.h"
#include "core/irq/root_counters.h"
#include "guest_harness.h"

namespace {

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u, kData = 0x80100200u;
constexpr uint32_t kPasses = 3;
constexpr uint32_t kUncached = 0x20000000u;  // KSEG0 to KSEG1

uint32_t sym(const char* name) { return guest_harness::symbol(FLUSH_LINES_SYMBOLS, name); }

struct Outcome {
    uint64_t cycles = 0;
    uint32_t results[2] = {};
    uint32_t gpr[32] = {};
};

Outcome run(const char* loop, uint32_t segment, bool translated) {
    guest_harness::Machine m;
    m.boot(FLUSH_LINES_EXE, translated);
    Outcome r;
    if (::testing::Test::HasFatalFailure()) return r;
    timers_init();
    psx_devices_reset_deadlines();
    m.set_ram_word(kParams, sym(loop) | segment);
    m.set_ram_word(kParams + 4, kPasses);
    m.set_ram_word(kResults, 0);
    m.set_ram_word(kResults + 4, 0);
    m.set_ram_word(kData, 0x9E3779B9u);
    const uint64_t c0 = psx_get_cycle_count();
    // Compiled code where there is some (KSEG0), the interpreter for the uncached aliases.
    if (translated) m.run_mixed(sym("_start"));
    else m.interpret(sym("_start"));
    r.cycles = psx_get_cycle_count() - c0;
    for (int i = 0; i < 2; ++i) r.results[i] = m.ram_word(kResults + 4 * i);
    for (int i = 0; i < 32; ++i) r.gpr[i] = m.cpu.gpr[i];
    return r;
}

TEST(FlushLines, IsolatedFlushLoopsRunAsInterpreted) {
    const char* loops[] = {"case_store_first", "case_store_middle", "case_load_credit", "case_slot_line",
                           "case_store_in_slot", "case_swl_first", "case_swr_middle", "case_swl_slot",
                           "case_swc2_first"};
    for (const char* loop : loops) {
        for (const uint32_t segment : {0u, kUncached}) {
            SCOPED_TRACE(::testing::Message() << loop << (segment ? " (uncached)" : ""));
            const Outcome t = run(loop, segment, true), i = run(loop, segment, false);
            if (::testing::Test::HasFatalFailure()) return;
            EXPECT_EQ(t.cycles, i.cycles);
            for (int w = 0; w < 2; ++w) EXPECT_EQ(t.results[w], i.results[w]) << "result word " << w;
            for (int g = 1; g < 32; ++g) EXPECT_EQ(t.gpr[g], i.gpr[g]) << "register " << g;
            EXPECT_EQ(i.results[1], kPasses);
        }
    }
}

}  // namespace
