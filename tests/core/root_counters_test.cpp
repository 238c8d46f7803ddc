#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/irq/root_counters.h"
#include "core/timing/video_timing.h"

namespace {
std::vector<uint32_t> g_raised;
}

extern "C" void psx_irq_raise(uint32_t source, uint32_t) { g_raised.push_back(source); }

// Cycles the load in flight was charged before reaching the counter (0: no load).
namespace {
uint32_t g_lead = 0;
}
extern "C" uint32_t psx_cyc_load_lead(uint32_t) { return g_lead; }

namespace {

constexpr uint32_t kBase = 0x1F801100u;
uint32_t reg(uint32_t k, uint32_t r) { return kBase + 16 * k + r; }

class RootCounters : public ::testing::Test {
 protected:
  void SetUp() override {
    timers_init();
    g_raised.clear();
  }
  void program(uint32_t k, uint32_t mode, uint32_t target) {
    timers_write(reg(k, 8), target);
    timers_write(reg(k, 4), mode);
  }
  uint32_t value(uint32_t k) { return timers_read(reg(k, 0)); }
  uint32_t mode_peek(uint32_t k) {
    uint32_t m = 0;
    timers_get_debug(k, nullptr, nullptr, &m, nullptr);
    return m;
  }
};

TEST_F(RootCounters, RepeatAndOneShotTargetInterrupts) {
  struct Case {
    uint32_t mode;
    size_t irqs_after_two_periods;
  } cases[] = {{0x0058, 2}, {0x0018, 1}};
  for (const Case& c : cases) {
    SetUp();
    program(0, c.mode, 100);
    timers_advance(99);
    EXPECT_TRUE(g_raised.empty());
    timers_advance(1);
    ASSERT_EQ(1u, g_raised.size());
    EXPECT_EQ(4u, g_raised[0]);
    EXPECT_EQ(100u, value(0));  // the target is held for a tick
    EXPECT_TRUE(mode_peek(0) & (1u << 11));
    EXPECT_TRUE(mode_peek(0) & (1u << 10));  // pulse: the line is back high
    timers_advance(1);
    EXPECT_EQ(0u, value(0));  // reset at target
    timers_advance(99);
    EXPECT_EQ(1u, g_raised.size());  // a period is target + 1 ticks
    timers_advance(1);
    EXPECT_EQ(c.irqs_after_two_periods, g_raised.size()) << std::hex << c.mode;
    if (c.mode == 0x0018) {
      EXPECT_EQ(0u, mode_peek(0) & 0x70u);  // one-shot clears bits 4-6
    }
  }
}

TEST_F(RootCounters, ToggleModeRaisesEverySecondTarget) {
  program(1, 0x00D8, 10);
  std::vector<uint32_t> line;
  for (int i = 0; i < 4; i++) {
    timers_advance(i == 0 ? 10 : 11);  // target 10 held a tick: a period of 11
    line.push_back((mode_peek(1) >> 10) & 1u);
  }
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 0, 1}), line);
  EXPECT_EQ((std::vector<uint32_t>{5, 5}), g_raised);
  uint64_t fired = 0;
  timers_get_debug(1, nullptr, nullptr, nullptr, &fired);
  EXPECT_EQ(4u, fired);
}

TEST_F(RootCounters, WrapInterruptAndFreeRunningCount) {
  program(2, 0x0060, 0);  // irq on wrap, repeat, no reset at target
  timers_write(reg(2, 0), 0xFFF0);
  timers_advance(0x0F);
  EXPECT_TRUE(g_raised.empty());
  timers_advance(1);
  ASSERT_EQ(1u, g_raised.size());
  EXPECT_EQ(6u, g_raised[0]);
  EXPECT_EQ(0u, value(2));
  // A target of 0 is reached by the same step that wraps: both flags, target first.
  const uint32_t m = timers_read(reg(2, 4));
  EXPECT_EQ(3u, (m >> 11) & 3u);
}

TEST_F(RootCounters, ModeReadClearsReachedFlagsAndModeWriteResets) {
  program(0, 0x0008, 5);
  timers_advance(5);
  EXPECT_EQ(0x0C08u, timers_read(reg(0, 4)));  // line bit and target reached
  EXPECT_EQ(0x0408u, timers_read(reg(0, 4)));  // the read cleared the reached flags
  timers_advance(3);
  timers_write(reg(0, 4), 0xFFFF);
  EXPECT_EQ(0u, value(0));
  EXPECT_EQ(0x7FFu, timers_read(reg(0, 4)));  // stored bits 0-9 plus the line bit
  EXPECT_EQ(0u, timers_read(reg(0, 0xC)));
  EXPECT_EQ(0u, timers_read(0x1F801130u));
}

