// Load-delay credits, region waits, multiply/divide and GTE latencies, and the instruction cache,
// measured on the guest clock with no devices attached.
#include <gtest/gtest.h>

#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/device_service.h"
#include "core/generated/rare.h"
#include "core/bus/memory.h"

namespace {

constexpr uint32_t kNoRegs = 0;
uint32_t regs(std::initializer_list<int> rs) {
  uint32_t m = 0;
  for (int r : rs) m |= 1u << r;
  return m;
}

class CpuTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    static const PsxDeviceTable kNoDevices{};
    psx_devices_set_table(&kNoDevices);
    psx_cycles_reset_for_boot();
    g_psx_gcs_recip_q16 = 0x10000;
    g_psx_gcs_frac = 0;
    g_psx_load_delay = 1;
    psx_icache_reset();
    psx_cpu_state_reset(&cpu_);
    psx_cpu_state_set_callbacks(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half,
                                psx_read_byte, psx_write_byte);
    std::memset(memory_get_ram_ptr(), 0, 0x20000);
  }
  void TearDown() override {
    psx_devices_set_table(nullptr);
    g_psx_load_delay = -1;
  }
  // Cycles charged by f, batch included.
  template <typename F>
  uint64_t cost(F&& f) {
    const uint64_t before = psx_get_cycle_count();
    f();
    return psx_get_cycle_count() - before;
  }
  void step(uint32_t mask = kNoRegs) { psx_cyc_step(&cpu_, mask); }
  CPUState cpu_;
};

TEST_F(CpuTiming, RamLoadAfterANonLoadLeavesFiveCredits) {
  const uint32_t base = regs({4});
  EXPECT_EQ(8u, cost([&] { psx_cyc_load_word(&cpu_, 0x80000100u, 5, base); }));  // 1 + 7
  EXPECT_EQ(1u, cost([&] { step(); }));  // the delay slot commits 5 credits to r5
  EXPECT_EQ(5u, cpu_.read_absorb[5]);
  for (int i = 0; i < 5; i++) EXPECT_EQ(0u, cost([&] { step(regs({2, 3})); })) << i;
  EXPECT_EQ(1u, cost([&] { step(); }));  // credits used up
}

TEST_F(CpuTiming, NamingTheLoadedRegisterThrowsItsCreditsAway) {
  psx_cyc_load_word(&cpu_, 0x80000100u, 5, kNoRegs);
  step();
  EXPECT_EQ(0u, cost([&] { step(); }));
  EXPECT_EQ(0u, cost([&] { step(regs({5})); }));  // spends one, then clears the rest
  EXPECT_EQ(0u, cpu_.read_absorb[5]);
  EXPECT_EQ(1u, cost([&] { step(); }));
}

TEST_F(CpuTiming, BackToBackLoadsToDifferentRegisters) {
  psx_cyc_load_word(&cpu_, 0x80000100u, 5, kNoRegs);
  EXPECT_EQ(6u, cost([&] { psx_cyc_load_half(&cpu_, 0x80000104u, 6, kNoRegs); }));  // 1 + 5
  EXPECT_EQ(0u, cpu_.read_absorb[5]);
  step();
  EXPECT_EQ(5u, cpu_.read_absorb[6]);
}

TEST_F(CpuTiming, RegionCostsOfSlowPathLoads) {
  struct Case {
    uint32_t addr;
    int size;
    uint64_t cycles;
    uint32_t credits;
  } cases[] = {
      {0x1F800010u, 4, 1, 0},        // scratchpad: the step only
      {0x1F801C00u, 4, 1 + 38 + 2, 38},  // SPU word
      {0x1F801C00u, 2, 1 + 18 + 2, 18},  // SPU halfword
      {0x1F801800u, 1, 1 + 8 + 2, 8},    // CD-ROM byte
      {0x1F801070u, 4, 1 + 3 + 2, 3},    // interrupt controller
      {0x1F801060u, 4, 1 + 2 + 2, 2},    // RAM_SIZE: no wait
      {0xBFC00000u, 4, 1 + 2 + 2, 2},    // BIOS ROM
      {0x80000010u, 1, 1 + 5 + 2, 5},    // RAM byte
  };
  for (const Case& c : cases) {
    SetUp();
    const uint64_t got = cost([&] {
      if (c.size == 4) psx_cyc_load_word(&cpu_, c.addr, 7, kNoRegs);
      else if (c.size == 2) psx_cyc_load_half(&cpu_, c.addr, 7, kNoRegs);
      else psx_cyc_load_byte(&cpu_, c.addr, 7, kNoRegs);
    });
    EXPECT_EQ(c.cycles, got) << std::hex << c.addr << " size " << c.size;
    step();
    EXPECT_EQ(c.credits, cpu_.read_absorb[7]) << std::hex << c.addr;
  }
}

