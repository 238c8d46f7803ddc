// Lines whose tag the guest writes in tag-test mode (tests/guest/tag_lines.S) run translated with
// the interpreter's cycles, registers, memory and cache tags: valid bits for the first words only, or
// with holes, make the fetch of a word miss behind a line start that hit, whether the line is entered
// at its start or in its middle, run as a loop, or written by the store running in it (SW, SWL, SWR).
// The same cases from KSEG1 are the normal, uncached case.
#include "core/device_service.h"
#include "core/irq/root_counters.h"
#include "guest_harness.h"

#include <cstring>

namespace {

constexpr uint32_t kParams = 0x80100000u, kResults = 0x80100040u;
constexpr uint32_t kPasses = 3;
constexpr uint32_t kUncached = 0x20000000u;  // KSEG0 to KSEG1

uint32_t sym(const char* name) { return guest_harness::symbol(TAG_LINES_SYMBOLS, name); }

struct Outcome {
    uint64_t cycles = 0;
    uint32_t results[2] = {};
    uint32_t gpr[32] = {};
    uint32_t tags[PSX_ICACHE_WORDS] = {};
};

Outcome run(const char* entry, uint32_t segment, uint32_t valid, bool translated) {
    guest_harness::Machine m;
    m.boot(TAG_LINES_EXE, translated);
    Outcome r;
    if (::testing::Test::HasFatalFailure()) return r;
    timers_init();
    psx_devices_reset_deadlines();
    m.set_ram_word(kParams, sym(entry) | segment);
    m.set_ram_word(kParams + 4, kPasses);
    m.set_ram_word(kParams + 8, valid);
    m.set_ram_word(kResults, 0);
    m.set_ram_word(kResults + 4, 0);
    const uint64_t c0 = psx_get_cycle_count();
    // Compiled code where there is some (KSEG0), the interpreter for the uncached aliases.
    if (translated) m.run_mixed(sym("_start"));
    else m.interpret(sym("_start"));
    r.cycles = psx_get_cycle_count() - c0;
    for (int i = 0; i < 2; ++i) r.results[i] = m.ram_word(kResults + 4 * i);
    for (int i = 0; i < 32; ++i) r.gpr[i] = m.cpu.gpr[i];
    std::memcpy(r.tags, g_psx_icache_tv, sizeof r.tags);
    return r;
}

TEST(TagLines, LinesWithValidBitsWrittenRunAsInterpreted) {
    const char* cases[] = {"case_word_start", "case_word_middle", "case_word_loop", "case_word_own",
                           "case_word_own_loop", "case_swr_later", "case_swl_later", "case_swr_own",
                           "case_swl_own", "case_load_gap", "case_store_falls"};
    // None, the first one, two or three words, all, and holes (bit k: word k valid).
    const uint32_t valid_bits[] = {0x0, 0x1, 0x3, 0x7, 0xF, 0x5, 0xD, 0xB, 0xA, 0x6, 0xE, 0x9};
    for (const char* c : cases) {
        for (const uint32_t valid : valid_bits) {
            for (const uint32_t segment : {0u, kUncached}) {
                SCOPED_TRACE(::testing::Message() << c << " valid bits 0x" << std::hex << valid << (segment ? " (uncached)" : ""));
                const Outcome t = run(c, segment, valid, true), i = run(c, segment, valid, false);
                if (::testing::Test::HasFatalFailure()) return;
                EXPECT_EQ(t.cycles, i.cycles);
                for (int w = 0; w < 2; ++w) EXPECT_EQ(t.results[w], i.results[w]) << "result word " << w;
                for (int g = 1; g < 32; ++g) EXPECT_EQ(t.gpr[g], i.gpr[g]) << "register " << g;
                EXPECT_EQ(0, std::memcmp(t.tags, i.tags, sizeof t.tags)) << "cache tags";
                EXPECT_EQ(i.results[1], kPasses);
            }
        }
    }
}

}  // namespace