TEST_F(RootCounters, DividedClocksKeepTheirFraction) {
  program(2, 0x0200, 0xFFFF);  // system clock / 8
  timers_advance(7);
  EXPECT_EQ(0u, value(2));
  timers_advance(1);
  EXPECT_EQ(1u, value(2));
  program(0, 0x0100, 0xFFFF);  // dot clock: one tick per 5 cycles
  timers_advance(12);
  EXPECT_EQ(2u, value(0));
  program(1, 0x0100, 0xFFFF);  // horizontal blank: one tick per scanline period
  timers_advance(g_psx_hblank_cycles * 3 - 1);
  EXPECT_EQ(2u, value(1));
}

TEST_F(RootCounters, CyclesToIrqHonoursMaskClockAndFraction) {
  program(0, 0x0110, 100);  // irq at target, dot clock
  timers_write(reg(0, 0), 10);
  timers_advance(3);        // leaves a fraction of 3, no tick
  EXPECT_EQ(10u, value(0));
  EXPECT_EQ(90u * 5 - 3, timers_cycles_to_irq(0x10));
  EXPECT_EQ(0xFFFFFFFFu, timers_cycles_to_irq(0x60));
  program(2, 0x0230, 0xF000);  // target and wrap, clock / 8: the target is nearer
  EXPECT_EQ(0xF000u * 8, timers_cycles_to_irq(0x40));
  timers_write(reg(2, 0), 0xF800);  // past the target: the wrap comes first
  EXPECT_EQ(0x800u * 8, timers_cycles_to_irq(0x40));
  EXPECT_EQ(90u * 5 - 3, timers_cycles_to_irq(0xFFFFFFFFu));
  // Advancing exactly the reported distance lands the interrupt.
  timers_advance(90 * 5 - 3);
  EXPECT_EQ((std::vector<uint32_t>{4}), g_raised);
}

TEST_F(RootCounters, PerTickVariantCountsTickByTick) {
  program(2, 0x0258, 3);  // clock / 8, irq at target, repeat, reset at target
  program(1, 0x0100, 0xFFFF);  // horizontal blank: a frame's scanlines per call
  program(0, 0x0100, 0xFFFF);  // dot clock: skipped by this variant
  timers_tick(64);
  EXPECT_EQ(0u, value(2));  // 8 ticks: 1 2 3 0 1 2 3 0, target 3 reached twice
  EXPECT_EQ((std::vector<uint32_t>{6, 6}), g_raised);
  EXPECT_EQ(g_psx_lines_per_frame, value(1));
  EXPECT_EQ(0u, value(0));
}

TEST_F(RootCounters, DividedClockResettingAtTargetHoldsEachValueEightCycles) {
  // Sampled every cycle, counter 2 at clock / 8 resetting at its target shows 0..target, each value
  // for eight cycles in a row, whether the device service comes every cycle or in larger steps.
  for (uint32_t target : {1u, 2u, 11u}) {
    for (uint32_t step : {1u, 3u, 8u}) {
      SetUp();
      program(2, 0x0208, target);
      std::vector<uint32_t> seen;
      for (uint32_t cycle = 0; cycle < 8 * (target + 1) * 3; cycle += step) {
        seen.push_back(value(2));
        timers_advance(step);
      }
      for (size_t i = 0; i < seen.size(); i++)
        EXPECT_EQ((i * step / 8) % (target + 1), seen[i]) << "target " << target << " step " << step << " sample " << i;
    }
  }
}

TEST_F(RootCounters, CyclesToIrqFromAHeldTargetCountsTheResetTick) {
  program(0, 0x0058, 100);
  timers_advance(100);
  EXPECT_EQ(100u, value(0));
  EXPECT_EQ(101u, timers_cycles_to_irq(0x10));
  timers_advance(100);
  EXPECT_EQ(1u, g_raised.size());
  timers_advance(1);
  EXPECT_EQ(2u, g_raised.size());
}

TEST_F(RootCounters, ALoadSeesTheCountOfTheCycleBeforeItIssued) {
  // A load charged 6 cycles before its access sees the count of 7 cycles before the access, never
  // a count from before the guest last set it.
  struct Case {
    const char* name;
    uint32_t counter, mode, target, cycles, seen;
  } cases[] = {
      {"CPU clock", 2, 0x0000, 0, 100, 93},
      {"right behind the mode write", 2, 0x0000, 0, 3, 0},
      {"back across the reset at the target", 2, 0x0008, 5, 14, 1},  // 0..5, 0 at cycles 6 and 12
      {"back across the wrap", 2, 0x0000, 0, 0x10003, 0xFFFC},
      {"clock / 8 at a tick", 2, 0x0200, 0, 80, 9},
      {"clock / 8 three cycles past a tick", 2, 0x0200, 0, 83, 9},
      {"clock / 8 seven cycles past a tick", 2, 0x0200, 0, 87, 10},
      {"dot clock", 0, 0x0100, 0, 50, 8},
  };
  for (const Case& c : cases) {
    SetUp();
    program(c.counter, c.mode, c.target);
    timers_advance(c.cycles);
    const uint32_t now = value(c.counter);
    g_lead = 6;
    EXPECT_EQ(c.seen, value(c.counter)) << c.name << " (count now " << now << ")";
    g_lead = 0;
  }
}

