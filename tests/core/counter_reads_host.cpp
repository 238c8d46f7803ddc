// A guest program that reads root counter 2 as timing programs do: what it reads right behind the
// mode write, across the wrap, and how a divided clock that resets at its target is seen by a loop
// sampling it. Translated and interpreted alike.
#include "guest_harness.h"

#include "core/timing/cpu_timing.h"
#include "core/irq/root_counters.h"

#include <map>

using guest_harness::Machine;

namespace {

constexpr uint32_t kResults = 0x80100000;
constexpr uint32_t kSamples = 0x80110000;
constexpr uint32_t kSampleCount = 10000;

struct Seen {
  uint32_t after_mode, after_ten, back_to_back, before_wrap, after_wrap;
  uint32_t gte_base, rtps, nclip, nct, ncct, rtps_then_nops, two_rtps;
  std::map<uint32_t, uint32_t> histogram;
};

Seen run(bool interpreted) {
  Machine m;
  m.boot(COUNTER_READS_EXE);
  timers_init();
  g_psx_icache_active = 0;  // the cost model alone, as the console's loops run from a warm cache
  const uint32_t start = guest_harness::symbol(COUNTER_READS_SYMBOLS, "_start");
  if (interpreted) m.interpret(start);
  else m.call(start);
  Seen s{m.ram_word(kResults), m.ram_word(kResults + 4), m.ram_word(kResults + 8), m.ram_word(kResults + 12),
         m.ram_word(kResults + 16), m.ram_word(kResults + 20), m.ram_word(kResults + 24),
         m.ram_word(kResults + 28), m.ram_word(kResults + 32), m.ram_word(kResults + 36),
         m.ram_word(kResults + 40), m.ram_word(kResults + 44), {}};
  for (uint32_t i = 0; i < kSampleCount; i++) {
    const uint32_t w = m.ram_word(kSamples + (i & ~1u) * 2);
    s.histogram[(i & 1) ? w >> 16 : w & 0xFFFF]++;
  }
  return s;
}

class CounterReads : public ::testing::TestWithParam<bool> {};

TEST_P(CounterReads, DividedClockResettingAtTargetShowsEveryValueAlike) {
  // Clock / 8 with target 11: 0..11, the target held a tick like the others, so a loop sampling
  // it sees each of the twelve values about a twelfth of the time (its 12-cycle loop against the
  // 8-cycle tick gives two or three samples a tick).
  const Seen s = run(GetParam());
  ASSERT_EQ(12u, s.histogram.size());
  for (const auto& [v, n] : s.histogram) {
    EXPECT_LE(v, 11u);
    EXPECT_GT(n, kSampleCount / 12 / 2) << "value " << v;
    EXPECT_LT(n, kSampleCount / 12 * 2) << "value " << v;
  }
}

TEST_P(CounterReads, ReadsSeeTheCountOfTheCycleBeforeTheLoadIssues) {
  const Seen s = run(GetParam());
  EXPECT_EQ(0u, s.after_mode) << "a read right behind the mode write";
  EXPECT_EQ(9u, s.after_ten) << "ten one-cycle instructions between";
  // The second load issues when the first has paid its wait (6 cycles after a non-load).
  EXPECT_EQ(6u, s.back_to_back);
  // Written 0xFFF0: 0xFFFF after 16 instructions, 0 after 17.
  EXPECT_EQ(0xFFFFu, s.before_wrap);
  EXPECT_EQ(0u, s.after_wrap);
}

TEST_P(CounterReads, GteResultReadWaitsForTheCommandAndLeavesNoCredits) {
  // Command, NOP, MFC2 against three NOPs: the published command time, whatever the command.
  const Seen s = run(GetParam());
  const struct {
    const char* name;
    uint32_t span, published;
  } cases[] = {{"RTPS", s.rtps, 15}, {"NCLIP", s.nclip, 8}, {"NCT", s.nct, 30}, {"NCCT", s.ncct, 39}};
  for (const auto& c : cases) EXPECT_EQ(s.gte_base + c.published, c.span) << c.name;
  // The wait is not handed on: four NOPs behind MFC2 cost four cycles.
  EXPECT_EQ(s.rtps + 4, s.rtps_then_nops);
  // A command behind a running one waits it out (less the cycle it issues in).
  EXPECT_EQ(s.rtps + 15 - 1, s.two_rtps);
}

INSTANTIATE_TEST_SUITE_P(Roads, CounterReads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Interpreted" : "Translated"; });

}  // namespace
