// The C cases translated from the guest build match the same source compiled for the host.
#include "c_cases.h"
#include "guest_harness.h"

namespace {

// The native run supplies the expected words and their count. The guest leaves its own count at
// 0x801000FC, the 64th word from 0x80100000, and that is asserted first, so the loop compares only
// words both runs produced.
TEST(CCases, TranslatedCompilerOutputMatchesNativeResults) {
    unsigned int native[64] = {};
    const unsigned int count = c_cases_run(native);
    ASSERT_GT(count, 0u);

    guest_harness::Machine m;
    m.boot(C_CASES_EXE);
    m.call(guest_harness::symbol(C_CASES_SYMBOLS, "_start"));
    ASSERT_EQ(m.ram_word(0x801000FC), count);
    for (unsigned int i = 0; i < count; ++i) EXPECT_EQ(m.ram_word(0x80100000 + 4 * i), native[i]) << "result " << i;
}

// Runs the guest program twice, translated and then interpreted, and requires equal cycles as well
// as the native results.
TEST(CCases, InterpretedCompilerOutputMatchesNativeResultsAndTranslatedCycles) {
    unsigned int native[64] = {};
    const unsigned int count = c_cases_run(native);
    guest_harness::Machine t;
    t.boot(C_CASES_EXE);
    uint64_t c0 = psx_get_cycle_count();
    t.call(guest_harness::symbol(C_CASES_SYMBOLS, "_start"));
    const uint64_t translated = psx_get_cycle_count() - c0;

    guest_harness::Machine m;
    m.boot(C_CASES_EXE, false);
    // Read again after the second boot, so the difference covers the interpreted run alone.
    c0 = psx_get_cycle_count();
    m.interpret(guest_harness::symbol(C_CASES_SYMBOLS, "_start"));
    EXPECT_EQ(psx_get_cycle_count() - c0, translated);
    ASSERT_EQ(m.ram_word(0x801000FC), count);
    for (unsigned int i = 0; i < count; ++i) EXPECT_EQ(m.ram_word(0x80100000 + 4 * i), native[i]) << "result " << i;
}

}  // namespace
