// A translated guest program that times loops with the root counter sees the same counts on every
// run, and counts that match the cost model.
#include "guest_harness.h"

#include "core/root_counters.h"

using guest_harness::Machine;

namespace {

constexpr uint32_t kResults = 0x80100000;

struct Counts {
  uint32_t alu, load_mult, product;
};

Counts run_once() {
  Machine m;
  m.boot(GUEST_TIMING_EXE);
  timers_init();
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

}  // namespace