// The inline RAM path of byte loads must match the out-of-line one in value, cycles and credits,
// whatever load came before it.
TEST_F(CpuTiming, ByteLoadFastPathMatchesTheSlowPath) {
  struct Case {
    const char* before;  // the load ahead of the byte load, if any
    uint32_t prior_target, addr, target, mask;
  } cases[] = {
      {"none", 0, 0x80000013u, 7, kNoRegs},
      {"same register", 7, 0x80000013u, 7, kNoRegs},
      {"other register", 5, 0x00200013u, 7, kNoRegs},  // a RAM mirror
      {"other register, named", 5, 0xA0000013u, 7, regs({5})},
  };
  for (const Case& c : cases) {
    uint32_t value[2];
    uint64_t cycles[2];
    uint32_t credits[2];
    for (int slow = 0; slow < 2; ++slow) {
      SetUp();
      memory_get_ram_ptr()[0x13] = 0xA5;
      if (c.prior_target) psx_cyc_load_word(&cpu_, 0x80000100u, c.prior_target, kNoRegs);
      cycles[slow] = cost([&] {
        value[slow] = slow ? psx_cyc_load_byte_slow(&cpu_, c.addr, c.target, c.mask)
                           : psx_cyc_load_byte(&cpu_, c.addr, c.target, c.mask);
      });
      step();
      credits[slow] = cpu_.read_absorb[c.target] | uint32_t(cpu_.read_absorb[5]) << 8;
    }
    EXPECT_EQ(0xA5u, value[0]) << c.before;
    EXPECT_EQ(value[1], value[0]) << c.before;
    EXPECT_EQ(cycles[1], cycles[0]) << c.before;
    EXPECT_EQ(credits[1], credits[0]) << c.before;
  }
}

TEST_F(CpuTiming, ModelOffChargesLoadsNothing) {
  g_psx_load_delay = 0;
  EXPECT_EQ(0u, cost([&] { psx_cyc_load_word(&cpu_, 0x80000100u, 5, kNoRegs); }));
  EXPECT_EQ(0u, cost([&] { psx_cyc_load_byte(&cpu_, 0x1F801C00u, 5, kNoRegs); }));
  EXPECT_EQ(0u, cost([&] { psx_cyc_lwc2_read(&cpu_, 0x80000100u); }));
  EXPECT_EQ(1u, cost([&] { step(); }));
}

TEST_F(CpuTiming, UnalignedLoadsMergeByByteOffset) {
  psx_write_word(0x80010000u, 0xAABBCCDDu);
  struct Case {
    uint32_t off, lwl, lwr;
  } cases[] = {
      {0, 0xDD223344u, 0xAABBCCDDu},
      {1, 0xCCDD3344u, 0x11AABBCCu},
      {2, 0xBBCCDD44u, 0x1122AABBu},
      {3, 0xAABBCCDDu, 0x112233AAu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lwl, psx_lwl(&cpu_, 0x80010000u + c.off, 0x11223344u, 8, kNoRegs)) << c.off;
    EXPECT_EQ(c.lwr, psx_lwr(&cpu_, 0x80010000u + c.off, 0x11223344u, 8, kNoRegs)) << c.off;
  }
  // Timed like a word load of the aligned address after a non-load.
  SetUp();
  EXPECT_EQ(8u, cost([&] { psx_lwr(&cpu_, 0x80010001u, 0, 8, kNoRegs); }));
}

TEST_F(CpuTiming, UnalignedStoresMergeIntoMemory) {
  struct Case {
    uint32_t off, swl, swr;
  } cases[] = {
      {0, 0xAABBCC11u, 0x11223344u},
      {1, 0xAABB1122u, 0x223344DDu},
      {2, 0xAA112233u, 0x3344CCDDu},
      {3, 0x11223344u, 0x44BBCCDDu},
  };
  for (const Case& c : cases) {
    psx_write_word(0x80020000u, 0xAABBCCDDu);
    psx_swl(&cpu_, 0x80020000u + c.off, 0x11223344u);
    EXPECT_EQ(c.swl, psx_read_word(0x80020000u)) << c.off;
    psx_write_word(0x80020000u, 0xAABBCCDDu);
    psx_swr(&cpu_, 0x80020000u + c.off, 0x11223344u);
    EXPECT_EQ(c.swr, psx_read_word(0x80020000u)) << c.off;
  }
}

