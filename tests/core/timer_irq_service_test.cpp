// Root counter and VBlank interrupts land on their exact cycle when the guest clock drives the
// devices through the device service (the whole path: bus registers, service, counters, I_STAT).
#include "tests/core/bus_fixture.h"

#include "core/timing/clock.h"
#include "core/device_service.h"
#include "core/irq/interrupts.h"
#include "core/irq/root_counters.h"
#include "core/timing/video_timing.h"

namespace {

class TimerIrqService : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    psx_devices_set_table(nullptr);
    psx_cycles_reset_for_boot();
    timers_init();
    interrupts_init();
    psx_video_timing_set_pal(0);
  }
  // Advances guest time one cycle at a time until I_STAT shows `bit`; returns the cycle.
  uint64_t cycle_of(uint32_t bit, uint64_t limit) {
    while (!(i_stat & bit) && psx_get_cycle_count() < limit) psx_advance_cycles(1);
    return psx_get_cycle_count();
  }
};

TEST_F(TimerIrqService, TargetInterruptOnItsCycleAndAgainAfterAPeriod) {
  psx_write_word(0x1F801108u, 1000);    // target
  psx_write_word(0x1F801104u, 0x0058);  // irq at target, repeat, reset
  const uint64_t start = psx_get_cycle_count();
  psx_advance_cycles(999);
  EXPECT_EQ(0u, i_stat & 0x10u);
  EXPECT_EQ(start + 1000, cycle_of(0x10, start + 2000));
  psx_write_word(0x1F801070u, ~0x10u);  // acknowledge
  // The target is held for a cycle before the reset: a period of 1001.
  EXPECT_EQ(start + 2001, cycle_of(0x10, start + 3000));
}

TEST_F(TimerIrqService, LargeAdvanceStopsAtTheEventAndKeepsCounting) {
  psx_write_word(0x1F801128u, 0x100);
  // Counter 2, clock / 8: 0x101 ticks a period (the target held for one), an interrupt every 2056 cycles.
  psx_write_word(0x1F801124u, 0x0258);
  psx_advance_cycles(10000);
  EXPECT_TRUE(i_stat & 0x40u);
  uint64_t fired = 0;
  timers_get_debug(2, nullptr, nullptr, nullptr, &fired);
  EXPECT_EQ(10000u / 2056u, fired);
  EXPECT_EQ((10000u % 2056u) / 8u, psx_read_word(0x1F801120u));
}

TEST_F(TimerIrqService, VblankEveryFramePeriod) {
  EXPECT_EQ(uint64_t(PSX_NTSC_VBLANK_CYCLES), cycle_of(0x01, 2 * PSX_NTSC_VBLANK_CYCLES));
  psx_write_word(0x1F801070u, ~0x01u);
  EXPECT_EQ(uint64_t(2 * PSX_NTSC_VBLANK_CYCLES), cycle_of(0x01, 3 * PSX_NTSC_VBLANK_CYCLES));
}

}  // namespace
