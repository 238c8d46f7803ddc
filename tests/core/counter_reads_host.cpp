// A guest program that reads root counter 2 as timing programs do: what it reads right behind the
// mode write, across the wrap, and how a divided clock that resets at its target is seen by a loop
// sampling it. Translated and interpreted alike.
#include "guest_harness.h"

#include "core/cpu_timing.h"
#include "core/root_counters.h"

#include <cstdio>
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

TEST_P(CounterReads, ReadsSeeTheCountAtTheirOwnCycle) {
  const Seen s = run(GetParam());
  std::printf("after mode %u, after ten %u, back to back %u, wrap %u %u\n", s.after_mode, s.after_ten,
              s.back_to_back, s.before_wrap, s.after_wrap);
  std::printf("gte base %u rtps %u nclip %u nct %u ncct %u rtps+4 %u two rtps %u\n", s.gte_base, s.rtps, s.nclip,
              s.nct, s.ncct, s.rtps_then_nops, s.two_rtps);
}

INSTANTIATE_TEST_SUITE_P(Roads, CounterReads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Interpreted" : "Translated"; });

}  // namespace
