// A translated guest program that times loops with the root counter sees the same counts on every
// run, and counts that match the cost model.
#include "guest_harness.h"

#include "core/timing/cpu_timing.h"
#include "core/irq/root_counters.h"

using guest_harness::Machine;

namespace {

constexpr uint32_t kResults = 0x80100000;

struct Counts {
  uint32_t alu, load_mult, product;
};

Counts run_once(bool icache_model = true) {
  Machine m;
  m.boot(GUEST_TIMING_EXE);
  timers_init();
  if (!icache_model) g_psx_icache_active = 0;
  m.call(guest_harness::symbol(GUEST_TIMING_SYMBOLS, "_start"));
  return {m.ram_word(kResults), m.ram_word(kResults + 4), m.ram_word(kResults + 8)};
}

TEST(GuestTiming, LoopCountsAreTheSameRunAfterRun) {
  const Counts first = run_once();
  for (int i = 0; i < 3; i++) {
    const Counts again = run_once();
    EXPECT_EQ(first.alu, again.alu);
    EXPECT_EQ(first.load_mult, again.load_mult);
    EXPECT_EQ(first.product, again.product);
  }
  // 5000 one-cycle instructions (four and the branch's delay slot), plus the second counter load
  // and the cache fills of the loop.
  EXPECT_GE(first.alu, 5000u);
  EXPECT_LE(first.alu, 5000u + 64u);
  // Each iteration: a RAM load (1 + 7 after a non-load), its delay slot, ALU work, a multiply whose
  // result is read at once (latency 7 for small operands), so well above the plain instruction count.
  EXPECT_GT(first.load_mult, 500u * 12u);
  EXPECT_LT(first.load_mult, 500u * 30u);
}

TEST(GuestTiming, LoopCountsFollowTheCostModelExactly) {
  // With the instruction-cache model off the counts are the load-delay and latency model alone.
  const Counts c = run_once(false);
  // ALU loop: the first counter load's delay slot (1); the first iteration's first three
  // instructions spend that load's 3 credits, so only the branch and its slot cost (2); 999
  // iterations of 5; the second counter load: its step (1) and the I/O read (1 wait + 2 base + 2
  // after a non-load).
  EXPECT_EQ(c.alu, 1u + 2u + 999u * 5u + 6u);
  // Load/multiply loop, t6 growing by that count each iteration: the RAM load (7, its step paid by a
  // credit the first time, 8 after), its delay slot 1, the addu 0 (a credit of the fresh load),
  // mult 1, mflo the whole multiply latency (10 while t6 fits in 20 bits: 209 iterations; then 14),
  // addiu 1, bnez 1 and its slot 1; then the delay slot of the first counter load and the second.
  const uint32_t w = c.alu;
  uint32_t expect = 1 + 6;
  for (uint32_t k = 1; k <= 500; k++) {
    const uint32_t latency = (k * w) < (1u << 20) ? 10 : 14;
    expect += (k == 1 ? 7 : 8) + 1 + 0 + 1 + latency + 1 + 1 + 1;
  }
  EXPECT_EQ(c.load_mult, expect);
  EXPECT_EQ(c.product, 500u * w);
}

}  // namespace