// The credit write-back of generated code's rare paths: every slot its mask names becomes 0 (bit 0
// names none), the others keep their credits, slot 32 included, then the spent slot takes its credit.
TEST_F(CpuTiming, CreditWriteBackClearsEveryNamedSlot) {
  struct Case {
    const char* what;
    uint32_t cleared, slot, credit;
  };
  const Case cases[] = {
      {"nothing cleared", 0, 32, 4},
      {"bit 0 names no slot", 1, 32, 0},
      {"one slot in each group of eight", regs({3, 12, 17, 31}), 5, 2},
      {"a whole group", 0xFF00u, 32, 7},
      {"every slot", ~0u, 31, 9},
      {"the spent slot among the cleared", regs({2, 9, 29}), 9, 6},
      {"scattered across the groups", 0xA5C30F96u, 0, 3},
  };
  for (const Case& c : cases) {
    for (uint32_t r = 0; r < 33; ++r) cpu_.read_absorb[r] = uint8_t(r + 1);
    uint8_t want[33];
    for (uint32_t r = 0; r < 33; ++r) want[r] = (r != 0 && r < 32 && ((c.cleared >> r) & 1u)) ? 0 : uint8_t(r + 1);
    want[c.slot] = uint8_t(c.credit);
    psx_cyc_write_credits(&cpu_, c.cleared, c.slot, c.credit);
    for (uint32_t r = 0; r < 33; ++r) EXPECT_EQ(cpu_.read_absorb[r], want[r]) << c.what << ": slot " << r;
  }
}

TEST_F(CpuTiming, MultiplyLatencyByOperandMagnitude) {
  struct Case {
    int32_t s;
    uint32_t latency;
  } signed_cases[] = {{0, 7}, {100, 7}, {-1, 7}, {0x7FF, 7}, {-0x800, 7}, {0x800, 10},
                      {0xFFFFF, 10}, {0x100000, 14}, {0x7FFFFFFF, 14}, {INT32_MIN, 14}};
  for (const Case& c : signed_cases) EXPECT_EQ(c.latency, psx_mult_latency_s(c.s)) << c.s;
  EXPECT_EQ(14u, psx_mult_latency_u(0xFFFFFFFFu));
  EXPECT_EQ(7u, psx_mult_latency_u(5));
}

TEST_F(CpuTiming, MulDivStallsChargeWhatIsLeft) {
  psx_muldiv_set(&cpu_, psx_mult_latency_s(100));
  psx_advance_cycles(3);
  EXPECT_EQ(4u, cost([&] { psx_muldiv_stall(&cpu_); }));
  EXPECT_EQ(0u, cost([&] { psx_muldiv_stall(&cpu_); }));

  psx_muldiv_set(&cpu_, PSX_DIV_LATENCY);
  psx_advance_cycles(1);
  EXPECT_EQ(36u, cost([&] { psx_muldiv_stall(&cpu_); }));

  psx_muldiv_set(&cpu_, 10);
  psx_advance_cycles(9);
  EXPECT_EQ(0u, cost([&] { psx_muldiv_stall(&cpu_); }));  // one cycle early: free
  EXPECT_EQ(psx_cycle_count, cpu_.muldiv_ready);
}

TEST_F(CpuTiming, MulDivStallEatsCurrentCredits) {
  cpu_.read_absorb_which = 3;
  cpu_.read_absorb[3] = 5;
  psx_muldiv_set(&cpu_, 7);
  psx_muldiv_stall(&cpu_);
  EXPECT_EQ(0u, cpu_.read_absorb[3]);
  cpu_.read_absorb[3] = 9;
  psx_muldiv_set(&cpu_, 7);
  psx_muldiv_stall(&cpu_);
  EXPECT_EQ(2u, cpu_.read_absorb[3]);
}

TEST_F(CpuTiming, ScaledDivideReadyDependsOnRemainder) {
  g_psx_gcs_recip_q16 = 0x8000;  // guest-cycle scale 2
  psx_muldiv_set(&cpu_, PSX_DIV_LATENCY);
  EXPECT_EQ(18u, cpu_.muldiv_ready - psx_cycle_count);
  psx_muldiv_set(&cpu_, PSX_DIV_LATENCY);
  EXPECT_EQ(19u, cpu_.muldiv_ready - psx_cycle_count);
}

