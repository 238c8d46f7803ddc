// SPU reverb: the write enable, the work-area wrap and its IRQ test.
#include <algorithm>

#include "spu/spu_internal.h"
#include "spu_fixture.h"

namespace {

using namespace spu_test;
using SpuReverb = Fixture;

constexpr uint32_t kWorkBase = 0x70000;

// A reverb configuration with every volume and offset nonzero, and a loud voice into it. The comb
// and reflection taps lie behind the cells written, so what is written comes back within a few
// hundred steps.
void set_up_reverb(uint16_t ctrl) {
  const uint16_t cfg[32] = {0x0040, 0x0020, 0x6000, 0x5000, 0x4C00, 0xB000, 0x3000, 0x5000,
                            0x4000, 0x3000, 0x0400, 0x0400, 0x0300, 0x0300, 0x02C0, 0x02C0,
                            0x0380, 0x0380, 0x03C0, 0x03C0, 0x0280, 0x0280, 0x0240, 0x0240,
                            0x0380, 0x0380, 0x0200, 0x0200, 0x0100, 0x0100, 0x7FFF, 0x7FFF};
  for (uint32_t i = 0; i < 32; ++i) w(0x1C0 + 2 * i, cfg[i]);
  w(0x184, 0x4000);
  w(0x186, 0x4000);
  w(0x180, 0x3FFF);
  w(0x182, 0x3FFF);
  w(0x1A2, kWorkBase / 8);
  upload(0x1000, block(0x00, kLoopSelf, 0x55));
  voice(0, 0x1000);
  w(0x198, 1);  // voice 0 feeds the reverb
  w(0x1AA, ctrl);
  key_on(1);
}

bool work_area_untouched() {
  const uint8_t* ram = spu_get_ram_ptr();
  return std::all_of(ram + kWorkBase, ram + SPU_RAM_BYTES, [](uint8_t b) { return b == 0; });
}

TEST_F(SpuReverb, WritesNothingWithBit7Clear) {
  set_up_reverb(0x8000);
  frames(4000);
  EXPECT_TRUE(work_area_untouched());
  SpuGlobalState g;
  spu_get_global_state(&g);
  EXPECT_EQ(0, g.reverb_on);
  EXPECT_EQ(kWorkBase + 2 * 2000, g.reverb_cur);  // it still runs, one step per two frames
}

TEST_F(SpuReverb, WritesItsWorkAreaAndIsHeardWithBit7Set) {
  set_up_reverb(0x8080);
  frames(4000);
  EXPECT_FALSE(work_area_untouched());
  auto with = pop_all();
  spu_init();
  spu_catch_up();
  set_up_reverb(0x8080);
  w(0x184, 0);
  w(0x186, 0);
  frames(4000);
  EXPECT_NE(with, pop_all());  // the reverb output is part of the mix
}

TEST_F(SpuReverb, CurrentAddressWrapsToTheWorkAreaStart) {
  w(0x1A2, 0xFFFE);  // base 0x7FFF0: eight halfwords of work area
  w(0x1AA, 0x8000);
  SpuGlobalState g;
  spu_get_global_state(&g);
  EXPECT_EQ(0x7FFF0u, g.reverb_cur);
  frames(2 * 7);
  spu_get_global_state(&g);
  EXPECT_EQ(0x7FFFEu, g.reverb_cur);
  frames(2);
  spu_get_global_state(&g);
  EXPECT_EQ(0x7FFF0u, g.reverb_cur);
}

TEST_F(SpuReverb, NegativeOffsetAddressesTheLastHalfwordOfTheWorkArea) {
  w(0x1A2, kWorkBase / 8);  // every offset register 0: the first step reads [mLSAME - 2] at base - 2
  w(0x1A4, 0x7FFF8 / 8);
  w(0x1AA, 0x8040);
  frames(1);  // phase 0: no step yet
  EXPECT_FALSE(i_stat & (1u << 9));
  frames(1);
  EXPECT_TRUE(i_stat & (1u << 9));
  EXPECT_EQ(0x7FFF8u, events().back().addr);
}

TEST_F(SpuReverb, IrqInsideTheWorkAreaFiresOnReadsAlone) {
  w(0x1A2, kWorkBase / 8);
  w(0x1A4, (kWorkBase + 0x100) / 8);
  w(0x1AA, 0x8040);  // reverb writes off, IRQ on
  frames(2 * 0x100 / 2 + 4);
  EXPECT_TRUE(i_stat & (1u << 9));
  bool found = false;
  for (const SpuEvent& e : events()) found |= e.kind == SPU_EV_IRQ && e.addr == kWorkBase + 0x100;
  EXPECT_TRUE(found);
}

// Offsets that wrap the work area more than once, forwards and backwards (through the all-pass
// delay), still land where the remainder says; the IRQ on that one cell shows the address read.
TEST_F(SpuReverb, OffsetsBeyondTheWorkAreaWrapByTheRemainder) {
  constexpr uint32_t kSmallBase = 0x7F000;  // a work area of 0x1000 bytes
  struct Case {
    uint32_t reg;
    uint16_t value;
    uint32_t addr;
  };
  const Case cases[] = {
      {0x1E0, 0x1010 / 8, kSmallBase + 0x010},  // dLSAME one wrap ahead
      {0x1E0, 0x3008 / 8, kSmallBase + 0x008},  // dLSAME three wraps ahead
      {0x1C0, 0x3010 / 8, kSmallBase + 0xFF0},  // dAPF1: mLAPF1 - 0x3010, four wraps back
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    spu_init();
    spu_catch_up();
    w(0x1A2, kSmallBase / 8);
    w(c.reg, c.value);
    w(0x1A4, c.addr / 8);
    w(0x1AA, 0x8040);  // reverb writes off, IRQ on: only reads are tested
    frames(2);
    bool found = false;
    for (const SpuEvent& e : events()) found |= e.kind == SPU_EV_IRQ && e.addr == c.addr;
    EXPECT_TRUE(found);
  }
}

}  // namespace
