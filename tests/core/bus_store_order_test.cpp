// The side effects of a RAM store run in one fixed order, before the store itself, for CPU, DMA and
// host stores. The neighbour hooks are recorded here; the parity trace is the real one, armed on the
// watched word, and the first hook after it reads the writer it noted.
#include "tests/core/bus_fixture.h"

#include "core/bus/plain_store.h"
#include "core/generated/dispatch.h"
#include "debug/recorders/device_trace.h"

#include <cstring>
#include <string>
#include <vector>

// Weak stand-ins: the DMA controller's own definitions win whenever the link pulls it in.
extern "C" {
__attribute__((weak)) int32_t g_dma_exec_depth = 0;
__attribute__((weak)) uint32_t g_dma_initiator_pc = 0;
}

namespace {
std::vector<std::string> g_calls;
uint32_t g_watch_offset = 0;

std::string note(const char* name, uint32_t a, uint32_t b = 0) {
  uint32_t now;
  std::memcpy(&now, memory_get_ram_ptr() + (g_watch_offset & ~3u), 4);
  return std::string(name) + ":" + std::to_string(a) + ":" + std::to_string(b) + ":ram=" + std::to_string(now);
}

uint32_t read_nothing(void*, uint32_t) { return 0; }

// The last writer the parity trace holds for its one watched word, read through a record.
std::string parity_writer() {
  parity_trace_record(0, 0, 0, 0, 0, read_nothing, nullptr);
  ParityTraceRecord r{};
  if (parity_trace_get(&r, 1) != 1) return "parity:none";
  return "parity:pc=" + std::to_string(r.wwpc[0]);
}
}  // namespace

extern "C" {
void card_data_writes_check(uint32_t o, uint32_t v, uint32_t s) {
  g_calls.push_back(parity_writer());
  g_calls.push_back(note("card", o, v + s * 0));
}
void dirty_ram_mark_kernel_write(uint32_t o) { g_calls.push_back(note("kernel", o)); }
void text_guard_note_write(uint32_t o, uint32_t v, uint32_t) { g_calls.push_back(note("text", o, v)); }
void overlay_watch_note_write(uint32_t o, uint32_t s) { g_calls.push_back(note("overlay", o, s)); }
void pgxp_invalidate_word(uint32_t a) { g_calls.push_back(note("pgxp", a)); }
}

namespace {

class StoreOrderTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    g_calls.clear();
    g_dma_exec_depth = 0;
    g_dma_initiator_pc = 0;
    g_debug_last_store_pc = 0;
  }
  void TearDown() override {
    parity_trace_arm(0);
    BusTest::TearDown();
  }
  void watch(uint32_t offset) {
    g_watch_offset = offset;
    const uint32_t w[1] = {0x80000000u | (offset & ~3u)};
    parity_trace_config(0, 0, 0, 0, w, 1);
    parity_trace_reset();
    parity_trace_arm(1);
  }
};

TEST_F(StoreOrderTest, CpuStoreNotesEveryHookThenStores) {
  watch(0x40);
  g_debug_last_store_pc = 0x80001000u;
  psx_write_word(0x80200040u, 99);  // mirror of offset 0x40
  const std::vector<std::string> want = {
      "parity:pc=2147487744", "card:64:99:ram=0", "kernel:64:0:ram=0", "text:64:99:ram=0", "overlay:64:4:ram=0",
  };
  EXPECT_EQ(want, g_calls);
  EXPECT_EQ(99u, psx_read_word(0x80000040u));
}

TEST_F(StoreOrderTest, DmaAndHostStoresAlsoInvalidatePreciseGeometryLast) {
  watch(0x80);
  g_debug_last_store_pc = 0x80001000u;
  g_dma_exec_depth = 1;
  g_dma_initiator_pc = 0x80012345u;
  psx_write_half(0x80000082u, 0x1234);
  g_dma_exec_depth = 0;
  ASSERT_EQ(6u, g_calls.size());
  EXPECT_EQ("parity:pc=2147558213", g_calls[0]);  // the DMA's initiator PC, not the last store's
  EXPECT_EQ("pgxp:130:0:ram=0", g_calls[5]);
  g_calls.clear();
  psx_host_write_byte(0x80000081u, 0x56);
  ASSERT_EQ(6u, g_calls.size());
  EXPECT_EQ("kernel:129:0:ram=305397760", g_calls[2]);  // 0x12340000: the half landed, the byte not yet
  EXPECT_EQ("pgxp:129:0:ram=305397760", g_calls[5]);
  EXPECT_EQ(0x12345600u, psx_read_word(0x80000080u));
}

// This program replaces the tracker's three hooks, so the bus may not take their work in the
// tracker's one call: a store the plain store leaves for its page (the kernel area's, always noted)
// reaches each of the program's hooks in turn, whatever its width.
TEST_F(StoreOrderTest, ReplacedHooksSeeTheStoresOfNotedPages) {
  ASSERT_EQ(dirty_ram_code_store_notes_own(), 0);
  ASSERT_TRUE(psx_bus_plain_store_open(4)) << "nothing armed: the short road is open";
  g_watch_offset = 0x140;
  psx_write_word(0x80000140u, 77);
  psx_write_byte(0x80000145u, 5);
  const std::vector<std::string> want = {
      "kernel:320:0:ram=0", "text:320:77:ram=0", "overlay:320:4:ram=0",
      "kernel:325:0:ram=77", "text:325:5:ram=77", "overlay:325:1:ram=77",
  };
  EXPECT_EQ(want, g_calls);
  EXPECT_EQ(77u, psx_read_word(0x80000140u));
  EXPECT_EQ(5u, psx_read_byte(0x80000145u));
}

TEST_F(StoreOrderTest, IsolatedAndNonRamStoresMakeNoRamNotes) {
  sr_ = 0x00010000u;
  psx_write_word(0x80000000u, 1);
  sr_ = 0;
  psx_write_word(0x1F800000u, 1);
  psx_write_word(0xBFC00000u, 1);
  EXPECT_TRUE(g_calls.empty());
  psx_host_write_word(0x1F800004u, 2);  // host store to the scratchpad invalidates its precise shadow
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(0u, g_calls[0].find("pgxp:528482308"));
}

}  // namespace