TEST_F(CpuTiming, GteLatenciesAndReads) {
  EXPECT_EQ(14u, psx_gte_cmd_latency(0x0180001u));  // RTPS
  EXPECT_EQ(22u, psx_gte_cmd_latency(0x0280030u));  // RTPT
  EXPECT_EQ(38u, psx_gte_cmd_latency(0x3Fu));       // NCCT
  EXPECT_EQ(43u, psx_gte_cmd_latency(0x16u));       // NCDT
  EXPECT_EQ(0u, psx_gte_cmd_latency(0x02u));

  // A read held by the command: the wait, then the restart, the transfer and the read's own issue.
  psx_gte_set(&cpu_, psx_gte_cmd_latency(0x01));
  EXPECT_EQ(14u + 4 + 4 + 1, cost([&] { psx_gte_read(&cpu_, 9); }));
  EXPECT_EQ(0u, cpu_.load_absorb);  // the wait is a stall: no credits for the instructions behind
  EXPECT_EQ(9u, cpu_.load_which);
  step();
  EXPECT_EQ(0u, cpu_.read_absorb[9]);

  // A command behind a running one: the rest of the wait, the restart, its issue; then its own time.
  psx_gte_set(&cpu_, 20);
  psx_advance_cycles(5);
  EXPECT_EQ(15u + 4 + 1, cost([&] { psx_gte_set(&cpu_, 7); }));
  EXPECT_EQ(7u, cpu_.gte_ready - psx_cycle_count);
  EXPECT_EQ(7u, cost([&] { psx_gte_stall(&cpu_); }));  // a write only waits
  EXPECT_EQ(0u, cost([&] { psx_gte_read(&cpu_, 2); }));  // the command has ended: nothing to pay
  EXPECT_EQ(0u, cpu_.load_absorb);

  // A read into no register (SWC2) costs the same and leaves the pending load alone.
  psx_gte_set(&cpu_, 10);
  cpu_.load_which = 6;
  cpu_.load_absorb = 3;
  EXPECT_EQ(10u + 4 + 4 + 1, cost([&] { psx_gte_read(&cpu_, 32); }));
  EXPECT_EQ(6u, cpu_.load_which);
  EXPECT_EQ(3u, cpu_.load_absorb);

  // At guest-cycle scale 2 the fixed costs are halved like the command's time, remainder carried.
  g_psx_gcs_recip_q16 = 0x8000;
  psx_gte_set(&cpu_, 14);
  EXPECT_EQ(7u + 4, cost([&] { psx_gte_read(&cpu_, 32); }));  // 9 halved: 4, half a cycle carried
  psx_gte_set(&cpu_, 14);
  EXPECT_EQ(7u + 5, cost([&] { psx_gte_read(&cpu_, 32); }));
}

TEST_F(CpuTiming, InstructionCacheFetchCosts) {
  struct Fetch {
    uint32_t pc;
    uint64_t cycles;
  } seq[] = {
      {0x80010000u, 7}, {0x80010000u, 0}, {0x80010008u, 0}, {0x8001000Cu, 0},
      {0x00010000u, 7},  // same line, other segment: the tag differs
      {0x8001002Cu, 4},  // last word of its line
      {0x80010020u, 7},  // its earlier words were left invalid
      {0xBFC00000u, 4}, {0xBFC00000u, 4},  // uncached ROM: every time
      {0xA0010000u, 4},
  };
  for (const Fetch& f : seq) EXPECT_EQ(f.cycles, cost([&] { psx_icache_fetch(&cpu_, f.pc); })) << std::hex << f.pc;
}

TEST_F(CpuTiming, InstructionCacheMissEndsAbsorption) {
  cpu_.read_absorb_which = 4;
  cpu_.read_absorb[4] = 3;
  psx_icache_fetch(&cpu_, 0x80030000u);
  EXPECT_EQ(0u, cpu_.read_absorb[4]);
  EXPECT_EQ(0u, cpu_.read_absorb_which);
}

