// A guest program that reads root counter 2 as timing programs do: what it reads right behind the
// mode write, across the wrap, how a divided clock that resets at its target is seen by a loop
// sampling it, and what GTE commands and result reads cost between two reads. Translated and
// interpreted alike.
#include "guest_harness.h"

#include "core/irq/root_counters.h"

#include <map>

using guest_harness::Machine;

namespace {

constexpr uint32_t kResults = 0x80100000;
constexpr uint32_t kSamples = 0x80110000;
constexpr uint32_t kSampleCount = 10000;

struct Seen {
  uint32_t after_mode, after_ten, back_to_back, before_wrap, after_wrap;
  // Counter spans around the GTE sequences of the program, in its order.
  uint32_t empty, rtps, nclip, nct, ncct, rtps_then_nops, two_rtps, rtps_cfc2, rtps_swc2, rtps_mtc2;
  uint32_t rtps_late, rtps_just_early, eighteen_nops;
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
  uint32_t r[18];
  for (uint32_t i = 0; i < 18; i++) r[i] = m.ram_word(kResults + 4 * i);
  Seen s{r[0],  r[1],  r[2],  r[3],  r[4],  r[5],  r[6],  r[7],  r[8],  r[9],
         r[10], r[11], r[12], r[13], r[14], r[15], r[16], r[17], {}};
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

TEST_P(CounterReads, GteCommandThenResultReadCostsWhatTheConsoleMeasures) {
  // Command, NOP, MFC2 between two counter reads, less the two reads alone: the console's spans,
  // the published command time and 8 cycles.
  const Seen s = run(GetParam());
  const struct {
    const char* name;
    uint32_t span, console;
  } cases[] = {{"RTPS", s.rtps, 23}, {"NCLIP", s.nclip, 16}, {"NCT", s.nct, 38}, {"NCCT", s.ncct, 47}};
  for (const auto& c : cases) EXPECT_EQ(c.console, c.span - s.empty) << c.name;
  // CFC2 and SWC2 read a result as MFC2 does; MTC2 only waits the command out.
  EXPECT_EQ(s.rtps, s.rtps_cfc2);
  EXPECT_EQ(s.rtps, s.rtps_swc2);
  EXPECT_EQ(s.empty + 14, s.rtps_mtc2);
  // The wait is a stall: four NOPs behind MFC2 cost four cycles, no credits handed on.
  EXPECT_EQ(s.rtps + 4, s.rtps_then_nops);
  // A command behind a running one waits for its end and the restart (4), then takes its own 15.
  EXPECT_EQ(s.rtps + 19, s.two_rtps);
}

TEST_P(CounterReads, GteReadThatComesLateHidesTheCommand) {
  // The command and 13 NOPs span its 15 cycles: MFC2 then costs what a NOP costs. One NOP fewer and
  // MFC2 waits a cycle, then pays the restart (4), the transfer (4) and its own issue (1).
  const Seen s = run(GetParam());
  EXPECT_EQ(s.eighteen_nops, s.rtps_late);
  EXPECT_EQ(s.rtps_late - 1 + 1 + 9, s.rtps_just_early);
}

INSTANTIATE_TEST_SUITE_P(Roads, CounterReads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Interpreted" : "Translated"; });

}  // namespace