TEST_F(RootCounters, SnapshotRoundTrip) {
  program(0, 0x0158, 300);
  timers_advance(1234);
  uint16_t v[3], t[3];
  uint32_t m[3], tg[3], f[3];
  timers_get_snapshot(v, m, t, tg, f);
  timers_init();
  timers_set_snapshot(v, m, t, tg, f);
  timers_advance(1000);
  const uint32_t after_restore = value(0);
  timers_init();
  program(0, 0x0158, 300);
  timers_advance(2234);
  EXPECT_EQ(value(0), after_restore);
}

// The answer from the published rules, reckoned afresh from the counter's registers.
uint32_t rule_cycles_to_irq(uint32_t irq_mask) {
  uint16_t v[3], t[3];
  uint32_t m[3], tg[3], f[3];
  timers_get_snapshot(v, m, t, tg, f);
  uint64_t best = 0xFFFFFFFFu;
  for (uint32_t k = 0; k < 3; k++) {
    if (!(irq_mask & (1u << (4 + k)))) continue;
    const bool at_target = m[k] & 0x10, at_wrap = m[k] & 0x20;
    if (!at_target && !at_wrap) continue;
    uint64_t ticks = 0x10000u - v[k];
    if (at_target) {
      uint64_t to_target = v[k] == t[k] ? 0x10000u : uint16_t(t[k] - v[k]);
      if ((m[k] & 0x08) && t[k] != 0 && v[k] == t[k]) to_target = t[k] + 1u;
      if (!at_wrap || to_target < ticks) ticks = to_target;
    }
    uint64_t div = 1;
    if (k == 0 && (m[k] & 0x100)) div = 5;
    if (k == 1 && (m[k] & 0x100)) div = g_psx_hblank_cycles;
    if (k == 2 && (m[k] & 0x200)) div = 8;
    const uint64_t cyc = ticks * div - f[k];
    if (cyc < best) best = cyc;
  }
  return uint32_t(best);
}

// The counters keep their answers between queries; whatever a guest does in between, the next
// query must give what the rules give for the registers as they stand.
TEST_F(RootCounters, KeptIrqAnswerFollowsEveryChangeBetweenQueries) {
  psx_video_timing_set_pal(0);
  uint16_t sv[3], st[3];
  uint32_t sm[3], stg[3], sf[3];
  const struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"programmed", [&] {
         program(0, 0x0058, 1000);   // target, repeat, reset at target
         program(1, 0x0130, 0x0100);  // line clock, target and wrap, one shot
         program(2, 0x0260, 0);       // clock / 8, wrap, repeat
       }},
      {"a step short of every event", [] { timers_advance(300); }},
      {"another short step", [] { timers_advance(2); }},
      {"target moved nearer", [&] { timers_write(reg(0, 8), 400); }},
      {"target moved behind the count", [&] { timers_write(reg(0, 8), 200); }},
      {"count written", [&] { timers_write(reg(0, 0), 150); }},
      {"step onto the event", [] { timers_advance(timers_cycles_to_irq(0x10)); }},
      {"step past the event", [] { timers_advance(700); }},
      {"mode read clears reached flags", [&] { timers_read(reg(1, 4)); }},
      {"one-shot counter fired", [] { timers_advance(timers_cycles_to_irq(0x20)); }},
      {"modes rewritten, the line counter alone raising", [&] {
         program(0, 0x0000, 0);
         program(1, 0x0110, 0x0040);
         program(2, 0x0200, 0);
       }},
      {"line clock rate changed", [] { psx_video_timing_set_pal(1); }},
      {"state saved", [&] { timers_get_snapshot(sv, sm, st, stg, sf); }},
      {"steps after the save", [] { timers_advance(12345); }},
      {"state restored", [&] { timers_set_snapshot(sv, sm, st, stg, sf); }},
      {"per-tick run", [] { timers_tick(1000); }},
  };
  for (const Step& s : steps) {
    s.act();
    for (uint32_t mask : {0xFFFFFFFFu, 0x10u, 0x20u, 0x40u, 0x30u})
      EXPECT_EQ(rule_cycles_to_irq(mask), timers_cycles_to_irq(mask)) << s.name << ", mask " << std::hex << mask;
  }
  psx_video_timing_set_pal(0);
}

}  // namespace
