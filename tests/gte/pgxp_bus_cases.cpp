// The bus and precise geometry: words that DMA or the host overwrite lose their precise shadows, the
// CPU's own stores are left to the CPU hooks, and the generated code keeps its inline store.
#include <gtest/gtest.h>

#include <cstdint>

#include "gte/gte_hooks.h"
#include "gte/pgxp.h"
#include "tests/core/bus_fixture.h"

extern "C" {
int32_t g_dma_exec_depth = 0;  // the DMA engine's depth, which the bus reads, set here by hand
extern int8_t g_psx_ram_store_observed_always;
void pgxp_invalidate_word(uint32_t address);
}

namespace {

constexpr uint32_t kWord = 0x80010000u;
constexpr uint32_t kValue = 0x00320064u;  // (100, 50)

// The stores from outside the CPU that the cases make: the host's word and byte, and a word stored
// while a DMA transfer runs.
void host_word(uint32_t a, uint32_t v) { psx_host_write_word(a, v); }
void host_byte(uint32_t a, uint32_t v) { psx_host_write_byte(a + 1, v); }
void dma_word(uint32_t a, uint32_t v) {
  g_dma_exec_depth = 1;
  psx_write_word(a, v);
  g_dma_exec_depth = 0;
}

class PgxpBus : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ASSERT_EQ(1, pgxp_set_enabled(1));
    pgxp_invalidate_all();
  }
  void TearDown() override {
    g_dma_exec_depth = 0;
    pgxp_set_enabled(0);
    BusTest::TearDown();
  }
  // The word holds kValue with a precise shadow, as an SWC2 of SXY2 leaves it.
  static void seed(uint32_t address) {
    psx_write_word(address, kValue);
    pgxp_test_seed_gte_sxy(2, kValue, 100 << 16 | 0x4000, 50 << 16 | 0x8000, 7, 1);
    pgxp_store_gte_reg(address, 14);
  }
  static bool shadow_current(uint32_t address) {
    int current = 0;
    uint32_t value = 0;
    uint16_t flags = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    return pgxp_debug_shadow(0, address, &current, &value, &flags, &x, &y, &z) != 0 && current != 0;
  }
};

TEST_F(PgxpBus, DmaAndHostStoresForgetTheShadowAndCpuStoresDoNot) {
  struct Case {
    const char* who;
    void (*store)(uint32_t address, uint32_t value);
    bool forgets;
  };
  const Case cases[] = {
      {"cpu word", [](uint32_t a, uint32_t v) { psx_write_word(a, v); }, false},
      {"host word", host_word, true},
      {"host byte", host_byte, true},
      {"dma word", dma_word, true},
  };
  for (const Case& c : cases) {
    seed(kWord);
    ASSERT_TRUE(shadow_current(kWord)) << c.who;
    c.store(kWord, kValue);  // even the same value: the shadow no longer describes how it was made
    EXPECT_EQ(!c.forgets, shadow_current(kWord)) << c.who;
  }
}

// Off, precise geometry has nothing to forget and DMA and host stores take the plain store: each
// still lands and is counted as the full path counts it. Turned on again, the next DMA store forgets
// its shadow (the switch is read at every store, not kept from the first).
TEST_F(PgxpBus, StoresWhileOffLandAndForgettingResumesWhenTurnedOn) {
  struct Case {
    const char* who;
    void (*store)(uint32_t address, uint32_t value);
    uint32_t expect;
  };
  const Case cases[] = {
      {"host word", host_word, 0x11223344u},
      {"host byte", host_byte, 0x00004400u},
      {"dma word", dma_word, 0x11223344u},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, pgxp_set_enabled(0)) << c.who;
    psx_write_word(kWord, 0);
    const uint64_t stores = g_guest_store_count;
    c.store(kWord, 0x11223344u);
    EXPECT_EQ(c.expect, psx_read_word(kWord)) << c.who;
    EXPECT_EQ(stores + 1, g_guest_store_count) << c.who;
    ASSERT_EQ(1, pgxp_set_enabled(1)) << c.who;
    seed(kWord);
    ASSERT_TRUE(shadow_current(kWord)) << c.who;
    c.store(kWord, kValue);
    EXPECT_FALSE(shadow_current(kWord)) << c.who;
  }
}

TEST_F(PgxpBus, TheNoteDoesNotCloseTheInlineStore) {
  ASSERT_NE(nullptr, reinterpret_cast<void*>(&pgxp_invalidate_word)) << "the note is linked in";
  psx_write_word(kWord, 1);  // the bus looks up its observers at the first store
  EXPECT_EQ(0, g_psx_ram_store_observed_always);
}

}  // namespace
