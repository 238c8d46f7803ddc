// The discovery cases, translated from an image without symbols, run wholly translated (the harness
// stops at the first address without compiled code) and match the same source built for the host.
#include "discover_cases.h"
#include "guest_harness.h"

namespace {

TEST(DiscoverCases, ProgramWithoutSymbolsRunsWhollyTranslated) {
    unsigned int native[64] = {};
    const unsigned int count = discover_cases_run(native);
    ASSERT_GT(count, 0u);

    guest_harness::Machine m;
    m.boot(DISCOVER_CASES_EXE);
    m.call(guest_harness::symbol(DISCOVER_CASES_SYMBOLS, "_start"));
    EXPECT_EQ(m.ram_word(0x801000F8), 7u) << "straight-line code across the padding did not all run";
    EXPECT_EQ(m.ram_word(0x801000F4), 42u) << "a jump stub above its target ran from its own start";
    ASSERT_EQ(m.ram_word(0x801000FC), count);
    for (unsigned int i = 0; i < count; ++i) EXPECT_EQ(m.ram_word(0x80100000 + 4 * i), native[i]) << "result " << i;
}

}  // namespace
