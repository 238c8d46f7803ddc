// Word stores to RAM that the bus drops once the game has started, the relocated-BIOS store test
// behind some of them, and the watch ring of one RAM word.
#include "tests/core/bus_fixture.h"

#include <zlib.h>

#include <cstring>
#include <vector>

#include "core/bus/plain_store.h"
#include "core/fntrace.h"

extern "C" {
extern uint32_t g_debug_last_store_pc;
}

namespace {

// Rewrites the last four bytes of `rom` so that its CRC-32 becomes `target`, by running the CRC
// register backwards over them.
void force_crc32(std::vector<uint8_t>& rom, uint32_t target) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  const size_t n = rom.size() - 4;
  uint32_t reg = ~uint32_t(crc32(0L, rom.data(), uInt(n)));
  uint32_t want = ~target;
  uint8_t idx[4];
  for (int k = 3; k >= 0; k--) {
    uint32_t j = 0;
    while ((table[j] >> 24) != (want >> 24)) j++;
    idx[k] = uint8_t(j);
    want = (want ^ table[j]) << 8;
  }
  for (int k = 0; k < 4; k++) {
    rom[n + k] = uint8_t((reg ^ idx[k]) & 0xFF);
    reg = (reg >> 8) ^ table[idx[k]];
  }
}

constexpr uint32_t kKnownImageCrc = 0x37157331u;

class StoreFilters : public BusTest {
 protected:
  void TearDown() override {
    fntrace_set_game_started(0);
    g_debug_last_store_pc = 0;
    BusTest::TearDown();
  }
  // Loads a ROM that passes as the relocating image, with `word` at ROM offset `rom_off`.
  void load_known_image(uint32_t rom_off, uint32_t word) {
    std::vector<uint8_t> rom(PSX_BIOS_ROM_BYTES, 0);
    std::memcpy(&rom[rom_off & 0x7FFFF], &word, 4);
    force_crc32(rom, kKnownImageCrc);
    ASSERT_EQ(kKnownImageCrc, uint32_t(crc32(0L, rom.data(), uInt(rom.size()))));
    known_path_ = bios_path_ + "_known";
    FILE* f = std::fopen(known_path_.c_str(), "wb");
    std::fwrite(rom.data(), 1, rom.size(), f);
    std::fclose(f);
    memory_init(known_path_.c_str());
    std::remove(known_path_.c_str());
  }
  uint32_t ram(uint32_t off) {
    uint32_t v;
    std::memcpy(&v, memory_get_ram_ptr() + off, 4);
    return v;
  }
  void store_from(uint32_t pc, uint32_t addr, uint32_t v) {
    g_debug_last_store_pc = pc;
    psx_write_word(addr, v);
  }
  std::string known_path_;
};

TEST_F(StoreFilters, KnownStorePcsCannotClobberWordZeroAfterStart) {
  store_from(0x80012434u, 0x80000000u, 0x11);  // before the game starts: stored
  EXPECT_EQ(0x11u, ram(0));
  fntrace_set_game_started(1);
  for (uint32_t pc : {0x80012434u, 0x800125ACu, 0xBFC04E90u, 0xBFC04EF0u, 0xBFC05164u, 0xBFC0D634u}) {
    store_from(pc, 0x80000000u, 0x22);
    EXPECT_EQ(0x11u, ram(0)) << std::hex << pc;
  }
  store_from(0x80012434u, 0x80000004u, 0x33);  // other offsets are not guarded by the PC list
  EXPECT_EQ(0x33u, ram(4));
  g_debug_last_store_pc = 0x80012434u;
  psx_write_byte(0x80000000u, 0x44);  // only word stores are filtered
  EXPECT_EQ(0x44u, ram(0));
  store_from(0x80012438u, 0x80000000u, 0x55);
  EXPECT_EQ(0x55u, ram(0));
}

TEST_F(StoreFilters, RelocatedKernelStoreIntoLowScratchNeedsTheKnownImage) {
  // The RAM copy at 0xF00 of the ROM instruction word at 0x10A00.
  const uint32_t insn = 0xAC200004u;
  fntrace_set_game_started(1);
  psx_write_word(0x80000F00u, insn);
  store_from(0x00000F00u, 0x80000008u, 0x66);
  EXPECT_EQ(0x66u, ram(8)) << "an unknown ROM: no filter";

  load_known_image(0x10A00u, insn);
  psx_write_word(0x80000F00u, insn);
  store_from(0x00000F00u, 0x80000008u, 0x77);
  EXPECT_EQ(0u, ram(8)) << "dropped";
  EXPECT_EQ(1, scph1001_relocated_store(0x00000F00u, 0x10A00u));
  store_from(0x00000F00u, 0x80000010u, 0x77);  // offset 16 is outside the guarded words
  EXPECT_EQ(0x77u, ram(16));
  psx_write_word(0x80000F00u, insn + 1);  // the RAM copy was changed: no longer the ROM's code
  store_from(0x00000F00u, 0x80000008u, 0x88);
  EXPECT_EQ(0x88u, ram(8));
}

TEST_F(StoreFilters, OccurredCardEventIsNotReArmedWhenTheGuardIsOn) {
  setenv("PSX_VARN_CARD_EVCB_PROTECT", "1", 1);  // read on first use
  const uint32_t insn = 0xAC450004u;
  load_known_image(0xBFC117E4u, insn);
  fntrace_set_game_started(1);
  psx_write_word(0x80001CE4u, insn);
  // An event control block: class, status (occurred), event kind, mode.
  const uint32_t evcb = 0x80008000u;
  struct Case {
    uint32_t status, event_spec, mode;
    bool dropped;
  } cases[] = {
      {0x4000, 0x100, 0x2000, true}, {0x4000, 0x8000, 0x2000, true}, {0x1000, 0x100, 0x2000, false},
      {0x4000, 0x3, 0x2000, false},  {0x4000, 0x100, 0x1000, false},
  };
  for (const Case& c : cases) {
    g_debug_last_store_pc = 0;
    psx_write_word(evcb - 4, 0xF0000011u);
    psx_write_word(evcb, c.status);
    psx_write_word(evcb + 4, c.event_spec);
    psx_write_word(evcb + 8, c.mode);
    store_from(0x00001CE4u, evcb, 0x2000);
    EXPECT_EQ(c.dropped ? c.status : 0x2000u, ram(evcb & 0x1FFFFF)) << std::hex << c.status << " " << c.event_spec;
  }
  // Generated code's inline store does not look at the value: with the guard on it stays closed.
  EXPECT_EQ(1, psx_bus_event_value_filtered());
  EXPECT_EQ(0u, bus_test_inline_store_bit());
  unsetenv("PSX_VARN_CARD_EVCB_PROTECT");
}

TEST_F(StoreFilters, WatchedWordRecordsEveryStore) {
  const uint64_t seq = g_d44_seq;
  store_from(0x80001234u, 0x80079D44u, 0xAAAA);
  store_from(0x80001238u, 0x80079D44u, 0xBBBB);
  ASSERT_EQ(seq + 2, g_d44_seq);
  const D44Record& r = g_d44_ring[(seq + 1) % PSX_D44_RING_RECORDS];
  EXPECT_EQ(seq + 1, r.seq);
  EXPECT_EQ(0xAAAAu, r.old_value);
  EXPECT_EQ(0xBBBBu, r.new_value);
  EXPECT_EQ(0x80001238u, r.store_pc);
  EXPECT_EQ(0xBBBBu, ram(0x79D44));
}

}  // namespace