TEST_F(CpuTiming, IsolatedStoresWriteTagsOrInvalidate) {
  psx_icache_isc_store(0x804, 0x00000010u, 0xF);  // tag test: line 1 valid for 0x10-0x1C
  EXPECT_EQ(0u, cost([&] { psx_icache_fetch(&cpu_, 0x00000014u); }));
  EXPECT_EQ(0u, cost([&] { psx_icache_fetch(&cpu_, 0x0000001Cu); }));
  psx_icache_isc_store(0x800, 0x00000010u, 0);  // no mode bit: nothing happens
  EXPECT_EQ(0u, cost([&] { psx_icache_fetch(&cpu_, 0x00000010u); }));
  psx_icache_isc_store(0x801, 0x00000010u, 0xF);  // invalidate, value ignored
  EXPECT_EQ(7u, cost([&] { psx_icache_fetch(&cpu_, 0x00000010u); }));
  psx_icache_isc_store(0x804, 0x00000021u, 0x2);  // tag test at byte 1: valid bits from value << 8: none
  EXPECT_EQ(7u, cost([&] { psx_icache_fetch(&cpu_, 0x00000020u); }));
}

// Every pattern of valid bits a tag-test store can write, then the line's words fetched in order and
// its first word again: a word whose bit is clear misses and fills from itself to the line's end
// (7 - w cycles), leaving the words before it invalid. The gap test names the valid words that have
// an invalid one behind them.
TEST_F(CpuTiming, TagTestValidBitsMissWhereClear) {
  constexpr uint32_t kLine = 0x80010010u;
  for (uint32_t bits = 0; bits < 16; ++bits) {
    SCOPED_TRACE(::testing::Message() << "valid bits 0x" << std::hex << bits);
    psx_icache_reset();
    psx_icache_isc_store(0x804, kLine, bits);
    bool valid[4];
    for (uint32_t k = 0; k < 4; ++k) valid[k] = (bits >> k) & 1u;
    for (const uint32_t w : {0u, 1u, 2u, 3u, 0u}) {
      bool gap = false;
      for (uint32_t k = w + 1; k < 4; ++k) gap = gap || !valid[k];
      EXPECT_EQ(valid[w] && gap, psx_icache_gap(kLine + 4 * w) != 0) << "word " << w;
      uint64_t expected = 0;
      if (!valid[w]) {
        expected = 7 - w;
        for (uint32_t k = 0; k < 4; ++k) valid[k] = k >= w;
      }
      EXPECT_EQ(expected, cost([&] { psx_icache_fetch(&cpu_, kLine + 4 * w); })) << "word " << w;
    }
  }
}

TEST_F(CpuTiming, IsolatedCpuStoreReachesTheCacheThroughTheBus) {
  psx_icache_fetch(&cpu_, 0x80000040u);
  psx_write_word(0xFFFE0130u, 0x804);  // set before isolating: while isolated it is a cache store too
  uint32_t sr = 0x00010000u;
  memory_set_sr_ptr(&sr);
  psx_write_word(0x80000040u, 0);  // tag test with no valid bits: the line goes invalid
  psx_write_word(0xFFFE0130u, 0);  // isolated: does not reach the register
  EXPECT_EQ(0x804u, memory_get_cache_ctrl());
  memory_set_sr_ptr(nullptr);
  psx_write_word(0xFFFE0130u, 0);
  EXPECT_EQ(7u, cost([&] { psx_icache_fetch(&cpu_, 0x80000040u); }));
}

TEST_F(CpuTiming, InstructionCacheSwitchedOff) {
  g_psx_icache_active = 0;
  EXPECT_EQ(0u, cost([&] { psx_icache_fetch(&cpu_, 0x80010000u); }));
  EXPECT_EQ(0u, cost([&] { psx_icache_fetch(&cpu_, 0xBFC00000u); }));
}

TEST_F(CpuTiming, InstructionCacheShadowCopies) {
  psx_icache_fetch(&cpu_, 0x80010000u);
  EXPECT_EQ(1, psx_icache_shadow_record_begin());
  EXPECT_EQ(0, psx_icache_shadow_record_begin());
  psx_icache_fetch(&cpu_, 0x80020000u);  // live cache moves on
  EXPECT_EQ(1, psx_icache_shadow_replay_begin());
  EXPECT_EQ(7u, cost([&] { psx_icache_fetch(&cpu_, 0x80020000u); }));  // the snapshot lacks it
  psx_icache_shadow_replay_end();
  EXPECT_EQ(0u, cost([&] { psx_icache_fetch(&cpu_, 0x80020000u); }));
  EXPECT_EQ(0, psx_icache_shadow_replay_begin());  // needs a new recording
  psx_icache_shadow_abort();
}

}  // namespace
