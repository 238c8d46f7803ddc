// The load-timing switches read from the environment on first use: "PSX_MMIO_WAIT" = "0" drops the
// I/O region waits, "PSX_POLL_PROOF" adds cycles to every RAM load of the slow path.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/timing/clock.h"
#include "core/timing/cpu_timing.h"
#include "core/device_service.h"
#include "core/bus/memory.h"

namespace {

// Set before any test runs, since each switch is read once.
const bool kEnvSet = [] {
  setenv("PSX_MMIO_WAIT", "0", 1);
  setenv("PSX_POLL_PROOF", "10", 1);
  return true;
}();

class LoadSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kEnvSet);
    static const PsxDeviceTable kNoDevices{};
    psx_devices_set_table(&kNoDevices);
    psx_cycles_reset_for_boot();
    g_psx_load_delay = 1;
    psx_cpu_state_reset(&cpu_);
    psx_cpu_state_set_callbacks(&cpu_, psx_read_word, psx_write_word, psx_read_half, psx_write_half,
                                psx_read_byte, psx_write_byte);
  }
  void TearDown() override { psx_devices_set_table(nullptr); }
  uint64_t cost_of_word_load(uint32_t addr) {
    const uint64_t before = psx_get_cycle_count();
    psx_cyc_load_word_timing_only(&cpu_, addr, 3, 0);
    return psx_get_cycle_count() - before;
  }
  uint64_t cost_of_byte_load(uint32_t addr) {
    const uint64_t before = psx_get_cycle_count();
    psx_cyc_load_byte(&cpu_, addr, 3, 0);
    return psx_get_cycle_count() - before;
  }
  CPUState cpu_;
};

TEST_F(LoadSwitches, IoWaitsOffAndPollProofOnRamLoads) {
  EXPECT_EQ(1u + 2 + 2, cost_of_word_load(0x1F801C00u));  // SPU: no wait, base 2, +2 after a non-load
  SetUp();
  EXPECT_EQ(1u + 5 + 2 + 10, cost_of_word_load(0x80000000u));  // RAM wait 3 stays; poll proof adds 10
  SetUp();
  EXPECT_EQ(1u + 2 + 2, cost_of_word_load(0xBFC00000u));  // not RAM: no poll proof
}

// Byte loads keep the surcharge: their RAM fast path stands aside while it is on.
TEST_F(LoadSwitches, PollProofReachesRamByteLoads) {
  EXPECT_EQ(1u + 5 + 2 + 10, cost_of_byte_load(0x80000010u));
  SetUp();
  EXPECT_EQ(1u + 5 + 2 + 10, cost_of_byte_load(0x00000011u));
}

}  // namespace
